/*
 * Tests creating, listing, updating and deleting workspaces on an in-memory state and through the
 * command driver. populate fills two workspaces with accounts, bucket cache rows, credentials with
 * two access keys each, and a secret row for every account and key, and it caches a session for
 * each doomed account. That lets a delete be checked table by table: exactly the doomed
 * workspace's rows go. The count helper runs SQL whose single column is named n, under the
 * database guard. The driver tests check the JSON shapes and error envelopes the page receives,
 * and that a delete lasts in the database file.
 */
#include <gtest/gtest.h>

#include "app/audit.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "app/workspaces.hpp"
#include "store/accounts_table.hpp"
#include "store/bucket_cache_table.hpp"
#include "store/credentials_table.hpp"
#include "store/workspaces_table.hpp"
#include "support/driver_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_db.hpp"

namespace orvane::app {
namespace {

using store::Workspace;
using store::WorkspaceInput;

// Builds the create and update input; description and color are absent unless given.
WorkspaceInput input(std::string name, std::optional<std::string> description = std::nullopt,
                     std::optional<std::string> color = std::nullopt) {
    return {std::move(name), std::move(description), std::move(color)};
}

// Returns column n of the first row. A failed prepare or step is recorded as a test failure. The
// guard is held only while this function runs.
std::int64_t count(AppState& state, const std::string& sql) {
    auto conn = state.db.lock();
    auto stmt = (*conn)->prepare(sql);
    EXPECT_TRUE(stmt.ok()) << sql;
    EXPECT_TRUE(stmt->step().ok());
    return stmt->row().integer("n").value();
}

// Runs raw SQL under the guard. An ASSERT failure here ends only this helper, not the calling
// test.
void exec(AppState& state, const std::string& sql) {
    auto conn = state.db.lock();
    ASSERT_TRUE((*conn)->exec(sql).ok()) << sql;
}

class Workspaces : public ::testing::Test {
  protected:
    std::unique_ptr<AppState> state = testing::memory_state();
};

TEST_F(Workspaces, NameRuleCountsCodePointsAfterTrimming) {
    struct Case {
        std::string name;
        bool accepted;
    };
    std::string greek64;
    for (int i = 0; i < 64; ++i) greek64 += "\u03b1";  // two bytes each
    // Names are trimmed, Unicode spaces included, and then counted in code points. greek64 is 128
    // bytes but 64 code points, so it passes, and one more character fails. Whitespace-only and
    // empty names fail with the same message.
    const Case cases[] = {
        {"  Team  ", true},
        {"\u00a0\u2003Team2\u3000", true},
        {" \t\n\u2003 ", false},
        {"", false},
        {greek64, true},
        {greek64 + "b", false},
        {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},
    };
    for (const auto& c : cases) {
        auto created = workspace_create(*state, input(c.name));
        if (c.accepted) {
            ASSERT_TRUE(created.ok()) << c.name;
            // No space or tab may survive in an accepted name, which shows the trim happened
            // before storing.
            EXPECT_EQ(created->name.find_first_of(" \t"), std::string::npos);
        } else {
            ASSERT_FALSE(created.ok()) << c.name;
            EXPECT_EQ(created.error(),
                      AppError::validation("Workspace name must be 1-64 characters."));
        }
    }
    // The first accepted name is stored as plain "Team" and is first in the list.
    EXPECT_EQ(workspaces_list(*state)->front().name, "Team");
}

TEST_F(Workspaces, CreateStoresTheRulesResultAndRecordsTheEvent) {
    // Only the name is trimmed. A description with spaces around it is kept as given, and an empty
    // color stays an empty string. The next create shows that a whitespace-only description
    // becomes absent.
    auto w = workspace_create(*state, input(" Ops ", std::string("  spaced  "), std::string("")));
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w->name, "Ops");
    EXPECT_EQ(w->description, std::optional<std::string>("  spaced  "));
    EXPECT_EQ(w->color, std::optional<std::string>(""));
    // A new row has created_at equal to updated_at.
    EXPECT_EQ(w->created_at, w->updated_at);
    EXPECT_EQ(w->id.size(), 36u);
    auto blank = workspace_create(*state, input("Dev", std::string(" \t "), std::nullopt));
    ASSERT_TRUE(blank.ok());
    EXPECT_FALSE(blank->description.has_value());
    EXPECT_FALSE(blank->color.has_value());

