#include "credentials/provisioning_chain.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "app/audit.hpp"
#include "base/clock.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_refresh.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/key_secrets.hpp"
#include "credentials/new_key_secret.hpp"
#include "credentials/provision_request.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

namespace {

using store::CredentialRecord;
using store::ProvisionState;

// IAM refuses a third access key on a user.
constexpr std::size_t kMaxKeysPerUser = 2;

// One run of the chain over the credential as loaded; every step moves it one state on.
class Chain {
  public:
    Chain(app::AppState& state, iam::IamApi& iam, CredentialRecord& credential)
        : m_state(state),
          m_iam(iam),
          m_credential(credential),
          m_tags(build_iam_tags(credential)),
          m_expectation(ownership_expectation(credential)) {}

    Status user_step() {
        const std::string& name = m_credential.user_name;
        auto arn = find_or_create_user();
        if (!arn)
            return step_failed("iam_user.created", name, arn.error());
        m_credential.user_arn = std::move(arn).value();
        m_credential.remote_state = store::RemoteState::Present;
        m_credential.provision_state = ProvisionState::UserCreated;
        audit("iam_user.created", name);
        return save_credential(m_state, m_credential);
    }

    Status policy_step() {
        auto arn = find_or_create_policy();
        if (!arn)
            return step_failed("iam_policy.created", m_credential.policy_name, arn.error());
        m_credential.policy_arn = std::move(arn).value();
        m_credential.policy_state = store::PolicyState::InSync;
        m_credential.provision_state = ProvisionState::PolicyCreated;
        audit("iam_policy.created", *m_credential.policy_arn,
              json::Value::object({{"after", json::to_json(m_credential.policy_config)}}));
        return save_credential(m_state, m_credential);
    }

    Status attach_step() {
        const std::string& name = m_credential.user_name;
        if (Status ours = check_user_is_ours(); !ours)
            return step_failed("iam_policy.attached", name, ours.error());
        const Status attached =
            m_iam.attach_user_policy(name, m_credential.policy_arn.value_or(""));
        if (!attached)
            return step_failed("iam_policy.attached", name, attached.error());
        audit("iam_policy.attached", name);
        m_credential.provision_state = ProvisionState::PolicyAttached;
        return save_credential(m_state, m_credential);
    }

    // Ends the chain: the credential reloaded with its keys, or the step's error. A run that
    // starts at "key_created" comes here too: the run that created that key ended before saving
    // "complete". When its secret was stored, that key is usable and the chain completes; when
    // not, a secret that lived only in that run's memory cannot come back, and the key is one
    // more of the user's keys whose secret this credential does not hold.
    Result<CredentialRecord> key_step() {
        ORVANE_TRY_ASSIGN(const bool usable, holds_usable_key());
        if (usable) {
            m_credential.provision_state = ProvisionState::Complete;
            ORVANE_TRY(save_credential(m_state, m_credential));
            return m_credential;
        }
        const std::string& name = m_credential.user_name;
        if (Status ours = check_user_is_ours(); !ours)
            return step_failed("access_key.created", name, ours.error());
        auto others = keys_without_secret();
        if (!others)
            return step_failed("access_key.created", name, others.error());
        auto created = m_iam.create_access_key(name);
        if (!created)
            return step_failed("access_key.created", name, created.error());
        iam::NewAccessKey new_key = std::move(created).value();
        const std::string access_key_id = new_key.access_key_id;
        m_credential.provision_state = ProvisionState::KeyCreated;
        if (Status saved = save_credential(m_state, m_credential); !saved) {
            // Dropping the secret here would leave an active key nobody can use or see: it
            // gets the same undo as a secret that failed to store, and the save's error stands.
            (void)abandon_new_key(m_state, m_iam, m_credential, std::move(new_key), saved.error());
            return saved.error();
        }
        ORVANE_TRY(store_new_key_secret(m_state, m_iam, m_credential, std::move(new_key)));
        std::optional<json::Value> details;
        if (!others->empty())
            details = json::Value::object({{"keysWithoutSecret", json::to_json(*others)}});
        audit("access_key.created", access_key_id, std::move(details));
        m_credential.provision_state = ProvisionState::Complete;
        m_credential.last_verified_at = now_rfc3339();
        ORVANE_TRY(save_credential(m_state, m_credential));
        return load_credential(m_state, m_credential.id);
    }

  private:
    Result<std::string> find_or_create_user() {
        ORVANE_TRY_ASSIGN(std::optional<iam::IamUser> existing,
                          m_iam.get_user(m_credential.user_name));
        if (!existing) {
            ORVANE_TRY_ASSIGN(iam::IamUser created,
                              m_iam.create_user(m_credential.user_name, std::string(kIamPath),
                                                m_tags, m_credential.permission_boundary_arn));
            m_user_created_here = true;
            m_user_checked = true;
            return std::move(created.arn);
        }
        ORVANE_TRY(
            iam::verify_managed_resource("IAM user", existing->arn, existing->tags, m_expectation));
        m_user_checked = true;
        return std::move(existing->arn);
    }

