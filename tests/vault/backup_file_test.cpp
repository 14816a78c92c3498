// The backup file format: member orders, the associated data, the reading rules and every
// refusal of the reading steps, judged on files sealed here with cheap parameters.

#include <gtest/gtest.h>

#include <chrono>

#include "backup_fixtures.hpp"
#include "base/text.hpp"
#include "vault/backup_file.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

using backup_fixture::kBackupPassword;
using json::Value;

Result<BackupPayload> open_bytes(const std::string& bytes,
                                 std::string_view password = kBackupPassword) {
    ORVANE_TRY_ASSIGN(const BackupFile file, parse_backup_file(bytes));
    return open_backup_payload(file, as_bytes(password));
}

std::string outcome(const Result<BackupPayload>& result) {
    if (result.ok())
        return "ok";
    return std::string(result.error().code()) + ": " + app_error_display(result.error());
}

// Replaces one member of the envelope (or removes it when `value` is absent).
std::string edited(const std::string& bytes, std::string_view member, std::optional<Value> value) {
    Value envelope = backup_fixture::envelope_of(bytes);
    Value out = Value::object();
    for (auto& [key, v] : envelope.members()) {
        if (key != member)
            out.add(key, v);
        else if (value)
            out.add(key, *value);
    }
    return json::write(out);
}

std::string edited_kdf(const std::string& bytes, std::string_view member, Value value) {
    Value envelope = backup_fixture::envelope_of(bytes);
    Value kdf = *envelope.find("kdf");
    *kdf.find(member) = std::move(value);
    return edited(bytes, "kdf", kdf);
}

TEST(BackupFile, EnvelopeAndAssociatedDataHaveTheirOwnMemberOrders) {
    BackupFile file;
    file.created_at = "2026-12-17T03:00:00.123+00:00";
    file.kdf = fixture::fast_kdf_params();
    file.payload = {1, "bm9uY2U=", "Y3Q="};
    EXPECT_EQ(
        write_backup_file_bytes(file),
        R"({"magic":"orvane-backup","version":1,"created_at":"2026-12-17T03:00:00.123+00:00",)"
        R"("kdf":{"algorithm":"argon2id","m_cost_kib":64,"t_cost":1,"p_cost":2,)"
        R"("salt":"AAECAwQFBgcICQoLDA0ODw=="},"payload":{"v":1,"nonce":"bm9uY2U=","ct":"Y3Q="}})");
    EXPECT_EQ(backup_associated_data(file.kdf, file.created_at),
              R"({"magic":"orvane-backup","version":1,"kdf":{"algorithm":"argon2id",)"
              R"("m_cost_kib":64,"t_cost":1,"p_cost":2,"salt":"AAECAwQFBgcICQoLDA0ODw=="},)"
              R"("created_at":"2026-12-17T03:00:00.123+00:00"})");
}

TEST(BackupFile, PayloadMembersInOrderAndAnEmptyStoreKeepsAllNine) {
    BackupPayload empty;
    empty.exported_at = "2026-12-17T03:00:00Z";
    EXPECT_EQ(serialize_backup_payload(empty).str(),
              R"({"payloadVersion":1,"exportedAt":"2026-12-17T03:00:00Z","workspaces":[],)"
              R"("accounts":[],"credentials":[],"secrets":[],"audit":[],"settings":)"
              R"({"autoLockMinutes":15,"lockOnSleep":true,"clipboardClearSeconds":30,)"
              R"("theme":"dark","biometricUnlockEnabled":false,"defaultRotationDays":90,)"
              R"("autoCheckUpdates":true,"autoReconcileHours":4},"buckets":[]})");

    BackupPayload one;
    one.secrets.push_back({"row\"1", "kind", "ref", SecretString(std::string("c2VjcmV0"))});
    const std::string text = serialize_backup_payload(one).str();
    EXPECT_NE(
        text.find(
            R"("secrets":[{"id":"row\"1","kind":"kind","refId":"ref","value":"c2VjcmV0"}],"audit")"),
        std::string::npos)
        << text;
}

TEST(BackupFile, SecretsAreWrittenIntoABufferThatNeverMoves) {
    // A buffer that grows leaves the plaintexts behind in the block it released; the section
    // is sized first so its buffer is written in place, and then wiped as a whole.
    const BackupPayload payload = backup_fixture::sample_payload("m", 4);
    std::string out = "{";
    out.reserve(1 + plain_secrets_size(payload.secrets));
    const char* const block = out.data();
    serialize_plain_secrets(payload.secrets, out);
    EXPECT_EQ(out.data(), block);
    EXPECT_EQ(out.size(), 1 + plain_secrets_size(payload.secrets));
}

