#pragma once
// IamApi: the program's one seam to IAM users, managed policies and access keys for one
// account, and AwsIamApi, its implementation over our IAM client. Every failure comes back
// as an AppError whose message begins with the operation's label ("Reading IAM user", ...).
//
// Operations block the calling task until IAM answers; commands call them from their spawned
// task on the pool. The interface keeps no state, cache or lock, and never retries by itself.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aws/config.hpp"
#include "aws/iam.hpp"
#include "aws/session.hpp"
#include "base/error.hpp"
#include "iam/iam_records.hpp"

namespace orvane::iam {

enum class KeyActivation { Inactive, Active };

class IamApi {
  public:
    virtual ~IamApi() = default;

    // Users and managed policies. Absent results: IAM answered not found.
    virtual Result<std::optional<IamUser>> get_user(const std::string& user_name) = 0;
    virtual Result<IamUser> create_user(
        const std::string& user_name, const std::string& path, const TagList& tags,
        const std::optional<std::string>& permissions_boundary_arn) = 0;
    virtual Status delete_user(const std::string& user_name) = 0;
    virtual Result<std::optional<PolicySummary>> get_policy(const std::string& policy_arn) = 0;
    // The first customer-managed policy under the prefix named exactly `policy_name`.
    virtual Result<std::optional<PolicySummary>> find_policy(const std::string& path_prefix,
                                                             const std::string& policy_name) = 0;
    virtual Result<PolicySummary> create_policy(const std::string& policy_name,
                                                const std::string& path,
                                                const std::string& policy_document,
                                                const std::string& description,
                                                const TagList& tags) = 0;
    // The decoded document text of one version.
    virtual Result<std::string> get_policy_version(const std::string& policy_arn,
                                                   const std::string& version_id) = 0;
    virtual Result<std::vector<PolicyVersionInfo>> list_policy_versions(
        const std::string& policy_arn) = 0;
    // Creates a version as the new default; answers its id ("" when IAM gives none).
    virtual Result<std::string> create_policy_version(const std::string& policy_arn,
                                                      const std::string& policy_document) = 0;
    virtual Status delete_policy_version(const std::string& policy_arn,
                                         const std::string& version_id) = 0;
    virtual Status delete_policy(const std::string& policy_arn) = 0;
    // Every customer-managed policy, over every page.
    virtual Result<std::vector<PolicySummary>> list_policies() = 0;
    virtual Status attach_user_policy(const std::string& user_name,
                                      const std::string& policy_arn) = 0;
    virtual Status detach_user_policy(const std::string& user_name,
                                      const std::string& policy_arn) = 0;

    // What hangs on a user, and two of its removals.
    virtual Result<UserDependencies> user_dependencies(const std::string& user_name) = 0;
    virtual Status remove_user_from_group(const std::string& user_name,
                                          const std::string& group_name) = 0;
    virtual Status delete_user_policy(const std::string& user_name,
                                      const std::string& policy_name) = 0;

    // Access keys and the permission simulation.
    virtual Result<NewAccessKey> create_access_key(const std::string& user_name) = 0;
    virtual Result<std::vector<IamKeyMetadata>> list_access_keys(const std::string& user_name) = 0;
    virtual Status update_access_key(const std::string& user_name, const std::string& access_key_id,
                                     KeyActivation activation) = 0;
    virtual Status delete_access_key(const std::string& user_name,
                                     const std::string& access_key_id) = 0;
    virtual Result<KeyLastUsed> get_access_key_last_used(const std::string& access_key_id) = 0;
    virtual Result<std::vector<SimulatedAction>> simulate_principal_policy(
        const std::string& policy_source_arn, const std::vector<std::string>& action_names) = 0;
};

class AwsIamApi final : public IamApi {
  public:
    // Builds the IAM client from the configuration as given; reaches nothing until used.
    explicit AwsIamApi(aws::ClientConfig config);

    Result<std::optional<IamUser>> get_user(const std::string& user_name) override;
    Result<IamUser> create_user(
        const std::string& user_name, const std::string& path, const TagList& tags,
        const std::optional<std::string>& permissions_boundary_arn) override;
    Status delete_user(const std::string& user_name) override;
    Result<std::optional<PolicySummary>> get_policy(const std::string& policy_arn) override;
    Result<std::optional<PolicySummary>> find_policy(const std::string& path_prefix,
                                                     const std::string& policy_name) override;
    Result<PolicySummary> create_policy(const std::string& policy_name, const std::string& path,
                                        const std::string& policy_document,
                                        const std::string& description,
                                        const TagList& tags) override;
    Result<std::string> get_policy_version(const std::string& policy_arn,
                                           const std::string& version_id) override;
    Result<std::vector<PolicyVersionInfo>> list_policy_versions(
        const std::string& policy_arn) override;
    Result<std::string> create_policy_version(const std::string& policy_arn,
                                              const std::string& policy_document) override;
    Status delete_policy_version(const std::string& policy_arn,
                                 const std::string& version_id) override;
    Status delete_policy(const std::string& policy_arn) override;
    Result<std::vector<PolicySummary>> list_policies() override;
    Status attach_user_policy(const std::string& user_name, const std::string& policy_arn) override;
    Status detach_user_policy(const std::string& user_name, const std::string& policy_arn) override;

    Result<UserDependencies> user_dependencies(const std::string& user_name) override;
    Status remove_user_from_group(const std::string& user_name,
                                  const std::string& group_name) override;
    Status delete_user_policy(const std::string& user_name,
                              const std::string& policy_name) override;

    Result<NewAccessKey> create_access_key(const std::string& user_name) override;
    Result<std::vector<IamKeyMetadata>> list_access_keys(const std::string& user_name) override;
    Status update_access_key(const std::string& user_name, const std::string& access_key_id,
                             KeyActivation activation) override;
    Status delete_access_key(const std::string& user_name,
                             const std::string& access_key_id) override;
    Result<KeyLastUsed> get_access_key_last_used(const std::string& access_key_id) override;
    Result<std::vector<SimulatedAction>> simulate_principal_policy(
        const std::string& policy_source_arn,
        const std::vector<std::string>& action_names) override;

  private:
    aws::iam::IamClient m_client;
};

// The IAM operations of one account, signed and configured exactly as its session says.
std::unique_ptr<IamApi> make_iam_api(const aws::AccountSession& session);

}  // namespace orvane::iam
