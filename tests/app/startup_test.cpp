/*
 * Covers start-up helpers. The log filter and colour choice follow environment values. setup_state
 * creates the data directory and database with private file modes. A database with a newer schema
 * version stops a driven start-up and leaves the file byte for byte unchanged. The data directory
 * is found from XDG_DATA_HOME or HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/startup.hpp"
#include "app/state.hpp"
#include "store/db.hpp"
#include "support/driver_client.hpp"
#include "support/temp_dir.hpp"

namespace orvane::app {
namespace {

// Returns the permission bits, including setuid, setgid and sticky, through the 07777 mask. A
// failed stat is recorded as a test failure, and the zeroed struct then gives mode 0.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(LogFilter, EnvironmentRules) {
    struct Case {
        const char* value;  // nullptr: unset
        const char* expected;
    };
    // Unset gives the default filter. A well-formed value passes through unchanged, including a
    // bare target. A value with an unknown level, or one that does not parse, falls back to the
    // default. An empty value stays empty.
    const Case cases[] = {
        {nullptr, "warn,orvane_lib=info"},
        {"debug", "debug"},
        {"warn,orvane_lib=debug", "warn,orvane_lib=debug"},
        {"warn,orvane_lib=loud", "warn,orvane_lib=info"},
        {"verbose", "verbose"},  // a bare target
        {"a b=info", "warn,orvane_lib=info"},
        {"", ""},
        {"\xff\xfe", "warn,orvane_lib=info"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effective_log_filter(c.value), c.expected) << (c.value ? c.value : "<unset>");
}

TEST(LogFilter, NoColorNeedsANonEmptyValue) {
    // Colour stays on when the value is unset or empty; any non-empty value turns it off.
    EXPECT_TRUE(log_colour_enabled(nullptr));
    EXPECT_TRUE(log_colour_enabled(""));
    EXPECT_FALSE(log_colour_enabled("1"));
}

TEST(Setup, FirstStartCreatesDirectoryAndDatabaseWithPrivateModes) {
    testing::TempDir home;
    // The nested parent does not exist yet, so setup must create missing parents as well.
    const auto data_dir = home.path() / "nested" / "app.orvane.orvane";
    auto state = setup_state(data_dir);
    ASSERT_TRUE(state.ok()) << app_error_display(state.error());
    EXPECT_EQ(mode_of(data_dir), 0700u);
    EXPECT_EQ(mode_of(data_dir / "vault.db"), 0600u);
    // The two companion files are checked only if they exist, and then they must be 0600 like the
    // database.
    for (const char* companion : {"vault.db-wal", "vault.db-shm"}) {
        if (std::filesystem::exists(data_dir / companion)) {
            EXPECT_EQ(mode_of(data_dir / companion), 0600u) << companion;
        }
    }
    EXPECT_EQ(state.value()->db_path, data_dir / "vault.db");
    EXPECT_FALSE(is_vault_unlocked(state.value()->vault));
}

TEST(Setup, ADirectoryBlockedByAFileFails) {
    testing::TempDir home;
    const auto blocked = home.path() / "app.orvane.orvane";
    // A regular file sits where the directory should be, so creating the directory must fail.
    // rfind from position 0 returning 0 means the message starts with the prefix.
    std::ofstream(blocked) << "in the way";
    auto state = setup_state(blocked);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(
        app_error_display(state.error()).rfind("Database error: cannot create data directory: ", 0),
        0u)
        << app_error_display(state.error());
}

TEST(Setup, ANewerDatabaseStopsStartUpAndStaysUntouched) {
    testing::TempDir home;
    const auto data_dir = home.path() / "app.orvane.orvane";
    std::filesystem::create_directories(data_dir);
    {
        // Version 3 is written before any app start. The driven start-up must refuse it and exit
        // non-zero, and the before and after file bytes must match, so nothing migrated or rewrote
        // the file.
        auto conn = store::Connection::open(data_dir / "vault.db").value();
        ASSERT_TRUE(conn.exec("PRAGMA user_version = 3;").ok());
    }
    const auto before = testing::read_file(data_dir / "vault.db");
    testing::DriverClient driver({home.path(), {}});
    EXPECT_NE(driver.close(), 0);
    EXPECT_NE(driver.stderr_text().find(
                  "database schema version 3 is newer than this build supports (2)"),
              std::string::npos)
        << driver.stderr_text();
    EXPECT_EQ(testing::read_file(data_dir / "vault.db"), before);
}

TEST(Setup, DataDirectoryFollowsXdg) {
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    // XDG_DATA_HOME wins when set; once it is unset, the path falls back to HOME plus
    // .local/share.
    EXPECT_EQ(data_directory().value(), std::filesystem::path("/tmp/xdg-test/app.orvane.orvane"));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(data_directory().value(),
              std::filesystem::path("/home/someone/.local/share/app.orvane.orvane"));
}

}  // namespace
}  // namespace orvane::app
