// The sweep's summary form and rules, and whole sweeps without AWS: the runner the scheduled
// loop calls, the locked vault, and a summary that cannot be stored.

#include "insights/reconcile_sweep.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app/audit.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "store/store_rows.hpp"
#include "support/null_platform.hpp"
#include "support/test_db.hpp"

namespace orvane::insights {
namespace {

using json::Value;
using namespace store;

// Builds one fully populated summary with a fractional-second start, one skipped account and two
// change lines, so the reader test can compare every member of a value read back against it.
SweepSummary sample() {
    SweepSummary s;
    s.started_at = "2026-01-01T00:00:00.5+00:00";
    s.finished_at = "2026-01-01T00:00:02+00:00";
    s.accounts_checked = 2;
    s.accounts_skipped = {"Ops (MFA code required)"};
    s.credentials_checked = 3;
    s.credentials_failed = 1;
    s.attention = 4;
    s.changed = {"reports: ActiveInAws -> SyncRequired", "backups: AWS error (X): y"};
    s.trigger = "manual";
    return s;
}

// Pins the exact serialized text of the summary and of its audit details, then feeds hand-built
// variants of that text to the strict reader.
TEST(SweepSummaryForm, MembersInOrderAndAStrictReader) {
    const std::string text = json::write(json::to_json(sample()));
    EXPECT_EQ(
        text,
        R"x({"startedAt":"2026-01-01T00:00:00.5+00:00","finishedAt":"2026-01-01T00:00:02+00:00",)x"
        R"x("accountsChecked":2,"accountsSkipped":["Ops (MFA code required)"],)x"
        R"x("credentialsChecked":3,"credentialsFailed":1,"attention":4,)x"
        R"x("changed":["reports: ActiveInAws -> SyncRequired","backups: AWS error (X): y"],)x"
        R"x("trigger":"manual"})x");
    // The audit form puts the trigger first and leaves out both timestamps, unlike the stored form
    // above.
    EXPECT_EQ(
        json::write(sweep_audit_details(sample())),
        R"x({"trigger":"manual","accountsChecked":2,"accountsSkipped":["Ops (MFA code required)"],)x"
        R"x("credentialsChecked":3,"credentialsFailed":1,"attention":4,)x"
        R"x("changed":["reports: ActiveInAws -> SyncRequired","backups: AWS error (X): y"]})x");

    struct Case {
        std::string text;
        bool reads;
    };
    // Strips the outer braces so that cases can splice members in front of the body or cut them
    // out of it; with the text above, the body starts with startedAt and ends with trigger.
    const std::string body = text.substr(1, text.size() - 2);
    // An unknown leading member is accepted, but a missing startedAt, a repeated trigger or a
    // negative attention count each make read report an error; the last case cuts from attention
    // up to changed and puts in -1.
    const std::vector<Case> cases = {
        {text, true},
        {"{\"extra\":1," + body + "}", true},
        {"{" + body.substr(body.find(",\"finishedAt\"") + 1) + "}", false},  // no startedAt
        {"{\"trigger\":\"manual\"," + body + "}", false},                    // repeated
        {"{" + body.substr(0, body.find(",\"attention\"")) + ",\"attention\":-1," +
             body.substr(body.find(",\"changed\"") + 1) + "}",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every variant is still valid JSON, so any rejection comes from the reader's rules and
        // not from the parser.
        auto parsed = json::parse(c.text);
        ASSERT_TRUE(parsed.ok());
        SweepSummary out;
        // read signals success by returning no error; when one comes back, its description goes
        // into the failure output.
        const auto error = read(parsed.value(), out);
        EXPECT_EQ(!error, c.reads) << (error ? error->describe() : "");
        if (c.reads) {
            // Only accepted inputs are compared, which shows that the extra member is ignored and
            // changes nothing else.
            EXPECT_EQ(out, sample());
        }
    }
}

TEST(SweepRules, MfaSerialsAttentionAndChangeLines) {
    // Builds an account that assumes a role on top of static keys, with the given MFA serial or
    // with none.
    auto account_with = [](std::optional<std::string> serial) {
        AwsAccount a;
        AuthMethod base;
        base.method = AuthMethod::StaticKeys{"AKIDEXAMPLE", false};
        AuthMethod::AssumeRole role;
        role.base = base;
        role.role_arn = "arn:aws:iam::123456789012:role/ops";
        role.mfa_serial = std::move(serial);
        a.auth_method.method = std::move(role);
        return a;
    };
    EXPECT_TRUE(needs_mfa_code(account_with("arn:aws:iam::123456789012:mfa/me")));
    // Leading blanks do not hide a serial, but a serial made only of blanks counts as absent, just
    // as no serial does.
    EXPECT_TRUE(needs_mfa_code(account_with(" \tarn:aws:iam::123456789012:mfa/me")));
    EXPECT_FALSE(needs_mfa_code(account_with("   ")));
    EXPECT_FALSE(needs_mfa_code(account_with(std::nullopt)));
    // Static keys with no role never need a code.
    AwsAccount plain;
    plain.auth_method.method = AuthMethod::StaticKeys{"AKIDEXAMPLE", false};
    EXPECT_FALSE(needs_mfa_code(plain));

    // Covers all seven statuses: only a missing local secret, an unknown AWS state and a required
    // sync need attention, while the three settled AWS states and local-only do not.
    const std::map<CredentialStatus, bool> attention = {
        {CredentialStatus::ActiveInAws, false},       {CredentialStatus::InactiveInAws, false},
        {CredentialStatus::DeletedInAws, false},      {CredentialStatus::LocalOnly, false},
        {CredentialStatus::MissingLocalSecret, true}, {CredentialStatus::AwsStateUnknown, true},
        {CredentialStatus::SyncRequired, true},
    };
    // The status word goes into the failure message, so a mismatch names the status.
    for (const auto& [status, expected] : attention)
        EXPECT_EQ(needs_attention(status), expected) << credential_status_word(status);

    // The line is the name, a colon, the old status word, an arrow and the new status word, which
    // is the form the sample's changed entries use.
    EXPECT_EQ(status_change_line("reports", CredentialStatus::ActiveInAws,
                                 CredentialStatus::SyncRequired),
              "reports: ActiveInAws -> SyncRequired");
}

// Each test starts with one workspace holding two credentials whose only account has been deleted,
// so a sweep checks no accounts yet still finds one credential needing attention.
class SweepWithoutAws : public ::testing::Test {
  protected:
    void SetUp() override {
        // The lock is held only for the rest of SetUp; each helper below takes it again for its
        // own read.
        auto conn = state->db.lock();
        testrows::add_workspace(**conn, "w");
        const AwsAccount gone = testrows::add_account(**conn, "w", "Removed");
        // Credentials whose account is gone still count towards attention.
        auto unknown = testrows::make_credential("u", "w", gone.id, "2026-01-01T00:00:00Z");
        unknown.keys.push_back(testrows::make_key("uk", "u", "2026-01-01T00:00:00Z"));
        // The Unknown AWS status on this key is what makes its credential need attention; the
        // other key keeps the status make_key gives it, and the sweeps below count one attention
        // in all.
        unknown.keys.back().aws_status = AwsKeyStatus::Unknown;
        auto healthy = testrows::make_credential("h", "w", gone.id, "2026-01-02T00:00:00Z");
        healthy.keys.push_back(testrows::make_key("hk", "h", "2026-01-02T00:00:00Z"));
        ASSERT_TRUE(insert_credential_row(**conn, unknown).ok());
        ASSERT_TRUE(insert_credential_row(**conn, healthy).ok());
        // The credentials are inserted before the delete so that their rows exist while pointing
        // at an account id that no longer resolves; this is why the sweeps check zero accounts.
        ASSERT_TRUE(delete_account(**conn, gone.id).ok());
    }
    // Installing a default data key unlocks the vault; the locked-vault test leaves this step out.
    void unlock() { ASSERT_TRUE(app::install_data_key(state->vault, app::DataKey{}).ok()); }
    // Reads the last stored sweep summary, mapping a failed read to nullopt just as an absent
    // setting would be.
    std::optional<std::string> stored() {
        auto conn = state->db.lock();
        auto value = app::get_setting(**conn, app::kLastReconcileSweepKey);
        return value.ok() ? value.value() : std::nullopt;
    }
    // Returns only reconcile.sweep audit events and treats a failed query as no events.
    std::vector<app::AuditEvent> sweep_events() {
        auto conn = state->db.lock();
        app::AuditFilter filter;
        filter.action = "reconcile.sweep";
        auto events = app::query_audit_events(**conn, filter);
        return events.ok() ? events.value() : std::vector<app::AuditEvent>{};
    }

    // Each test gets its own in-memory state, so settings and audit rows never carry over between
    // tests.
    std::unique_ptr<app::AppState> state = testing::memory_state();
};

// Keeps every event the program sends.
class EventPlatform : public testing::NullPlatform {
  public:
    // Records the event and reports success, so the runner's emit never fails in these tests.
    Status emit(std::string_view event, const json::Value& payload) override {
        events.emplace_back(std::string(event), payload);
        return {};
    }
    std::vector<std::pair<std::string, json::Value>> events;
};

TEST_F(SweepWithoutAws, TheScheduledRunnerStoresAuditsAndAnnouncesTheSummary) {
    unlock();
    const app::SweepRunner runner = reconcile_sweep_runner();
    EventPlatform platform;
    // The runner passes the trigger string through to the summary.
    const Status swept = runner(*state, platform, "scheduled");
    ASSERT_TRUE(swept.ok()) << app_error_display(swept.error());
    ASSERT_EQ(platform.events.size(), 1u);
    EXPECT_EQ(platform.events[0].first, "reconcile-complete");
    SweepSummary summary;
    // json::read returns an error only on failure, so a false result means the payload read back
    // as a complete summary.
    ASSERT_FALSE(json::read(platform.events[0].second, summary));
    EXPECT_EQ(summary.trigger, "scheduled");
    // The only account was deleted in SetUp, so nothing is checked, skipped or changed, yet the
    // credential with the Unknown key still gives one attention.
    EXPECT_EQ(summary.accounts_checked, 0u);
    EXPECT_TRUE(summary.accounts_skipped.empty());
    EXPECT_EQ(summary.credentials_checked, 0u);
    EXPECT_TRUE(summary.changed.empty());
    EXPECT_EQ(summary.attention, 1u);
    // Both times carry an explicit +00:00 offset rather than Z, and the start never comes after
    // the finish.
    EXPECT_TRUE(summary.started_at.ends_with("+00:00")) << summary.started_at;
    EXPECT_TRUE(summary.finished_at.ends_with("+00:00")) << summary.finished_at;
    EXPECT_LE(*clock::parse_rfc3339(summary.started_at),
              *clock::parse_rfc3339(summary.finished_at));

    // The stored setting is byte for byte the emitted payload.
    EXPECT_EQ(stored(), json::write(platform.events[0].second));
    const auto events = sweep_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].success);
    // The sweep event is tied to no workspace, account or target and carries no error.
    EXPECT_FALSE(events[0].workspace_id || events[0].aws_account_id || events[0].target ||
                 events[0].error);
    // The details equal the audit form of the summary that was announced.
    EXPECT_EQ(events[0].details, sweep_audit_details(summary));
}

// Without unlock the sweep fails with VaultLocked and stores no summary and writes no audit event.
TEST_F(SweepWithoutAws, ALockedVaultFailsBeforeAnythingHappens) {
    auto answer = run_reconcile_sweep(*state, "manual");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind(), ErrorKind::VaultLocked);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_TRUE(sweep_events().empty());
}

