// reconcile_sweep, reconcile_last and dashboard_get through the command driver against moto
// (through the fake, which logs every request and injects faults): a key deleted in AWS, skip
// lines for accounts that cannot be reached, failed refreshes, and two sweeps at once.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/settings.hpp"
#include "credentials/credentials_test_bed.hpp"

namespace orvane::credentials_test {
namespace {

using accounts_test::access_key_method;
using accounts_test::make_assumable_role;

// Fixture helpers over the credentials bed. They run a sweep, seed credentials whose IAM side
// exists in moto, find accounts by display name, and collect reconcile-complete notices.
class Sweep : public CredentialsBed {
  protected:
    Value sweep() { return call("reconcile_sweep"); }

    // A credential with its IAM side in moto, created `hours` ago (the sweep goes newest first).
    Seeded managed(const std::string& label, int hours) {
        Seeded s = credential(label);
        // Backdating the creation time gives two managed credentials a definite newest-first
        // order.
        s.record.created_at = ago(std::chrono::hours(hours));
        make_iam_side(s, 1);
        return s;
    }

    // Scans accounts_list by displayName. On a miss it records a test failure and returns an empty
    // object so the calling test can keep going.
    Value account_named(const std::string& name) {
        const Value accounts = ok_of(call("accounts_list"));
        for (const auto& a : accounts.items())
            if (text_of(a, "displayName") == name)
                return a;
        ADD_FAILURE() << "no account " << name;
        return Value::object();
    }

