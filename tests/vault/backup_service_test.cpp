// Backups against a store: creation, restore into another vault, the refusals that leave the
// store as it was, and the bounded read and all-or-nothing write of backup files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>

#include "app/audit.hpp"
#include "app/settings.hpp"
#include "backup_fixtures.hpp"
#include "base/safe_file.hpp"
#include "support/driver_client.hpp"
#include "support/null_platform.hpp"
#include "support/temp_dir.hpp"
#include "support/test_db.hpp"
#include "vault/backup_service.hpp"
#include "vault/base64.hpp"
#include "vault/secrets.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

namespace fs = std::filesystem;
using backup_fixture::kBackupPassword;

// Answers dialogs from a queue (none left: cancelled) and records what was asked and emitted.
class DialogPlatform final : public testing::NullPlatform {
  public:
    // Records each event as its name, a space and the payload's compact JSON under the mutex,
    // because later tests call the commands from std::async worker threads; it returns an empty
    // Status so that emitting never makes a command fail.
    Status emit(std::string_view event, const json::Value& payload) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        events.push_back(std::string(event) + " " + json::write(payload));
        return {};
    }
    // Open and save dialogs share answer(), so each call is logged with its kind ("open" or
    // "save") and takes the next queued reply.
    std::optional<fs::path> pick_open_file(const app::FileDialogOptions& options) override {
        return answer("open", options);
    }
    std::optional<fs::path> pick_save_file(const app::FileDialogOptions& options) override {
        return answer("save", options);
    }
    // Replies are used front to back; a queued std::nullopt and an empty queue both read as a
    // cancelled dialog.
    std::deque<std::optional<fs::path>> answers;
    // One line per dialog call, "kind | title | default name | filters", where a filter named B
    // with extensions x and y is written "B: x y".
    std::vector<std::string> asked;
    std::vector<std::string> events;

  private:
    // Builds the log line before taking a reply, so a cancelled dialog is still recorded in asked.
    std::optional<fs::path> answer(std::string_view kind, const app::FileDialogOptions& options) {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::string filters;
        for (const auto& filter : options.filters) {
            filters += filter.name + ":";
            for (const auto& extension : filter.extensions) filters += " " + extension;
        }
        asked.push_back(std::string(kind) + " | " + options.title + " | " + options.default_name +
                        " | " + filters);
        if (answers.empty())
            return std::nullopt;
        auto next = answers.front();
        answers.pop_front();
        return next;
    }
    // Taken by emit and answer only; the tests read the public fields directly once the worker
    // threads have finished.
    std::mutex m_mutex;
};

// Joins the error code and its display text, so one string covers both, e.g. "validation: Choose a
// backup file first.".
std::string outcome(const AppError& error) {
    return std::string(error.code()) + ": " + app_error_display(error);
}

template <typename T>
std::string outcome(const Result<T>& result) {
    // A success reads as "ok", so an expected failure message never matches a result that worked.
    return result.ok() ? "ok" : outcome(result.error());
}

// Each call creates a new in-memory state with its own random data key, so two such states never
// share a key.
std::unique_ptr<app::AppState> unlocked_state() {
    auto state = orvane::testing::memory_state();
    fixture::unlock_with_random_key(*state);
    return state;
}

// The backup commands read their file from pending_backup, so tests set it directly instead of
// going through the open dialog.
void choose(app::AppState& state, const fs::path& path) {
    **state.pending_backup.lock() = path;
}

std::optional<fs::path> pending(app::AppState& state) {
    return **state.pending_backup.lock();
}

// A text form of the whole store, so two stores can be compared with one equality check.
std::string dump(app::AppState& state) {
    return backup_fixture::store_dump(**state.db.lock());
}

// Ordering by ts and then id keeps the insertion order among events that share a timestamp.
std::vector<std::string> audit_actions(app::AppState& state) {
    std::vector<std::string> actions;
    for (const auto& row :
         fixture::query_texts(state, "SELECT action FROM audit_events ORDER BY ts, id"))
        actions.push_back(row[0]);
    return actions;
}