// The summary is stored best effort: when its write fails the sweep still answers, no audit
// event claims a summary that is not there, and the previous one stays.
TEST_F(SweepWithoutAws, ASummaryThatCannotBeStoredStillAnswersWithoutAnAuditEvent) {
    unlock();
    {
        auto conn = state->db.lock();
        // A previous value is stored first so that the summary write becomes an UPDATE, which the
        // trigger below blocks, and the test can see the old value survive.
        ASSERT_TRUE(app::set_setting(**conn, app::kLastReconcileSweepKey, "previous").ok());
        // The trigger aborts every update of settings, so only the summary write fails while the
        // rest of the sweep goes ahead.
        ASSERT_TRUE((**conn)
                        .exec("CREATE TRIGGER frozen BEFORE UPDATE ON settings BEGIN "
                              "SELECT RAISE(ABORT, 'read-only settings'); END;")
                        .ok());
    }
    auto answer = run_reconcile_sweep(*state, "manual");
    ASSERT_TRUE(answer.ok()) << app_error_display(answer.error());
    // The answer still carries the computed summary even though it was not saved.
    EXPECT_EQ(answer->attention, 1u);
    EXPECT_EQ(stored(), "previous");
    EXPECT_TRUE(sweep_events().empty());
}

}  // namespace
}  // namespace orvane::insights
