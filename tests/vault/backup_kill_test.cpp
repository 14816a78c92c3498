// A restore killed with SIGKILL at any moment leaves a sound database holding either the
// store before the restore or the store of the backup, never a mix of the two.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "backup_fixtures.hpp"
#include "store/db.hpp"
#include "support/driver_client.hpp"
#include "support/temp_dir.hpp"
#include "vault/vault_header.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

namespace fs = std::filesystem;
using backup_fixture::kBackupPassword;
using json::Value;

constexpr std::string_view kMasterPassword = "Tangerine-Harbor-42";
constexpr int kTrials = 50;
// The expected counts in `generation_of` follow from this: 200 credentials, 400 access keys, and
// 402 secrets (two per credential plus two account secrets).
constexpr int kCredentials = 200;  // each with two keys and two secrets

// `tag` prefixes every id in that generation's payload, and `theme` tells its settings row apart
// from the other generation's.
struct Generation {
    std::string tag;
    fs::path file;
    std::string theme;
};

// Returns column "v" of the first row, so each query must alias its result as v. Prepare or step
// failure, or no row at all, gives "<failed>". SQL NULL gives "NULL".
std::string scalar(store::Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt)
        return "<failed>";
    auto has_row = stmt->step();
    if (!has_row || !has_row.value())
        return "<failed>";
    auto value = stmt->row().optional_text("v");
    return value ? value->value_or("NULL") : "<failed>";
}

// Re-wraps the vault's data key under cheap parameters (the header carries its own), so that
// each trial's unlock costs milliseconds instead of a full derivation.
void cheapen_vault_header(const fs::path& database) {
    auto conn = store::Connection::open(database);
    ASSERT_TRUE(conn.ok());
    auto header = load_vault_header(conn.value());
    ASSERT_TRUE(header.ok() && header->has_value());
    // The same data key is wrapped again, so every row already encrypted under it stays readable.
    // Only the derivation cost changes.
    VaultHeader cheap = **header;
    auto key = unwrap_data_key(cheap, as_bytes(kMasterPassword));
    ASSERT_TRUE(key.ok());
    cheap.kdf = fixture::fast_kdf_params();
    auto wrapped =
        wrap_data_key(KeyView(key->data(), kKeySize), cheap.kdf, as_bytes(kMasterPassword));
    ASSERT_TRUE(wrapped.ok());
    cheap.wrapped_key = wrapped.value();
    ASSERT_TRUE(save_vault_header(conn.value(), cheap).ok());
}

// Which generation every table holds: "old", "new", or a description of the mix.
std::string generation_of(store::Connection& conn, const std::vector<Generation>& generations) {
    // The row count each table holds when it contains exactly one generation.
    const std::pair<const char*, int> tables[] = {
        {"workspaces", 2},
        {"aws_accounts", 2},
        {"credentials", kCredentials},
        {"access_keys", 2 * kCredentials},
        {"secrets", 2 * kCredentials + 2},
        {"bucket_cache", 2},
    };
    for (const auto& generation : generations) {
        // The settings JSON must carry this generation's theme.
        bool whole = scalar(conn, "SELECT value AS v FROM settings WHERE key = 'app_settings'")
                         .find("\"theme\":\"" + generation.theme + "\"") != std::string::npos;
        for (const auto& [table, count] : tables) {
            // Bucket rows are identified through their account_pk, which starts with the tag.
            const std::string key = std::string(table) == "bucket_cache" ? "account_pk" : "id";
            // Builds "total/tagged", for example "400/400" for access_keys. A table counts as
            // whole only when it has the full count and every row carries this tag.
            const std::string sql = "SELECT (SELECT count(*) FROM " + std::string(table) +
                                    ") || '/' || (SELECT count(*) FROM " + table + " WHERE " + key +
                                    " LIKE '" + generation.tag + "-%') AS v";
            const std::string expected = std::to_string(count) + "/" + std::to_string(count);
            whole = whole && scalar(conn, sql) == expected;
        }
        if (whole)
            return generation.tag;
    }
    // No generation matched completely, so the counts of every table are reported instead.
    std::string mix;
    for (const auto& [table, count] : tables)
        mix += std::string(table) + "=" +
               scalar(conn, "SELECT CAST(count(*) AS TEXT) AS v FROM " + std::string(table)) + " ";
    return "mix: " + mix;
}

