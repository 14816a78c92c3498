// The backup commands through the command driver: every refusal of preview and restore as the
// interface sees it, and backups written by an independent program (Python's `cryptography`)
// restored, backed up again, read back by that program and restored into another vault.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "backup_fixtures.hpp"
#include "store/db.hpp"
#include "support/driver_client.hpp"
#include "support/temp_dir.hpp"
#include "vault/base64.hpp"

namespace orvane::vault {
namespace {

namespace fs = std::filesystem;
using backup_fixture::kBackupPassword;
using json::Value;
using namespace std::chrono_literals;

constexpr std::string_view kMasterPassword = "Tangerine-Harbor-42";

std::string outcome(const Value& answer) {
    if (answer.find("ok"))
        return "ok";
    const Value* err = answer.find("err");
    if (!err || !err->is_object())
        return "<" + json::write(answer) + ">";
    return err->find("code")->as_string() + ": " + err->find("message")->as_string();
}

const Value& ok_of(const Value& answer) {
    static const Value missing("<no ok member>");
    const Value* ok = answer.find("ok");
    return ok ? *ok : missing;
}

Value password_args(std::string_view password = kBackupPassword) {
    return Value::object({{"backupPassword", password}});
}

// A driver with an initialised, unlocked vault of its own.
struct VaultDriver {
    explicit VaultDriver(std::string_view master = kMasterPassword) : driver({home.path(), {}}) {
        EXPECT_EQ(outcome(driver.call("vault_initialize", Value::object({{"password", master}}))),
                  "ok");
    }
    fs::path database() const { return home.path() / "app.orvane.orvane" / "vault.db"; }
    std::string dump() {
        auto conn = store::Connection::open(database());
        EXPECT_TRUE(conn.ok());
        return backup_fixture::store_dump(conn.value());
    }
    // Chooses a file through the open dialog's stand-in.
    void pick(const fs::path& path) {
        driver.request(Value::object({{"dialog", path.string()}}));
        EXPECT_EQ(ok_of(driver.call("backup_pick_file")), Value(path.string()));
    }

