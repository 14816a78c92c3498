/*
 * Implements AwsIamApi's user and managed-policy operations and the factory that builds one from
 * an account session. Each method makes one call on the IAM client, labels a failure with the
 * operation's text through aws::labelled and converts IAM's records with the *_from_iam helpers.
 * The single reads of a user or a policy skip the labelling step and route failures through
 * absent_when_not_found, so IAM's not found reads as an empty optional. A successful answer that
 * lacks its expected body becomes an internal error. The two policy listings walk pages in the
 * "Local" scope, and their failures go through map_list_policies_error rather than a label.
 */
#include "iam/iam_api.hpp"

#include "aws/aws_errors.hpp"

namespace orvane::iam {

namespace {

// Labels shared by the read and its not-found mapping, so the error text matches either way.
constexpr std::string_view kReadingUser = "Reading IAM user";
constexpr std::string_view kReadingPolicy = "Reading IAM policy";

// A failure that IAM gives as not found reads as absence; every other failure stays one.
template <typename T>
Result<std::optional<T>> absent_when_not_found(std::string_view label, aws::AwsFailure failure) {
    // The failure is mapped first so that is_not_found tests the program's error. Any other
    // failure is returned with the label already applied.
    AppError error = aws::map_aws_failure(label, std::move(failure));
    if (aws::is_not_found(error))
        return std::optional<T>();
    return error;
}

}  // namespace

AwsIamApi::AwsIamApi(aws::ClientConfig config) : m_client(std::move(config)) {}

// The client is built from the session's configuration, so the signing and the region follow the
// session.
std::unique_ptr<IamApi> make_iam_api(const aws::AccountSession& session) {
    return std::make_unique<AwsIamApi>(aws::session_config(session));
}

Result<std::optional<IamUser>> AwsIamApi::get_user(const std::string& user_name) {
    // Called without aws::labelled, because a not-found failure must become absence and not an
    // error.
    auto answer = m_client.get_user(user_name);
    if (!answer.ok())
        return absent_when_not_found<IamUser>(kReadingUser, std::move(answer).error());
    // The client's success is itself optional; an empty one is a fault of the answer, not absence.
    if (!answer->has_value())
        return AppError::internal("GetUser returned no user");
    return std::optional<IamUser>(user_from_iam(**answer));
}

Result<IamUser> AwsIamApi::create_user(const std::string& user_name, const std::string& path,
                                       const TagList& tags,
                                       const std::optional<std::string>& permissions_boundary_arn) {
    // Path always; the boundary and the tags only when there are any.
    aws::iam::CreateUserRequest request{user_name, path, tags, permissions_boundary_arn};
    ORVANE_TRY_ASSIGN(auto user, aws::labelled("Creating IAM user", m_client.create_user(request)));
    if (!user)
        return AppError::internal("CreateUser returned no user");
    return user_from_iam(*user);
}

Status AwsIamApi::delete_user(const std::string& user_name) {
    return aws::labelled("Deleting IAM user", m_client.delete_user(user_name));
}

Result<std::optional<PolicySummary>> AwsIamApi::get_policy(const std::string& policy_arn) {
    auto answer = m_client.get_policy(policy_arn);
    if (!answer.ok())
        return absent_when_not_found<PolicySummary>(kReadingPolicy, std::move(answer).error());
    if (!answer->has_value())
        return AppError::internal("GetPolicy returned no policy");
    return std::optional<PolicySummary>(policy_from_iam(**answer));
}

Result<std::optional<PolicySummary>> AwsIamApi::find_policy(const std::string& path_prefix,
                                                            const std::string& policy_name) {
    // Stays empty when no page holds a policy with exactly this name, and the caller then reads
    // that as absence.
    std::optional<PolicySummary> found;
    auto status = m_client.for_each_policy_page(
        {"Local", path_prefix, std::nullopt}, [&](aws::iam::Page<aws::iam::Policy>& page) {
            for (const auto& policy : page.items) {
                if (policy.policy_name == policy_name) {
                    found = policy_from_iam(policy);
                    return false;  // the first match ends the search: no further page
                }
            }
            // Returning true asks the client for the next page.
            return true;
        });
    // Listing failures are mapped by map_list_policies_error, not by a label.
    if (!status.ok())
        return map_list_policies_error(std::move(status).error());
    return found;
}

Result<PolicySummary> AwsIamApi::create_policy(const std::string& policy_name,
                                               const std::string& path,
                                               const std::string& policy_document,
                                               const std::string& description,
                                               const TagList& tags) {
    // Description is sent even when empty.
    aws::iam::CreatePolicyRequest request{policy_name, path, policy_document, description, tags};
    ORVANE_TRY_ASSIGN(auto policy,
                      aws::labelled("Creating IAM policy", m_client.create_policy(request)));
    if (!policy)
        return AppError::internal("CreatePolicy returned no policy");
    return policy_from_iam(*policy);
}

Result<std::string> AwsIamApi::get_policy_version(const std::string& policy_arn,
                                                  const std::string& version_id) {
    ORVANE_TRY_ASSIGN(auto version,
                      aws::labelled("Reading IAM policy version",
                                    m_client.get_policy_version(policy_arn, version_id)));
    // An empty document is a document; only a missing one is a fault of the answer.
    if (!version || !version->document)
        return AppError::internal("GetPolicyVersion returned no document");
    // The stored document text is handed to decode_policy_document, so callers receive the decoded
    // text that the interface promises.
    return decode_policy_document(*version->document);
}

Result<std::vector<PolicyVersionInfo>> AwsIamApi::list_policy_versions(
    const std::string& policy_arn) {
    // Reads the single page the client returns; no paging loop is made here.
    ORVANE_TRY_ASSIGN(auto page, aws::labelled("Listing IAM policy versions",
                                               m_client.list_policy_versions(policy_arn)));
    std::vector<PolicyVersionInfo> versions;
    versions.reserve(page.items.size());
    for (const auto& version : page.items) versions.push_back(version_from_iam(version));
    return versions;
}

Result<std::string> AwsIamApi::create_policy_version(const std::string& policy_arn,
                                                     const std::string& policy_document) {
    // The true argument makes the new version the default, as the interface states.
    ORVANE_TRY_ASSIGN(auto version,
                      aws::labelled("Updating IAM policy", m_client.create_policy_version(
                                                               policy_arn, policy_document, true)));
    // Unlike create_user and create_policy, a missing answer here is not an error: both it and a
    // missing id yield "".
    if (!version)
        return std::string();
    return version->version_id.value_or("");
}

Status AwsIamApi::delete_policy_version(const std::string& policy_arn,
                                        const std::string& version_id) {
    return aws::labelled("Deleting IAM policy version",
                         m_client.delete_policy_version(policy_arn, version_id));
}

Status AwsIamApi::delete_policy(const std::string& policy_arn) {
    return aws::labelled("Deleting IAM policy", m_client.delete_policy(policy_arn));
}

Result<std::vector<PolicySummary>> AwsIamApi::list_policies() {
    std::vector<PolicySummary> policies;
    // Same "Local" scope as find_policy but with no path prefix, so policies from every path are
    // collected.
    auto status = m_client.for_each_policy_page({"Local", std::nullopt, std::nullopt},
                                                [&](aws::iam::Page<aws::iam::Policy>& page) {
                                                    for (const auto& policy : page.items)
                                                        policies.push_back(policy_from_iam(policy));
                                                    return true;
                                                });
    // A failed page discards what the earlier pages gave.
    if (!status.ok())
        return map_list_policies_error(std::move(status).error());
    return policies;
}

// Attach and detach each forward a single call and report only its status and label.
Status AwsIamApi::attach_user_policy(const std::string& user_name, const std::string& policy_arn) {
    return aws::labelled("Attaching IAM policy",
                         m_client.attach_user_policy(user_name, policy_arn));
}

Status AwsIamApi::detach_user_policy(const std::string& user_name, const std::string& policy_arn) {
    return aws::labelled("Detaching IAM policy",
                         m_client.detach_user_policy(user_name, policy_arn));
}

}  // namespace orvane::iam
