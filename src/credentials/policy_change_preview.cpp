/*
 * Builds a read-only preview of replacing a credential's policy request. It holds the diff of the
 * stored and new PolicyConfig, both documents reprinted, and a drift flag. Drift is checked only
 * when the remote check is asked for and the credential has a policy ARN: the live default
 * version's hash is compared with the recorded policy_hash. preview_policy_change gathers the
 * inputs, build_policy_change_preview combines them, and the registered command maps its JSON
 * arguments onto them.
 */
#include "credentials/policy_change_preview.hpp"

#include <utility>

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/policy_diff.hpp"
#include "credentials/policy_document.hpp"
#include "credentials/policy_hash.hpp"

namespace orvane::credentials {

namespace {

// Two-space indentation with members in the order of the source text.
Result<std::string> reprinted(std::string_view document) {
    // A parse failure becomes a json_error carrying the parser's description.
    auto parsed = json::parse(document);
    if (!parsed)
        return json_error(parsed.error().describe());
    return json::write_pretty(parsed.value());
}

}  // namespace

Result<PolicyChangePreview> build_policy_change_preview(
    const store::CredentialRecord& credential, PolicyPreview after,
    const std::optional<std::string>& live_document) {
    // The diff compares the two requests, not documents, so drift in IAM never shows up in it.
    PolicyDiff diff = diff_policy_configs(credential.policy_config, after.config);
    bool drift = false;
    std::optional<std::string> remote;
    if (live_document) {
        // A live document that cannot be hashed fails the whole preview.
        ORVANE_TRY_ASSIGN(std::string live_hash, policy_hash(*live_document));
        // With equal hashes, drift stays false and remote stays empty even though the live
        // document was read.
        if (live_hash != credential.policy_hash) {
            drift = true;
            ORVANE_TRY_ASSIGN(remote, reprinted(*live_document));
        }
    }
    // The stored document is reprinted on every path, so a stored document that does not parse
    // fails the preview too.
    ORVANE_TRY_ASSIGN(std::string before, reprinted(credential.policy_document));
    return PolicyChangePreview{std::move(before),         std::move(after.document_pretty),
                               std::move(diff),           std::move(after.capabilities),
                               std::move(after.warnings), drift,
                               std::move(remote)};
}

Result<PolicyChangePreview> preview_policy_change(app::AppState& state,
                                                  std::string_view credential_id,
                                                  store::PolicyConfig config, RemoteCheck remote) {
    std::optional<AccountContext> account;
    // The account is required only for the check; if it cannot be had, the preview stops before
    // the credential is even loaded.
    if (remote == RemoteCheck::Check) {
        ORVANE_TRY_ASSIGN(account, require_account(state, credential_id));
    }
    ORVANE_TRY_ASSIGN(store::CredentialRecord credential, load_credential(state, credential_id));
    // A refused request ends the preview before any policy request is made.
    ORVANE_TRY_ASSIGN(PolicyPreview after, build_policy_document(std::move(config)));
    std::optional<std::string> live;
    // A credential without a policy ARN reads nothing remotely even under Check, and so reports no
    // drift.
    if (account && credential.policy_arn) {
        // Two IAM requests: the summary gives the default version id, then that version's document
        // is read.
        ORVANE_TRY_ASSIGN(iam::PolicySummary policy, get_managed_policy(*account->iam, credential));
        ORVANE_TRY_ASSIGN(live, account->iam->get_policy_version(*credential.policy_arn,
                                                                 policy.default_version_id));
    }
    return build_policy_change_preview(credential, std::move(after), live);
}

namespace {

struct PolicyChangePreviewArgs {
    std::string id;
    store::PolicyConfig config;
    bool check_remote = false;
};
constexpr auto describe(const PolicyChangePreviewArgs*) {
    return json::record<PolicyChangePreviewArgs>(
        "PolicyChangePreviewArgs", json::field("id", &PolicyChangePreviewArgs::id),
        json::field("config", &PolicyChangePreviewArgs::config),
        json::field("checkRemote", &PolicyChangePreviewArgs::check_remote));
}

}  // namespace

void register_policy_change_preview(app::Dispatcher& dispatcher) {
    dispatcher.add({"policy_change_preview", app::RunMode::Spawned},
                   [](app::CommandCall& call,
                      const PolicyChangePreviewArgs& args) -> Result<PolicyChangePreview> {
                       // The arguments are copied because args is const and config is moved into
                       // the call.
                       const auto id = args.id;
                       auto config = args.config;
                       const bool check_remote = args.check_remote;
                       // checkRemote false maps to Skip, which needs neither the account nor IAM.
                       return preview_policy_change(
                           call.state(), id, std::move(config),
                           check_remote ? RemoteCheck::Check : RemoteCheck::Skip);
                   });
}

}  // namespace orvane::credentials
