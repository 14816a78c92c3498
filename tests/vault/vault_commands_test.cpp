/*
 * Drives the vault commands through the dispatcher by name with JSON arguments, as a front end
 * would. It checks each answer's value or error code and message, the audit rows written, the
 * events and keychain deletions the platform records, and the header kept in the database. The
 * fixture registers the commands on a dispatcher backed by a recording platform and a two-thread
 * task pool, pointed at a fresh in-memory state. The flows cover initialize, lock and unlock,
 * password change with the data key kept, idle time, biometric commands, KDF summaries, and
 * poisoned locks.
 */
#include "vault/vault_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.hpp"
#include "app/settings.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"
#include "support/test_db.hpp"
#include "vault/secrets.hpp"
#include "vault/vault_header.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

using fixture::query_texts;
using fixture::RecordingPlatform;
using fixture::text_of;

// Both passwords pass the strength rule. kOther serves as the wrong password and as the new
// password.
constexpr std::string_view kGood = "Tangerine-Harbor-42";
constexpr std::string_view kOther = "Quiet7Meadow!Lantern";

// ok tells whether the success or the error callback fired, and value holds that callback's
// payload.
struct Answer {
    bool ok = false;
    json::Value value;

    // When there is no code, this returns the written payload in angle brackets, so a failed
    // comparison shows what actually came back.
    std::string code() const {
        const json::Value* c = value.find("code");
        return c ? c->as_string() : "<" + json::write(value) + ">";
    }
    std::string message() const { return value.find("message")->as_string(); }
    // Returns a static default-constructed value for an absent key, so callers can chain as_bool
    // or write without a null check.
    const json::Value& at(std::string_view key) const {
        static const json::Value missing;
        const json::Value* v = value.find(key);
        return v ? *v : missing;
    }
};

class VaultCommandsTest : public ::testing::Test {
  protected:
    VaultCommandsTest() {
        register_vault_commands(dispatcher);
        dispatcher.set_state(state.get());
    }

    // Both callbacks share one promise, and get() blocks until one of them fires, so the test
    // waits for the answer even if it arrives from the task pool.
    Answer call(std::string_view name, json::Value args = json::Value::object()) {
        auto answer = std::make_shared<std::promise<Answer>>();
        auto done = answer->get_future();
        app::Responder responder{
            [answer](const json::Value& v) {
                answer->set_value({true, v});
            },
            [answer](const json::Value& v) {
                answer->set_value({false, v});
            },
        };
        // The expectation on invoke catches command names the dispatcher does not accept.
        EXPECT_TRUE(dispatcher.invoke(name, std::move(args), false, std::move(responder))) << name;
        return done.get();
    }
    Answer call_with_password(std::string_view name, std::string_view password) {
        return call(name, json::Value::object({{"password", password}}));
    }
    Answer change_password(std::string_view current, std::string_view next) {
        return call("vault_change_password",
                    json::Value::object({{"currentPassword", current}, {"newPassword", next}}));
    }
    // Lists action, success and details in insertion order, showing a null details value as
    // "<null>".
    std::vector<std::vector<std::string>> audit_rows() {
        return query_texts(*state,
                           "SELECT action, success, coalesce(details, '<null>') FROM "
                           "audit_events ORDER BY rowid");
    }
    store::Connection& conn() { return state->db.unguarded(); }

    // The platform and the pool are declared before the dispatcher that takes them, so both exist
    // when the dispatcher is built.
    RecordingPlatform platform;
    app::TaskPool pool{2};
    app::Dispatcher dispatcher{platform, pool};
    std::unique_ptr<app::AppState> state = orvane::testing::memory_state();
};

TEST_F(VaultCommandsTest, StatusOfANewDatabase) {
    // A new database reports not initialized, locked, no KDF, 0 idle seconds and the test state's
    // data directory.
    const Answer status = call("vault_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(json::write(status.value),
              R"({"initialized":false,"unlocked":false,"biometricSupported":false,)"
              R"("biometricEnabled":false,"idleSeconds":0,"kdf":null,"dataDir":"/nonexistent"})");
}