    auto list = workspaces_list(*state);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 2u);
    // The stored row equals what create returned. The audit query expects one successful
    // workspace.created event targeting the trimmed name and carrying the new id.
    EXPECT_EQ((*list)[1], *w);
    EXPECT_EQ(count(*state,
                    "SELECT COUNT(*) AS n FROM audit_events WHERE action = 'workspace.created' "
                    "AND target = 'Ops' AND workspace_id = '" +
                        w->id + "' AND success = 1"),
              1);
}

TEST_F(Workspaces, DuplicateNamesOnCreateAndOnRename) {
    ASSERT_TRUE(workspace_create(*state, input("Team")).ok());
    // Uniqueness on create is case sensitive, so "team" is accepted. " Team" is trimmed first and
    // then clashes with "Team".
    auto other_case = workspace_create(*state, input("team"));
    ASSERT_TRUE(other_case.ok());
    auto again = workspace_create(*state, input(" Team"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), AppError::validation("A workspace with that name already exists."));

    // A rename into an existing name comes back as a Database-kind error, not the validation
    // message. Both rows are still listed afterwards.
    auto rename = workspace_update(*state, other_case->id, input("Team"));
    ASSERT_FALSE(rename.ok());
    EXPECT_EQ(rename.error().kind(), ErrorKind::Database);
    auto names = workspaces_list(*state).value();
    ASSERT_EQ(names.size(), 2u);
}

TEST_F(Workspaces, UpdateStampsUpdatedAtAndKeepsCreatedAt) {
    auto w = workspace_create(*state, input("Team", std::string("d"), std::string("red")));
    ASSERT_TRUE(w.ok());
    // Placeholder stamps show what update rewrites: created_at stays 'C', and updated_at gets a
    // fresh 20-character stamp even when nothing changed.
    exec(*state, "UPDATE workspaces SET created_at = 'C', updated_at = 'U'");
    auto same =
        workspace_update(*state, w->id, input("Team", std::string("d"), std::string("red")));
    ASSERT_TRUE(same.ok()) << same.error().text();
    EXPECT_EQ(same->created_at, "C");
    EXPECT_EQ(same->updated_at.size(), 20u);
    auto changed =
        workspace_update(*state, w->id, input(" Renamed ", std::string(" "), std::nullopt));
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(changed->name, "Renamed");
    EXPECT_FALSE(changed->description.has_value());
    EXPECT_FALSE(changed->color.has_value());
    // Updates record no event whose action starts with workspace.updated.
    EXPECT_EQ(count(*state,
                    "SELECT COUNT(*) AS n FROM audit_events WHERE action LIKE "
                    "'workspace.updated%'"),
              0);

    // An unknown id gives not_found, and a whitespace-only name fails validation.
    EXPECT_EQ(workspace_update(*state, "nope", input("x")).error(),
              AppError::not_found("Workspace not found"));
    EXPECT_EQ(workspace_update(*state, w->id, input("  ")).error(),
              AppError::validation("Workspace name must be 1-64 characters."));
}

// A workspace with two accounts (one with buckets), three credentials with keys, and a secret for
// every account and key; a second workspace that must stay whole.
struct Populated {
    // Ids of the workspace to delete and the one that must survive, plus the doomed workspace's
    // account ids.
    std::string doomed;
    std::string kept;
    std::vector<std::string> account_ids;
};

