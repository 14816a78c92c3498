/*
 * Stands in for the IAM client in unit tests: UpdateAccessKey is the only operation that answers
 * as a test scripts it, and every other operation fails at once. Each call, scripted or not, adds
 * one line to `calls`, so a test can check both which requests were made and in what order. The
 * refusal given to UpdateAccessKey is set by the test before the code under test runs and stays in
 * force for every later call.
 */
#pragma once
// An IamApi for unit tests that answers only the key operations it is scripted for and records
// every call; anything else fails, so a test notices an IAM request it did not expect.

#include <string>
#include <vector>

#include "iam/iam_api.hpp"

namespace orvane::testing {

class ScriptedIam final : public iam::IamApi {
  public:
    // Filled in call order. Unscripted operations add just their operation name, while
    // UpdateAccessKey adds its user, key and activation as well. Both find_policy and
    // list_policies add "ListPolicies", so the two cannot be told apart here.
    std::vector<std::string> calls;
    // The answer of UpdateAccessKey; none: success.
    std::optional<AppError> update_refusal;

    // Every unscripted override hands back the AppError from unscripted(), which becomes the
    // failed Result or Status that its signature declares.
    Result<std::optional<iam::IamUser>> get_user(const std::string&) override {
        return unscripted("GetUser");
    }
    Result<iam::IamUser> create_user(const std::string&, const std::string&, const iam::TagList&,
                                     const std::optional<std::string>&) override {
        return unscripted("CreateUser");
    }
    Status delete_user(const std::string&) override { return unscripted("DeleteUser"); }
    Result<std::optional<iam::PolicySummary>> get_policy(const std::string&) override {
        return unscripted("GetPolicy");
    }
    Result<std::optional<iam::PolicySummary>> find_policy(const std::string&,
                                                          const std::string&) override {
        return unscripted("ListPolicies");
    }
    Result<iam::PolicySummary> create_policy(const std::string&, const std::string&,
                                             const std::string&, const std::string&,
                                             const iam::TagList&) override {
        return unscripted("CreatePolicy");
    }
    Result<std::string> get_policy_version(const std::string&, const std::string&) override {
        return unscripted("GetPolicyVersion");
    }
    Result<std::vector<iam::PolicyVersionInfo>> list_policy_versions(const std::string&) override {
        return unscripted("ListPolicyVersions");
    }
    Result<std::string> create_policy_version(const std::string&, const std::string&) override {
        return unscripted("CreatePolicyVersion");
    }
    Status delete_policy_version(const std::string&, const std::string&) override {
        return unscripted("DeletePolicyVersion");
    }
    Status delete_policy(const std::string&) override { return unscripted("DeletePolicy"); }
    Result<std::vector<iam::PolicySummary>> list_policies() override {
        return unscripted("ListPolicies");
    }
    Status attach_user_policy(const std::string&, const std::string&) override {
        return unscripted("AttachUserPolicy");
    }
    Status detach_user_policy(const std::string&, const std::string&) override {
        return unscripted("DetachUserPolicy");
    }
    Result<iam::UserDependencies> user_dependencies(const std::string&) override {
        return unscripted("UserDependencies");
    }
    Status remove_user_from_group(const std::string&, const std::string&) override {
        return unscripted("RemoveUserFromGroup");
    }
    Status delete_user_policy(const std::string&, const std::string&) override {
        return unscripted("DeleteUserPolicy");
    }
    Result<iam::NewAccessKey> create_access_key(const std::string&) override {
        return unscripted("CreateAccessKey");
    }
    Result<std::vector<iam::IamKeyMetadata>> list_access_keys(const std::string&) override {
        return unscripted("ListAccessKeys");
    }
    Status update_access_key(const std::string& user, const std::string& key,
                             iam::KeyActivation activation) override {
        // For example, user "u1" and key "k1" set to inactive record "UpdateAccessKey u1 k1
        // Inactive". The line is recorded before the refusal check, so a refused update still
        // shows in `calls`.
        calls.push_back("UpdateAccessKey " + user + " " + key +
                        (activation == iam::KeyActivation::Active ? " Active" : " Inactive"));
        if (update_refusal)
            return *update_refusal;
        // An empty Status means success.
        return {};
    }
    Status delete_access_key(const std::string&, const std::string&) override {
        return unscripted("DeleteAccessKey");
    }
    Result<iam::KeyLastUsed> get_access_key_last_used(const std::string&) override {
        return unscripted("GetAccessKeyLastUsed");
    }
    Result<std::vector<iam::SimulatedAction>> simulate_principal_policy(
        const std::string&, const std::vector<std::string>&) override {
        return unscripted("SimulatePrincipalPolicy");
    }

  private:
    // Records the operation name and returns an internal error whose message names that operation,
    // so a failing test shows which request it did not expect.
    AppError unscripted(const std::string& op) {
        calls.push_back(op);
        return AppError::internal("unscripted IAM request " + op);
    }
};

}  // namespace orvane::testing
