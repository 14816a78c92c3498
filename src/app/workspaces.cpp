#include "app/workspaces.hpp"

#include <string>
#include <vector>

#include "app/audit.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "store/accounts_table.hpp"
#include "store/credentials_table.hpp"
#include "store/secrets_table.hpp"
#include "store/workspaces_table.hpp"

namespace orvane::app {

namespace {

NewAuditEvent workspace_event(std::string action, const store::Workspace& workspace) {
    NewAuditEvent event;
    event.workspace_id = workspace.id;
    event.action = std::move(action);
    event.target = workspace.name;
    event.success = true;
    return event;
}

// Removes the sealed secrets of the workspace's access keys and accounts and then the workspace
// row (the foreign keys take its accounts, buckets, credentials and keys along), all in one
// transaction: a failure part-way leaves every secret next to its row. Returns the ids of the
// accounts that went with it.
Result<std::vector<std::string>> remove_workspace_rows(store::Connection& conn,
                                                       const std::string& id) {
    ORVANE_TRY_ASSIGN(store::Transaction tx, store::Transaction::begin(conn));
    ORVANE_TRY_ASSIGN(auto credentials, store::list_credentials(conn));
    for (const auto& credential : credentials) {
        if (credential.workspace_id != id)
            continue;
        for (const auto& key : credential.keys)
            ORVANE_TRY(store::delete_secret(conn, store::kAwsSecretAccessKey, key.id));
    }
    ORVANE_TRY_ASSIGN(auto accounts, store::list_accounts(conn));
    std::vector<std::string> account_ids;
    for (const auto& account : accounts) {
        if (account.workspace_id != id)
            continue;
        ORVANE_TRY(store::delete_secret(conn, store::kAccountSecret, account.id));
        account_ids.push_back(account.id);
    }
    ORVANE_TRY(store::delete_workspace(conn, id));
    ORVANE_TRY(tx.commit());
    return account_ids;
}

}  // namespace

Result<std::vector<store::Workspace>> workspaces_list(AppState& state) {
    return with_db(state, [](store::Connection& conn) { return store::list_workspaces(conn); });
}

Result<store::Workspace> workspace_create(AppState& state, const store::WorkspaceInput& input) {
    ORVANE_TRY_ASSIGN(auto fields, store::apply_workspace_rules(input));
    ORVANE_TRY_ASSIGN(store::Workspace created, with_db(state, [&](store::Connection& conn) {
                          return store::insert_workspace(conn, fields);
                      }));
    record_audit(state, workspace_event("workspace.created", created));
    return created;
}

Result<store::Workspace> workspace_update(AppState& state, std::string_view id,
                                          const store::WorkspaceInput& input) {
    ORVANE_TRY_ASSIGN(auto fields, store::apply_workspace_rules(input));
    return with_db(state, [&](store::Connection& conn) -> Result<store::Workspace> {
        const std::string now = clock::now_z();
        ORVANE_TRY_ASSIGN(std::int64_t changed, store::update_workspace(conn, id, fields, now));
        if (changed == 0)
            return AppError::not_found("Workspace not found");
        return store::get_workspace(conn, id);
    });
}

Status workspace_delete(AppState& state, std::string_view id_view) {
    const std::string id(id_view);
    ORVANE_TRY_ASSIGN(store::Workspace workspace, with_db(state, [&](store::Connection& conn) {
                          return store::get_workspace(conn, id);
                      }));
    ORVANE_TRY_ASSIGN(
        std::vector<std::string> account_ids,
        with_db(state, [&](store::Connection& conn) { return remove_workspace_rows(conn, id); }));
    // The session cache is locked only once the database lock is released.
    for (const auto& account_id : account_ids) forget_session(state.sessions, account_id);
    record_audit(state, workspace_event("workspace.deleted", workspace));
    return {};
}

namespace {

struct WorkspaceCreateArgs {
    store::WorkspaceInput input;
};
constexpr auto describe(const WorkspaceCreateArgs*) {
    return json::record<WorkspaceCreateArgs>("WorkspaceCreateArgs",
                                             json::field("input", &WorkspaceCreateArgs::input));
}

struct WorkspaceUpdateArgs {
    std::string id;
    store::WorkspaceInput input;
};
constexpr auto describe(const WorkspaceUpdateArgs*) {
    return json::record<WorkspaceUpdateArgs>("WorkspaceUpdateArgs",
                                             json::field("id", &WorkspaceUpdateArgs::id),
                                             json::field("input", &WorkspaceUpdateArgs::input));
}

}  // namespace

void register_workspace_commands(Dispatcher& dispatcher) {
    dispatcher.add({"workspaces_list", RunMode::Inline},
                   [](CommandCall& call) -> Result<std::vector<store::Workspace>> {
                       return workspaces_list(call.state());
                   });
    dispatcher.add(
        {"workspace_create", RunMode::Inline},
        [](CommandCall& call, const WorkspaceCreateArgs& args) -> Result<store::Workspace> {
            return workspace_create(call.state(), args.input);
        });
    dispatcher.add(
        {"workspace_update", RunMode::Inline},
        [](CommandCall& call, const WorkspaceUpdateArgs& args) -> Result<store::Workspace> {
            return workspace_update(call.state(), args.id, args.input);
        });
    dispatcher.add({"workspace_delete", RunMode::Inline},
                   [](CommandCall& call, const IdArgs& args) -> Result<json::Null> {
                       ORVANE_TRY(workspace_delete(call.state(), args.id));
                       return json::Null{};
                   });
}

}  // namespace orvane::app