TEST_F(VaultCommandsTest, InitializeLockAndUnlock) {
    const Answer weak = call_with_password("vault_initialize", "short");
    ASSERT_FALSE(weak.ok);
    EXPECT_EQ(weak.code(), "validation");
    EXPECT_EQ(weak.message(), "Choose a stronger master password (at least 12 characters).");

    // The KDF summary gives memory in MiB (65536 KiB is 64), passes as iterations and lanes as
    // parallelism.
    const Answer created = call_with_password("vault_initialize", kGood);
    ASSERT_TRUE(created.ok) << json::write(created.value);
    EXPECT_TRUE(created.at("initialized").as_bool());
    EXPECT_TRUE(created.at("unlocked").as_bool());
    EXPECT_EQ(json::write(created.at("kdf")),
              R"({"algorithm":"argon2id","memoryMib":64,"iterations":3,"parallelism":4,)"
              R"("formatVersion":1})");
    auto header = load_vault_header(conn());
    ASSERT_TRUE(header.ok() && header->has_value());
    // A new header has equal created and updated times carrying a +00:00 offset.
    EXPECT_EQ((*header)->created_at, (*header)->updated_at);
    EXPECT_NE((*header)->created_at.find("+00:00"), std::string::npos);

    // An existing vault is refused before the (weak) password is judged.
    const Answer again = call_with_password("vault_initialize", "a");
    ASSERT_FALSE(again.ok);
    EXPECT_EQ(again.code(), "vault_already_initialized");

    const Answer locked = call("vault_lock");
    ASSERT_TRUE(locked.ok);
    EXPECT_FALSE(locked.at("unlocked").as_bool());
    EXPECT_TRUE(locked.at("initialized").as_bool());
    // Locking an already locked vault still succeeds and announces vault-locked with reason
    // manual, but only one vault.locked audit row is written.
    const Answer locked_again = call("vault_lock");
    ASSERT_TRUE(locked_again.ok);
    const auto events = platform.events();
    ASSERT_EQ(events.size(), 2u);  // announced also when it was locked already
    for (const auto& [name, payload] : events) {
        EXPECT_EQ(name, "vault-locked");
        EXPECT_EQ(payload, json::Value("manual"));
    }

    // A wrong password leaves the vault locked and writes no audit row.
    const Answer wrong = call_with_password("vault_unlock", kOther);
    ASSERT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.code(), "invalid_password");
    EXPECT_EQ(wrong.message(), "Incorrect master password.");
    EXPECT_FALSE(app::is_vault_unlocked(state->vault));

    const Answer unlocked = call_with_password("vault_unlock", kGood);
    ASSERT_TRUE(unlocked.ok);
    EXPECT_TRUE(unlocked.at("unlocked").as_bool());
    EXPECT_TRUE(app::is_vault_unlocked(state->vault));

    // Only successful changes of state are audited. The refused initializations, the repeated lock
    // and the wrong unlock leave no rows, and only the lock row carries details.
    const std::vector<std::vector<std::string>> expected = {
        {"vault.initialized", "1", "<null>"},
        {"vault.locked", "1", R"({"reason":"manual"})"},
        {"vault.unlocked", "1", "<null>"},
    };
    EXPECT_EQ(audit_rows(), expected);
}

TEST_F(VaultCommandsTest, WithoutAHeaderNothingUnlocks) {
    // With no header, unlock and change both answer vault_not_initialized and write nothing to the
    // audit.
    const Answer unlock = call_with_password("vault_unlock", kGood);
    ASSERT_FALSE(unlock.ok);
    EXPECT_EQ(unlock.code(), "vault_not_initialized");
    const Answer change = change_password(kGood, kOther);
    ASSERT_FALSE(change.ok);
    EXPECT_EQ(change.code(), "vault_not_initialized");
    EXPECT_TRUE(audit_rows().empty());
}

