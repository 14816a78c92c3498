/*
 * Turns IAM API answers into the program's own records and writes some of them as JSON. Each
 * *_from_iam converter reads optional fields and fills absent ones with fixed defaults: an empty
 * string, "v1", false, zero or an Unknown status. Dates go through date_text, so any present date
 * uses the single AWS date format. decode_policy_document undoes percent escapes byte by byte
 * before a lossy UTF-8 read. The anonymous helpers are shared by the converters and the JSON
 * writers.
 */
#include "iam/iam_records.hpp"

#include <algorithm>
#include <limits>

#include "aws/date_time.hpp"
#include "base/text.hpp"

namespace orvane::iam {

namespace {

// An absent time stays absent rather than becoming empty text.
std::optional<std::string> date_text(const std::optional<aws::DateTime>& time) {
    if (!time)
        return std::nullopt;
    return aws::aws_date_text(*time);
}

// IAM marks a key that was never used with exactly "N/A".
std::optional<std::string> unless_not_applicable(const std::optional<std::string>& text) {
    // The match is exact, so "n/a" or "N/A " is kept as given.
    if (!text || *text == "N/A")
        return std::nullopt;
    return text;
}

// Each tag becomes a two-element [key, value] array in list order; an empty list gives [].
json::Value tags_value(const TagList& tags) {
    auto out = json::Value::array();
    for (const auto& [key, value] : tags)
        out.push_back(json::Value::array({json::Value(key), json::Value(value)}));
    return out;
}

}  // namespace

// A missing CreateDate becomes "" here because the created field is a plain string, unlike the
// optional dates of the key records.
IamUser user_from_iam(const aws::iam::User& user) {
    return IamUser{user.user_name, user.arn, user.tags, date_text(user.create_date).value_or(""),
                   user.permissions_boundary_arn};
}

// An absent or negative attachment count gives 0, and 3000000000 gives 2147483647.
PolicySummary policy_from_iam(const aws::iam::Policy& policy) {
    PolicySummary out;
    out.policy_name = policy.policy_name.value_or("");
    out.arn = policy.arn.value_or("");
    out.default_version_id = policy.default_version_id.value_or("v1");
    // IAM counts attachments in a 32-bit field; anything outside it is not a count.
    out.attachment_count = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        policy.attachment_count.value_or(0), 0, std::numeric_limits<std::int32_t>::max()));
    out.tags = policy.tags;
    out.description = policy.description;
    return out;
}

PolicyVersionInfo version_from_iam(const aws::iam::PolicyVersion& version) {
    return PolicyVersionInfo{version.version_id.value_or(""),
                             version.is_default_version.value_or(false)};
}

// An absent optional never equals a string, so no status gives Unknown; the match is
// case-sensitive, so "active" is Unknown too.
store::AwsKeyStatus key_status_from_iam(const std::optional<std::string>& status) {
    if (status == "Active")
        return store::AwsKeyStatus::Active;
    if (status == "Inactive")
        return store::AwsKeyStatus::Inactive;
    return store::AwsKeyStatus::Unknown;
}

IamKeyMetadata key_metadata_from_iam(const aws::iam::AccessKeyMetadata& key) {
    return IamKeyMetadata{key.access_key_id.value_or(""), date_text(key.create_date),
                          key_status_from_iam(key.status)};
}

KeyLastUsed last_used_from_iam(const std::optional<aws::iam::AccessKeyLastUsed>& usage) {
    // With no usage record, all three fields of the result are absent.
    if (!usage)
        return {};
    return KeyLastUsed{date_text(usage->last_used_date), unless_not_applicable(usage->service_name),
                       unless_not_applicable(usage->region)};
}

SimulatedAction simulated_action_from_iam(const aws::iam::EvaluationResult& result) {
    // A decision such as "explicitDeny", an empty decision or a differently cased "Allowed" all
    // count as denied.
    return SimulatedAction{result.eval_action_name, result.eval_decision != "allowed"};
}

std::string decode_policy_document(std::string_view document) {
    std::string bytes;
    bytes.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i) {
        // The escape must have both digits inside the text, so a trailing "%4" or "%" is kept as
        // literal characters.
        if (document[i] == '%' && i + 2 < document.size()) {
            const int high = text::hex_digit_value(document[i + 1]);
            const int low = text::hex_digit_value(document[i + 2]);
            if (high >= 0 && low >= 0) {
                // For example, "%7B" gives high 7 and low 11, so the byte 123 ('{') is stored, and
                // i skips both digits.
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        // A '%' not followed by two hex digits, as in "%zz", is copied unchanged along with what
        // follows.
        bytes.push_back(document[i]);
    }
    // Escapes such as "%FF" can yield bytes that are not UTF-8, which is why the lossy reading is
    // needed.
    return text::to_utf8_lossy(bytes);
}

json::Value policy_summary_value(const PolicySummary& policy) {
    auto out = json::Value::object();
    out.add("policyName", policy.policy_name);
    out.add("arn", policy.arn);
    out.add("defaultVersionId", policy.default_version_id);
    out.add("attachmentCount", policy.attachment_count);
    out.add("tags", tags_value(policy.tags));
    out.add("description", policy.description);
    return out;
}

json::Value policy_summaries_value(const std::vector<PolicySummary>& policies) {
    auto out = json::Value::array();
    for (const auto& policy : policies) out.push_back(policy_summary_value(policy));
    return out;
}

// The other lists go through the generic writer in field order, while attached policies are built
// by hand as pairs.
json::Value to_json(const UserDependencies& deps) {
    json::Value attached = json::Value::array();
    for (const auto& [name, arn] : deps.attached_policies)
        attached.push_back(json::Value::array({json::Value(name), json::Value(arn)}));
    json::Value out = json::Value::object();
    out.add("attachedPolicies", std::move(attached));
    out.add("inlinePolicies", json::to_json(deps.inline_policies));
    out.add("groups", json::to_json(deps.groups));
    out.add("accessKeys", json::to_json(deps.access_keys));
    out.add("hasLoginProfile", json::Value(deps.has_login_profile));
    out.add("mfaDevices", json::to_json(deps.mfa_devices));
    out.add("signingCertificates", json::to_json(deps.signing_certificates));
    out.add("sshPublicKeys", json::to_json(deps.ssh_public_keys));
    out.add("serviceSpecificCredentials", json::to_json(deps.service_specific_credentials));
    return out;
}

}  // namespace orvane::iam
