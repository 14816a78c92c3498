/*
 * Keeps the user settings record as one JSON text row under kAppSettingsKey in the key/value
 * settings table, and exposes it through two inline commands. The generic row helpers run prepared
 * statements on a connection the caller already holds. load_app_settings and save_app_settings
 * convert between that row and AppSettings, and read_settings and validate_and_save_settings reach
 * the database through with_db. settings_update checks ranges and the theme, then saves the record
 * with biometric_unlock_enabled taken from the stored copy.
 */
#include "app/settings.hpp"

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "store/db.hpp"

namespace orvane::app {

std::string serialize_app_settings(const AppSettings& settings) {
    return json::write(json::to_json(settings));
}

Result<std::optional<std::string>> get_setting(store::Connection& conn, std::string_view key) {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT value FROM settings WHERE key = ?1"));
    stmt.bind(1, key);
    ORVANE_TRY_ASSIGN(const bool has_row, stmt.step());
    // A missing key yields an empty optional, not an error.
    if (!has_row)
        return std::optional<std::string>();
    ORVANE_TRY_ASSIGN(auto value, stmt.row().text("value"));
    return std::optional<std::string>(std::move(value));
}

Status set_setting(store::Connection& conn, std::string_view key, std::string_view value) {
    // An upsert keeps one row per key; writing an existing key replaces its value.
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
                                              "         ON CONFLICT(key) DO UPDATE SET value = "
                                              "excluded.value"));
    stmt.bind(1, key).bind(2, value);
    return stmt.run();
}

Status delete_setting(store::Connection& conn, std::string_view key) {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("DELETE FROM settings WHERE key = ?1"));
    stmt.bind(1, key);
    return stmt.run();
}

Result<AppSettings> load_app_settings(store::Connection& conn) {
    ORVANE_TRY_ASSIGN(auto stored, get_setting(conn, kAppSettingsKey));
    // The defaulted record is returned as-is when no row exists.
    AppSettings settings;
    if (!stored)
        return settings;
    // An unreadable row is not an error: readers get the defaults, and the row stays as it
    // is until the next save replaces it.
    AppSettings parsed;
    // A truthy result from read_text is treated as a failed read, and the untouched defaults are
    // returned in place of the partly filled `parsed`.
    if (json::read_text(*stored, parsed))
        return settings;
    return parsed;
}

Status save_app_settings(store::Connection& conn, const AppSettings& settings) {
    return set_setting(conn, kAppSettingsKey, serialize_app_settings(settings));
}

Result<AppSettings> read_settings(AppState& state) {
    return with_db(state, [](store::Connection& conn) { return load_app_settings(conn); });
}

Result<AppSettings> validate_and_save_settings(AppState& state, AppSettings settings) {
    // The limits are 1440 minutes (24 h) and 3600 s. Zero passes both checks, and a zero auto-lock
    // disables the inactivity lock.
    if (settings.auto_lock_minutes > 1440)
        return validation_error("Auto-lock must be at most 24 hours.");
    if (settings.clipboard_clear_seconds > 3600)
        return validation_error("Clipboard clearing must be at most one hour.");
    if (settings.theme != "dark" && settings.theme != "light" && settings.theme != "system")
        return validation_error("Unknown theme.");
    // Reading and saving use separate with_db calls; a failed read stops the update before
    // anything is written.
    ORVANE_TRY_ASSIGN(const AppSettings stored, read_settings(state));
    // Biometric unlock is switched only by its own commands, never through the settings form.
    settings.biometric_unlock_enabled = stored.biometric_unlock_enabled;
    ORVANE_TRY(
        with_db(state, [&](store::Connection& conn) { return save_app_settings(conn, settings); }));
    // The returned record carries the stored biometric flag, not the one the caller sent.
    return settings;
}

namespace {

struct SettingsArgs {
    AppSettings settings;
};
constexpr auto describe(const SettingsArgs*) {
    return json::record<SettingsArgs>("SettingsArgs",
                                      json::field("settings", &SettingsArgs::settings));
}

}  // namespace

void register_settings_commands(Dispatcher& dispatcher) {
    dispatcher.add({"settings_get", RunMode::Inline}, [](CommandCall& call) -> Result<AppSettings> {
        return read_settings(call.state());
    });
    dispatcher.add({"settings_update", RunMode::Inline},
                   [](CommandCall& call, const SettingsArgs& args) -> Result<AppSettings> {
                       return validate_and_save_settings(call.state(), args.settings);
                   });
}

}  // namespace orvane::app