// Every secret row opened with the state's data key under its own row id, by row id.
std::map<std::string, std::string> opened_secrets(app::AppState& state) {
    // A row whose secret fails to open is reported through EXPECT and left out of the map, so the
    // comparison shows both the failure and the missing id.
    std::map<std::string, std::string> out;
    for (const auto& row : fixture::query_texts(state, "SELECT id, kind, blob FROM secrets")) {
        auto blob = parse_encrypted_blob(row[2]);
        EXPECT_TRUE(blob.ok());
        // The row's id and kind are passed along with the parsed blob, so a blob is opened only
        // under the row it was stored with.
        auto plain = open_secret(state.vault, row[0], row[1], blob.value());
        EXPECT_TRUE(plain.ok()) << row[0];
        if (plain)
            out[row[0]] = fixture::text_of(plain.value());
    }
    return out;
}

// Each test gets its own temporary directory, dialog platform and copy of the sample payload.
class BackupServiceTest : public ::testing::Test {
  protected:
    fs::path write_backup(const std::string& name, const std::string& bytes) {
        const fs::path path = dir.path() / name;
        backup_fixture::write_text(path, bytes);
        return path;
    }
    // A state holding the sample store "old", restored from its own backup.
    std::unique_ptr<app::AppState> state_with_old_store() {
        auto state = unlocked_state();
        // The backup is written under dir, so later code in the same test can choose
        // "old.cvnbackup" again.
        choose(*state, write_backup("old.cvnbackup", backup_fixture::sealed_bytes(old_payload)));
        auto restored = backup_restore(*state, platform, SecretString(kBackupPassword));
        EXPECT_TRUE(restored.ok()) << outcome(restored);
        // Clearing the restore's event leaves platform.events holding only what the test itself
        // causes.
        platform.events.clear();
        return state;
    }

    orvane::testing::TempDir dir;
    DialogPlatform platform;
    const BackupPayload old_payload = backup_fixture::sample_payload("old");
};

TEST_F(BackupServiceTest, RoundTripIntoAnotherVault) {
    auto source = unlocked_state();
    const fs::path first =
        write_backup("first.cvnbackup", backup_fixture::sealed_bytes(old_payload));
    choose(*source, first);
    // backup_restore returns a summary of what it loaded: here 2 workspaces, 3 credentials, 8
    // secrets and 3 audit events from the sample payload.
    auto preview = backup_restore(*source, platform, SecretString(kBackupPassword));
    ASSERT_TRUE(preview.ok()) << outcome(preview);
    // The summary serializes with createdAt as its first member; only the key is checked, not its
    // value.
    EXPECT_EQ(json::write(json::to_json(preview.value())).substr(0, 13), R"({"createdAt":)");
    EXPECT_EQ(preview->workspaces, 2u);
    EXPECT_EQ(preview->credentials, 3u);
    EXPECT_EQ(preview->secrets, 8u);
    EXPECT_EQ(preview->audit_events, 3u);
    // A successful restore emits exactly one data-restored event with a null payload and then
    // clears the pending choice.
    EXPECT_EQ(platform.events, std::vector<std::string>{"data-restored null"});
    EXPECT_FALSE(pending(*source).has_value());

    // What a restore rewrites: status, fetch time, biometric switch; the rest as in the backup.
    EXPECT_EQ(
        fixture::query_texts(
            *source, "SELECT DISTINCT status, ifnull(status_message, 'NULL') FROM aws_accounts"),
        (std::vector<std::vector<std::string>>{{"disconnected", "NULL"}}));
    // Each bucket_cache fetch time is replaced, so none keeps the fixed time stored in the sample
    // backup.
    for (const auto& row : fixture::query_texts(*source, "SELECT fetched_at FROM bucket_cache"))
        EXPECT_NE(row[0], "2020-01-01T00:00:00Z");
    app::AppSettings settings = app::load_app_settings(**source->db.lock()).value();
    EXPECT_FALSE(settings.biometric_unlock_enabled);
    EXPECT_EQ(settings.auto_lock_minutes, 1441u);
    EXPECT_EQ(opened_secrets(*source), backup_fixture::plaintexts_of(old_payload));
    // The three events carried in the backup come first, followed by the restore's own event.
    EXPECT_EQ(audit_actions(*source),
              (std::vector<std::string>{"workspace.created", "credential.provisioned",
                                        "credential.provisioned", "vault.backup_restored"}));

    // Backup of that store, restored into a vault with another data key.
    auto bytes =
        create_backup_bytes(*source, SecretString(kBackupPassword), fixture::fast_kdf_params());
    ASSERT_TRUE(bytes.ok()) << outcome(bytes);
    // The creation event records the counts, 3 credentials and 2 accounts, and not a file path.
    const auto created_events = fixture::query_texts(
        *source, "SELECT details FROM audit_events WHERE action = 'vault.backup_created'");
    EXPECT_EQ(created_events,
              (std::vector<std::vector<std::string>>{{R"({"credentials":3,"accounts":2})"}}));
    auto file = parse_backup_file(bytes.value());
    ASSERT_TRUE(file.ok());
    auto payload = open_backup_payload(file.value(), as_bytes(kBackupPassword));
    ASSERT_TRUE(payload.ok()) << outcome(payload);
    // 4 = the 3 restored events plus vault.backup_restored; vault.backup_created is written only
    // after the store has been read.
    EXPECT_EQ(payload->audit.size(), 4u)
        << "the backup holds the log up to its reading, not its own event";

    auto target = unlocked_state();
    choose(*target, write_backup("second.cvnbackup", bytes.value()));
    // The target has a different data key, so its secrets must be opened and sealed again under
    // that key for opened_secrets to match.
    ASSERT_TRUE(backup_restore(*target, platform, SecretString(kBackupPassword)).ok());
    EXPECT_EQ(dump(*target), dump(*source));
    EXPECT_EQ(opened_secrets(*target), backup_fixture::plaintexts_of(old_payload));
    // The 4 events from the backup plus the target's own vault.backup_restored.
    EXPECT_EQ(audit_actions(*target).size(), 5u);
}

