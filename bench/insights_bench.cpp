// The dashboard over 5,000 credentials, 10,000 keys and 200,000 or 2,000,000 audit rows;
// discovery of 10,000 buckets (10 pages, half without a region) against the fake answering
// in 20 ms; and sweeps of 1 and 200 credentials against moto behind the fake with 50 ms on
// every request. Stores are real "vault.db" files made by the application's own start-up.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "accounts/account_session.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "aws/config.hpp"
#include "aws/iam.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/random.hpp"
#include "credentials/policy_document.hpp"
#include "iam/iam_records.hpp"
#include "iam/ownership.hpp"
#include "insights/bucket_discovery.hpp"
#include "insights/dashboard.hpp"
#include "insights/reconcile_sweep.hpp"
#include "store/account_records.hpp"
#include "store/accounts_table.hpp"
#include "store/credentials_table.hpp"
#include "support/moto_server.hpp"

namespace {

using namespace orvane;
using json::Value;

// Any failed Status aborts the whole process after printing what failed, so a broken setup step
// ends the run instead of producing figures from a half-built store.
void check(const Status& status, const char* what) {
    if (!status.ok()) {
        std::fprintf(stderr, "%s failed: %s\n", what, app_error_display(status.error()).c_str());
        std::abort();
    }
}

// A fresh data directory with the application's own "vault.db".
std::unique_ptr<app::AppState> fresh_state(const std::string& name) {
    // The directory name depends only on the name, so two calls with the same name share a
    // directory. remove_all clears whatever an earlier run left there before start-up builds a new
    // store.
    const auto dir = std::filesystem::temp_directory_path() / ("orvane-insights-bench-" + name);
    std::filesystem::remove_all(dir);
    // setup_state is the application's own start-up, so the tables filled below have the schema
    // the application creates.
    auto state = app::setup_state(dir);
    if (!state.ok()) {
        std::fprintf(stderr, "setup failed: %s\n", app_error_display(state.error()).c_str());
        std::abort();
    }
    return std::move(state).value();
}

// Raw SQL runs through with_db on the state's database, and any failure aborts through check.
void exec(app::AppState& state, const std::string& sql) {
    check(app::with_db(state, [&](store::Connection& c) { return c.exec(sql); }), "exec");
}

// ---- dashboard_get ------------------------------------------------------------------------

constexpr int kCredentials = 5000;
// Credentials are spread over these accounts by i % kAccounts. The exception is every 50th
// credential, which has no account.
constexpr int kAccounts = 20;

// Fills two workspaces, 20 accounts in w1, kCredentials credentials with two keys each, and
// audit_rows audit events. Every state mix comes from residues of the loop index, so the same
// audit_rows always gives the same contents apart from the clock-relative rotation dates.
void fill_store(app::AppState& state, int audit_rows) {
    exec(state,
         "INSERT INTO workspaces (id, name, created_at, updated_at) VALUES "
         "('w1', 'Team', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'),"
         "('w2', 'Data', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');");
    // Collects the inserted account ids so that credential rows can point at real accounts.
    std::vector<std::string> accounts;
    check(app::with_db(state,
                       [&](store::Connection& c) -> Status {
                           store::AuthMethod method;
                           method.method = store::AuthMethod::Profile{"default"};
                           for (int i = 0; i < kAccounts; ++i) {
                               // On failure the macro returns the error from the lambda, and the
                               // surrounding check then aborts.
                               ORVANE_TRY_ASSIGN(
                                   auto a,
                                   store::insert_account(c, "w1", "Account " + std::to_string(i),
                                                         "eu-west-1", std::nullopt, method));
                               accounts.push_back(a.id);
                           }
                           return {};
                       }),
          "accounts");
    check(app::with_db(
              state,
              [&](store::Connection& c) -> Status {
                  // One transaction wraps all 5,000 inserts, so the store commits once instead of
                  // once per row.
                  ORVANE_TRY(c.exec("BEGIN;"));
                  for (int i = 0; i < kCredentials; ++i) {
                      store::CredentialRecord r;
                      r.id = "c" + std::to_string(i);
                      // Odd indexes go to w1 and even ones to w2, so each workspace holds 2,500
                      // credentials.
                      r.workspace_id = i % 2 ? "w1" : "w2";
                      // An index divisible by 50 gets an empty account_pk (c0, c50 and so on).
                      // That gives 100 credentials with no account.
                      r.account_pk = i % 50 == 0 ? "" : accounts[i % kAccounts];
                      r.aws_account_id = "123456789012";
                      r.metadata.name = "credential " + std::to_string(i);
                      r.user_name = "orvane-" + r.id;
                      r.policy_name = r.user_name + "-policy";
                      r.policy_config.actions = {"s3:GetObject", "s3:ListBucket"};
                      r.policy_config.buckets = {{"bucket-" + std::to_string(i % 50), {"logs/"}}};
                      r.policy_document = R"({"Version":"2012-10-17","Statement":[]})";
                      r.policy_hash = std::string(64, 'a');
                      // Every 97th credential is deprovisioned, from c0 up to c4947, which makes
                      // 52 of the 5,000.
                      r.provision_state = i % 97 == 0 ? store::ProvisionState::Deprovisioned
                                                      : store::ProvisionState::Complete;
                      r.remote_state = store::RemoteState::Present;
                      // Every 13th credential is drifted, from c0 up to c4992, which makes 385.
                      r.policy_state =
                          i % 13 == 0 ? store::PolicyState::Drift : store::PolicyState::InSync;
                      r.ownership_marker = "marker-" + r.id;
                      // i % 60 - 10 runs from -10 to 49 days. For example, i = 0 is due 240 hours
                      // ago and i = 59 is due 49 days ahead, so some rotations are overdue and
                      // most are upcoming.
                      r.rotation_due_at =
                          clock::format_z(clock::now() + std::chrono::hours(24 * (i % 60 - 10)));
                      char stamp[32];
                      // The day is 1 + i / 3600, and the other fields come from i / 60 % 60 and i
                      // % 60, so each index gets its own string. For example, i = 61 gives
                      // "2026-01-01T01:01:01Z".
                      std::snprintf(stamp, sizeof stamp, "2026-01-%02dT%02d:%02d:%02dZ",
                                    1 + i / 3600, i / 60 % 60, i % 60, i % 60);
                      r.created_at = r.updated_at = stamp;
                      // Each credential gets two keys, the first Active and the second Inactive,
                      // which makes 10,000 key rows.
                      for (int k = 0; k < 2; ++k) {
                          store::AccessKey key;
                          key.id = r.id + "-k" + std::to_string(k);
                          key.credential_id = r.id;
                          key.access_key_id = "AKIA" + key.id;
                          key.aws_status =
                              k == 0 ? store::AwsKeyStatus::Active : store::AwsKeyStatus::Inactive;
                          // Every 7th credential has no secret available on either of its keys.
                          key.secret_available = i % 7 != 0;
                          key.created_at = stamp;
                          r.keys.push_back(key);
                      }
                      ORVANE_TRY(store::insert_credential_row(c, r));
                  }
                  return c.exec("COMMIT;");
              }),
          "credentials");
    // The recursive CTE yields i from 0 to audit_rows - 1, and a single statement inserts all
    // rows. Ids are the zero-padded index, timestamps step one second from a fixed epoch second,
    // the action cycles through three values, and every multiple of 7 is stored as a failure.
    exec(state,
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(audit_rows - 1) +
             ") INSERT INTO audit_events (id, ts, workspace_id, aws_account_id, action, target, "
             "success, error, details) SELECT printf('%08d-0000-4000-8000-000000000000', i), "
             "strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i, 'unixepoch'), 'w1', "
             "printf('%012d', i % 50), CASE i % 3 WHEN 0 THEN 'vault.unlocked' WHEN 1 THEN "
             "'access_key.rotated' ELSE 'reconcile.sweep' END, 'target-' || i, i % 7 != 0, NULL, "
             "'{\"n\":' || i || '}' FROM n;");
}

// Filled stores are cached per audit row count for the life of the process. Building one happens
// before the timed loop, and later repetitions with the same Arg reuse it.
app::AppState& dashboard_store(int audit_rows) {
    static std::map<int, std::unique_ptr<app::AppState>> stores;
    auto& slot = stores[audit_rows];
    if (!slot) {
        slot = fresh_state("dashboard-" + std::to_string(audit_rows));
        fill_store(*slot, audit_rows);
    }
    return *slot;
}

// The command's whole body: one lock hold for the snapshot, then the answer's text.
void BM_DashboardGet(benchmark::State& st) {
    // range(0) is the audit row count given by Arg. The first call for a count builds and fills
    // its store.
    app::AppState& state = dashboard_store(static_cast<int>(st.range(0)));
    std::size_t bytes = 0;
    for (auto _ : st) {
        // The database is held only while read_dashboard runs. Serialising to JSON happens after
        // with_db returns, but it is still inside the timed loop.
        auto snapshot = app::with_db(
            state, [](store::Connection& c) { return insights::read_dashboard(c, clock::now()); });
        if (!snapshot.ok()) {
            st.SkipWithError("dashboard failed");
            break;
        }
        // answer_bytes reports the size of the last iteration's text.
        const std::string text = json::write(json::to_json(snapshot.value()));
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    st.counters["answer_bytes"] = static_cast<double>(bytes);
}
// The two stores differ only in their audit row counts, 200,000 and 2,000,000.
BENCHMARK(BM_DashboardGet)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);

// ---- buckets_discover ------------------------------------------------------------------------

testing::AwsFake& fake() {
    // The fake is a process-wide instance, and a fake that did not start aborts the run.
    auto& f = testing::AwsFake::instance();
    if (!f.running()) {
        std::fprintf(stderr, "the AWS fake did not start: %s\n", f.error().c_str());
        std::abort();
    }
    ::setenv("AWS_ENDPOINT_URL", f.endpoint().c_str(), 1);
    ::setenv("AWS_MAX_ATTEMPTS", "1", 1);
    // The environment variables are set on every call, before any client is made. The standard AWS
    // setting of one attempt rules out retries, so each logged request is one attempt.
    return f;
}

// SQLite commit hook that counts commits. Returning 0 lets every commit proceed.
int count_commit(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

// Odd-indexed buckets get a location, eu-west-1 when i % 4 == 1 and ap-south-1 when i % 4 == 3.
// Even-indexed ones get only a region field.
void BM_DiscoverTenThousandBuckets(benchmark::State& st) {
    auto& f = fake();
    Value buckets = Value::array();
    for (int i = 0; i < 10000; ++i) {
        Value b = Value::object({{"name", "bucket-" + std::to_string(i)}});
        if (i % 2)
            b.add("location", i % 4 == 1 ? "eu-west-1" : "ap-south-1");
        else
            b.add("region", "us-west-2");
        buckets.push_back(std::move(b));
    }
    auto state = fresh_state("discovery");
    // The workspace and the account 'acct' that discovery is pointed at are inserted directly.
    exec(*state,
         "INSERT INTO workspaces (id, name, created_at, updated_at) VALUES ('w', 'W', "
         "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');"
         "INSERT INTO aws_accounts (id, workspace_id, display_name, auth_method, region, "
         "created_at, updated_at) VALUES ('acct', 'w', 'Prod', '{\"type\":\"access_key\","
         "\"accessKeyId\":\"AKIDEXAMPLE\",\"hasSessionToken\":false}', 'us-east-1', "
         "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');");
    int commits = 0;
    {
        // The lock is held only inside this block, long enough to install the hook on the raw
        // handle. It must be released before discovery uses the database.
        auto conn = state->db.lock();
        sqlite3_commit_hook((**conn).handle(), count_commit, &commits);
    }
    // Discovery is given this hand-built session directly.
    aws::AccountSession session;
    session.region = "us-east-1";
    session.credentials.access_key_id = "AKIDEXAMPLE";
    session.credentials.secret_access_key = SecretString(std::string("bench-secret"));

    // The two peaks are maxima over all iterations. requests and found hold the last iteration's
    // values.
    double s3_peak = 0, connections_peak = 0, requests = 0, found = 0;
    int runs = 0;
    for (auto _ : st) {
        // Resetting and configuring the fake are excluded from timing. The latency is given in
        // seconds, so Arg 20 becomes 0.02.
        st.PauseTiming();
        f.reset();
        f.control(Value::object(
            {{"s3_buckets", buckets}, {"s3_latency", static_cast<double>(st.range(0)) / 1000}}));
        // Clearing the counter on each iteration makes the commits figure describe a single
        // discovery run.
        commits = 0;
        st.ResumeTiming();
        auto answer = insights::discover_buckets(*state, session, "acct");
        st.PauseTiming();
        if (!answer.ok()) {
            st.SkipWithError("discovery failed");
            break;
        }
        const Value stats = f.stats();
        s3_peak = std::max(s3_peak, stats.find("s3_peak")->as_double());
        connections_peak = std::max(connections_peak, stats.find("connections_peak")->as_double());
        requests = static_cast<double>(f.log().items().size());
        found = static_cast<double>(answer->size());
        ++runs;
        st.ResumeTiming();
    }
    st.counters["buckets"] = found;
    st.counters["s3_requests"] = requests;
    st.counters["peak_s3_in_flight"] = s3_peak;
    // Includes the one connection the benchmark itself keeps for the fake's controls.
    st.counters["peak_connections"] = connections_peak;
    // Commits are reported only if at least one run completed.
    st.counters["commits"] = runs ? commits : 0;
}
// The argument is the fake's answer time in milliseconds; 0 shows what the fake itself costs.
BENCHMARK(BM_DiscoverTenThousandBuckets)
    ->Arg(20)
    ->Arg(0)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- reconcile_sweep -------------------------------------------------------------------------

aws::ClientConfig admin_config() {
    // Points at moto with its admin credentials, bypassing the fake.
    return testing::test_config(testing::MotoServer::instance().endpoint(),
                                testing::MotoServer::instance().admin());
}

// A managed credential as provisioning leaves it: user, policy and one key in moto (tagged as
// the program's), the row and its key row in the store.
void add_managed_credential(app::AppState& state, const std::string& account_pk, int n) {
    // The process id and a counter that persists across calls make each user name unique within
    // the run and across processes sharing one moto.
    static int serial = 0;
    aws::iam::IamClient admin(admin_config());
    store::CredentialRecord r;
    r.id = random::uuid_v4().value();
    r.workspace_id = "w";
    r.account_pk = account_pk;
    r.aws_account_id = "123456789012";
    r.metadata.name = "bench " + std::to_string(n);
    r.user_name = "orvane-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    r.policy_name = r.user_name + "-s3";
    store::PolicyConfig config;
    config.template_ = store::PolicyTemplate::ReadOnly;
    config.buckets = {store::BucketScope{"orvane-bench-data", {}}};
    config.actions = {"s3:GetObject", "s3:ListBucket"};
    // Any error from build_policy_document is turned into a Status so that check aborts on it.
    auto document = credentials::build_policy_document(config);
    check(document.ok() ? Status{} : Status(document.error()), "policy");
    r.policy_config = document->config;
    r.policy_document = document->document;
    r.policy_hash = document->hash;
    r.provision_state = store::ProvisionState::Complete;
    r.remote_state = store::RemoteState::Present;
    r.policy_state = store::PolicyState::InSync;
    r.ownership_marker = random::uuid_v4().value();
    r.created_at = r.updated_at = clock::format_z(clock::now() - std::chrono::hours(2));
    // The tags carry the row's own id and ownership marker, so the IAM user and policy match the
    // store row.
    const iam::TagList tags = {{std::string(iam::kManagedTag), "true"},
                               {std::string(iam::kCredentialIdTag), r.id},
                               {std::string(iam::kMarkerTag), r.ownership_marker}};
    auto user = admin.create_user({r.user_name, "/orvane/", tags, std::nullopt});
    auto policy =
        admin.create_policy({r.policy_name, "/orvane/", r.policy_document, "managed", tags});
    // The run aborts if either call failed or returned no result.
    if (!user.ok() || !*user || !policy.ok() || !*policy) {
        std::fprintf(stderr, "moto refused the IAM side of %s\n", r.user_name.c_str());
        std::abort();
    }
    r.user_arn = (*user)->arn;
    r.policy_arn = *(*policy)->arn;
    (void)admin.attach_user_policy(r.user_name, *r.policy_arn);
    // The key's secret is not kept, so its row has secret_available set to false.
    auto key = admin.create_access_key(r.user_name);
    store::AccessKey row;
    row.id = random::uuid_v4().value();
    row.credential_id = r.id;
    row.access_key_id = (*key)->access_key_id;
    row.aws_status = store::AwsKeyStatus::Active;
    row.secret_available = false;
    row.created_at = clock::format_z(clock::now() - std::chrono::hours(1));
    r.keys.push_back(row);
    check(app::with_db(state,
                       [&](store::Connection& c) { return store::insert_credential_row(c, r); }),
          "credential");
}

// Stores are cached per credential count. fake() runs first so the fake is up and the environment
// is set before the store and its moto objects are built.
app::AppState& sweep_store(int credentials) {
    static std::map<int, std::unique_ptr<app::AppState>> stores;
    auto& slot = stores[credentials];
    if (slot)
        return *slot;
    fake();
    slot = fresh_state("sweep-" + std::to_string(credentials));
    // Installs a data key so the vault is unlocked for the account secret stored below.
    app::DataKey key{};
    key[0] = 1;
    check(app::install_data_key(slot->vault, key), "unlock");
    exec(*slot,
         "INSERT INTO workspaces (id, name, created_at, updated_at) VALUES ('w', 'W', "
         "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');");
    const auto& admin = testing::MotoServer::instance().admin();
    store::AuthMethod method;
    method.method = store::AuthMethod::StaticKeys{admin.access_key_id, false};
    auto account = app::with_db(*slot, [&](store::Connection& c) {
        return store::insert_account(c, "w", "Prod", "us-east-1", std::nullopt, method);
    });
    check(account.ok() ? Status{} : Status(account.error()), "account");
    // The account is marked connected directly in SQL.
    exec(*slot, "UPDATE aws_accounts SET status = 'connected'");
    store::AccountSecret secret{store::AccountSecret::StaticKeys{
        SecretString(std::string(admin.secret_access_key.view())), std::nullopt}};
    check(accounts::store_account_secret(*slot, account->id, secret), "account secret");
    // Creating each credential takes several moto calls, so all of them happen during setup and
    // outside the timed loop.
    for (int i = 0; i < credentials; ++i) add_managed_credential(*slot, account->id, i);
    return *slot;
}

void BM_ReconcileSweep(benchmark::State& st) {
    const int credentials = static_cast<int>(st.range(0));
    app::AppState& state = sweep_store(credentials);
    auto& f = fake();
    double per_credential = 0;
    for (auto _ : st) {
        st.PauseTiming();
        f.reset();
        // Sets 0.05 seconds, meaning 50 ms, on each request.
        f.control(Value::object({{"latency", 0.05}}));
        st.ResumeTiming();
        auto summary = insights::run_reconcile_sweep(state, "manual");
        st.PauseTiming();
        // Any error, any credential left unchecked, or any failed credential ends the benchmark
        // with an error.
        if (!summary.ok() ||
            summary->credentials_checked != static_cast<std::uint32_t>(credentials) ||
            summary->credentials_failed != 0) {
            std::fprintf(stderr, "%s\n",
                         summary.ok() ? json::write(json::to_json(*summary)).c_str()
                                      : app_error_display(summary.error()).c_str());
            st.SkipWithError("the sweep did not refresh every credential");
            break;
        }
        // Counts logged requests other than GetCallerIdentity, then divides by the credential
        // count. For example, 800 requests for 200 credentials gives 4.0.
        std::size_t iam = 0;
        const Value log = f.log();
        for (const auto& entry : log.items())
            if (entry.find("op")->as_string() != "GetCallerIdentity")
                ++iam;
        per_credential = static_cast<double>(iam) / credentials;
        st.ResumeTiming();
    }
    st.counters["credentials"] = credentials;
    st.counters["iam_requests_per_credential"] = per_credential;
}
// Each argument runs exactly once, timed on the wall clock because the sweep mostly waits on
// requests.
BENCHMARK(BM_ReconcileSweep)
    ->Arg(1)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
