/*
 * Checks how app settings are written, read back from the stored text, parsed by the JSON reader,
 * and checked and saved by validate_and_save_settings. Stored text that fails to read gives the
 * complete defaults, and the stored row itself stays as it was. autoCheckUpdates and
 * autoReconcileHours default when absent, and the range limits apply only on save, not on read.
 * Read tests run on a migrated in-memory database; update tests run on an in-memory app state.
 */
#include <gtest/gtest.h>

#include "app/settings.hpp"
#include "support/test_db.hpp"

namespace orvane::app {
namespace {

// The defaults in member order. The writer must produce exactly this text, and the dispatcher test
// expects the same text from settings_get on a fresh start.
constexpr const char* kDefaults =
    R"({"autoLockMinutes":15,"lockOnSleep":true,"clipboardClearSeconds":30,"theme":"dark",)"
    R"("biometricUnlockEnabled":false,"defaultRotationDays":90,"autoCheckUpdates":true,)"
    R"("autoReconcileHours":4})";

TEST(Settings, DefaultsWriteTheDocumentedText) {
    EXPECT_EQ(serialize_app_settings(AppSettings{}), kDefaults);
}

TEST(Settings, StoredTextsThatDoNotReadGiveTheCompleteDefaults) {
    // Each text fails to read for a different reason: it is not JSON, a required member is
    // missing, a count is negative, or text follows the object.
    const char* unreadable[] = {
        "not json",
        R"({"autoLockMinutes":5,"lockOnSleep":false,"clipboardClearSeconds":1,)"
        R"("biometricUnlockEnabled":false,"defaultRotationDays":1})",  // theme missing
        R"({"autoLockMinutes":-1,"lockOnSleep":true,"clipboardClearSeconds":30,"theme":"dark",)"
        R"("biometricUnlockEnabled":false,"defaultRotationDays":90})",
        R"({"autoLockMinutes":1} trailing)",
    };
    for (const char* text : unreadable) {
        // A fresh database for each text, so no earlier row can affect the load.
        auto conn = testing::migrated_memory_db();
        ASSERT_TRUE(set_setting(conn, kAppSettingsKey, text).ok());
        EXPECT_EQ(serialize_app_settings(load_app_settings(conn).value()), kDefaults) << text;
        // Loading does not rewrite the unreadable text, so the row still holds what was stored.
        EXPECT_EQ(get_setting(conn, kAppSettingsKey).value(), std::optional<std::string>(text));
    }
}

TEST(Settings, MissingLateMembersTakeTheirDefaultsAndLimitsAreNotEnforcedOnRead) {
    auto conn = testing::migrated_memory_db();
    // 5000 is above the save-time limit of 1440 but loads unchanged. The unknown member x is
    // ignored, and autoCheckUpdates and autoReconcileHours are absent, so they take their
    // defaults.
    ASSERT_TRUE(set_setting(conn, kAppSettingsKey,
                            R"({"autoLockMinutes":5000,"lockOnSleep":false,)"
                            R"("clipboardClearSeconds":7,"theme":"light",)"
                            R"("biometricUnlockEnabled":true,"defaultRotationDays":30,"x":1})")
                    .ok());
    const AppSettings s = load_app_settings(conn).value();
    EXPECT_EQ(s.auto_lock_minutes, 5000u);
    EXPECT_FALSE(s.lock_on_sleep);
    EXPECT_EQ(s.theme, "light");
    EXPECT_TRUE(s.auto_check_updates);
    EXPECT_EQ(s.auto_reconcile_hours, 4u);
}

TEST(Settings, ReaderAcceptsTheArrayForm) {
    AppSettings s;
    // The array form is positional in member order. With six elements, the two later members keep
    // their defaults: autoReconcileHours stays 4. read returns an empty optional on success and an
    // error otherwise.
    auto v = json::parse(R"([1,false,2,"system",false,3])").value();
    ASSERT_FALSE(read(v, s).has_value());
    EXPECT_EQ(s.auto_lock_minutes, 1u);
    EXPECT_EQ(s.theme, "system");
    EXPECT_EQ(s.auto_reconcile_hours, 4u);
}

TEST(Settings, ReaderMessages) {
    struct Case {
        const char* text;
        const char* message;
    };
    // 4294967296 is 2^32, one past the largest u32, so it is rejected as an invalid value rather
    // than an invalid type.
    const Case cases[] = {
        {R"({"autoLockMinutes":1,"autoLockMinutes":2})", "duplicate field `autoLockMinutes`"},
        {R"({"autoLockMinutes":1,"lockOnSleep":true,"clipboardClearSeconds":1,)"
         R"("biometricUnlockEnabled":false,"defaultRotationDays":1})",
         "missing field `theme`"},
        {R"({"autoLockMinutes":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"autoLockMinutes":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"("x")", "invalid type: string \"x\", expected struct AppSettings"},
    };
    for (const auto& c : cases) {
        AppSettings s;
        auto error = read(json::parse(c.text).value(), s);
        ASSERT_TRUE(error.has_value()) << c.text;
        EXPECT_EQ(error->message, c.message);
    }
}

class SettingsUpdate : public ::testing::Test {
  protected:
    std::unique_ptr<AppState> state = testing::memory_state();
};

TEST_F(SettingsUpdate, LimitsAndThemeAreCheckedInOrder) {
    struct Case {
        std::uint32_t lock;
        std::uint32_t clear;
        const char* theme;
        const char* message;  // nullptr: accepted
    };
    // The checks run in this order: auto-lock (at most 1440 minutes), then clipboard (at most 3600
    // s), then theme, which is case sensitive. The last row breaks all three and reports only the
    // auto-lock message.
    const Case cases[] = {
        {1440, 3600, "dark", nullptr},
        {0, 0, "system", nullptr},
        {1441, 0, "dark", "Auto-lock must be at most 24 hours."},
        {0, 3601, "dark", "Clipboard clearing must be at most one hour."},
        {0, 0, "Dark", "Unknown theme."},
        {2000, 5000, "nope", "Auto-lock must be at most 24 hours."},
    };
    for (const auto& c : cases) {
        AppSettings s;
        s.auto_lock_minutes = c.lock;
        s.clipboard_clear_seconds = c.clear;
        s.theme = c.theme;
        auto result = validate_and_save_settings(*state, s);
        if (!c.message) {
            EXPECT_TRUE(result.ok()) << c.lock << " " << c.clear << " " << c.theme;
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), ErrorKind::Validation);
        EXPECT_EQ(result.error().text(), c.message);
    }
}

// A rejected save leaves the settings key absent, so the checks run before anything is written.
TEST_F(SettingsUpdate, NothingIsStoredWhenACheckFails) {
    AppSettings s;
    s.theme = "neon";
    ASSERT_FALSE(validate_and_save_settings(*state, s).ok());
    auto conn = state->db.lock();
    EXPECT_FALSE(get_setting(**conn, kAppSettingsKey).value().has_value());
}

// A true from the caller comes back false, both in the returned value and in a later
// read_settings.
TEST_F(SettingsUpdate, BiometricFlagIsNeverTakenFromTheCaller) {
    AppSettings s;
    s.biometric_unlock_enabled = true;
    auto saved = validate_and_save_settings(*state, s);
    ASSERT_TRUE(saved.ok());
    EXPECT_FALSE(saved->biometric_unlock_enabled);
    EXPECT_FALSE(read_settings(*state)->biometric_unlock_enabled);
}

// A poisoned database guard turns the read into a Database error with a fixed display text.
TEST_F(SettingsUpdate, PoisonedDatabaseLockIsADatabaseError) {
    state->db.poison_for_test();
    auto result = read_settings(*state);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(app_error_display(result.error()), "Database error: database lock poisoned");
}

}  // namespace
}  // namespace orvane::app