// A second restore replaces the store rather than merging into it, so only its own restore event
// is added.
TEST_F(BackupServiceTest, RestoringTwiceLeavesTheSameStoreAndEachEventOnce) {
    auto state = state_with_old_store();
    const std::string before = dump(*state);
    choose(*state, dir.path() / "old.cvnbackup");
    ASSERT_TRUE(backup_restore(*state, platform, SecretString(kBackupPassword)).ok());
    EXPECT_EQ(dump(*state), before);
    EXPECT_EQ(audit_actions(*state),
              (std::vector<std::string>{"workspace.created", "credential.provisioned",
                                        "credential.provisioned", "vault.backup_restored",
                                        "vault.backup_restored"}));
}

TEST_F(BackupServiceTest, FailedRestoresChangeNothing) {
    // Each case pairs one edit of a valid payload with the exact outcome expected from restoring
    // it.
    struct Case {
        std::string name;
        std::function<void(BackupPayload&)> edit;
        std::string expected;
    };
    // Some edits are refused by validation before anything is written, others only by a database
    // constraint during the write; either kind must leave the store as it was.
    const Case cases[] = {
        {"secret outside the base64 alphabet",
         [](BackupPayload& p) { p.secrets.back().value = SecretString(std::string("ab*=")); },
         "validation: Backup contains a malformed secret."},
        {"account in a workspace the backup lacks",
         [](BackupPayload& p) { p.accounts.back().workspace_id = "elsewhere"; },
         "database: Database error: FOREIGN KEY constraint failed"},
        {"two workspaces with one name",
         [](BackupPayload& p) { p.workspaces[1].name = p.workspaces[0].name; },
         "database: Database error: UNIQUE constraint failed: workspaces.name"},
        {"one access key id twice",
         [](BackupPayload& p) {
             p.credentials[1].keys[0].access_key_id = p.credentials[0].keys[0].access_key_id;
         },
         "database: Database error: UNIQUE constraint failed: access_keys.access_key_id"},
        {"payload version 2", [](BackupPayload& p) { p.payload_version = 2; },
         "validation: Backup payload version 2 is not supported."},
    };
    auto state = state_with_old_store();
    const std::string before = dump(*state);
    const auto actions = audit_actions(*state);
    for (const auto& c : cases) {
        // A fresh payload for each case keeps the edits from piling up; every case overwrites the
        // same file.
        BackupPayload payload = backup_fixture::sample_payload("new");
        c.edit(payload);
        const fs::path path = write_backup("bad.cvnbackup", backup_fixture::sealed_bytes(payload));
        choose(*state, path);
        EXPECT_EQ(outcome(backup_restore(*state, platform, SecretString(kBackupPassword))),
                  c.expected)
            << c.name;
        EXPECT_EQ(dump(*state), before) << c.name;
        EXPECT_EQ(audit_actions(*state), actions) << c.name;
        // A failed restore keeps the chosen file, unlike a successful one, which clears it.
        EXPECT_EQ(pending(*state), path) << c.name;
        // Preview does not judge what only the restore tests.
        EXPECT_TRUE(read_backup_preview(*state, SecretString(kBackupPassword)).ok()) << c.name;
    }
    // No failure emitted data-restored or any other event.
    EXPECT_TRUE(platform.events.empty());
}