// Both workspaces are created before the guard is taken here, because workspace_create takes the
// same guard itself. Every insert then runs under this one hold.
Populated populate(AppState& state) {
    Populated p;
    p.doomed = workspace_create(state, input("Doomed")).value().id;
    p.kept = workspace_create(state, input("Kept")).value().id;
    auto conn = state.db.lock();
    store::Connection& db = **conn;
    store::AuthMethod method;
    method.method = store::AuthMethod::Profile{"p"};
    int n = 0;
    // Secrets get running ids s1, s2 and so on, with a fixed blob and timestamp. Only kind and
    // ref_id tie each one to its row.
    auto secret = [&](const char* kind, const std::string& ref) {
        auto stmt = db.prepare(
            "INSERT INTO secrets (id, kind, ref_id, blob, created_at) VALUES (?1, ?2, ?3, 'b', "
            "'t')");
        stmt->bind_all("s" + std::to_string(++n), std::string_view(kind), ref);
        EXPECT_TRUE(stmt->run().ok());
    };
    // Doomed gets 2 accounts and 3 credentials; kept gets 1 and 1. Secrets: doomed 2 + 3×2 = 8,
    // kept 1 + 2 = 3, which gives the 2 + 6 + 1 + 2 = 11 counted below.
    for (const auto& [workspace, accounts, credentials] :
         {std::tuple{p.doomed, 2, 3}, std::tuple{p.kept, 1, 1}}) {
        std::vector<std::string> ids;
        for (int i = 0; i < accounts; ++i) {
            auto a = store::insert_account(db, workspace, "acct" + std::to_string(i), "r",
                                           std::nullopt, method);
            ids.push_back(a->id);
            secret("account_secret", a->id);
            store::CachedBucket b;
            b.account_pk = a->id;
            b.name = "bucket";
            b.accessible = "unknown";
            EXPECT_TRUE(store::upsert_bucket_cache_row(db, b).ok());
            if (workspace == p.doomed) {
                // Sessions go in through unguarded(), and only for doomed accounts. The entry is
                // emplaced empty and then assigned a fresh session.
                p.account_ids.push_back(a->id);
                (*state.sessions.unguarded().emplace(a->id, nullptr).first).second =
                    std::make_unique<aws::AccountSession>();
            }
        }
        for (int i = 0; i < credentials; ++i) {
            store::CredentialRecord c;
            c.id = workspace + "-c" + std::to_string(i);
            c.workspace_id = workspace;
            // Credentials cycle over the workspace's accounts: doomed c0 and c2 use account 0, and
            // c1 uses account 1.
            c.account_pk = ids[static_cast<std::size_t>(i) % ids.size()];
            c.aws_account_id = "123456789012";
            c.metadata.name = c.id;
            c.user_name = c.policy_name = c.policy_document = c.policy_hash = "x";
            c.ownership_marker = "m";
            c.created_at = c.updated_at = "t";
            // Two keys per credential, each with a secret whose ref_id is the key id.
            for (int k = 0; k < 2; ++k) {
                store::AccessKey key;
                key.id = c.id + "-k" + std::to_string(k);
                key.credential_id = c.id;
                key.access_key_id = "AKIA" + key.id;
                key.created_at = "t";
                c.keys.push_back(key);
                secret("aws_secret_access_key", key.id);
            }
            EXPECT_TRUE(store::insert_credential_row(db, c).ok());
        }
    }
    return p;
}

TEST_F(Workspaces, DeleteRemovesEverythingInTheWorkspaceAndNothingElse) {
    Populated p = populate(*state);
    // A session tied to neither workspace, which the delete must leave alone.
    state->sessions.unguarded().emplace("other", std::make_unique<aws::AccountSession>());
    ASSERT_EQ(count(*state, "SELECT COUNT(*) AS n FROM secrets"), 2 + 6 + 1 + 2);

    // What remains is kept's 1 account, 1 credential, 2 keys and 1 bucket row, plus its 3 secrets.
    ASSERT_TRUE(workspace_delete(*state, p.doomed).ok());
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM workspaces"), 1);
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM aws_accounts"), 1);
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM credentials"), 1);
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM access_keys"), 2);
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM bucket_cache"), 1);
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM secrets"), 1 + 2);
    // Key ids are built from credential ids, which start with kept's id, so the prefix test finds
    // kept's 2 key secrets. The subquery finds its 1 account secret.
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM secrets WHERE ref_id LIKE '" + p.kept +
                                "%' OR ref_id IN (SELECT id FROM aws_accounts)"),
              3);
    {
        // Only "other" is left: the two doomed sessions were dropped.
        auto sessions = state->sessions.lock();
        EXPECT_EQ((*sessions)->size(), 1u);
        EXPECT_TRUE((*sessions)->count("other"));
    }
    EXPECT_EQ(count(*state,
                    "SELECT COUNT(*) AS n FROM audit_events WHERE action = 'workspace.deleted' "
                    "AND target = 'Doomed' AND workspace_id = '" +
                        p.doomed + "'"),
              1);
    // Three events in all: populate's two workspace.created events plus this deletion.
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM audit_events"), 3);

    // A second delete of the same id gives not_found.
    EXPECT_EQ(workspace_delete(*state, p.doomed).error(),
              AppError::not_found("Workspace not found"));
}

TEST_F(Workspaces, AFailedDeleteKeepsEverySecretWithItsRow) {
    Populated p = populate(*state);
    // The trigger aborts the workspace row delete. Its message must come back as a Database error,
    // with all 11 secrets, both workspaces, both doomed sessions kept and no deletion event.
    exec(*state,
         "CREATE TRIGGER refuse BEFORE DELETE ON workspaces BEGIN SELECT RAISE(ABORT, "
         "'refused'); END;");
    auto status = workspace_delete(*state, p.doomed);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), AppError::database("refused"));
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM secrets"), 2 + 6 + 1 + 2);
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM workspaces"), 2);
    EXPECT_EQ(count(*state,
                    "SELECT COUNT(*) AS n FROM audit_events WHERE action = "
                    "'workspace.deleted'"),
              0);
    auto sessions = state->sessions.lock();
    EXPECT_EQ((*sessions)->size(), 2u);
}

