// The real executable in its real window, driven through WebKitWebDriver.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "orvane_version.hpp"
#include "private_display.hpp"
#include "support/temp_dir.hpp"
#include "webdriver_session.hpp"

extern char** environ;

namespace orvane::desktop {
namespace {

// Calls one command from the page and answers {"ok": result} or {"err": rejection}.
std::string invoke_script(std::string_view name, std::string_view args_js) {
    return "window.__ORVANE__.invoke(\"" + std::string(name) + "\", " + std::string(args_js) +
           ").then((v) => done({ok: v}), (e) => done({err: e}));";
}

class RealWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        auto started = testing::WebDriverSession::start(ORVANE_APP_PATH, data.path() / "data");
        if (!started && started.error().kind() == ErrorKind::Unsupported)
            GTEST_SKIP() << started.error().text();
        ASSERT_TRUE(started.ok()) << started.error().text();
        session = std::move(started).value();
    }

    json::Value call(std::string_view name, std::string_view args_js) {
        auto answer = session->run_async(invoke_script(name, args_js));
        EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().text());
        return answer.ok() ? answer.value() : json::Value();
    }

    orvane::testing::TempDir data;
    std::unique_ptr<testing::WebDriverSession> session;
};

TEST_F(RealWindowTest, SmokeThePageLoadsCallsAnswerAndTheViewStaysHome) {
    // The page loads from the app's origin under its policy, with the bridge in place.
    auto url = session->current_url();
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url.value(), "orvane://app/index.html");
    EXPECT_EQ(json::write(session
                              ->run("return [document.title, typeof window.__ORVANE__, "
                                    "document.getElementById('root') !== null];")
                              .value()),
              R"(["Orvane","object",true])");
    EXPECT_EQ(json::write(session
                              ->run_async(R"(
        const s = document.createElement("script");
        s.textContent = "window.__inline = 1;";
        document.head.append(s);
        setTimeout(() => done(window.__inline === undefined), 50);)")
                              .value()),
              "true");

    // A round trip that resolves, and rejections with the exact values.
    const json::Value settings = call("settings_get", "{}");
    ASSERT_TRUE(settings.find("ok")) << json::write(settings);
    EXPECT_TRUE(settings.find("ok")->find("autoLockMinutes"));
    EXPECT_EQ(json::write(call("nope", "{}")), R"({"err":"Command nope not found"})");
    const json::Value invalid =
        call("settings_update",
             R"({settings: {autoCheckUpdates: true, lockOnSleep: true, autoLockMinutes: 5000,
            defaultRotationDays: 90, autoReconcileHours: 4, biometricUnlockEnabled: false,
            theme: "dark", clipboardClearSeconds: 30}})");
    ASSERT_TRUE(invalid.find("err")) << json::write(invalid);
    EXPECT_EQ(json::write(*invalid.find("err")->find("code")), R"("validation")");
    EXPECT_EQ(json::write(*invalid.find("err")->find("message")),
              R"("Auto-lock must be at most 24 hours.")");
    EXPECT_EQ(json::write(session->run_async("window.__ORVANE__.version().then(done);").value()),
              "\"" ORVANE_VERSION "\"");

    // Navigation elsewhere is refused.
    (void)session->run(R"(window.location.href = "https://example.com/"; return true;)");
    (void)session->run_async("setTimeout(() => done(true), 300);");
    EXPECT_EQ(session->current_url().value(), "orvane://app/index.html");

    // The screenshot goes to the test output for a look by eye.
    auto png = session->screenshot_png();
    ASSERT_TRUE(png.ok()) << png.error().text();
    EXPECT_EQ(png->substr(1, 3), "PNG");
    std::filesystem::create_directories(ORVANE_TEST_OUTPUT_DIR);
    std::ofstream(std::filesystem::path(ORVANE_TEST_OUTPUT_DIR) / "orvane-smoke.png",
                  std::ios::binary)
        << png.value();
}

TEST_F(RealWindowTest, SmokeAnEventReachesThePage) {
    // Locking an unlocked vault is the one event a fresh data directory can produce.
    const json::Value initialized =
        call("vault_initialize", R"({password: "correct horse battery staple 42"})");
    if (json::write(initialized) == R"({"err":"Command vault_initialize not found"})")
        GTEST_SKIP() << "the vault commands are not part of this build";
    ASSERT_TRUE(initialized.find("ok")) << json::write(initialized);
    EXPECT_EQ(json::write(session
                              ->run_async(R"(
        window.__ORVANE__.listen("vault-locked", (reason) => done(reason)).then(() =>
          window.__ORVANE__.invoke("vault_lock", {}));)")
                              .value()),
              R"("manual")");
}