TEST_F(BackupServiceTest, LaterSecretOfOneKindAndReferenceWins) {
    BackupPayload payload = backup_fixture::sample_payload("dup", 1);
    // The later secret has the same kind and ref_id as the last one; its value is base64 because
    // secret values in a payload are stored encoded.
    PlainSecret later{"dup-later", std::string(store::kAwsSecretAccessKey),
                      payload.secrets.back().ref_id,
                      SecretString(base64_encode(as_bytes("the later one")))};
    const std::string replaced_id = payload.secrets.back().id;
    payload.secrets.push_back(std::move(later));
    auto state = unlocked_state();
    choose(*state, write_backup("dup.cvnbackup", backup_fixture::sealed_bytes(payload)));
    ASSERT_TRUE(backup_restore(*state, platform, SecretString(kBackupPassword)).ok());
    const auto secrets = opened_secrets(*state);
    EXPECT_EQ(secrets.count(replaced_id), 0u);
    EXPECT_EQ(secrets.at("dup-later"), "the later one");
    // The replaced secret is dropped rather than kept next to the later one, so the store holds
    // one fewer secret than the payload lists.
    EXPECT_EQ(secrets.size(), payload.secrets.size() - 1);
}

TEST_F(BackupServiceTest, LockedVaultAndMissingChoice) {
    // memory_state is not unlocked, so the vault is locked here.
    auto state = orvane::testing::memory_state();
    // With no file chosen, both commands refuse before the lock is checked.
    EXPECT_EQ(outcome(backup_restore(*state, platform, SecretString(kBackupPassword))),
              "validation: Choose a backup file first.");
    EXPECT_EQ(outcome(read_backup_preview(*state, SecretString(kBackupPassword))),
              "validation: Choose a backup file first.");
    const fs::path path = write_backup("b.cvnbackup", backup_fixture::sealed_bytes(old_payload));
    choose(*state, path);
    EXPECT_EQ(outcome(backup_restore(*state, platform, SecretString(kBackupPassword))),
              "vault_locked: The vault is locked. Unlock it to continue.");
    // A preview needs only the backup password, not the unlocked vault, so it succeeds while
    // restore refuses.
    auto preview = read_backup_preview(*state, SecretString(kBackupPassword));
    ASSERT_TRUE(preview.ok()) << outcome(preview);
    EXPECT_EQ(preview->accounts, 2u);
    EXPECT_EQ(pending(*state), path);
    EXPECT_EQ(
        outcome(read_backup_preview(*state, SecretString(std::string_view("wrong password")))),
        "invalid_password: Incorrect master password.");
    // The vault test of creation comes before the password is judged.
    EXPECT_EQ(outcome(create_backup_bytes(*state, SecretString(std::string_view("weak")))),
              "vault_locked: The vault is locked. Unlock it to continue.");
}