TEST_F(Workspaces, UnreadableRowFailsTheDeleteBeforeAnythingIsRemoved) {
    Populated p = populate(*state);
    // The unreadable row belongs to the kept workspace. The delete must still fail with a Database
    // error, and all 11 secrets must remain.
    exec(*state,
         "UPDATE credentials SET policy_config = 'x' WHERE workspace_id = '" + p.kept + "'");
    auto status = workspace_delete(*state, p.doomed);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind(), ErrorKind::Database);
    EXPECT_EQ(count(*state, "SELECT COUNT(*) AS n FROM secrets"), 2 + 6 + 1 + 2);
}

TEST_F(Workspaces, PoisonedLockAndUnknownIds) {
    // The unknown-id check runs before poisoning; after poisoning, all four operations give
    // db_lock_poisoned.
    EXPECT_EQ(workspace_delete(*state, "nope").error(), AppError::not_found("Workspace not found"));
    state->db.poison_for_test();
    EXPECT_EQ(workspaces_list(*state).error(), AppError::db_lock_poisoned());
    EXPECT_EQ(workspace_create(*state, input("A")).error(), AppError::db_lock_poisoned());
    EXPECT_EQ(workspace_update(*state, "x", input("A")).error(), AppError::db_lock_poisoned());
    EXPECT_EQ(workspace_delete(*state, "x").error(), AppError::db_lock_poisoned());
    // A bad name is refused before the lock is looked at.
    EXPECT_EQ(workspace_create(*state, input("")).error().kind(), ErrorKind::Validation);
}

TEST(WorkspaceJson, ReadersAndWriter) {
    // Fields in order: id, name, description, color, createdAt, updatedAt. An absent description
    // is written as null, and an empty color as "". The text must read back equal.
    Workspace w{"id1", "Team", std::nullopt, std::string(""), "c", "u"};
    const std::string text = json::write(json::to_json(std::vector<store::Workspace>{w}));
    EXPECT_EQ(text, R"([{"id":"id1","name":"Team","description":null,"color":"","createdAt":"c",)"
                    R"("updatedAt":"u"}])");
    std::vector<Workspace> back;
    ASSERT_FALSE(json::read_text(text, back).has_value());
    EXPECT_EQ(back, std::vector<Workspace>{w});

    struct Case {
        std::string text;
        std::string message;
    };
    // Rows cover a missing updatedAt, a repeated name, a wrong type and a non-object element. The
    // last row has an empty message: an extra member must read with no error, and an absent
    // description and color are allowed.
    const Case cases[] = {
        {R"([{"id":"i","name":"n","createdAt":"c"}])", "missing field `updatedAt`"},
        {R"([{"id":"i","name":"n","name":"n","createdAt":"c","updatedAt":"u"}])",
         "duplicate field `name`"},
        {R"([{"id":"i","name":1,"createdAt":"c","updatedAt":"u"}])",
         "invalid type: integer `1`, expected a string"},
        {R"(["x"])", "invalid type: string \"x\", expected struct Workspace"},
        {R"([{"id":"i","name":"n","createdAt":"c","updatedAt":"u","extra":[1]}])", ""},
    };
    for (const auto& c : cases) {
        std::vector<Workspace> out;
        auto e = json::read(json::parse(c.text).value(), out);
        if (c.message.empty()) {
            EXPECT_FALSE(e.has_value()) << c.text;
        } else {
            EXPECT_EQ(e ? e->message : "<read>", c.message) << c.text;
        }
    }
}

// ---- Through the command driver -----------------------------------------------------------------

std::string rejection(const json::Value& answer) {
    // A plain-text rejection comes back as is, and an object envelope comes back as its JSON text,
    // so both compare directly with expected strings.
    const json::Value* err = answer.find("err");
    if (!err)
        return "<resolved>";
    if (err->is_string())
        return err->as_string();
    return json::write(*err);
}

