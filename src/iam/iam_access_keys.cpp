// The access-key operations and the permission simulation of AwsIamApi.

#include "aws/aws_errors.hpp"
#include "iam/iam_api.hpp"

namespace orvane::iam {

// IAM's answer comes back through aws::labelled, so a failure carries "Creating access key" as its
// label. A success that holds no key body becomes an internal error rather than an empty
// NewAccessKey.
Result<NewAccessKey> AwsIamApi::create_access_key(const std::string& user_name) {
    ORVANE_TRY_ASSIGN(auto key,
                      aws::labelled("Creating access key", m_client.create_access_key(user_name)));
    if (!key)
        return AppError::internal("CreateAccessKey returned no key");
    NewAccessKey out;
    out.access_key_id = key->access_key_id;
    // Moved, never copied: the only copy of the secret stays in a wiping buffer.
    out.secret_access_key = std::move(key->secret_access_key);
    // The create date is optional in IAM's answer; without it the field keeps its default instead
    // of getting a formatted text.
    if (key->create_date)
        out.create_date = aws::aws_date_text(*key->create_date);
    out.status = key_status_from_iam(key->status);
    return out;
}

// Only the items of the single page the client returns are converted, one metadata record each, in
// IAM's order; no further page is requested here.
Result<std::vector<IamKeyMetadata>> AwsIamApi::list_access_keys(const std::string& user_name) {
    ORVANE_TRY_ASSIGN(auto page,
                      aws::labelled("Listing access keys", m_client.list_access_keys(user_name)));
    std::vector<IamKeyMetadata> keys;
    keys.reserve(page.items.size());
    for (const auto& key : page.items) keys.push_back(key_metadata_from_iam(key));
    return keys;
}

Status AwsIamApi::update_access_key(const std::string& user_name, const std::string& access_key_id,
                                    KeyActivation activation) {
    // The two-valued enum maps to IAM's status words: KeyActivation::Active sends "Active", and
    // KeyActivation::Inactive sends "Inactive".
    const std::string status = activation == KeyActivation::Active ? "Active" : "Inactive";
    return aws::labelled("Updating access key status",
                         m_client.update_access_key(user_name, access_key_id, status));
}

Status AwsIamApi::delete_access_key(const std::string& user_name,
                                    const std::string& access_key_id) {
    return aws::labelled("Deleting access key",
                         m_client.delete_access_key(user_name, access_key_id));
}

// Only the last_used part of IAM's answer is kept; last_used_from_iam turns it into the program's
// record.
Result<KeyLastUsed> AwsIamApi::get_access_key_last_used(const std::string& access_key_id) {
    ORVANE_TRY_ASSIGN(auto answer, aws::labelled("Reading access key usage",
                                                 m_client.get_access_key_last_used(access_key_id)));
    return last_used_from_iam(answer.last_used);
}

Result<std::vector<SimulatedAction>> AwsIamApi::simulate_principal_policy(
    const std::string& policy_source_arn, const std::vector<std::string>& action_names) {
    aws::iam::SimulatePrincipalPolicyRequest request;
    request.policy_source_arn = policy_source_arn;
    request.action_names = action_names;  // an empty list sends no ActionNames at all
    ORVANE_TRY_ASSIGN(auto answer, aws::labelled("Simulating permissions",
                                                 m_client.simulate_principal_policy(request)));
    // Each evaluation result becomes one SimulatedAction, in the order IAM returned them, so
    // callers can match them against what they asked.
    std::vector<SimulatedAction> actions;
    actions.reserve(answer.evaluation_results.size());
    for (const auto& result : answer.evaluation_results)
        actions.push_back(simulated_action_from_iam(result));
    return actions;
}

}  // namespace orvane::iam
