#pragma once
// The user settings record, the generic rows of the settings table, and the settings commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"

namespace orvane::store {
class Connection;
}  // namespace orvane::store

namespace orvane::app {

struct AppState;
class Dispatcher;
inline constexpr std::string_view kAppSettingsKey = "app_settings";
inline constexpr std::string_view kBiometricWrapKey = "biometric_wrap";
inline constexpr std::string_view kLastReconcileSweepKey = "last_reconcile_sweep";

struct AppSettings {
    std::uint32_t auto_lock_minutes = 15;
    bool lock_on_sleep = true;
    std::uint32_t clipboard_clear_seconds = 30;
    std::string theme = "dark";
    bool biometric_unlock_enabled = false;
    std::uint32_t default_rotation_days = 90;
    bool auto_check_updates = true;
    std::uint32_t auto_reconcile_hours = 4;

    bool operator==(const AppSettings&) const = default;
};

// The one description of the record: stored text, the settings commands, backup payloads. The
// last two members came later, so texts stored before them still read, with their defaults.
constexpr auto describe(const AppSettings*) {
    return json::record<AppSettings>(
        "AppSettings", json::field("autoLockMinutes", &AppSettings::auto_lock_minutes),
        json::field("lockOnSleep", &AppSettings::lock_on_sleep),
        json::field("clipboardClearSeconds", &AppSettings::clipboard_clear_seconds),
        json::field("theme", &AppSettings::theme),
        json::field("biometricUnlockEnabled", &AppSettings::biometric_unlock_enabled),
        json::field("defaultRotationDays", &AppSettings::default_rotation_days),
        json::defaulted("autoCheckUpdates", &AppSettings::auto_check_updates),
        json::defaulted("autoReconcileHours", &AppSettings::auto_reconcile_hours));
}
// The stored text of the record.
std::string serialize_app_settings(const AppSettings& settings);

// Rows of the settings table; the caller holds the database lock.
Result<std::optional<std::string>> get_setting(store::Connection& conn, std::string_view key);
Status set_setting(store::Connection& conn, std::string_view key, std::string_view value);
Status delete_setting(store::Connection& conn, std::string_view key);

// The stored record, or the defaults when there is none or it does not read.
Result<AppSettings> load_app_settings(store::Connection& conn);
Status save_app_settings(store::Connection& conn, const AppSettings& settings);
// Takes the database lock and loads the record.
Result<AppSettings> read_settings(AppState& state);
// The body of settings_update.
Result<AppSettings> validate_and_save_settings(AppState& state, AppSettings settings);

void register_settings_commands(Dispatcher& dispatcher);

}  // namespace orvane::app