TEST(WorkspaceCommands, LifecycleThroughTheDriver) {
    testing::TempDir home;
    testing::DriverClient driver{{home.path(), {}}};
    // The name arrives padded and comes back trimmed; a null description comes back as JSON null.
    auto created = driver.call(
        "workspace_create",
        json::parse(R"({"input":{"name":"  Team ","description":null,"color":"#fff"}})").value());
    ASSERT_TRUE(created.find("ok")) << json::write(created);
    const json::Value& w = *created.find("ok");
    EXPECT_EQ(w.find("name")->as_string(), "Team");
    EXPECT_TRUE(w.find("description")->is_null());
    const std::string id = w.find("id")->as_string();

    // A duplicate gets the validation envelope. A non-object input and a missing name get plain
    // argument texts.
    EXPECT_EQ(rejection(driver.call("workspace_create",
                                    json::parse(R"({"input":{"name":"Team"}})").value())),
              R"({"code":"validation","message":"A workspace with that name already exists."})");
    EXPECT_EQ(rejection(driver.call("workspace_create", json::parse(R"({"input":7})").value())),
              "invalid args `input` for command `workspace_create`: invalid type: integer `7`, "
              "expected struct WorkspaceInput");
    EXPECT_EQ(rejection(driver.call("workspace_create", json::parse(R"({"input":{}})").value())),
              "invalid args `input` for command `workspace_create`: missing field `name`");

    // The update omits description and sets color to null, and createdAt must equal the value from
    // creation.
    auto updated = driver.call(
        "workspace_update",
        json::parse(R"({"id":")" + id + R"(","input":{"name":"Renamed","color":null}})").value());
    ASSERT_TRUE(updated.find("ok")) << json::write(updated);
    EXPECT_EQ(updated.find("ok")->find("name")->as_string(), "Renamed");
    EXPECT_EQ(updated.find("ok")->find("createdAt")->as_string(), w.find("createdAt")->as_string());

    auto list = driver.call("workspaces_list");
    ASSERT_TRUE(list.find("ok"));
    ASSERT_EQ(list.find("ok")->items().size(), 1u);

    // A successful delete answers ok with null. A repeat gets the not_found envelope, and the list
    // is then empty.
    auto deleted =
        driver.call("workspace_delete", json::parse(R"({"id":")" + id + R"("})").value());
    ASSERT_TRUE(deleted.find("ok")) << json::write(deleted);
    EXPECT_TRUE(deleted.find("ok")->is_null());
    EXPECT_EQ(rejection(driver.call("workspace_delete",
                                    json::parse(R"({"id":")" + id + R"("})").value())),
              R"({"code":"not_found","message":"Workspace not found"})");
    EXPECT_TRUE(driver.call("workspaces_list").find("ok")->items().empty());
}

TEST(WorkspaceCommands, DeleteThroughTheDriverCascadesInTheDatabaseFile) {
    testing::TempDir home;
    const auto data_dir = home.path() / "app.orvane.orvane";
    Populated p;
    {
        // populate runs on a state opened straight on the data directory. The state is released at
        // the end of the block, before the driver opens the same file.
        auto state = setup_state(data_dir);
        ASSERT_TRUE(state.ok());
        p = populate(*state.value());
    }
    {
        testing::DriverClient driver{{home.path(), {}}};
        auto answer = driver.call("workspace_delete", json::Value::object({{"id", p.doomed}}));
        ASSERT_TRUE(answer.find("ok")) << json::write(answer);
        auto list = driver.call("workspaces_list");
        ASSERT_EQ(list.find("ok")->items().size(), 1u);
        EXPECT_EQ(list.find("ok")->items()[0].find("name")->as_string(), "Kept");
        // The driver must exit with 0 before the file is reopened for counting.
        EXPECT_EQ(driver.close(), 0);
    }
    // A fresh setup_state reopens the file. The counts match the in-memory delete test, so the
    // cascade was written to disk.
    auto state = setup_state(data_dir);
    ASSERT_TRUE(state.ok());
    AppState& s = *state.value();
    EXPECT_EQ(count(s, "SELECT COUNT(*) AS n FROM aws_accounts"), 1);
    EXPECT_EQ(count(s, "SELECT COUNT(*) AS n FROM credentials"), 1);
    EXPECT_EQ(count(s, "SELECT COUNT(*) AS n FROM access_keys"), 2);
    EXPECT_EQ(count(s, "SELECT COUNT(*) AS n FROM bucket_cache"), 1);
    EXPECT_EQ(count(s, "SELECT COUNT(*) AS n FROM secrets"), 3);
    EXPECT_EQ(count(s, "SELECT COUNT(*) AS n FROM audit_events WHERE action = 'workspace.deleted'"),
              1);
}

}  // namespace
}  // namespace orvane::app
