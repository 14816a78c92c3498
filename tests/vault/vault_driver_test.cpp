// The vault commands through the command driver: start-up, the real dispatcher, the event
// lines and the audit log as the interface sees them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "support/driver_client.hpp"
#include "support/temp_dir.hpp"

namespace orvane::vault {
namespace {

using json::Value;
using namespace std::chrono_literals;

constexpr std::string_view kPassword = "Tangerine-Harbor-42";
constexpr std::string_view kNewPassword = "Quiet7Meadow!Lantern";

// Gives "<ok>" when the answer has no err member. Otherwise it gives the err's "code" text, or,
// without a code, the whole err written as JSON in angle brackets, so a failed comparison shows
// what came back.
std::string code_of(const Value& answer) {
    const Value* err = answer.find("err");
    if (!err)
        return "<ok>";
    const Value* code = err->find("code");
    return code ? code->as_string() : "<" + json::write(*err) + ">";
}

// The reference points into the answer, so callers copy it before the answer goes away. A missing
// ok yields a static placeholder that never dangles.
const Value& ok_of(const Value& answer) {
    static const Value missing("<no ok member>");
    const Value* ok = answer.find("ok");
    return ok ? *ok : missing;
}

// The steps share one vault and run in order: each depends on the state the previous one left.
TEST(VaultDriver, EveryVaultCommand) {
    orvane::testing::TempDir home;
    orvane::testing::DriverClient driver({home.path(), {}});
    auto with_password = [](std::string_view password) {
        return Value::object({{"password", password}});
    };

    const Value fresh = ok_of(driver.call("vault_status"));
    EXPECT_FALSE(fresh.find("initialized")->as_bool());
    // The data directory lies under the temporary home the driver was started with.
    EXPECT_EQ(fresh.find("dataDir")->as_string(), (home.path() / "app.orvane.orvane").string());

    EXPECT_EQ(code_of(driver.call("vault_unlock", with_password(kPassword))),
              "vault_not_initialized");
    // A weak password is rejected as "validation" and leaves the vault uninitialized, since the
    // next call initializes it.
    EXPECT_EQ(code_of(driver.call("vault_initialize", with_password("too short"))), "validation");
    const Value created = ok_of(driver.call("vault_initialize", with_password(kPassword)));
    EXPECT_TRUE(created.find("unlocked")->as_bool()) << json::write(created);

    const Value strength =
        ok_of(driver.call("vault_password_strength", with_password("abcDEF123ghj")));
    EXPECT_EQ(json::write(strength),
              R"({"score":2,"label":"Fair","feedback":[],"acceptable":true})");

    // vault_touch answers with a null ok.
    EXPECT_TRUE(ok_of(driver.call("vault_touch")).is_null());

    const Value locked = ok_of(driver.call("vault_lock"));
    EXPECT_FALSE(locked.find("unlocked")->as_bool());
    // Locking by command emits one event line with the reason "manual".
    auto event = driver.wait_event("vault-locked", 5s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(json::write(*event), R"({"event":"vault-locked","payload":"manual"})");

    EXPECT_EQ(code_of(driver.call("vault_unlock", with_password(kNewPassword))),
              "invalid_password");
    // A weak new password is refused even with the right current one; the next call still changes
    // it from the old password.
    EXPECT_EQ(
        code_of(driver.call("vault_change_password", Value::object({{"currentPassword", kPassword},
                                                                    {"newPassword", "weak"}}))),
        "validation");
    EXPECT_TRUE(
        ok_of(driver.call("vault_change_password", Value::object({{"currentPassword", kPassword},
                                                                  {"newPassword", kNewPassword}})))
            .is_null());
    // Changing the password while locked leaves the vault unlocked.
    EXPECT_TRUE(ok_of(driver.call("vault_status")).find("unlocked")->as_bool());
    ok_of(driver.call("vault_lock"));
    EXPECT_TRUE(ok_of(driver.call("vault_unlock", with_password(kNewPassword)))
                    .find("unlocked")
                    ->as_bool());

    // Both biometric commands answer "unsupported", yet disabling succeeds and reports the feature
    // off.
    EXPECT_EQ(code_of(driver.call("biometric_enable")), "unsupported");
    EXPECT_EQ(code_of(driver.call("biometric_unlock")), "unsupported");
    EXPECT_FALSE(ok_of(driver.call("biometric_disable")).find("biometricEnabled")->as_bool());

    // A missing argument is the framework's plain-text rejection.
    const Value missing =
        driver.call("vault_change_password", Value::object({{"currentPassword", kPassword}}));
    ASSERT_NE(missing.find("err"), nullptr);
    // This rejection is a bare string, not an object with a code.
    EXPECT_TRUE(missing.find("err")->is_string());

    const Value audit = ok_of(
        driver.call("audit_list", Value::object({{"query", Value::object({{"limit", 50}})}})));
    std::vector<std::string> actions;
    for (const auto& row : audit.items()) actions.push_back(row.find("action")->as_string());
    // Time stamps have whole seconds, so events of one second come in any order.
    std::sort(actions.begin(), actions.end());
    // Only successful operations appear: one initialize, two locks, one password change and one
    // unlock. The rejected or failed calls add no rows.
    EXPECT_EQ(actions,
              (std::vector<std::string>{"vault.initialized", "vault.locked", "vault.locked",
                                        "vault.password_changed", "vault.unlocked"}));
    // The driver must exit with 0; its standard error is shown if it does not.
    EXPECT_EQ(driver.close(), 0) << driver.stderr_text();
}

}  // namespace
}  // namespace orvane::vault
