// Seeded mutations of sound records through the strict JSON reader and every record reader:
// each input ends in a refusal with a message, or in values and records that read back as
// they were written.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "store/json_fuzz_body.hpp"
#include "store_rows.hpp"
#include "support/fuzz_mutate.hpp"

namespace orvane::store {
namespace {

// Sound inputs, one per record shape the readers know: an account with a nested assume-role auth
// method, a credential written by the library's own writer, a policy config, a cached bucket, an
// encrypted blob, an account secret, and a bare array holding the largest unsigned and smallest
// signed 64-bit integers, escaped surrogates and a duplicated object member.
std::vector<std::string> seeds() {
    CredentialRecord credential =
        testrows::make_credential("c1", "w1", "a1", "2026-01-01T00:00:00Z");
    // The key is added before the credential is written, so its seed carries a non-empty keys
    // array for the mutator to work on.
    credential.keys.push_back(testrows::make_key("k1", "c1", "2026-01-02T00:00:00Z"));
    return {
        R"({"id":"a1","workspaceId":"w1","displayName":"Prod","accountId":"123456789012",)"
        R"("alias":null,"authMethod":{"type":"assume_role","base":{"type":"access_key",)"
        R"("accessKeyId":"AKIA1","hasSessionToken":false},"roleArn":"arn:aws:iam::1:role/r",)"
        R"("externalId":" x ","sessionName":null,"mfaSerial":null},"region":"us-east-1",)"
        R"("status":"connected","statusMessage":null,"callerArn":null,"isRootIdentity":false,)"
        R"("lastConnectedAt":null,"notes":"n","permissionChecks":[{"action":"s3:GetObject",)"
        R"("decision":"allowed"}],"createdAt":"2026-01-01T00:00:00Z",)"
        R"("updatedAt":"2026-01-01T00:00:00Z"})",
        json::write(json::to_json(credential)),
        R"({"template":null,"buckets":[{"name":"logs","prefixes":["a/","b/"]}],)"
        R"("actions":["s3:GetObject"],"requireTls":true,"sourceIps":["203.0.113.0/24"],)"
        R"("denyGuardrails":false})",
        R"({"accountPk":"a1","name":"logs","region":null,"creationDate":null,)"
        R"("accessible":"unknown","versioning":null,"tags":[["env","prod"]],)"
        R"("fetchedAt":"2000-01-01T00:00:00Z"})",
        R"({"v":1,"nonce":"AAECAwQFBgcICQoL","ct":"AAECAwQFBgcICQoLDA0ODw=="})",
        R"({"access_key":{"secret_access_key":"s","session_token":null}})",
        R"([1,-2,3.5e-7,18446744073709551615,-9223372036854775808,"\u00e9\ud83d\udd11",)"
        R"(true,null,{"a":{"b":[[]]},"a":{}}])",
    };
}

// Each seed must pass unmutated first, so a later failure points at how the readers handle a
// mutation rather than at a broken seed.
TEST(JsonReaderFuzz, MutatedRecordsEndInARefusalOrReadBackUnchanged) {
    const auto sound = seeds();
    for (const auto& seed : sound) {
        auto broken = testing_json::exercise_json_reader(seed);
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  seed: " << seed;
    }
    // A fixed seed makes the 3000 mutations identical on every run, so a failure reproduces;
    // changing the seed or the order of seeds changes which inputs are tried.
    std::mt19937 random(17);
    for (int i = 0; i < 3000; ++i) {
        // Seeds are used in turn: with the seven seeds above, i = 8 gives 8 % 7 = 1 and mutates
        // the credential seed.
        const std::string input = orvane::testing::mutate(sound[i % sound.size()], random);
        auto broken = testing_json::exercise_json_reader(input);
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  input: " << input;
    }
}

}  // namespace
}  // namespace orvane::store
