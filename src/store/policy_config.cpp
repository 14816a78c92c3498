/*
 * Gives PolicyConfig its text form and its readers. Each reader converts a JSON fault into its own
 * result, and parse_policy_config_text turns a fault into the database error that fails the whole
 * row.
 */
#include "store/policy_config.hpp"

#include <utility>

#include "store/db.hpp"

namespace orvane::store {

std::string_view policy_template_name(PolicyTemplate t) {
    return kPolicyTemplateNames[static_cast<std::size_t>(t)];
}

std::string write_policy_config_text(const PolicyConfig& config) {
    return json::write(json::to_json(config));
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
    // A missing or NULL column fails here as a column error before any JSON is read.
    ORVANE_TRY_ASSIGN(const std::string text, row.text("policy_config"));
    auto config = read_policy_config_text(text);
    if (!config)
        return json_column_error(config.error());
    return std::move(config).value();
}

}  // namespace orvane::store