// The audit rows of one action, as "details" texts in order.
std::vector<std::string> audit_details(const std::filesystem::path& db, const char* action) {
    std::vector<std::string> rows;
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(conn,
                           "SELECT details FROM audit_events WHERE action = ?1 ORDER BY ts, rowid",
                           -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, action, -1, SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(conn);
    return rows;
}

TEST_F(RealWindowTest, ClosingTheWindowLocksOnceWithItsReasonAndQuittingAddsNothing) {
    const json::Value initialized =
        call("vault_initialize", R"({password: "correct horse battery staple 42"})");
    if (json::write(initialized) == R"({"err":"Command vault_initialize not found"})")
        GTEST_SKIP() << "the vault commands are not part of this build";
    ASSERT_TRUE(initialized.find("ok")) << json::write(initialized);

    ASSERT_TRUE(session->close_window().ok());
    ASSERT_TRUE(session->wait_for_exit("orvane", std::chrono::seconds(20)));
    const auto rows =
        audit_details(data.path() / "data" / "app.orvane.orvane" / "vault.db", "vault.locked");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], R"({"reason":"window_closed"})");
}

// Runs xdotool on `display`; whether it succeeded.
bool xdotool(const std::string& display, std::vector<std::string> args) {
    const std::string display_env = "DISPLAY=" + display;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        if (!std::string_view(*e).starts_with("DISPLAY="))
            envp.push_back(*e);
    }
    envp.push_back(const_cast<char*>(display_env.c_str()));
    envp.push_back(nullptr);
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Presses a key chord in the program's window on `display` the way a keyboard does, through
// the X server (WebDriver's keys go straight to the page and never pass the window's
// accelerators): the window gets the input focus, then the keys go to whatever has it.
bool press_in_window(const std::string& display, pid_t program, const std::string& chord) {
    return xdotool(display, {"search", "--sync", "--onlyvisible", "--pid", std::to_string(program),
                             "--class", "app.orvane.orvane", "windowfocus", "--sync", "%1"}) &&
           xdotool(display, {"key", chord});
}

// Ctrl+W closes the window as its close button does; Ctrl+Q quits. Either way the vault is
// locked on the way out, with the reason of that way. On a display of its own, so the focus it
// takes is no other test's.
TEST(RealWindowKeys, CtrlWClosesAndCtrlQQuitsEachLockingTheVault) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    testing::PrivateDisplay display;
    ASSERT_TRUE(display.running()) << "cannot start Xvfb";
    orvane::testing::TempDir data;
    const auto db = data.path() / "app.orvane.orvane" / "vault.db";
    auto start = [&]() -> Result<std::unique_ptr<testing::WebDriverSession>> {
        auto session = testing::WebDriverSession::launch_driver(
            data.path(), {{{"DISPLAY", display.name()}}, {}});
        if (!session)
            return session;
        ORVANE_TRY(session.value()->open_session(ORVANE_APP_PATH));
        return session;
    };
    auto call = [](testing::WebDriverSession& session, std::string_view name,
                   std::string_view args) {
        auto answer = session.run_async(invoke_script(name, args));
        return answer.ok() ? answer.value() : json::Value();
    };

    auto first = start();
    ASSERT_TRUE(first.ok()) << first.error().text();
    const json::Value initialized = call(*first.value(), "vault_initialize",
                                         R"({password: "correct horse battery staple 42"})");
    if (json::write(initialized) == R"({"err":"Command vault_initialize not found"})")
        GTEST_SKIP() << "the vault commands are not part of this build";
    ASSERT_TRUE(initialized.find("ok")) << json::write(initialized);
    ASSERT_TRUE(press_in_window(display.name(), first.value()->program_pid("orvane"), "ctrl+q"));
    ASSERT_TRUE(first.value()->wait_for_exit("orvane", std::chrono::seconds(20)));
    EXPECT_EQ(audit_details(db, "vault.locked"), std::vector<std::string>{R"({"reason":"exit"})"});
    first.value().reset();

    // A new start on the same data: unlocked again, then closed with Ctrl+W.
    auto second = start();
    ASSERT_TRUE(second.ok()) << second.error().text();
    const json::Value unlocked =
        call(*second.value(), "vault_unlock", R"({password: "correct horse battery staple 42"})");
    ASSERT_TRUE(unlocked.find("ok")) << json::write(unlocked);
    ASSERT_TRUE(press_in_window(display.name(), second.value()->program_pid("orvane"), "ctrl+w"));
    ASSERT_TRUE(second.value()->wait_for_exit("orvane", std::chrono::seconds(20)));
    EXPECT_EQ(audit_details(db, "vault.locked"),
              (std::vector<std::string>{R"({"reason":"exit"})", R"({"reason":"window_closed"})"}));
}

}  // namespace
}  // namespace orvane::desktop
