/*
 * Registers the policy commands with the dispatcher and adapts their JSON arguments. Three are
 * inline and declared with Needs::Nothing: one renders a request, and the other two list the
 * action catalogue and the templates. Two are spawned: they pass a credential id, and for an
 * update a request with two flags, to the policy update and remote-adoption functions.
 */
#include "credentials/policy_commands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/policy_document.hpp"
#include "credentials/policy_update.hpp"
#include "credentials/s3_actions.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

namespace {

// The argument of policy_preview; the request arrives under the JSON name config.
struct PolicyConfigArgs {
    store::PolicyConfig config;
};
constexpr auto describe(const PolicyConfigArgs*) {
    return json::record<PolicyConfigArgs>("PolicyConfigArgs",
                                          json::field("config", &PolicyConfigArgs::config));
}

// The arguments of policy_update; the two flags go unchanged into PolicyUpdateChoices.
struct PolicyUpdateArgs {
    std::string id;
    store::PolicyConfig config;
    bool acknowledge_widening = false;
    bool overwrite_drift = false;
};
// The JSON names are camelCase, for example acknowledgeWidening for acknowledge_widening.
constexpr auto describe(const PolicyUpdateArgs*) {
    return json::record<PolicyUpdateArgs>(
        "PolicyUpdateArgs", json::field("id", &PolicyUpdateArgs::id),
        json::field("config", &PolicyUpdateArgs::config),
        json::field("acknowledgeWidening", &PolicyUpdateArgs::acknowledge_widening),
        json::field("overwriteDrift", &PolicyUpdateArgs::overwrite_drift));
}

}  // namespace

void register_policy_commands(app::Dispatcher& dispatcher) {
    // No credential is involved here: the request is rendered as it stands, and its errors are
    // returned unchanged.
    dispatcher.add({"policy_preview", app::RunMode::Inline, app::Needs::Nothing},
                   [](app::CommandCall&, const PolicyConfigArgs& args) -> Result<PolicyPreview> {
                       // A request the reader refuses is the framework's plain-text argument
                       // rejection.
                       return build_policy_document(args.config);
                   });
    // Takes no arguments and is declared with Cost::Light, as is policy_templates.
    dispatcher.add({"policy_actions", app::RunMode::Inline, app::Needs::Nothing, app::Cost::Light},
                   [](app::CommandCall&) -> Result<std::vector<S3ActionInfo>> {
                       return s3_action_catalogue();
                   });
    dispatcher.add(
        {"policy_templates", app::RunMode::Inline, app::Needs::Nothing, app::Cost::Light},
        [](app::CommandCall&) -> Result<std::vector<PolicyTemplateInfo>> {
            return policy_template_infos();
        });
    // Returns the credential record that update_credential_policy produces.
    dispatcher.add({"policy_update", app::RunMode::Spawned},
                   [](app::CommandCall& call,
                      const PolicyUpdateArgs& args) -> Result<store::CredentialRecord> {
                       // The fields are copied out of the const arguments so that config can be
                       // moved into the update.
                       const auto id = args.id;
                       auto config = args.config;
                       PolicyUpdateChoices choices;
                       choices.acknowledge_widening = args.acknowledge_widening;
                       choices.overwrite_drift = args.overwrite_drift;
                       return update_credential_policy(call.state(), id, std::move(config),
                                                       choices);
                   });
    // Takes only a credential id, through the shared IdArgs.
    dispatcher.add(
        {"policy_adopt_remote", app::RunMode::Spawned},
        [](app::CommandCall& call, const app::IdArgs& args) -> Result<store::CredentialRecord> {
            return adopt_remote_policy(call.state(), args.id);
        });
}

}  // namespace orvane::credentials