TEST_F(VaultCommandsTest, ChangingThePasswordKeepsTheDataKey) {
    ASSERT_TRUE(call_with_password("vault_initialize", kGood).ok);
    // Seals a secret under the original data key. Opening it after the change shows the key was
    // rewrapped rather than replaced.
    auto sealed = seal_secret(state->vault, "row-1", store::kAccountSecret, as_bytes("{\"k\":1}"));
    ASSERT_TRUE(sealed.ok());
    const auto before = load_vault_header(conn()).value().value();
    call("vault_lock");

    // The current password is proven before the new one is judged.
    const Answer wrong_and_weak = change_password(kOther, "weak");
    ASSERT_FALSE(wrong_and_weak.ok);
    EXPECT_EQ(wrong_and_weak.code(), "invalid_password");
    const Answer weak = change_password(kGood, "weak");
    ASSERT_FALSE(weak.ok);
    EXPECT_EQ(weak.code(), "validation");
    EXPECT_FALSE(app::is_vault_unlocked(state->vault));
    // Neither refused change unlocks the vault or alters the stored header.
    EXPECT_EQ(load_vault_header(conn()).value().value(), before);

    const Answer changed = change_password(kGood, kOther);
    ASSERT_TRUE(changed.ok) << json::write(changed.value);
    // A successful change answers null and leaves the vault unlocked.
    EXPECT_TRUE(changed.value.is_null());
    EXPECT_TRUE(app::is_vault_unlocked(state->vault));  // also when it was locked before

    const auto after = load_vault_header(conn()).value().value();
    EXPECT_EQ(after.created_at, before.created_at);
    // A new salt and a new wrapped key are written, while created_at stays the same.
    EXPECT_NE(after.kdf.salt, before.kdf.salt);
    EXPECT_NE(after.wrapped_key, before.wrapped_key);

    call("vault_lock");
    // After the change, the old password no longer unlocks.
    EXPECT_EQ(call_with_password("vault_unlock", kGood).code(), "invalid_password");
    ASSERT_TRUE(call_with_password("vault_unlock", kOther).ok);
    auto opened = open_secret(state->vault, "row-1", store::kAccountSecret, sealed.value());
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(text_of(*opened), "{\"k\":1}");

    std::vector<std::string> actions;
    for (const auto& row : audit_rows()) actions.push_back(row[0]);
    // The change is audited as vault.password_changed, and the refused attempts leave no rows.
    EXPECT_EQ(actions, (std::vector<std::string>{"vault.initialized", "vault.locked",
                                                 "vault.password_changed", "vault.locked",
                                                 "vault.unlocked"}));
}

TEST_F(VaultCommandsTest, TouchAnswersNullAndNeverUnlocks) {
    **state->vault.last_activity.lock() = std::chrono::steady_clock::now() - std::chrono::hours(2);
    EXPECT_GE(call("vault_status").at("idleSeconds").as_uint(), 7200u);
    const Answer touched = call("vault_touch", json::Value::object({{"extra", 1}}));
    ASSERT_TRUE(touched.ok);
    EXPECT_TRUE(touched.value.is_null());
    EXPECT_FALSE(app::is_vault_unlocked(state->vault));
    EXPECT_LT(call("vault_status").at("idleSeconds").as_uint(), 5u);
}

TEST_F(VaultCommandsTest, BiometricCommands) {
    // Enable and unlock are both refused with code unsupported and the same message.
    for (const char* name : {"biometric_enable", "biometric_unlock"}) {
        const Answer refused = call(name);
        ASSERT_FALSE(refused.ok);
        EXPECT_EQ(refused.code(), "unsupported");
        EXPECT_EQ(refused.message(),
                  "This feature is not supported on this platform: Biometric unlock is not "
                  "available in this build.");
    }

    // Nothing to delete: still a success, and the setting stays off.
    const Answer quiet = call("biometric_disable");
    ASSERT_TRUE(quiet.ok) << json::write(quiet.value);
    EXPECT_FALSE(quiet.at("biometricEnabled").as_bool());

    // Status reports biometricEnabled only when both the setting and the wrap row are present, so
    // this sets both.
    app::AppSettings settings;
    settings.biometric_unlock_enabled = true;
    ASSERT_TRUE(app::save_app_settings(conn(), settings).ok());
    ASSERT_TRUE(app::set_setting(conn(), app::kBiometricWrapKey, "wrapped").ok());
    EXPECT_TRUE(call("vault_status").at("biometricEnabled").as_bool());

    const Answer disabled = call("biometric_disable");
    ASSERT_TRUE(disabled.ok);
    EXPECT_FALSE(disabled.at("biometricEnabled").as_bool());
    // Disabling clears the wrap row and turns the setting off.
    EXPECT_FALSE(app::get_setting(conn(), app::kBiometricWrapKey).value().has_value());
    EXPECT_FALSE(app::load_app_settings(conn()).value().biometric_unlock_enabled);

    // The two disable calls leave two keychain deletions, and the first names the app identifier
    // and "biometric-unlock-key".
    const auto deletions = platform.keychain_deletions();
    ASSERT_EQ(deletions.size(), 2u);
    EXPECT_EQ(deletions[0], std::make_pair(std::string(app::kAppIdentifier),
                                           std::string("biometric-unlock-key")));

    // The wrap row alone does not count while the setting is off.
    ASSERT_TRUE(app::set_setting(conn(), app::kBiometricWrapKey, "wrapped").ok());
    // With the setting off, status reports false even though a wrap row exists.
    EXPECT_FALSE(call("vault_status").at("biometricEnabled").as_bool());
}

