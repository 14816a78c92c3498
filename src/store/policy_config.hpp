#pragma once
// PolicyConfig, a credential's S3 permission request (buckets with key prefixes, actions and
// restrictions), with its JSON form described once.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/json_record.hpp"

namespace orvane::store {
class Row;

// Declaration order is the order of the words below and of the template list.
enum class PolicyTemplate { ReadOnly, UploadOnly, ReadWrite, ReadWriteDelete, Custom };

inline constexpr std::array<std::string_view, 5> kPolicyTemplateNames = {
    "read_only", "upload_only", "read_write", "read_write_delete", "custom"};

// One bucket of a request; no prefixes means the whole bucket.
struct BucketScope {
    std::string name;
    std::vector<std::string> prefixes;

    bool operator==(const BucketScope&) const = default;
};

// The record keeps entries as given (order and duplicates); validation and normalisation
// belong to the policy generator.
struct PolicyConfig {
    std::optional<PolicyTemplate> template_;  // a label only; never drives the action list
    std::vector<BucketScope> buckets;
    std::vector<std::string> actions;
    bool require_tls = false;
    std::vector<std::string> source_ips;
    bool deny_guardrails = false;

    bool operator==(const PolicyConfig&) const = default;
};

std::string_view policy_template_name(PolicyTemplate t);

// The JSON form: {"template","buckets":[{"name","prefixes"}],"actions","requireTls",
// "sourceIps","denyGuardrails"}, members in this order, template null when unset. Read from
// an object (any member order, unknown members skipped, repeats refused) or the array form; the
// restrictions and a bucket's prefixes may be left out, and a template is its word or an object
// whose one member is the word with the value null.
constexpr auto describe(const PolicyTemplate*) {
    // Stored and shown with these wordings since the format was first read.
    return json::enumeration<PolicyTemplate>(
        "PolicyTemplate", kPolicyTemplateNames,
        {.payload = "unit", .other_type_from_text_is_syntax = false});
}
constexpr auto describe(const BucketScope*) {
    return json::record<BucketScope>("BucketScope", json::field("name", &BucketScope::name),
                                     json::defaulted("prefixes", &BucketScope::prefixes));
}
constexpr auto describe(const PolicyConfig*) {
    return json::record<PolicyConfig>(
        "PolicyConfig", json::field("template", &PolicyConfig::template_),
        json::field("buckets", &PolicyConfig::buckets),
        json::field("actions", &PolicyConfig::actions),
        json::defaulted("requireTls", &PolicyConfig::require_tls),
        json::defaulted("sourceIps", &PolicyConfig::source_ips),
        json::defaulted("denyGuardrails", &PolicyConfig::deny_guardrails));
}

// The same form as compact text: the stored column and every place the record is shown.
std::string write_policy_config_text(const PolicyConfig& config);

// Reads a record from already parsed JSON.
Expected<PolicyConfig, json::Error> read_policy_config(const json::Value& v);
// Reads the stored column text; only white space may follow the value, and faults carry
// their line and column.
Expected<PolicyConfig, json::Error> read_policy_config_text(std::string_view text);
// Reads column "policy_config" of a credentials row; a text that is not a PolicyConfig fails
// the whole row with the column conversion error.
Result<PolicyConfig> parse_policy_config_text(const Row& row);

}  // namespace orvane::store
