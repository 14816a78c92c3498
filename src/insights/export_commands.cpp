/*
 * Produces the plaintext export of one access key and delivers it three ways. render_export opens
 * the key's secret, reads its credential and then its account in separate with_db calls, and
 * passes the key id, secret, region, first policy bucket and credential name to
 * render_export_text. copy_export sends that text to the clipboard with the settings' clear delay;
 * save_export asks for a path, writes the file and records an audit event.
 * register_export_commands binds these to export_render and export_copy (inline) and export_save
 * (spawned), each taking a key id and a format.
 */
#include "insights/export_commands.hpp"

#include "app/audit.hpp"
#include "app/clipboard.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/platform.hpp"
#include "app/settings.hpp"
#include "base/safe_file.hpp"
#include "base/text.hpp"
#include "credentials/key_secrets.hpp"
#include "store/accounts_table.hpp"
#include "store/credentials_table.hpp"

namespace orvane::insights {

namespace {

constexpr std::string_view kFallbackRegion = "us-east-1";

}  // namespace

Result<SecretString> render_export(app::AppState& state, std::string_view key_id,
                                   ExportFormat format) {
    // The secret is opened first, so a key whose secret cannot be opened fails before any database
    // read.
    ORVANE_TRY_ASSIGN(credentials::KeyWithSecret loaded,
                      credentials::load_key_with_secret(state, key_id));
    // Unlike the account below, a credential that cannot be read fails the whole export.
    ORVANE_TRY_ASSIGN(const store::CredentialRecord credential,
                      app::with_db(state, [&](store::Connection& conn) {
                          return store::get_credential(conn, loaded.key.credential_id);
                      }));
    // The account only lends its region: a removed or unreadable account falls back quietly.
    auto account = app::with_db(state, [&](store::Connection& conn) {
        return store::get_account(conn, credential.account_pk);
    });
    ExportValues values{loaded.key.access_key_id, std::move(loaded.secret),
                        account.ok() ? account->region : std::string(kFallbackRegion), std::nullopt,
                        credential.metadata.name};
    // Only the first bucket of the policy is used; with no buckets, values.bucket keeps its
    // initial value.
    if (!credential.policy_config.buckets.empty())
        values.bucket = credential.policy_config.buckets.front().name;
    return render_export_text(values, format);
}

Status copy_export(app::AppState& state, app::Platform& platform, app::TaskPool& pool,
                   std::string_view key_id, ExportFormat format) {
    ORVANE_TRY_ASSIGN(SecretString text, render_export(state, key_id, format));
    // Settings are read only after a successful render; a settings failure drops the rendered text
    // without touching the clipboard.
    ORVANE_TRY_ASSIGN(const app::AppSettings settings, app::read_settings(state));
    return app::copy_to_clipboard(platform, pool, std::move(text),
                                  settings.clipboard_clear_seconds);
}

std::optional<std::filesystem::path> save_export_dialog(app::Platform& platform,
                                                        ExportFormat format) {
    app::FileDialogOptions options;
    options.title = "Save plaintext export";
    options.default_name = export_file_name(format);
    options.filters = {{"Export", {std::string(export_extension(format))}}};
    return platform.pick_save_file(options);
}

Result<std::optional<std::string>> save_export(app::AppState& state, app::Platform& platform,
                                               std::string_view key_id, ExportFormat format) {
    // Rendered before the dialog opens, so a key that cannot be exported fails without asking for
    // a path.
    ORVANE_TRY_ASSIGN(const SecretString text, render_export(state, key_id, format));
    const auto chosen = save_export_dialog(platform, format);
    // Cancelling is a success with no path, and writes neither a file nor an audit event.
    if (!chosen)
        return std::optional<std::string>();
    // A new 0600 file renamed over the target: an existing file, or a symbolic link planted
    // there, never receives the plaintext in place.
    ORVANE_TRY(write_file_atomically(*chosen, text.view()));

    // Built field by field rather than through credential_event: only the action, the key id as
    // target and the format name.
    app::NewAuditEvent event;
    event.action = "credential.exported_plaintext";
    event.target = std::string(key_id);
    // The insert's result is discarded below: the file is already written, so an audit failure
    // does not fail the save.
    event.details = json::Value::object({{"format", export_format_name(format)}});
    (void)app::with_db(
        state, [&](store::Connection& conn) { return app::insert_audit_event(conn, event); });
    // The chosen path's native form is converted to UTF-8 lossily, so the returned text can differ
    // from the real path.
    return std::optional<std::string>(text::to_utf8_lossy(chosen->native()));
}

namespace {

// The arguments shared by all three export commands, read from JSON as keyId and format.
struct ExportArgs {
    std::string key_id;
    ExportFormat format;
};
constexpr auto describe(const ExportArgs*) {
    return json::record<ExportArgs>("ExportArgs", json::field("keyId", &ExportArgs::key_id),
                                    json::field("format", &ExportArgs::format));
}

}  // namespace

void register_export_commands(app::Dispatcher& dispatcher) {
    // The plaintext is this command's answer: the secret leaves its wiping buffer on purpose.
    dispatcher.add({"export_render", app::RunMode::Inline},
                   [](app::CommandCall& call, const ExportArgs& args) -> Result<std::string> {
                       ORVANE_TRY_ASSIGN(const SecretString text,
                                         render_export(call.state(), args.key_id, args.format));
                       return text.str();
                   });
    dispatcher.add({"export_copy", app::RunMode::Inline},
                   [](app::CommandCall& call, const ExportArgs& args) -> Result<json::Null> {
                       ORVANE_TRY(copy_export(call.state(), call.platform(), call.pool(),
                                              args.key_id, args.format));
                       // export_copy answers JSON null once the text is on the clipboard.
                       return json::Null{};
                   });
    dispatcher.add(
        {"export_save", app::RunMode::Spawned},
        [](app::CommandCall& call, const ExportArgs& args) -> Result<std::optional<std::string>> {
            return save_export(call.state(), call.platform(), args.key_id, args.format);
        });
}

}  // namespace orvane::insights
