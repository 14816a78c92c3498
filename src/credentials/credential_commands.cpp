// The credential command bodies: each reads its arguments and hands over to the operation
// that does the work.

#include "credentials/credential_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/command_args.hpp"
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

namespace {

struct MetadataUpdateArgs {
    std::string id;
    store::CredentialMetadata metadata;
    std::optional<std::string> rotation_due_at;
};
constexpr auto describe(const MetadataUpdateArgs*) {
    return json::record<MetadataUpdateArgs>(
        "MetadataUpdateArgs", json::field("id", &MetadataUpdateArgs::id),
        json::field("metadata", &MetadataUpdateArgs::metadata),
        json::field("rotationDueAt", &MetadataUpdateArgs::rotation_due_at));
}

}  // namespace

void register_credential_commands(app::Dispatcher& dispatcher) {
    dispatcher.add(
        {"credential_refresh", app::RunMode::Spawned},
        [](app::CommandCall& call, const app::IdArgs& args) -> Result<store::CredentialRecord> {
            const auto id = args.id;
            ORVANE_TRY_ASSIGN(AccountContext account, require_account(call.state(), id));
            // The refresh takes the credential's lock itself.
            return refresh_credential(call.state(), *account.iam, account.identity.account, id);
        });
    dispatcher.add({"credentials_list", app::RunMode::Inline},
                   [](app::CommandCall& call) -> Result<std::vector<store::CredentialRecord>> {
                       return credentials_list(call.state());
                   });
    dispatcher.add(
        {"credential_get", app::RunMode::Inline},
        [](app::CommandCall& call, const app::IdArgs& args) -> Result<store::CredentialRecord> {
            const auto id = args.id;
            return with_db(call.state(), [&](store::Connection& conn) {
                return store::get_credential(conn, id);
            });
        });
    dispatcher.add({"credential_update_metadata", app::RunMode::Inline},
                   [](app::CommandCall& call,
                      const MetadataUpdateArgs& args) -> Result<store::CredentialRecord> {
                       const auto id = args.id;
                       const auto metadata = args.metadata;
                       const auto rotation_due_at = args.rotation_due_at;
                       return update_credential_metadata(call.state(), id, metadata,
                                                         rotation_due_at);
                   });
    dispatcher.add({"credential_forget_local", app::RunMode::Inline},
                   [](app::CommandCall& call, const app::IdArgs& args) -> Result<json::Null> {
                       const auto id = args.id;
                       ORVANE_TRY(forget_credential_locally(call.state(), id));
                       return json::Null{};
                   });
    dispatcher.add({"key_reveal_secret", app::RunMode::Inline},
                   [](app::CommandCall& call, const app::KeyIdArgs& args) -> Result<std::string> {
                       const auto key_id = args.key_id;
                       ORVANE_TRY_ASSIGN(SecretString secret,
                                         reveal_key_secret(call.state(), key_id));
                       // Showing the secret is this command's whole purpose: it leaves the
                       // wiping buffer here, as the answer's text.
                       return secret.str();
                   });
    dispatcher.add(
        {"key_copy", app::RunMode::Inline},
        [](app::CommandCall& call, const app::KeyCopyArgs& args) -> Result<json::Null> {
            const auto key_id = args.key_id;
            const auto field = args.field;
            ORVANE_TRY(copy_key_field(call.state(), call.platform(), call.pool(), key_id, field));
            return json::Null{};
        });
    dispatcher.add({"deletion_plan", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::IdArgs& args) -> Result<DeletionPlan> {
                       const auto id = args.id;
                       ORVANE_TRY_ASSIGN(AccountContext context, require_account(call.state(), id));
                       return plan_user_deletion(call.state(), *context.iam,
                                                 context.identity.account, id);
                   });
    dispatcher.add(
        {"credential_delete_user", app::RunMode::Spawned},
        [](app::CommandCall& call,
           const app::DeleteUserArgs& args) -> Result<std::optional<store::CredentialRecord>> {
            const auto id = args.id;
            const auto foreign = args.remove_dependencies ? ForeignDependencies::Remove
                                                          : ForeignDependencies::Refuse;
            const auto local = args.delete_local_record ? LocalRecord::Delete : LocalRecord::Keep;
            return delete_credential_user(call.state(), id, foreign, local);
        });
}

}  // namespace orvane::credentials