TEST(BackupKill, KilledRestoreLeavesTheOldStoreOrTheNew) {
    orvane::testing::TempDir home;
    orvane::testing::TempDir files;
    std::vector<Generation> generations = {{"old", files.path() / "old.cvnbackup", "light"},
                                           {"new", files.path() / "new.cvnbackup", "dark"}};
    for (const auto& generation : generations) {
        BackupPayload payload = backup_fixture::sample_payload(generation.tag, kCredentials);
        payload.settings.theme = generation.theme;
        backup_fixture::write_text(generation.file, backup_fixture::sealed_bytes(payload));
    }
    // The database file that the driver creates under the temporary home.
    const fs::path database = home.path() / "app.orvane.orvane" / "vault.db";
    const Value password_args = Value::object({{"backupPassword", kBackupPassword}});
    // Hands the driver the path to return from the file dialog, then picks the file.
    const auto pick = [](orvane::testing::DriverClient& driver, const fs::path& path) {
        driver.request(Value::object({{"dialog", path.string()}}));
        driver.call("backup_pick_file");
    };

    // The store starts as "old"; uninterrupted restores show how long one takes.
    std::chrono::steady_clock::duration restore_time{};
    {
        orvane::testing::DriverClient driver({home.path(), {}});
        ASSERT_TRUE(driver.call("vault_initialize", Value::object({{"password", kMasterPassword}}))
                        .find("ok"));
        // Into the empty store, then the two replacements that the trials interrupt.
        for (const int g : {0, 1, 0}) {
            pick(driver, generations[static_cast<std::size_t>(g)].file);
            const auto started = std::chrono::steady_clock::now();
            ASSERT_TRUE(driver.call("backup_restore", password_args).find("ok"));
            restore_time = std::max(restore_time, std::chrono::steady_clock::now() - started);
        }
        ASSERT_EQ(driver.close(), 0);
    }
    // Runs only after the driver has exited, so no process has the database open.
    cheapen_vault_header(database);
    RecordProperty(
        "restore_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(restore_time).count()));

    std::mt19937 random(20261217);
    // Delays range up to twice the slowest restore, so some kills land after a restore has already
    // finished.
    std::uniform_int_distribution<long> delay_us(
        0, std::chrono::duration_cast<std::chrono::microseconds>(restore_time).count() * 2);
    std::string current = "old";
    int changed = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        // Each trial restores the generation the store does not hold at that moment.
        const Generation& target = generations[current == "old" ? 1 : 0];
        {
            orvane::testing::DriverClient driver({home.path(), {}});
            ASSERT_TRUE(driver.call("vault_unlock", Value::object({{"password", kMasterPassword}}))
                            .find("ok"));
            pick(driver, target.file);
            // The request is sent raw, with no wait for a reply, so the kill can interrupt it.
            driver.send_line(json::write(Value::object(
                {{"id", driver.next_id()}, {"cmd", "backup_restore"}, {"args", password_args}})));
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
            driver.kill_now();
        }
        auto conn = store::Connection::open(database);
        ASSERT_TRUE(conn.ok());
        // A sound database yields a single "ok" row.
        ASSERT_EQ(scalar(conn.value(),
                         "SELECT group_concat(integrity_check) AS v FROM "
                         "pragma_integrity_check"),
                  "ok")
            << "trial " << trial;
        // No row may reference a missing parent.
        ASSERT_EQ(scalar(conn.value(),
                         "SELECT CAST(count(*) AS TEXT) AS v FROM pragma_foreign_key_check"),
                  "0")
            << "trial " << trial;
        const std::string found = generation_of(conn.value(), generations);
        ASSERT_TRUE(found == "old" || found == "new") << "trial " << trial << ": " << found;
        // A change means the restore committed before the kill landed.
        if (found != current)
            ++changed;
        current = found;
    }
    // Both outcomes occur, so the kills landed before and after the commit.
    RecordProperty("restores_completed_before_the_kill", changed);
    // Requiring both bounds proves that some kills hit before the commit and some after.
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, kTrials);
}

}  // namespace
}  // namespace orvane::vault
