#pragma once
// One run of the strict JSON reader and the record readers on arbitrary input, shared by the
// seeded unit test and the libFuzzer target. Text that parses must write and read back to the
// same value (compact and pretty); every record reader that accepts the value must give a
// record whose written form reads back and writes the same again. Refusals must say something.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "store/account_records.hpp"
#include "store/cached_bucket.hpp"
#include "store/credential_records.hpp"
#include "store/encrypted_blob.hpp"
#include "store/policy_config.hpp"
#include "store/workspace_record.hpp"

namespace orvane::testing_json {

// The compact text of a value without its members named `drop` (derived at writing time).
inline std::string written_without(json::Value value, std::string_view drop) {
    if (value.is_object()) {
        auto& members = value.members();
        std::erase_if(members, [&](const json::Member& m) { return m.first == drop; });
    }
    return json::write(value);
}

// A record type: its reader and its writer. A record the reader accepts is written, read again
// and written again: both texts must agree.
template <typename T>
std::optional<std::string> record_round_trip(const json::Value& value, std::string_view name,
                                             const std::function<json::Value(const T&)>& write,
                                             std::string_view derived = {}) {
    T record{};
    if (auto error = read(value, record))
        return error->message.empty()
                   ? std::optional<std::string>(std::string(name) + ": empty reader message")
                   : std::nullopt;
    const json::Value first = write(record);
    auto reparsed = json::parse(json::write(first));
    if (!reparsed)
        return std::string(name) + ": written text does not parse";
    T again{};
    if (auto error = read(reparsed.value(), again))
        return std::string(name) + ": written form does not read back: " + error->describe();
    if (written_without(write(again), derived) != written_without(first, derived))
        return std::string(name) + ": written form changes when read and written again";
    return std::nullopt;
}

// nullopt when every rule held, else what broke.
inline std::optional<std::string> exercise_json_reader(std::string_view input) {
    auto parsed = json::parse(input);
    if (!parsed)
        return parsed.error().message.empty() ? std::optional<std::string>("empty parse message")
                                              : std::nullopt;
    const json::Value& value = parsed.value();
    const std::string compact = json::write(value);
    auto again = json::parse(compact);
    if (!again)
        return "compact text does not parse: " + again.error().describe();
    if (!(again.value() == value))
        return "compact text reads back as another value";
    if (json::write(again.value()) != compact)
        return "compact text changes when written again";
    auto pretty = json::parse(json::write_pretty(value));
    if (!pretty || !(pretty.value() == value))
        return "pretty text does not read back as the same value";

    using namespace store;
    std::optional<std::string> broken;
    auto check = [&](std::optional<std::string> outcome) {
        if (!broken && outcome)
            broken = std::move(outcome);
    };
    check(record_round_trip<AwsAccount>(
        value, "AwsAccount", [](const AwsAccount& account) { return json::to_json(account); }));
    check(record_round_trip<AuthMethod>(value, "AuthMethod",
                                        [](const AuthMethod& method) { return to_json(method); }));
    check(record_round_trip<Workspace>(value, "Workspace",
                                       [](const Workspace& w) { return json::to_json(w); }));
    check(record_round_trip<CredentialRecord>(
        value, "CredentialWire", [](const CredentialRecord& r) { return json::to_json(r); },
        "status"));
    check(record_round_trip<CredentialMetadata>(
        value, "CredentialMetadata", [](const CredentialMetadata& m) { return json::to_json(m); }));
    check(record_round_trip<AccessKey>(value, "AccessKey",
                                       [](const AccessKey& k) { return json::to_json(k); }));
    check(record_round_trip<CachedBucket>(
        value, "CachedBucket", [](const CachedBucket& bucket) { return json::to_json(bucket); }));
    check(record_round_trip<store::PolicyConfig>(
        value, "PolicyConfig", [](const store::PolicyConfig& c) { return json::to_json(c); }));
    check(record_round_trip<EncryptedBlob>(
        value, "EncryptedBlob", [](const EncryptedBlob& blob) { return to_json(blob); }));
    if (broken)
        return broken;

    // The account secret is read from its text, and written straight into a wiping buffer.
    auto secret = deserialize_account_secret(input);
    if (!secret)
        return secret.error().message.empty()
                   ? std::optional<std::string>("AccountSecret: empty reader message")
                   : std::nullopt;
    const SecretString written = serialize_account_secret(secret.value());
    auto reread = deserialize_account_secret(written.view());
    if (!reread)
        return "AccountSecret: written form does not read back: " + reread.error().describe();
    if (serialize_account_secret(reread.value()).str() != written.str())
        return "AccountSecret: written form changes when read and written again";
    return std::nullopt;
}

}  // namespace orvane::testing_json