TEST_F(VaultCommandsTest, StatusSummarisesStoredCosts) {
    KdfParams params = fixture::fast_kdf_params();
    params.m_cost_kib = 1500;
    // The header holds format 1, small costs, an empty blob and placeholder timestamps. Status
    // reads only the costs.
    ASSERT_TRUE(save_vault_header(conn(), VaultHeader{1, params, EncryptedBlob{}, "t", "t"}).ok());
    // memoryMib is rounded down, so 1500 KiB shows as 1. The pass and lane counts come from
    // fast_kdf_params.
    EXPECT_EQ(json::write(call("vault_status").at("kdf")),
              R"({"algorithm":"argon2id","memoryMib":1,"iterations":1,"parallelism":2,)"
              R"("formatVersion":1})");
}

TEST_F(VaultCommandsTest, AHeaderAskingForUnboundedCostsUnlocksNothing) {
    ASSERT_TRUE(call_with_password("vault_initialize", kGood).ok);
    app::lock_vault(*state, app::LockReason::Manual);
    auto header = load_vault_header(conn());
    ASSERT_TRUE(header.ok() && header->has_value());
    VaultHeader edited = **header;
    // 4294967295 is the largest 32-bit value. Unlock and change both answer invalid_password for
    // such a header, the same code a wrong password gets, and the vault stays locked.
    edited.kdf.m_cost_kib = 4294967295u;
    ASSERT_TRUE(save_vault_header(conn(), edited).ok());
    const Answer unlock = call_with_password("vault_unlock", kGood);
    ASSERT_FALSE(unlock.ok);
    EXPECT_EQ(unlock.code(), "invalid_password");
    const Answer change = change_password(kGood, kOther);
    ASSERT_FALSE(change.ok);
    EXPECT_EQ(change.code(), "invalid_password");
    EXPECT_FALSE(app::is_vault_unlocked(state->vault));
}

TEST_F(VaultCommandsTest, PasswordStrengthCommand) {
    const Answer strength = call_with_password("vault_password_strength", "abcDEF123ghj");
    ASSERT_TRUE(strength.ok);
    EXPECT_EQ(json::write(strength.value),
              R"({"score":2,"label":"Fair","feedback":[],"acceptable":true})");
    // Without a password argument the error payload is a plain string, not an object with a code.
    const Answer missing = call("vault_password_strength");
    ASSERT_FALSE(missing.ok);
    EXPECT_TRUE(missing.value.is_string());
}

TEST_F(VaultCommandsTest, PoisonedDatabaseLockIsReported) {
    // With the database lock poisoned, status, lock and biometric_disable answer code database
    // with the same message. Initialize reports that message too and leaves the vault locked.
    state->db.poison_for_test();
    for (const char* name : {"vault_status", "vault_lock", "biometric_disable"}) {
        const Answer answer = call(name);
        ASSERT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.code(), "database") << name;
        EXPECT_EQ(answer.message(), "Database error: database lock poisoned") << name;
    }
    const Answer init = call_with_password("vault_initialize", kGood);
    EXPECT_EQ(init.message(), "Database error: database lock poisoned");
    EXPECT_FALSE(app::is_vault_unlocked(state->vault));
}

TEST_F(VaultCommandsTest, PoisonedKeySlotLeavesTheVaultLockedWithoutAnError) {
    ASSERT_TRUE(call_with_password("vault_initialize", kGood).ok);
    call("vault_lock");
    state->vault.data_key.poison_for_test();
    **state->vault.last_activity.lock() = std::chrono::steady_clock::now() - std::chrono::hours(1);
    // With the key slot poisoned, unlock still answers success but reports unlocked as false, and
    // the activity time is refreshed anyway.
    const Answer unlocked = call_with_password("vault_unlock", kGood);
    ASSERT_TRUE(unlocked.ok) << json::write(unlocked.value);
    EXPECT_FALSE(unlocked.at("unlocked").as_bool());
    EXPECT_LT(unlocked.at("idleSeconds").as_uint(), 5u);  // touched all the same
}

}  // namespace
}  // namespace orvane::vault