    orvane::testing::TempDir home;
    orvane::testing::DriverClient driver;
};

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

TEST(BackupDriver, EveryRefusalOfPreviewAndRestore) {
    orvane::testing::TempDir files;
    const auto file = [&](const std::string& name, const std::string& bytes) {
        const fs::path path = files.path() / name;
        backup_fixture::write_text(path, bytes);
        return path;
    };
    const std::string good = backup_fixture::sealed_bytes(backup_fixture::sample_payload("d"));
    const Value envelope = backup_fixture::envelope_of(good);
    const auto with_member = [&](std::string_view member, Value value) {
        Value out = envelope;
        *out.find(member) = std::move(value);
        return json::write(out);
    };
    Value huge_kdf = *envelope.find("kdf");
    *huge_kdf.find("m_cost_kib") = Value(std::uint64_t{4294967295});

    VaultDriver vault;
    auto& driver = vault.driver;
    EXPECT_EQ(outcome(driver.call("backup_restore", password_args())),
              "validation: Choose a backup file first.");
    EXPECT_EQ(outcome(driver.call("backup_preview", password_args())),
              "validation: Choose a backup file first.");

    // Fill the store, so every refusal can be shown to leave it as it was.
    vault.pick(file("initial.cvnbackup", good));
    ASSERT_EQ(outcome(driver.call("backup_restore", password_args())), "ok");
    const std::string before = vault.dump();

    BackupPayload bad_secret = backup_fixture::sample_payload("e");
    bad_secret.secrets[0].value = SecretString(std::string("%%%%"));
    BackupPayload orphan = backup_fixture::sample_payload("e");
    orphan.accounts[0].workspace_id = "no-such-workspace";
    BackupPayload version_two = backup_fixture::sample_payload("e");
    version_two.payload_version = 2;
    fs::path oversized = file("oversized.cvnbackup", "");
    fs::resize_file(oversized, kMaxBackupFileSize + 1);

    struct Case {
        std::string name;
        fs::path path;
        std::string preview;
        std::string restore;
        std::string_view password = kBackupPassword;
    };
    const std::string not_backup = "validation: This file is not an Orvane backup.";
    const std::string wrong = "invalid_password: Incorrect master password.";
    const Case cases[] = {
        {"absent file", files.path() / "absent.cvnbackup",
         "validation: cannot read backup: No such file or directory (os error 2)",
         "validation: cannot read backup: No such file or directory (os error 2)"},
        {"too large", oversized, "validation: The backup file is unexpectedly large.",
         "validation: The backup file is unexpectedly large."},
        {"folder", files.path(), "validation: cannot read backup: Is a directory (os error 21)",
         "validation: cannot read backup: Is a directory (os error 21)"},
        {"text file", file("notes.json", "just some notes"), not_backup, not_backup},
        {"magic changed", file("magic", with_member("magic", Value("orvane-backup!"))), not_backup,
         not_backup},
        {"version 2", file("v2", with_member("version", Value(2))),
         "validation: Backup version 2 is not supported by this build.",
         "validation: Backup version 2 is not supported by this build."},
        {"huge memory cost", file("huge", with_member("kdf", huge_kdf)), not_backup, not_backup},
        {"wrong password", file("good", good), wrong, wrong, "Copper-Lantern-Orchard-18"},
        {"payload not a payload", file("text", backup_fixture::sealed_text_bytes("[]")),
         "internal: serialization error: invalid length 0, expected struct BackupPayload with "
         "9 elements at line 1 column 2",
         "internal: serialization error: invalid length 0, expected struct BackupPayload with "
         "9 elements at line 1 column 2"},
        {"payload version 2", file("p2", backup_fixture::sealed_bytes(version_two)), "ok",
         "validation: Backup payload version 2 is not supported."},
        {"malformed secret", file("secret", backup_fixture::sealed_bytes(bad_secret)), "ok",
         "validation: Backup contains a malformed secret."},
        {"account without its workspace", file("orphan", backup_fixture::sealed_bytes(orphan)),
         "ok", "database: Database error: FOREIGN KEY constraint failed"},
    };
    for (const auto& c : cases) {
        vault.pick(c.path);
        EXPECT_EQ(outcome(driver.call("backup_preview", password_args(c.password))), c.preview)
            << c.name;
        EXPECT_EQ(outcome(driver.call("backup_restore", password_args(c.password))), c.restore)
            << c.name;
        EXPECT_EQ(vault.dump(), before) << c.name;
    }

    // Locked: preview still answers and keeps the choice; restore is refused.
    vault.pick(
        file("next.cvnbackup", backup_fixture::sealed_bytes(backup_fixture::sample_payload("n"))));
    ASSERT_EQ(outcome(driver.call("vault_lock")), "ok");
    const Value preview = ok_of(driver.call("backup_preview", password_args()));
    EXPECT_EQ(json::write(preview).substr(0, 14), R"({"createdAt":")");
    EXPECT_EQ(json::write(*preview.find("secrets")), "8");
    EXPECT_EQ(outcome(driver.call("backup_restore", password_args())),
              "vault_locked: The vault is locked. Unlock it to continue.");
    const auto restored_events = [&] {
        const auto notices = driver.notices();
        return std::count_if(notices.begin(), notices.end(), [](const Value& notice) {
            return json::write(notice) == R"({"event":"data-restored","payload":null})";
        });
    };
    EXPECT_EQ(restored_events(), 1) << "only the first restore announced itself";

    ASSERT_EQ(outcome(driver.call("vault_unlock", Value::object({{"password", kMasterPassword}}))),
              "ok");
    EXPECT_EQ(ok_of(driver.call("backup_restore", password_args())), preview);
    EXPECT_EQ(restored_events(), 2);
    EXPECT_NE(vault.dump(), before);
    EXPECT_EQ(outcome(driver.call("backup_restore", password_args())),
              "validation: Choose a backup file first.");

    // Creation's own refusals and a cancelled save dialog.
    EXPECT_EQ(outcome(driver.call("backup_create", password_args("short-pass1"))),
              "validation: Choose a stronger backup password (at least 12 characters).");
    driver.request(Value::object({{"dialog", nullptr}}));
    EXPECT_TRUE(ok_of(driver.call("backup_create", password_args())).is_null());
    driver.request(Value::object({{"dialog", nullptr}}));
    EXPECT_TRUE(ok_of(driver.call("backup_pick_file")).is_null());
    EXPECT_EQ(outcome(driver.call("backup_preview", password_args())),
              "validation: Choose a backup file first.");
}

TEST(BackupDriver, IndependentProgramsBackupsRestoreAndRoundTrip) {
    if (!backup_fixture::python_crypto_available())
        GTEST_SKIP() << "python3 with the cryptography package (Argon2id) is not available";
    orvane::testing::TempDir files;
    const fs::path written = files.path() / "from-python.cvnbackup";
    int status = -1;
    const std::string tool = "python3 " + quoted(backup_fixture::backup_tool_path());
    const std::string out = backup_fixture::run_command(
        tool + " write " + quoted(written.string()) + " " + quoted(std::string(kBackupPassword)),
        status);
    ASSERT_EQ(status, 0) << out;
    auto parsed = json::parse(out);
    ASSERT_TRUE(parsed.ok()) << out;
    const Value& original = *parsed->find("payload");
    const Value& plaintexts = *parsed->find("plaintexts");

    VaultDriver first;
    first.pick(written);
    EXPECT_EQ(json::write(ok_of(first.driver.call("backup_preview", password_args()))),
              R"({"createdAt":)" + json::write(*parsed->find("created_at")) +
                  R"(,"workspaces":2,"accounts":2,"credentials":2,"secrets":4,"auditEvents":2})");
    ASSERT_EQ(outcome(first.driver.call("backup_restore", password_args())), "ok");

    // Its secrets are sealed under this vault's key: the independent vault reader opens them.
    const std::string open_vault =
        "python3 " + quoted(std::string(ORVANE_SOURCE_DIR) + "/tests/vault/open_vault.py");
    const auto vault_plaintexts = [&](VaultDriver& vault, std::string_view master) {
        int code = -1;
        const std::string text =
            backup_fixture::run_command(open_vault + " " + quoted(vault.database().string()) + " " +
                                            quoted(std::string(master)),
                                        code);
        EXPECT_EQ(code, 0) << text;
        Value by_id = Value::object();
        auto opened = json::parse(text);
        if (opened)
            for (const auto& secret : opened->find("secrets")->items())
                by_id.add(secret.find("id")->as_string(), *secret.find("plaintext"));
        return by_id;
    };
    const auto sorted = [](Value object) {
        std::sort(object.members().begin(), object.members().end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return object;
    };
    EXPECT_EQ(sorted(vault_plaintexts(first, kMasterPassword)), sorted(plaintexts));

    // A backup of the restored store, with the program's real parameters.
    const fs::path saved = files.path() / "saved.cvnbackup";
    first.driver.request(Value::object({{"dialog", saved.string()}}));
    EXPECT_EQ(ok_of(first.driver.call("backup_create", password_args())), Value(saved.string()));
    struct stat metadata {};
    ASSERT_EQ(::stat(saved.c_str(), &metadata), 0);
    EXPECT_EQ(metadata.st_mode & 0777, 0600u);

    const std::string reopened_text = backup_fixture::run_command(
        tool + " open " + quoted(saved.string()) + " " + quoted(std::string(kBackupPassword)),
        status);
    ASSERT_EQ(status, 0) << reopened_text;
    auto reopened = json::parse(reopened_text);
    ASSERT_TRUE(reopened.ok());
    EXPECT_TRUE(
        json::write(*reopened->find("kdf"))
            .starts_with(R"({"algorithm":"argon2id","m_cost_kib":65536,"t_cost":3,"p_cost":4,)"));
    const Value& payload = *reopened->find("payload");
    for (const char* member : {"workspaces", "credentials"})
        EXPECT_EQ(*payload.find(member), *original.find(member)) << member;
    Value secrets = Value::object();
    for (const auto& secret : payload.find("secrets")->items()) {
        const std::string value = secret.find("value")->as_string();
        auto decoded = base64_decode(value);
        ASSERT_TRUE(decoded.has_value());
        secrets.add(secret.find("id")->as_string(),
                    std::string(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
    }
    EXPECT_EQ(sorted(secrets), sorted(plaintexts));
    for (const auto& account : payload.find("accounts")->items()) {
        EXPECT_EQ(*account.find("status"), Value("disconnected"));
        EXPECT_TRUE(account.find("statusMessage")->is_null());
    }
    Value settings = *original.find("settings");
    *settings.find("biometricUnlockEnabled") = Value(false);
    EXPECT_EQ(*payload.find("settings"), settings);
    std::vector<std::string> actions;
    for (const auto& event : payload.find("audit")->items())
        actions.push_back(event.find("action")->as_string());
    // Events of the same second come in no particular order.
    std::sort(actions.begin(), actions.end());
    EXPECT_EQ(actions, (std::vector<std::string>{"credential.provisioned", "vault.backup_restored",
                                                 "vault.initialized", "vault.unlocked"}));
    EXPECT_EQ(payload.find("audit")->items()[0], original.find("audit")->items()[0]);
    EXPECT_EQ(payload.find("buckets")->items().size(), 2u);

    // Restored into a vault with another master password, the store is the same.
    VaultDriver second("Another-Master-Password-9");
    second.pick(saved);
    ASSERT_EQ(outcome(second.driver.call("backup_restore", password_args())), "ok");
    EXPECT_EQ(second.dump(), first.dump());
    EXPECT_EQ(sorted(vault_plaintexts(second, "Another-Master-Password-9")), sorted(plaintexts));
}

}  // namespace
}  // namespace orvane::vault