// A payload read from a file may hold a secret value that is not base64 (the restore refuses
// it later): written again, it must still be valid JSON that reads back as the same text, in a
// buffer sized exactly beforehand.
TEST(BackupFile, ASecretValueThatIsNotBase64IsWrittenEscaped) {
    struct Case {
        const char* what;
        std::string value;
    };
    const Case cases[] = {
        {"backslashes", "c2Vjcm\\\\V0"},
        {"a quote that would end the text", R"(x","kind":"injected)"},
        {"control characters", "a\nb\x01\t"},
        {"bytes that are not UTF-8", std::string("ab\xff\xfe", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BackupPayload payload = backup_fixture::sample_payload("e", 1);
        ASSERT_FALSE(payload.secrets.empty());
        payload.secrets.front().value = SecretString(c.value);

        std::string out = "{";
        out.reserve(1 + plain_secrets_size(payload.secrets));
        serialize_plain_secrets(payload.secrets, out);
        EXPECT_EQ(out.size(), 1 + plain_secrets_size(payload.secrets));

        const SecretString written = serialize_backup_payload(payload);
        auto read = deserialize_backup_payload(written.view());
        ASSERT_TRUE(read.ok()) << read.error().describe();
        ASSERT_EQ(read->secrets.size(), payload.secrets.size());
        if (text::is_valid_utf8(c.value)) {
            EXPECT_EQ(read->secrets.front().value.str(), c.value);
        }
        EXPECT_EQ(serialize_backup_payload(read.value()).str(), written.str());
    }
}

TEST(BackupFile, SealedPayloadReadsBackWhole) {
    const BackupPayload payload = backup_fixture::sample_payload("t");
    const std::string bytes = backup_fixture::sealed_bytes(payload);
    auto opened = open_bytes(bytes);
    ASSERT_TRUE(opened.ok()) << outcome(opened);
    EXPECT_EQ(serialize_backup_payload(opened.value()).str(),
              serialize_backup_payload(payload).str());
    EXPECT_EQ(backup_fixture::plaintexts_of(opened.value()),
              backup_fixture::plaintexts_of(payload));
    const BackupPreview preview = preview_of(opened.value(), "when");
    EXPECT_EQ(json::write(json::to_json(preview)),
              R"({"createdAt":"when","workspaces":2,"accounts":2,"credentials":3,"secrets":8,)"
              R"("auditEvents":3})");

    // created_at: the numeric offset, never the letter Z.
    const std::string created = backup_fixture::envelope_of(bytes).find("created_at")->as_string();
    EXPECT_EQ(created.substr(created.size() - 6), "+00:00");
}

TEST(BackupFile, ReadingRulesForLayoutOrderArraysAndUnknownMembers) {
    const BackupPayload payload = backup_fixture::sample_payload("r", 1);
    const std::string bytes = backup_fixture::sealed_bytes(payload);
    const Value envelope = backup_fixture::envelope_of(bytes);

    Value reordered = Value::object();
    for (auto it = envelope.members().rbegin(); it != envelope.members().rend(); ++it)
        reordered.add(it->first, it->second);
    reordered.add("comment", "ignored");
    Value as_array = Value::array();
    for (const char* member : {"magic", "version", "created_at", "kdf", "payload"})
        as_array.push_back(*envelope.find(member));

    for (const std::string& text :
         {json::write_pretty(envelope) + "\n\t ", json::write(reordered), json::write(as_array)}) {
        auto opened = open_bytes(text);
        EXPECT_TRUE(opened.ok()) << outcome(opened) << "\n" << text;
    }

    // The payload's own reader: reordered members, an unknown one and payloadVersion 7 open.
    const std::string text =
        R"({"buckets":[],"extra":{"x":[1]},"payloadVersion":7,"exportedAt":"x","workspaces":[],)"
        R"("accounts":[],"credentials":[],"secrets":[["id","kind","ref","AA=="]],"audit":[],)"
        R"("settings":)" +
        json::write(json::to_json(app::AppSettings{})) + "}";
    auto seven = open_bytes(backup_fixture::sealed_text_bytes(text));
    ASSERT_TRUE(seven.ok()) << outcome(seven);
    EXPECT_EQ(seven->payload_version, 7u);
    ASSERT_EQ(seven->secrets.size(), 1u);
    EXPECT_EQ(seven->secrets[0].value.str(), "AA==");
}

TEST(BackupFile, EveryRefusalOfTheReadingSteps) {
    const std::string good = backup_fixture::sealed_bytes(backup_fixture::sample_payload("x", 1));
    const std::string created = backup_fixture::envelope_of(good).find("created_at")->as_string();
    std::string changed_time = created;
    changed_time[changed_time.size() - 8] =
        changed_time[changed_time.size() - 8] == '1' ? '2' : '1';
    Value extra_kdf = *backup_fixture::envelope_of(good).find("kdf");
    extra_kdf.add("m_cost_kib", 64);  // repeated member

    const std::string not_backup = "validation: This file is not an Orvane backup.";
    const std::string wrong_password = "invalid_password: Incorrect master password.";
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
        std::string_view password = kBackupPassword;
    };
    const Case cases[] = {
        {"not json", "hello, this is text", not_backup},
        {"empty", "", not_backup},
        {"trailing text", good + "x", not_backup},
        {"member removed", edited(good, "created_at", std::nullopt), not_backup},
        {"repeated kdf member", edited(good, "kdf", extra_kdf), not_backup},
        {"version -1", edited(good, "version", Value(-1)), not_backup},
        {"version 1.5", edited(good, "version", Value(1.5)), not_backup},
        {"payload of the wrong type", edited(good, "payload", Value("blob")), not_backup},
        {"short array", R"(["orvane-backup",1])", not_backup},
        {"magic changed", edited(good, "magic", Value("orvane-backuq")), not_backup},
        {"version 2", edited(good, "version", Value(2)),
         "validation: Backup version 2 is not supported by this build."},
        {"memory beyond the bound", edited_kdf(good, "m_cost_kib", Value(4u * 1024 * 1024)),
         not_backup},
        {"passes beyond the bound", edited_kdf(good, "t_cost", Value(1000000u)), not_backup},
        {"lanes beyond the bound", edited_kdf(good, "p_cost", Value(65u)), not_backup},
        {"another algorithm", edited_kdf(good, "algorithm", Value("scrypt")),
         "crypto: Cryptographic operation failed: unsupported key derivation algorithm 'scrypt'"},
        {"memory below the minimum", edited_kdf(good, "m_cost_kib", Value(4u)),
         "crypto: Cryptographic operation failed: invalid Argon2 parameters: memory cost is too "
         "small"},
        {"salt not base64", edited_kdf(good, "salt", Value("***")),
         "crypto: Cryptographic operation failed: invalid KDF salt encoding"},
        {"salt changed", edited_kdf(good, "salt", Value("AAAAAAAAAAAAAAAAAAAAAA==")),
         wrong_password},
        {"passes changed", edited_kdf(good, "t_cost", Value(2u)), wrong_password},
        {"created_at changed", edited(good, "created_at", Value(changed_time)), wrong_password},
        {"wrong password", good, wrong_password, "Copper-Lantern-Orchard-82"},
        {"nonce not base64",
         edited(good, "payload", Value::object({{"v", 1}, {"nonce", "!"}, {"ct", "AAAA"}})),
         wrong_password},
        {"blob version 2",
         [&] {
             Value blob = *backup_fixture::envelope_of(good).find("payload");
             *blob.find("v") = Value(2);
             return edited(good, "payload", blob);
         }(),
         wrong_password},
        {"payload not a BackupPayload", backup_fixture::sealed_text_bytes("{}"),
         "internal: serialization error: missing field `payloadVersion` at line 1 column 2"},
        {"payload with a secret of the wrong type",
         backup_fixture::sealed_text_bytes(
             R"({"payloadVersion":1,"exportedAt":"x","workspaces":[],"accounts":[],)"
             R"("credentials":[],"secrets":[7],"audit":[],"settings":{},"buckets":[]})"),
         "internal: serialization error: invalid type: integer `7`, expected struct PlainSecret "
         "at line 1 column 96"},
        {"payload array too short", backup_fixture::sealed_text_bytes("[1,\"x\"]"),
         "internal: serialization error: invalid length 2, expected struct BackupPayload with 9 "
         "elements at line 1 column 7"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(outcome(open_bytes(c.bytes, c.password)), c.expected) << c.name;
        // Refused parameters never reach the derivation.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
    }
}

TEST(BackupFile, DefaultFileName) {
    using namespace std::chrono;
    const auto time = clock::from_unix_seconds(1797476100) + milliseconds(999);
    EXPECT_EQ(default_backup_file_name(time), "orvane-backup-20261217-025500.cvnbackup");
}

TEST(BackupFile, FreshSealsDifferInSaltNonceAndCiphertext) {
    const BackupPayload payload = backup_fixture::sample_payload("s", 1);
    const Value a = backup_fixture::envelope_of(backup_fixture::sealed_bytes(payload));
    const Value b = backup_fixture::envelope_of(backup_fixture::sealed_bytes(payload));
    EXPECT_NE(*a.find("kdf")->find("salt"), *b.find("kdf")->find("salt"));
    EXPECT_NE(*a.find("payload")->find("nonce"), *b.find("payload")->find("nonce"));
    EXPECT_NE(*a.find("payload")->find("ct"), *b.find("payload")->find("ct"));
}

}  // namespace
}  // namespace orvane::vault