    Result<std::string> find_or_create_policy() {
        ORVANE_TRY_ASSIGN(std::optional<iam::PolicySummary> existing,
                          m_iam.find_policy(std::string(kIamPath), m_credential.policy_name));
        if (!existing) {
            ORVANE_TRY_ASSIGN(
                iam::PolicySummary created,
                m_iam.create_policy(
                    m_credential.policy_name, std::string(kIamPath), m_credential.policy_document,
                    managed_policy_description(m_credential.metadata.name), m_tags));
            return std::move(created.arn);
        }
        // IAM's policy listing carries no tags, so the ownership check reads the policy itself.
        ORVANE_TRY_ASSIGN(std::optional<iam::PolicySummary> found, m_iam.get_policy(existing->arn));
        const iam::PolicySummary& checked = found ? *found : *existing;
        ORVANE_TRY(
            iam::verify_managed_resource("IAM policy", checked.arn, checked.tags, m_expectation));
        return checked.arn;
    }

    // Attaching and creating a key change the IAM user, so they need it to be this
    // credential's own: between runs it may have been deleted, or replaced by a user of the same
    // name that is not ours. Once per run is enough; a user this run created or adopted has
    // just passed the same check.
    Status check_user_is_ours() {
        if (m_user_checked)
            return {};
        ORVANE_TRY(get_managed_user(m_iam, m_credential));
        m_user_checked = true;
        return {};
    }

    // The user's keys whose secret this credential does not hold. A key can be there for many
    // reasons (made by hand while provisioning was stopped, created by a run whose answer was
    // lost, created by a run that a restored backup no longer remembers, held by another
    // vault) and nothing here tells them apart, so none is deleted: each is recorded as the
    // refresh records a key made outside the program, and the user decides from the key list.
    // IAM gives a user two keys at most: with two there, no key is created. A user this run
    // created has no keys yet, and IAM is not asked.
    Result<std::vector<std::string>> keys_without_secret() {
        if (m_user_created_here)
            return std::vector<std::string>{};
        const std::string& name = m_credential.user_name;
        ORVANE_TRY_ASSIGN(std::vector<iam::IamKeyMetadata> listed, m_iam.list_access_keys(name));
        ORVANE_TRY(record_external_keys(m_state, m_credential, listed));
        std::vector<std::string> others;
        for (const iam::IamKeyMetadata& key : listed) others.push_back(key.access_key_id);
        if (others.size() >= kMaxKeysPerUser)
            return validation_error("IAM user '" + name + "' already has two access keys (" +
                                    others[0] + ", " + others[1] +
                                    ") whose secrets this app does not hold. Delete the one you "
                                    "do not need, then retry.");
        return others;
    }

    // A key is usable when its secret is in the store. A run stopped between recording a new
    // key's row and storing its secret leaves a row that says it has a secret when there is
    // none: the row is put right, and the key is then one whose secret the app does not hold.
    Result<bool> holds_usable_key() {
        for (store::AccessKey& key : m_credential.keys) {
            if (!key.secret_available || key.aws_status == store::AwsKeyStatus::Deleted)
                continue;
            ORVANE_TRY_ASSIGN(const bool stored, key_secret_stored(m_state, key.id));
            if (stored)
                return true;
            key.secret_available = false;
            ORVANE_TRY(save_access_key(m_state, key));
        }
        return false;
    }

    void audit(std::string action, std::string target,
               std::optional<json::Value> details = std::nullopt) {
        app::NewAuditEvent event =
            credential_event(std::move(action), m_credential, std::move(target));
        event.details = std::move(details);
        app::record_audit(m_state, std::move(event));
    }

    // The step's failure is audited and kept on the row; the state stays where the step began.
    AppError step_failed(std::string action, std::string target, const AppError& error) {
        const std::string text = app_error_display(error);
        app::NewAuditEvent event =
            credential_event(std::move(action), m_credential, std::move(target));
        event.success = false;
        event.error = text;
        app::record_audit(m_state, std::move(event));
        m_credential.provision_error = text;
        if (Status saved = save_credential(m_state, m_credential); !saved)
            return saved.error();
        return error;
    }

    app::AppState& m_state;
    iam::IamApi& m_iam;
    CredentialRecord& m_credential;
    iam::TagList m_tags;
    iam::OwnershipExpectation m_expectation;
    bool m_user_created_here = false;
    bool m_user_checked = false;
};

}  // namespace

Result<CredentialRecord> run_provisioning(app::AppState& state, iam::IamApi& iam,
                                          std::string_view credential_id,
                                          std::string_view identity_account) {
    if (!app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    ORVANE_TRY_ASSIGN(CredentialRecord credential, load_credential(state, credential_id));
    ORVANE_TRY(check_connected_account(credential, identity_account));
    switch (credential.provision_state) {
        case ProvisionState::Complete:
        case ProvisionState::Deprovisioned:
            return credential;
        case ProvisionState::SecretLost:
            return AppError::confirmation_required(
                "A key exists whose secret was lost. Delete that key (Clean up) before retrying.");
        case ProvisionState::Failed:
            return load_credential(state, credential_id);
        default:
            break;
    }
    credential.provision_error.reset();
    Chain chain(state, iam, credential);
    if (credential.provision_state == ProvisionState::Pending)
        ORVANE_TRY(chain.user_step());
    if (credential.provision_state == ProvisionState::UserCreated)
        ORVANE_TRY(chain.policy_step());
    if (credential.provision_state == ProvisionState::PolicyCreated)
        ORVANE_TRY(chain.attach_step());
    return chain.key_step();
}

}  // namespace orvane::credentials