TEST_F(BackupServiceTest, CreationThroughTheSaveDialog) {
    auto state = state_with_old_store();
    // One password is eleven characters despite its mix of classes; the other is twelve copies of
    // one letter. Both get the same refusal, and no dialog opens.
    for (std::string_view weak : {"Abcdefgh12!", "aaaaaaaaaaaa"}) {
        EXPECT_EQ(outcome(backup_create(*state, platform, SecretString(weak))),
                  "validation: Choose a stronger backup password (at least 12 characters).")
            << weak;
    }
    EXPECT_TRUE(platform.asked.empty());

    // Cancelled: no file, but the event stays.
    auto cancelled = backup_create(*state, platform, SecretString(kBackupPassword));
    ASSERT_TRUE(cancelled.ok()) << outcome(cancelled);
    EXPECT_FALSE(cancelled->has_value());
    ASSERT_EQ(platform.asked.size(), 1u);
    // The default file name has a fixed prefix and the .cvnbackup extension; the part between them
    // is not checked.
    EXPECT_TRUE(platform.asked[0].starts_with("save | Save encrypted backup | orvane-backup-"))
        << platform.asked[0];
    EXPECT_TRUE(platform.asked[0].ends_with(".cvnbackup | Orvane backup: cvnbackup"))
        << platform.asked[0];

    // Saved over an existing readable file: replaced, owner-only, no temporary left behind.
    const fs::path target = dir.path() / "saved.cvnbackup";
    backup_fixture::write_text(target, "old content");
    // Starts as a world-readable file, so the check below shows the save sets owner-only
    // permissions rather than keeping the old ones.
    fs::permissions(target, fs::perms(0644));
    platform.answers.push_back(target);
    auto saved = backup_create(*state, platform, SecretString(kBackupPassword));
    ASSERT_TRUE(saved.ok()) << outcome(saved);
    EXPECT_EQ(saved->value_or(""), target.string());
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
    const std::string bytes = orvane::testing::read_file(target);
    const json::Value envelope = backup_fixture::envelope_of(bytes);
    // Without explicit parameters, creation uses the argon2id costs shown here rather than the
    // fast test parameters.
    EXPECT_TRUE(
        json::write(*envelope.find("kdf"))
            .starts_with(R"({"algorithm":"argon2id","m_cost_kib":65536,"t_cost":3,"p_cost":4,)"));
    // The backup left by state_with_old_store and the saved file, so any temporary file from the
    // write has been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "old.cvnbackup and saved.cvnbackup only";
    const auto actions = audit_actions(*state);
    // One from the cancelled save and one from the saved file, since creating the bytes is logged
    // even when no file is written.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "vault.backup_created"), 2);

    // The saved file restores into a fresh vault.
    auto fresh = unlocked_state();
    choose(*fresh, target);
    ASSERT_TRUE(backup_restore(*fresh, platform, SecretString(kBackupPassword)).ok());
    EXPECT_EQ(dump(*fresh), dump(*state));
}

// Picking stores whatever path the dialog returns, without reading it; a cancelled pick clears the
// earlier choice.
TEST_F(BackupServiceTest, PickingAFileAndCancellingForgetsTheChoice) {
    auto state = unlocked_state();
    const fs::path chosen = dir.path() / "not-a-backup.txt";
    platform.answers.push_back(chosen);
    auto picked = backup_pick_file(*state, platform);
    ASSERT_TRUE(picked.ok());
    EXPECT_EQ(picked->value_or(""), chosen.string());
    EXPECT_EQ(platform.asked.back(),
              "open | Choose a backup to restore |  | Orvane backup: cvnbackup json");
    EXPECT_EQ(pending(*state), chosen);

    auto cancelled = backup_pick_file(*state, platform);
    ASSERT_TRUE(cancelled.ok());
    EXPECT_FALSE(cancelled->has_value());
    EXPECT_FALSE(pending(*state).has_value());
}

