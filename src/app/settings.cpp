#include "app/settings.hpp"

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "store/db.hpp"

namespace orvane::app {

json::Value to_json(const AppSettings& s) {
    return json::Value::object({
        {"autoLockMinutes", s.auto_lock_minutes},
        {"lockOnSleep", s.lock_on_sleep},
        {"clipboardClearSeconds", s.clipboard_clear_seconds},
        {"theme", s.theme},
        {"biometricUnlockEnabled", s.biometric_unlock_enabled},
        {"defaultRotationDays", s.default_rotation_days},
        {"autoCheckUpdates", s.auto_check_updates},
        {"autoReconcileHours", s.auto_reconcile_hours},
    });
}

std::string serialize_app_settings(const AppSettings& settings) {
    return json::write(to_json(settings));
}

std::optional<json::Error> read(const json::Value& v, AppSettings& out) {
    AppSettings s;
    json::StructReader r(v, kAppSettingsShape);
    r.required("autoLockMinutes", s.auto_lock_minutes);
    r.required("lockOnSleep", s.lock_on_sleep);
    r.required("clipboardClearSeconds", s.clipboard_clear_seconds);
    r.required("theme", s.theme);
    r.required("biometricUnlockEnabled", s.biometric_unlock_enabled);
    r.required("defaultRotationDays", s.default_rotation_days);
    r.defaulted("autoCheckUpdates", s.auto_check_updates);
    r.defaulted("autoReconcileHours", s.auto_reconcile_hours);
    if (auto e = r.finish())
        return e;
    out = std::move(s);
    return std::nullopt;
}

Result<std::optional<std::string>> get_setting(store::Connection& conn, std::string_view key) {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT value FROM settings WHERE key = ?1"));
    stmt.bind(1, key);
    ORVANE_TRY_ASSIGN(const bool has_row, stmt.step());
    if (!has_row)
        return std::optional<std::string>();
    ORVANE_TRY_ASSIGN(auto value, stmt.row().text("value"));
    return std::optional<std::string>(std::move(value));
}

Status set_setting(store::Connection& conn, std::string_view key, std::string_view value) {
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
    AppSettings settings;
    if (!stored)
        return settings;
    // An unreadable row is not an error: readers get the defaults, and the row stays as it
    // is until the next save replaces it.
    AppSettings parsed;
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
    if (settings.auto_lock_minutes > 1440)
        return validation_error("Auto-lock must be at most 24 hours.");
    if (settings.clipboard_clear_seconds > 3600)
        return validation_error("Clipboard clearing must be at most one hour.");
    if (settings.theme != "dark" && settings.theme != "light" && settings.theme != "system")
        return validation_error("Unknown theme.");
    ORVANE_TRY_ASSIGN(const AppSettings stored, read_settings(state));
    // Biometric unlock is switched only by its own commands, never through the settings form.
    settings.biometric_unlock_enabled = stored.biometric_unlock_enabled;
    ORVANE_TRY(
        with_db(state, [&](store::Connection& conn) { return save_app_settings(conn, settings); }));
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
    dispatcher.add({"settings_get", RunMode::Inline}, [](CommandCall& call) -> Result<json::Value> {
        ORVANE_TRY_ASSIGN(auto settings, read_settings(call.state()));
        return to_json(settings);
    });
    dispatcher.add({"settings_update", RunMode::Inline},
                   [](CommandCall& call, const SettingsArgs& args) -> Result<json::Value> {
                       auto settings = args.settings;
                       ORVANE_TRY_ASSIGN(auto saved, validate_and_save_settings(
                                                         call.state(), std::move(settings)));
                       return to_json(saved);
                   });
}

}  // namespace orvane::app
