#include "app/dispatcher.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdlib>
#include <exception>

#include "app/platform.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"
#include "base/secret.hpp"

namespace orvane::app {

namespace {

using A = ArgSpec;
constexpr auto Text = ArgType::Text;
constexpr auto Boolean = ArgType::Boolean;
constexpr auto Record = ArgType::Record;
constexpr auto OptionalText = ArgType::OptionalText;
constexpr auto OptionalRecord = ArgType::OptionalRecord;
constexpr auto Inline = RunMode::Inline;
constexpr auto Spawned = RunMode::Spawned;
constexpr auto Light = Cost::Light;

constexpr std::array<ArgSpec, 0> kNone{};
constexpr std::array kSettings{A{"settings", Record, "AppSettings"}};
constexpr std::array kInput{A{"input", Record, "WorkspaceInput"}};
constexpr std::array kIdInput{A{"id", Text, ""}, A{"input", Record, "WorkspaceInput"}};
constexpr std::array kId{A{"id", Text, ""}};
constexpr std::array kQuery{A{"query", Record, "AuditQueryInput"}};
constexpr std::array kPassword{A{"password", Text, ""}};
constexpr std::array kChangePassword{A{"currentPassword", Text, ""}, A{"newPassword", Text, ""}};
constexpr std::array kBackupPassword{A{"backupPassword", Text, ""}};
constexpr std::array kAccountInput{A{"input", Record, "CreateAccountInput"}};
constexpr std::array kConnect{A{"id", Text, ""}, A{"options", OptionalRecord, "ConnectOptions"}};
constexpr std::array kAccountUpdate{A{"id", Text, ""}, A{"input", Record, "UpdateAccountInput"}};
constexpr std::array kSsoStart{A{"startUrl", Text, ""}, A{"ssoRegion", Text, ""}};
constexpr std::array kFlowId{A{"flowId", Text, ""}};
constexpr std::array kSsoComplete{A{"input", Record, "SsoCompleteInput"}};
constexpr std::array kProvision{A{"request", Record, "ProvisionRequest"}};
constexpr std::array kCleanup{A{"id", Text, ""}, A{"deleteLocalRecord", Boolean, ""}};
constexpr std::array kMetadata{A{"id", Text, ""}, A{"metadata", Record, "CredentialMetadata"},
                               A{"rotationDueAt", OptionalText, ""}};
constexpr std::array kDeleteUser{A{"id", Text, ""}, A{"removeDependencies", Boolean, ""},
                                 A{"deleteLocalRecord", Boolean, ""}};
constexpr std::array kKeyId{A{"keyId", Text, ""}};
constexpr std::array kKeyCopy{A{"keyId", Text, ""}, A{"field", Text, ""}};
constexpr std::array kKeyActive{A{"keyId", Text, ""}, A{"active", Boolean, ""}};
constexpr std::array kConfig{A{"config", Record, "PolicyConfig"}};
constexpr std::array kChangePreview{A{"id", Text, ""}, A{"config", Record, "PolicyConfig"},
                                    A{"checkRemote", Boolean, ""}};
constexpr std::array kPolicyUpdate{A{"id", Text, ""}, A{"config", Record, "PolicyConfig"},
                                   A{"acknowledgeWidening", Boolean, ""},
                                   A{"overwriteDrift", Boolean, ""}};
constexpr std::array kAccountPk{A{"accountPk", Text, ""}};
constexpr std::array kOptionalAccountPk{A{"accountPk", OptionalText, ""}};
constexpr std::array kBucketInspect{A{"accountPk", Text, ""}, A{"name", Text, ""}};
constexpr std::array kExport{A{"keyId", Text, ""}, A{"format", Record, "ExportFormat"}};

// The commands that run without the application state.
constexpr bool kStateless = false;
constexpr bool kStateful = true;

// Light commands (see Cost) are answered on the window's thread: keep the mark to bodies that
// touch memory only, and never to one that reads the database, calls AWS or derives a key.
constexpr std::array<CommandSpec, 70> kCommands{{
    {"settings_get", Inline, kNone, kStateful},
    {"settings_update", Inline, kSettings, kStateful},
    {"workspaces_list", Inline, kNone, kStateful},
    {"workspace_create", Inline, kInput, kStateful},
    {"workspace_update", Inline, kIdInput, kStateful},
    {"workspace_delete", Inline, kId, kStateful},
    {"audit_list", Inline, kQuery, kStateful},
    {"audit_actions", Inline, kNone, kStateful},
    {"vault_status", Inline, kNone, kStateful},
    {"vault_initialize", Inline, kPassword, kStateful},
    {"vault_unlock", Inline, kPassword, kStateful},
    {"vault_lock", Inline, kNone, kStateful},
    {"vault_touch", Inline, kNone, kStateful, Light},
    {"vault_change_password", Inline, kChangePassword, kStateful},
    {"vault_password_strength", Inline, kPassword, kStateless},
    {"biometric_enable", Inline, kNone, kStateful},
    {"biometric_disable", Inline, kNone, kStateful},
    {"biometric_unlock", Spawned, kNone, kStateful},
    {"backup_pick_file", Spawned, kNone, kStateful},
    {"backup_create", Spawned, kBackupPassword, kStateful},
    {"backup_preview", Inline, kBackupPassword, kStateful},
    {"backup_restore", Inline, kBackupPassword, kStateful},
    {"accounts_list", Inline, kNone, kStateful},
    {"account_create", Spawned, kAccountInput, kStateful},
    {"account_connect", Spawned, kConnect, kStateful},
    {"account_update", Inline, kAccountUpdate, kStateful},
    {"account_disconnect", Inline, kId, kStateful},
    {"account_remove", Inline, kId, kStateful},
    {"profiles_list", Spawned, kNone, kStateless},
    {"permission_requirements", Inline, kNone, kStateless, Light},
    {"sso_start", Spawned, kSsoStart, kStateful},
    {"sso_poll", Spawned, kFlowId, kStateful},
    {"sso_accounts", Spawned, kFlowId, kStateful},
    {"sso_complete", Spawned, kSsoComplete, kStateful},
    {"sso_cancel", Inline, kFlowId, kStateful},
    {"credentials_list", Inline, kNone, kStateful},
    {"credential_get", Inline, kId, kStateful},
    {"credential_provision", Spawned, kProvision, kStateful},
    {"credential_resume", Spawned, kId, kStateful},
    {"credential_refresh", Spawned, kId, kStateful},
    {"credential_cleanup", Spawned, kCleanup, kStateful},
    {"credential_update_metadata", Inline, kMetadata, kStateful},
    {"credential_forget_local", Inline, kId, kStateful},
    {"credential_delete_user", Spawned, kDeleteUser, kStateful},
    {"deletion_plan", Spawned, kId, kStateful},
    {"rotation_status", Spawned, kId, kStateful},
    {"rotation_create_key", Spawned, kId, kStateful},
    {"key_reveal_secret", Inline, kKeyId, kStateful},
    {"key_copy", Inline, kKeyCopy, kStateful},
    {"key_set_active", Spawned, kKeyActive, kStateful},
    {"key_delete", Spawned, kKeyId, kStateful},
    {"key_test", Spawned, kKeyId, kStateful},
    {"policy_preview", Inline, kConfig, kStateless},
    {"policy_actions", Inline, kNone, kStateless, Light},
    {"policy_templates", Inline, kNone, kStateless, Light},
    {"policy_change_preview", Spawned, kChangePreview, kStateful},
    {"policy_update", Spawned, kPolicyUpdate, kStateful},
    {"policy_adopt_remote", Spawned, kId, kStateful},
    {"boundaries_list", Spawned, kAccountPk, kStateful},
    {"buckets_cached", Inline, kOptionalAccountPk, kStateful},
    {"buckets_discover", Spawned, kAccountPk, kStateful},
    {"bucket_inspect", Spawned, kBucketInspect, kStateful},
    {"credential_lint", Spawned, kId, kStateful},
    {"trail_events", Spawned, kKeyId, kStateful},
    {"dashboard_get", Inline, kNone, kStateful},
    {"reconcile_last", Inline, kNone, kStateful},
    {"reconcile_sweep", Spawned, kNone, kStateful},
    {"export_render", Inline, kExport, kStateful},
    {"export_copy", Inline, kExport, kStateful},
    {"export_save", Spawned, kExport, kStateful},
}};

// Thrown when a stateful command finds no state: only before start-up registered it.
struct StateMissing {};

}  // namespace

std::span<const CommandSpec> command_table() {
    return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
    for (const auto& spec : kCommands) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

// ---- CommandCall
// ----------------------------------------------------------------------------------

CommandCall::CommandCall(const CommandSpec& spec, AppState* state, Platform& platform,
                         TaskPool& pool, json::Value args, bool bytes_payload)
    : m_spec(spec),
      m_state(state),
      m_platform(platform),
      m_pool(pool),
      m_args(std::move(args)),
      m_bytes_payload(bytes_payload) {}

namespace {

void wipe_texts(json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::String:
            secure_zero(v.as_string().data(), v.as_string().size());
            break;
        case json::Value::Type::Array:
            for (auto& item : v.items()) wipe_texts(item);
            break;
        case json::Value::Type::Object:
            for (auto& [key, value] : v.members()) wipe_texts(value);
            break;
        default:
            break;
    }
}

}  // namespace

CommandCall::~CommandCall() {
    wipe_texts(m_args);
}

AppState& CommandCall::state() {
    if (!m_state)
        throw StateMissing{};
    return *m_state;
}

const json::Value* CommandCall::lookup(std::string_view key) {
    if (m_bytes_payload)
        fail(key, "command " + std::string(m_spec.name) + " expected a value for key " +
                      std::string(key) + " but the IPC call used a bytes payload");
    if (!m_args.is_object())
        return nullptr;
    // The page's argument object is a map: the last of repeated keys wins, as it would there.
    const json::Value* found = nullptr;
    for (const auto& [name, value] : m_args.members()) {
        if (name == key)
            found = &value;
    }
    return found;
}

const json::Value& CommandCall::require(std::string_view key) {
    const json::Value* v = lookup(key);
    if (!v)
        fail(key,
             "command " + std::string(m_spec.name) + " missing required key " + std::string(key));
    return *v;
}

void CommandCall::fail(std::string_view key, const std::string& detail) {
    throw ArgumentFailure{"invalid args `" + std::string(key) + "` for command `" +
                          std::string(m_spec.name) + "`: " + detail};
}

// ---- Dispatcher
// -----------------------------------------------------------------------------------

Dispatcher::Dispatcher(Platform& platform, TaskPool& pool) : m_platform(platform), m_pool(pool) {}

// ---- Reply
// ---------------------------------------------------------------------------------------

struct Reply::Shared {
    Responder responder;
    std::atomic<bool> answered{false};
};

Reply::Reply(Responder responder) : m_shared(std::make_shared<Shared>()) {
    m_shared->responder = std::move(responder);
}

void Reply::operator()(const Result<json::Value>& result) const {
    if (m_shared->answered.exchange(true))
        return;
    if (result.ok())
        m_shared->responder.resolve(result.value());
    else
        m_shared->responder.reject(app_error_value(result.error()));
}

void Reply::reject_text(const std::string& text) const {
    if (m_shared->answered.exchange(true))
        return;
    m_shared->responder.reject(json::Value(text));
}

const CommandSpec& Dispatcher::registered(std::string_view name) {
    const CommandSpec* spec = find_command(name);
    if (!spec) {
        spdlog::critical("registering a command outside the table: {}", name);
        std::abort();
    }
    return *spec;
}

void Dispatcher::register_command(std::string_view name, CommandBody body) {
    const CommandSpec& spec = registered(name);
    m_bodies[spec.name] = Body{std::move(body), nullptr};
}

void Dispatcher::register_deferred(std::string_view name, DeferredBody body) {
    const CommandSpec& spec = registered(name);
    m_bodies[spec.name] = Body{nullptr, std::move(body)};
}

std::string Dispatcher::not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

bool Dispatcher::invoke(std::string_view name, json::Value args, bool bytes_payload,
                        Responder responder) {
    const CommandSpec* spec = find_command(name);
    if (!spec)
        return false;
    auto body = m_bodies.find(spec->name);
    if (body == m_bodies.end())
        return false;
    if (spec->runs == RunMode::Inline) {
        run(*spec, body->second, std::move(args), bytes_payload, responder);
        return true;
    }
    m_pool.spawn([this, spec, fn = &body->second, args = std::move(args), bytes_payload,
                  responder = std::move(responder)]() mutable {
        run(*spec, *fn, std::move(args), bytes_payload, responder);
    });
    return true;
}

void Dispatcher::run(const CommandSpec& spec, const Body& body, json::Value args,
                     bool bytes_payload, Responder& responder) {
    Reply reply(std::move(responder));
    AppState* state = m_state.load();
    if (spec.needs_state && !state) {
        reply.reject_text("state not managed for field `state` on command `" +
                          std::string(spec.name) +
                          "`. Call `Dispatcher::set_state` before "
                          "using this command");
        return;
    }
    CommandCall call(spec, state, m_platform, m_pool, std::move(args), bytes_payload);
    // Every outcome answers exactly once: a result, an envelope, or a plain-text rejection.
    try {
        if (body.later)
            body.later(call, reply);
        else
            reply(body.now(call));
    } catch (const ArgumentFailure& failure) {
        reply.reject_text(failure.text);
    } catch (const StateMissing&) {
        reply.reject_text("state not managed for command `" + std::string(spec.name) + "`");
    } catch (const std::exception& e) {
        spdlog::error("command {} failed unexpectedly: {}", spec.name, e.what());
        reply(AppError::internal(e.what()));
    } catch (...) {
        spdlog::error("command {} failed unexpectedly", spec.name);
        reply(AppError::internal("unexpected failure"));
    }
}

}  // namespace orvane::app