TEST_F(BackupServiceTest, WritingNeverTruncatesAnExistingFile) {
    // The parent folder does not exist, so the write fails with the OS error and creates nothing.
    const fs::path missing_folder = dir.path() / "no-such-folder" / "x.cvnbackup";
    EXPECT_EQ(outcome(write_file_atomically(missing_folder, "bytes")),
              "internal: could not write file: No such file or directory (os error 2)");

    // A target that cannot be replaced keeps what it held, and no temporary file stays.
    const fs::path folder_target = dir.path() / "occupied";
    fs::create_directory(folder_target);
    backup_fixture::write_text(folder_target / "keep", "kept");
    // A directory cannot be replaced by a file: the write fails, the directory's contents stay,
    // and dir holds only "occupied".
    EXPECT_EQ(outcome(write_file_atomically(folder_target, "bytes")),
              "internal: could not write file: Is a directory (os error 21)");
    EXPECT_EQ(orvane::testing::read_file(folder_target / "keep"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(BackupServiceTest, TheSizeLimitIsReadWithABound) {
    // resize_file extends an empty file to the given size, so large sizes cost no written data.
    const auto sized = [&](const std::string& name, std::uintmax_t size) {
        const fs::path path = dir.path() / name;
        backup_fixture::write_text(path, "");
        fs::resize_file(path, size);
        return path;
    };
    const std::string too_large = "validation: The backup file is unexpectedly large.";
    // The real limit: judged from the metadata, nothing is read.
    EXPECT_EQ(outcome(read_backup_bytes(sized("over", kMaxBackupFileSize + 1))), too_large);

    // The same rule on a small limit, so the reads stay cheap.
    constexpr std::uint64_t kLimit = 100000;
    // The bound is inclusive: exactly kLimit bytes (100000) are read in full, while kLimit + 1 is
    // refused.
    auto exact = read_backup_bytes(sized("exact", kLimit), kLimit);
    ASSERT_TRUE(exact.ok()) << outcome(exact);
    EXPECT_EQ(exact->size(), kLimit);
    EXPECT_EQ(outcome(read_backup_bytes(sized("one more", kLimit + 1), kLimit)), too_large);

    // Open errors are reported as validation failures with the OS text, e.g. error 2 for a missing
    // file and error 21 for a directory.
    EXPECT_EQ(outcome(read_backup_bytes(dir.path() / "absent")),
              "validation: cannot read backup: No such file or directory (os error 2)");
    EXPECT_EQ(outcome(read_backup_bytes(dir.path())),
              "validation: cannot read backup: Is a directory (os error 21)");
    auto small = read_backup_bytes(write_backup("small", "{\"x\": 1}"));
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small.value(), "{\"x\": 1}");
}

// The outcome of a read that may block on `path`: one still blocked after ten seconds is a
// failure, and the pipe is then opened for writing so that the reader can end.
template <typename T>
std::string outcome_unblocked(std::future<Result<T>>& reading, const fs::path& path) {
    // A refused read returns at once; waiting ten seconds tells a blocked read apart without
    // letting it hang the test run.
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << path << " blocked the read";
        // Opening a FIFO for writing with O_NONBLOCK succeeds only while a reader waits; closing
        // it then gives that reader end-of-file, so reading.get() below can return.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return outcome(reading.get());
}

// A named pipe would hold the read (and every command behind it) until someone writes to it,
// and a device such as /dev/zero never ends: neither is opened for reading.
TEST_F(BackupServiceTest, OnlyARegularFileIsRead) {
    const fs::path pipe = dir.path() / "pipe.cvnbackup";
    // The FIFO has no writer, so opening it for reading would block.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string refused = "validation: cannot read backup: not a regular file";
    for (const fs::path& path : {pipe, fs::path("/dev/zero"), fs::path("/dev/null")}) {
        // Each read runs on its own thread, so a blocking open turns into a test failure instead
        // of a hang.
        auto reading = std::async(std::launch::async, [path] { return read_backup_bytes(path); });
        EXPECT_EQ(outcome_unblocked(reading, path), refused) << path;
    }

    // Through the commands: the choice is kept, as after every other failed read.
    auto state = unlocked_state();
    choose(*state, pipe);
    // The state is captured by reference; outcome_unblocked waits for the result before the state
    // goes out of scope.
    auto preview = std::async(std::launch::async, [&] {
        return read_backup_preview(*state, SecretString(kBackupPassword));
    });
    EXPECT_EQ(outcome_unblocked(preview, pipe), refused);
    auto restore = std::async(std::launch::async, [&] {
        return backup_restore(*state, platform, SecretString(kBackupPassword));
    });
    EXPECT_EQ(outcome_unblocked(restore, pipe), refused);
    // Like the other failed reads, the refused pipe leaves the choice in place.
    EXPECT_EQ(pending(*state), pipe);
}

}  // namespace
}  // namespace orvane::vault