    // Collects the payload of every driver notice whose event is "reconcile-complete", in the
    // order the notices arrived.
    std::vector<Value> reconcile_events() {
        std::vector<Value> out;
        for (const auto& n : driver->notices())
            if (const Value* e = n.find("event"); e && e->as_string() == "reconcile-complete")
                out.push_back(*n.find("payload"));
        return out;
    }
};

TEST_F(Sweep, AKeyDeletedInAwsIsReportedStoredAuditedAndAnnounced) {
    Seeded reports = managed("reports", 3);
    Seeded backups = managed("backups", 2);
    // The pending and deprovisioned credentials must be left out. The counts and request bodies
    // below check that neither one is touched.
    Seeded waiting = credential("waiting");
    waiting.record.provision_state = store::ProvisionState::Pending;
    Seeded retired = credential("retired");
    retired.record.provision_state = store::ProvisionState::Deprovisioned;
    seed({&reports, &backups, &waiting, &retired});
    aws::iam::IamClient admin(admin_config());
    // The key is deleted straight through IAM, outside the app, so the sweep must discover the
    // change on its own.
    ASSERT_TRUE(
        admin.delete_access_key(reports.record.user_name, reports.keys[0].row.access_key_id).ok());

    // Before any sweep has run, no summary is stored and the answer is null.
    EXPECT_EQ(ok_of(call("reconcile_last")), Value());
    // Clears the fake's request log so only the sweep's requests are inspected below.
    AwsFake::instance().reset();
    const Value answer = ok_of(sweep());
    EXPECT_EQ(text_of(answer, "trigger"), "manual");
    EXPECT_EQ(*answer.find("accountsChecked"), Value(1u));
    EXPECT_EQ(*answer.find("accountsSkipped"), Value::array());
    EXPECT_EQ(*answer.find("credentialsChecked"), Value(2u));  // not the pending or retired one
    EXPECT_EQ(*answer.find("credentialsFailed"), Value(0u));
    EXPECT_EQ(*answer.find("attention"), Value(0u));
    EXPECT_EQ(*answer.find("changed"), Value::array({"reports: ActiveInAws -> DeletedInAws"}));
    const Value sent = AwsFake::instance().log();
    for (const auto* user : {&waiting.record.user_name, &retired.record.user_name})
        for (const auto& entry : sent.items())
            EXPECT_EQ(text_of(entry, "body").find(*user), std::string::npos) << *user;

    // Announced before the answer came, and stored as answered.
    EXPECT_EQ(reconcile_events(), std::vector<Value>{answer});
    // The stored summary is exactly the answer the sweep returned.
    EXPECT_EQ(ok_of(call("reconcile_last")), answer);
    const auto events = audit("reconcile.sweep");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(*events[0].find("success"), Value(true));
    // A sweep audit event is tied to no workspace, account or target, and a successful one carries
    // no error.
    for (const char* member : {"workspaceId", "awsAccountId", "target", "error"})
        EXPECT_TRUE(events[0].find(member)->is_null()) << member;
    EXPECT_EQ(json::write(*events[0].find("details")),
              R"({"trigger":"manual","accountsChecked":1,"accountsSkipped":[],)"
              R"("credentialsChecked":2,"credentialsFailed":0,"attention":0,)"
              R"("changed":["reports: ActiveInAws -> DeletedInAws"]})");

    // The refreshed record now shows the key's AWS state as deleted.
    const Value refreshed = ok_of(get(reports.record.id));
    EXPECT_EQ(text_of(refreshed, "status"), "deleted_in_aws");

    // Nothing changed since: no lines, a second audit event, the newer summary stored.
    const Value again = ok_of(sweep());
    EXPECT_EQ(*again.find("changed"), Value::array());
    EXPECT_EQ(audit("reconcile.sweep").size(), 2u);
    EXPECT_EQ(ok_of(call("reconcile_last")), again);

    // The dashboard reads what the sweep stored, with the vault locked.
    ok_of(call("vault_lock"));
    const Value dashboard = ok_of(call("dashboard_get"));
    const auto& attention = dashboard.find("attention")->items();
    ASSERT_EQ(attention.size(), 1u) << json::write(dashboard);
    EXPECT_EQ(text_of(*attention[0].find("credential"), "id"), reports.record.id);
    EXPECT_EQ(text_of(attention[0], "reason"), "Resources were deleted outside the app.");
    EXPECT_EQ(ok_of(call("reconcile_last")), again);
    EXPECT_EQ(code_of(sweep()), "vault_locked");
    EXPECT_EQ(reconcile_events().size(), 2u);
}

TEST_F(Sweep, UnreachableAccountsAndFailedRefreshesBecomeLines) {
    // Accounts, in the order the sweep meets them: Broken, Guarded, Paused, Prod, Spaces.
    create(
        create_input(access_key_method(admin_user.key_id), std::string("wrong-secret"), "Broken"));
    const std::string role_arn = "arn:aws:iam::123456789012:role/" + unique_name("sweep-role");
    make_assumable_role(role_arn.substr(role_arn.rfind('/') + 1));
    auto role_method = [&](const std::string& serial) {
        return Value::object({{"type", "assume_role"},
                              {"base", access_key_method(admin_user.key_id)},
                              {"roleArn", role_arn},
                              {"mfaSerial", serial}});
    };
    // An account behind a role with an MFA serial is skipped with "MFA code required" until
    // someone connects it with a code.
    create(create_input(role_method("arn:aws:iam::123456789012:mfa/ops"), admin_user.secret,
                        "Guarded"));
    // A blank serial counts as no MFA here, so this account connects and is swept.
    const Value spaces =
        ok_of(create(create_input(role_method("   "), admin_user.secret, "Spaces")));
    EXPECT_EQ(text_of(spaces, "status"), "connected");
    const Value paused = ok_of(
        create(create_input(access_key_method(admin_user.key_id), admin_user.secret, "Paused")));
    // Disconnecting Paused leaves its parked credential counted toward attention but never
    // refreshed.
    ok_of(call("account_disconnect", Value::object({{"id", text_of(paused, "id")}})));

    Seeded older = managed("older", 3);
    Seeded newer = managed("newer", 2);
    Seeded parked = new_credential(workspace_id, text_of(paused, "id"), "parked");
    add_local_key(parked, store::AwsKeyStatus::Unknown, true, ago(std::chrono::hours(5)));
    seed({&older, &newer, &parked});

    AwsFake::instance().reset();
    // GetUser answers with a 503. Only newer ends up failed and listed as changed, since the
    // newest credential is refreshed first.
    AwsFake::instance().control(
        Value::object({{"faults", Value::array({Value::object({{"op", "GetUser"},
                                                               {"kind", "error"},
                                                               {"status", 503},
                                                               {"code", "ServiceUnavailable"},
                                                               {"message", "try again"}})})}}));
    const Value answer = ok_of(sweep());
    const std::string broken_text = text_of(account_named("Broken"), "statusMessage");
    EXPECT_TRUE(broken_text.starts_with("AWS denied the request (SignatureDoesNotMatch): "))
        << broken_text;
    EXPECT_EQ(*answer.find("accountsSkipped"),
              Value::array({"Broken (" + broken_text + ")", "Guarded (MFA code required)"}));
    EXPECT_EQ(*answer.find("accountsChecked"), Value(2u));  // Prod and Spaces
    EXPECT_EQ(*answer.find("credentialsChecked"), Value(2u));
    EXPECT_EQ(*answer.find("credentialsFailed"), Value(1u));
    const auto& changed = answer.find("changed")->items();
    ASSERT_EQ(changed.size(), 1u) << json::write(answer);
    EXPECT_TRUE(changed[0].as_string().starts_with("newer: AWS error (ServiceUnavailable): "))
        << changed[0].as_string();
    EXPECT_TRUE(changed[0].as_string().ends_with(": try again")) << changed[0].as_string();
    // The parked credential of the disconnected account is counted but not refreshed; the one
    // whose refresh failed is now unverified.
    EXPECT_EQ(*answer.find("attention"), Value(2u));
    const Value sent = AwsFake::instance().log();
    for (const auto& entry : sent.items())
        EXPECT_EQ(text_of(entry, "body").find(parked.record.user_name), std::string::npos);
    // The failed refresh leaves newer's status unknown rather than keeping its earlier state.
    EXPECT_EQ(text_of(ok_of(get(newer.record.id)), "status"), "aws_state_unknown");

    // Once connected with a code, the role's session is cached and the sweep reaches it.
    const Value guarded =
        ok_of(call("account_connect",
                   Value::object({{"id", text_of(account_named("Guarded"), "id")},
                                  {"options", Value::object({{"mfaTokenCode", "123456"}})}})));
    ASSERT_EQ(text_of(guarded, "status"), "connected") << json::write(guarded);
    const Value later = ok_of(sweep());
    EXPECT_EQ(*later.find("accountsChecked"), Value(3u));
    EXPECT_EQ(*later.find("accountsSkipped"), Value::array({"Broken (" + broken_text + ")"}));
}

// A sweep the scheduled loop started and one the user asked for may overlap, but never
// refresh one credential at the same time: each credential's requests come in whole runs.
TEST_F(Sweep, TwoSweepsAtOnceRefreshEachCredentialOneAfterTheOther) {
    Seeded first = managed("first", 3);
    Seeded second = managed("second", 2);
    seed({&first, &second});
    AwsFake::instance().reset();
    // The added latency keeps both sweeps in flight at the same time.
    AwsFake::instance().control(Value::object({{"latency", 0.05}}));

    const auto a = driver->next_id();
    const auto b = driver->next_id();
    // Both commands are sent before either answer is awaited, so the driver runs them
    // concurrently.
    driver->send_line(R"({"id":)" + std::to_string(a) + R"(,"cmd":"reconcile_sweep"})");
    driver->send_line(R"({"id":)" + std::to_string(b) + R"(,"cmd":"reconcile_sweep"})");
    ok_of(driver->wait_answer(a));
    ok_of(driver->wait_answer(b));

    const Value sent = AwsFake::instance().log();
    for (const Seeded* s : {&first, &second}) {
        SCOPED_TRACE(s->record.metadata.name);
        std::vector<std::string> ops;
        // Gathers the operations whose request body names this credential's user, in the order
        // they were sent.
        for (const auto& entry : sent.items())
            if (text_of(entry, "body").find("UserName=" + s->record.user_name) != std::string::npos)
                ops.push_back(text_of(entry, "op"));
        ASSERT_FALSE(ops.empty());
        // Two sweeps mean two refreshes per credential. An even count with two identical halves,
        // each starting at GetUser, shows the runs did not interleave.
        ASSERT_EQ(ops.size() % 2, 0u);
        const std::vector<std::string> one_run(ops.begin(), ops.begin() + ops.size() / 2);
        EXPECT_EQ(ops.front(), "GetUser");
        EXPECT_EQ(std::vector<std::string>(ops.begin() + ops.size() / 2, ops.end()), one_run)
            << "the two refreshes interleaved";
    }
    // Each of the overlapping sweeps is audited once.
    EXPECT_EQ(audit("reconcile.sweep").size(), 2u);
}

TEST_F(Sweep, ADamagedStoredSummaryReadsAsNone) {
    ok_of(sweep());
    ASSERT_FALSE(ok_of(call("reconcile_last")).is_null());
    // Writes the stored summary directly while the driver is stopped, replacing it with JSON that
    // lacks the summary's fields, so reconcile_last must fall back to null.
    with_stopped_driver([](app::AppState& state) {
        auto conn = state.db.lock();
        ASSERT_TRUE(
            app::set_setting(**conn, app::kLastReconcileSweepKey, R"({"startedAt":"x"})").ok());
    });
    EXPECT_EQ(ok_of(call("reconcile_last")), Value());
}

}  // namespace
}  // namespace orvane::credentials_test
