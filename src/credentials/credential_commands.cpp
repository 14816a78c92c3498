// The credential command bodies: each reads its arguments and hands over to the operation
// that does the work.

#include "credentials/credential_commands.hpp"

#include <string>

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_local.hpp"
#include "credentials/credential_refresh.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/deletion_plan.hpp"
#include "credentials/user_deletion.hpp"
#include "store/credentials_table.hpp"

namespace orvane::credentials {

void register_credential_commands(app::Dispatcher& dispatcher) {
    dispatcher.register_command(
        "credential_refresh", [](app::CommandCall& call) -> Result<json::Value> {
            const auto id = call.arg<std::string>("id");
            ORVANE_TRY_ASSIGN(AccountContext account, require_account(call.state(), id));
            // The refresh takes the credential's lock itself.
            ORVANE_TRY_ASSIGN(
                store::CredentialRecord refreshed,
                refresh_credential(call.state(), *account.iam, account.identity.account, id));
            return store::write_credential_wire(refreshed);
        });
    dispatcher.register_command("credentials_list",
                                [](app::CommandCall& call) -> Result<json::Value> {
                                    return credentials_list(call.state());
                                });
    dispatcher.register_command(
        "credential_get", [](app::CommandCall& call) -> Result<json::Value> {
            const auto id = call.arg<std::string>("id");
            ORVANE_TRY_ASSIGN(auto record, app::with_db(call.state(), [&](store::Connection& conn) {
                                  return store::get_credential(conn, id);
                              }));
            return store::write_credential_wire(record);
        });
    dispatcher.register_command(
        "credential_update_metadata", [](app::CommandCall& call) -> Result<json::Value> {
            const auto id = call.arg<std::string>("id");
            const auto metadata = call.arg<store::CredentialMetadata>("metadata");
            const auto rotation_due_at = call.optional_arg<std::string>("rotationDueAt");
            ORVANE_TRY_ASSIGN(auto record, update_credential_metadata(call.state(), id, metadata,
                                                                      rotation_due_at));
            return credential_to_value(record);
        });
    dispatcher.register_command("credential_forget_local",
                                [](app::CommandCall& call) -> Result<json::Value> {
                                    const auto id = call.arg<std::string>("id");
                                    ORVANE_TRY(forget_credential_locally(call.state(), id));
                                    return json::Value();
                                });
    dispatcher.register_command(
        "key_reveal_secret", [](app::CommandCall& call) -> Result<json::Value> {
            const auto key_id = call.arg<std::string>("keyId");
            ORVANE_TRY_ASSIGN(SecretString secret, reveal_key_secret(call.state(), key_id));
            return json::Value(secret.str());
        });
    dispatcher.register_command("key_copy", [](app::CommandCall& call) -> Result<json::Value> {
        const auto key_id = call.arg<std::string>("keyId");
        const auto field = call.arg<std::string>("field");
        ORVANE_TRY(copy_key_field(call.state(), call.platform(), call.pool(), key_id, field));
        return json::Value();
    });
    dispatcher.register_command("deletion_plan", [](app::CommandCall& call) -> Result<json::Value> {
        const auto id = call.arg<std::string>("id");
        ORVANE_TRY_ASSIGN(AccountContext context, require_account(call.state(), id));
        ORVANE_TRY_ASSIGN(DeletionPlan plan, plan_user_deletion(call.state(), *context.iam,
                                                                context.identity.account, id));
        return write_deletion_plan(plan);
    });
    dispatcher.register_command(
        "credential_delete_user", [](app::CommandCall& call) -> Result<json::Value> {
            const auto id = call.arg<std::string>("id");
            const auto foreign = call.arg<bool>("removeDependencies") ? ForeignDependencies::Remove
                                                                      : ForeignDependencies::Refuse;
            const auto local =
                call.arg<bool>("deleteLocalRecord") ? LocalRecord::Delete : LocalRecord::Keep;
            ORVANE_TRY_ASSIGN(auto record,
                              delete_credential_user(call.state(), id, foreign, local));
            return credential_to_value(record);
        });
}

}  // namespace orvane::credentials
