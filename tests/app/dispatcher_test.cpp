// The command contract through the real start-up and dispatcher, driven like the page does.

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "support/driver_client.hpp"
#include "support/temp_dir.hpp"

namespace orvane::app {
namespace {

using json::Value;

Value parse(const char* text) {
    return json::parse(text).value();
}

std::string rejection_text(const Value& answer) {
    const Value* err = answer.find("err");
    if (!err)
        return "<resolved: " + json::write(answer) + ">";
    if (!err->is_string())
        return "<envelope: " + json::write(*err) + ">";
    return err->as_string();
}

class Dispatch : public ::testing::Test {
  protected:
    testing::TempDir home;
    testing::DriverClient driver{{home.path(), {}}};
};

TEST_F(Dispatch, UnknownNamesAreTheFrameworksRejection) {
    for (const char* name : {"Vault_Status", "settings_get ", "", "no_such_command"}) {
        EXPECT_EQ(rejection_text(driver.call(name)), "Command " + std::string(name) + " not found");
    }
}

TEST_F(Dispatch, ArgumentFailuresAreCompletePlainTexts) {
    struct Case {
        const char* cmd;
        const char* args;
        const char* text;
    };
    const Case cases[] = {
        {"settings_update", "{}",
         "invalid args `settings` for command `settings_update`: command settings_update missing "
         "required key settings"},
        {"settings_update", R"("raw bytes")",
         "invalid args `settings` for command `settings_update`: command settings_update expected "
         "a value for key settings but the IPC call used a bytes payload"},
        {"settings_update",
         R"({"settings":{"autoLockMinutes":1,"lockOnSleep":true,"clipboardClearSeconds":1,)"
         R"("biometricUnlockEnabled":false,"defaultRotationDays":1}})",
         "invalid args `settings` for command `settings_update`: missing field `theme`"},
        {"settings_update", R"({"settings":null})",
         "invalid args `settings` for command `settings_update`: invalid type: null, expected "
         "struct AppSettings"},
        {"audit_list", R"({"query":5})",
         "invalid args `query` for command `audit_list`: invalid type: integer `5`, expected "
         "struct AuditQueryInput"},
        {"audit_list", R"({"query":{"limit":-1}})",
         "invalid args `query` for command `audit_list`: invalid value: integer `-1`, expected "
         "u32"},
        {"audit_list", R"({"query":{"limit":1.5}})",
         "invalid args `query` for command `audit_list`: invalid type: floating point `1.5`, "
         "expected u32"},
        {"audit_list", R"({"query":{"action":"a","action":"b"}})",
         "invalid args `query` for command `audit_list`: duplicate field `action`"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rejection_text(driver.call(c.cmd, parse(c.args))), c.text) << c.cmd << c.args;
    // Nothing was stored by the failed updates.
    EXPECT_EQ(json::write(*driver.call("settings_get").find("ok")),
              R"({"autoLockMinutes":15,"lockOnSleep":true,"clipboardClearSeconds":30,)"
              R"("theme":"dark","biometricUnlockEnabled":false,"defaultRotationDays":90,)"
              R"("autoCheckUpdates":true,"autoReconcileHours":4})");
}

TEST_F(Dispatch, SettingsRoundTripIgnoresExtraMembersAndKeepsBiometricFlag) {
    auto answer = driver.call(
        "settings_update",
        parse(R"({"settings":{"autoLockMinutes":0,"lockOnSleep":false,"clipboardClearSeconds":0,)"
              R"("theme":"light","biometricUnlockEnabled":true,"defaultRotationDays":7,)"
              R"("autoReconcileHours":0,"extra":[1,2]},"unrelated":true})"));
    const char* stored =
        R"({"autoLockMinutes":0,"lockOnSleep":false,"clipboardClearSeconds":0,"theme":"light",)"
        R"("biometricUnlockEnabled":false,"defaultRotationDays":7,"autoCheckUpdates":true,)"
        R"("autoReconcileHours":0})";
    ASSERT_TRUE(answer.find("ok")) << json::write(answer);
    EXPECT_EQ(json::write(*answer.find("ok")), stored);
    EXPECT_EQ(json::write(*driver.call("settings_get").find("ok")), stored);
}

TEST_F(Dispatch, ValidationFailuresRejectWithTheEnvelope) {
    auto answer = driver.call(
        "settings_update",
        parse(R"({"settings":{"autoLockMinutes":2000,"lockOnSleep":true,"clipboardClearSeconds":0,)"
              R"("theme":"nope","biometricUnlockEnabled":false,"defaultRotationDays":7}})"));
    EXPECT_EQ(json::write(*answer.find("err")),
              R"({"code":"validation","message":"Auto-lock must be at most 24 hours."})");
}

TEST_F(Dispatch, AuditCommandsOnAnEmptyLog) {
    EXPECT_EQ(json::write(*driver.call("audit_list", parse(R"({"query":{}})")).find("ok")), "[]");
    EXPECT_EQ(json::write(*driver.call("audit_actions").find("ok")), "[]");
}

TEST_F(Dispatch, ClosingStandardInputExitsCleanly) {
    EXPECT_EQ(driver.close(), 0);
}

}  // namespace
}  // namespace orvane::app
