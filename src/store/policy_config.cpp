#include "store/policy_config.hpp"

#include <utility>

#include "store/db.hpp"

namespace orvane::store {

namespace {

json::Value string_array(const std::vector<std::string>& items) {
    json::Value out = json::Value::array();
    out.items().reserve(items.size());
    for (const auto& item : items) out.push_back(json::Value(item));
    return out;
}

}  // namespace

std::string_view policy_template_name(PolicyTemplate t) {
    return kPolicyTemplateNames[static_cast<std::size_t>(t)];
}

json::Value write_policy_config(const PolicyConfig& config) {
    json::Value buckets = json::Value::array();
    buckets.items().reserve(config.buckets.size());
    for (const auto& bucket : config.buckets) {
        json::Value scope = json::Value::object();
        scope.add("name", json::Value(bucket.name));
        scope.add("prefixes", string_array(bucket.prefixes));
        buckets.push_back(std::move(scope));
    }
    json::Value out = json::Value::object();
    out.add("template", config.template_ ? json::Value(policy_template_name(*config.template_))
                                         : json::Value(nullptr));
    out.add("buckets", std::move(buckets));
    out.add("actions", string_array(config.actions));
    out.add("requireTls", json::Value(config.require_tls));
    out.add("sourceIps", string_array(config.source_ips));
    out.add("denyGuardrails", json::Value(config.deny_guardrails));
    return out;
}

std::string write_policy_config_text(const PolicyConfig& config) {
    return json::write(write_policy_config(config));
}

std::optional<json::Error> read(const json::Value& v, PolicyTemplate& out) {
    // Stored and shown with these wordings since the format was first read.
    std::size_t index = 0;
    if (auto e = json::read_unit_enum(v, kPolicyTemplateNames, index,
                                      {.payload = "unit", .other_type_from_text_is_syntax = false}))
        return e;
    out = static_cast<PolicyTemplate>(index);
    return std::nullopt;
}

std::optional<json::Error> read(const json::Value& v, BucketScope& out) {
    BucketScope scope;
    json::StructReader r(v, kBucketScopeShape);
    r.required("name", scope.name);
    r.defaulted("prefixes", scope.prefixes);
    if (auto e = r.finish())
        return e;
    out = std::move(scope);
    return std::nullopt;
}

std::optional<json::Error> read(const json::Value& v, PolicyConfig& out) {
    PolicyConfig config;
    json::StructReader r(v, kPolicyConfigShape);
    r.optional("template", config.template_);
    r.required("buckets", config.buckets);
    r.required("actions", config.actions);
    r.defaulted("requireTls", config.require_tls);
    r.defaulted("sourceIps", config.source_ips);
    r.defaulted("denyGuardrails", config.deny_guardrails);
    if (auto e = r.finish())
        return e;
    out = std::move(config);
    return std::nullopt;
}

Expected<PolicyConfig, json::Error> read_policy_config(const json::Value& v) {
    PolicyConfig config;
    if (auto e = read(v, config))
        return std::move(*e);
    return config;
}

Expected<PolicyConfig, json::Error> read_policy_config_text(std::string_view text) {
    PolicyConfig config;
    if (auto e = json::read_text(text, config))
        return std::move(*e);
    return config;
}

Result<PolicyConfig> parse_policy_config_text(const Row& row) {
    ORVANE_TRY_ASSIGN(const std::string text, row.text("policy_config"));
    auto config = read_policy_config_text(text);
    if (!config)
        return json_column_error(config.error());
    return std::move(config).value();
}

}  // namespace orvane::store
