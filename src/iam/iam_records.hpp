#pragma once
// The records the IAM operations answer with (users, managed policies, versions, access keys,
// simulation results, what hangs on a user), their building from IAM's answers, the JSON form
// of a policy summary, and the decoding of a policy document as IAM returns it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aws/iam.hpp"
#include "aws/xml.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "base/secret.hpp"
#include "store/credential_records.hpp"

namespace orvane::iam {

// (key, value) pairs in the order IAM gives them or the caller hands them in.
using TagList = std::vector<aws::Tag>;

struct IamUser {
    std::string user_name;
    std::string arn;
    TagList tags;
    std::string created;  // AWS date text of CreateDate
    std::optional<std::string> permissions_boundary_arn;
};

struct PolicySummary {
    std::string policy_name;                // "" when IAM leaves it out
    std::string arn;                        // "" when IAM leaves it out
    std::string default_version_id = "v1";  // when IAM leaves it out
    std::int32_t attachment_count = 0;
    TagList tags;
    std::optional<std::string> description;
};

struct PolicyVersionInfo {
    std::string version_id;  // "" when IAM leaves it out
    bool is_default = false;
};

struct IamKeyMetadata {
    std::string access_key_id;  // "" when IAM leaves it out
    std::optional<std::string> create_date;
    store::AwsKeyStatus status = store::AwsKeyStatus::Unknown;
};

// A key just created: IAM reveals the secret only in this answer, so the record holds it in a
// buffer of its own that is zeroed on release. The caller seals it before letting go.
struct NewAccessKey {
    std::string access_key_id;
    SecretString secret_access_key;
    std::optional<std::string> create_date;
    store::AwsKeyStatus status = store::AwsKeyStatus::Unknown;
};

struct KeyLastUsed {
    std::optional<std::string> last_used_date;
    std::optional<std::string> service_name;  // absent when IAM says exactly "N/A"
    std::optional<std::string> region;        // absent when IAM says exactly "N/A"
};

struct SimulatedAction {
    std::string action_name;
    bool denied = true;  // false only for the decision "allowed"
};

struct UserDependencies {
    std::vector<std::pair<std::string, std::string>> attached_policies;  // (name, ARN)
    std::vector<std::string> inline_policies;
    std::vector<std::string> groups;
    std::vector<std::string> access_keys;
    bool has_login_profile = false;
    std::vector<std::string> mfa_devices;
    std::vector<std::string> signing_certificates;
    std::vector<std::string> ssh_public_keys;
    std::vector<std::string> service_specific_credentials;
};
// The JSON form lists each attached policy as a [name, ARN] pair, which a field table cannot
// say: the record keeps a writer of its own.
constexpr auto describe(const UserDependencies*) {
    return json::opaque<UserDependencies>(
        "UserDependencies",
        "{ attachedPolicies: [string, string][]; inlinePolicies: string[]; groups: string[]; "
        "accessKeys: string[]; hasLoginProfile: boolean; mfaDevices: string[]; "
        "signingCertificates: string[]; sshPublicKeys: string[]; "
        "serviceSpecificCredentials: string[] }");
}
json::Value to_json(const UserDependencies& dependencies);

// Records from IAM's answers.
IamUser user_from_iam(const aws::iam::User& user);
PolicySummary policy_from_iam(const aws::iam::Policy& policy);
PolicyVersionInfo version_from_iam(const aws::iam::PolicyVersion& version);
// "Active" -> active, "Inactive" -> inactive, anything else or nothing -> unknown.
store::AwsKeyStatus key_status_from_iam(const std::optional<std::string>& status);
IamKeyMetadata key_metadata_from_iam(const aws::iam::AccessKeyMetadata& key);
KeyLastUsed last_used_from_iam(const std::optional<aws::iam::AccessKeyLastUsed>& usage);
// Every decision but "allowed" counts as denied.
SimulatedAction simulated_action_from_iam(const aws::iam::EvaluationResult& result);

// A policy document as IAM returns it: percent-escapes decoded ("%" with two hex digits),
// everything else kept, then read as UTF-8 with U+FFFD for each ill-formed subpart.
std::string decode_policy_document(std::string_view document);

// {"policyName","arn","defaultVersionId","attachmentCount","tags":[[k,v],...],"description"}
json::Value policy_summary_value(const PolicySummary& policy);
json::Value policy_summaries_value(const std::vector<PolicySummary>& policies);

}  // namespace orvane::iam
