// credentials_list over 5,000 credentials with 10,000 keys (the rows read under the lock, the
// wire form and its text), and refresh_credential against a local moto_server: the IAM requests
// one refresh sends and the CPU time it costs this process.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/state.hpp"
#include "aws/iam.hpp"
#include "base/clock.hpp"
#include "credentials/credential_refresh.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/policy_hash.hpp"
#include "iam/ownership.hpp"
#include "store/credentials_table.hpp"
#include "store/schema.hpp"
#include "support/moto_server.hpp"

namespace {

using namespace orvane;

// main sets this from moto before any benchmark runs; moto_config() reads it.
std::string g_endpoint;

// Prints which setup step failed along with its error, then aborts the process.
void check(const Status& status, const char* what) {
    if (!status.ok()) {
        std::fprintf(stderr, "setup failed (%s): %s\n", what,
                     app_error_display(status.error()).c_str());
        std::abort();
    }
}

// An in-memory database, migrated, with foreign keys on and the one workspace 'w' that every
// record() belongs to.
std::unique_ptr<app::AppState> memory_state() {
    auto conn = store::Connection::open_memory();
    if (!conn.ok())
        std::abort();
    check(conn->exec("PRAGMA foreign_keys = ON;"), "pragma");
    check(store::migrate(*conn), "migrate");
    check(conn->exec("INSERT INTO workspaces (id, name, created_at, updated_at) VALUES "
                     "('w', 'Team', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');"),
          "workspace");
    return std::make_unique<app::AppState>(std::move(conn).value(), "/nonexistent/vault.db");
}

// A complete record that is present and in sync, with two actions and one bucket with two
// prefixes. stamp fills both created_at and updated_at.
store::CredentialRecord record(const std::string& id, const std::string& stamp) {
    store::CredentialRecord r;
    r.id = id;
    r.workspace_id = "w";
    r.aws_account_id = "123456789012";
    r.metadata.name = "credential-" + id;
    r.metadata.purpose = "backups";
    r.user_name = "orvane-" + id;
    r.user_arn = "arn:aws:iam::123456789012:user/orvane/" + r.user_name;
    r.policy_name = r.user_name + "-policy";
    r.policy_config.actions = {"s3:GetObject", "s3:ListBucket"};
    r.policy_config.buckets = {{"bucket-" + id, {"logs/", "data/"}}};
    r.policy_document = R"({"Version":"2012-10-17","Statement":[]})";
    r.policy_hash = std::string(64, 'a');
    r.provision_state = store::ProvisionState::Complete;
    r.remote_state = store::RemoteState::Present;
    r.policy_state = store::PolicyState::InSync;
    r.ownership_marker = "marker-" + id;
    r.created_at = r.updated_at = stamp;
    return r;
}

// Global so that main can release it after benchmark::Shutdown.
std::unique_ptr<app::AppState> g_list_state;

// 5,000 credentials with two keys each, made once for the list benchmarks.
app::AppState& populated_list_state() {
    // Built on the first call and reused by both list benchmarks.
    if (g_list_state)
        return *g_list_state;
    g_list_state = memory_state();
    check(app::with_db(*g_list_state,
                       [](store::Connection& conn) -> Status {
                           // All 5,000 inserts run in one transaction.
                           ORVANE_TRY(conn.exec("BEGIN;"));
                           for (int i = 0; i < 5000; ++i) {
                               char stamp[32];
                               // Turns i into a time of day. For example, i = 3725 gives
                               // "2026-01-01T01:02:05Z". Up to i = 4999 (01:23:19) no two stamps
                               // repeat.
                               std::snprintf(stamp, sizeof stamp, "2026-01-01T%02d:%02d:%02dZ",
                                             i / 3600 % 24, i / 60 % 60, i % 60);
                               auto r = record("c" + std::to_string(i), stamp);
                               for (int k = 0; k < 2; ++k) {
                                   store::AccessKey key;
                                   key.id = r.id + "-k" + std::to_string(k);
                                   key.credential_id = r.id;
                                   // For example, "AKIAc12-k1".
                                   key.access_key_id = "AKIA" + key.id;
                                   key.aws_status = store::AwsKeyStatus::Active;
                                   key.secret_available = true;
                                   key.created_at = stamp;
                                   key.last_used_service = "s3";
                                   r.keys.push_back(key);
                               }
                               // Both keys go in with their credential's row.
                               ORVANE_TRY(store::insert_credential_row(conn, r));
                           }
                           return conn.exec("COMMIT;");
                       }),
          "populate");
    return *g_list_state;
}

// The command's answer as the dispatcher makes it: the rows read under the lock, their wire
// form written, the rows released.
json::Value credentials_answer(app::AppState& app, benchmark::State& state) {
    auto list = credentials::credentials_list(app);
    // The count check makes sure the list read every populated row.
    if (!list.ok() || list->size() != 5000) {
        state.SkipWithError("credentials_list failed");
        // After a skip an empty value is returned, so the caller's loop still has something to
        // hold.
        return json::Value();
    }
    return json::to_json(list.value());
}

void BM_CredentialsList(benchmark::State& state) {
    app::AppState& app = populated_list_state();
    for (auto _ : state) {
        json::Value answer = credentials_answer(app, state);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_CredentialsList)->Unit(benchmark::kMillisecond);

// The same answer as the text that crosses to the page.
void BM_CredentialsListText(benchmark::State& state) {
    app::AppState& app = populated_list_state();
    for (auto _ : state) {
        // Adds writing the JSON text to the same work that BM_CredentialsList measures.
        std::string text = json::write(credentials_answer(app, state));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_CredentialsListText)->Unit(benchmark::kMillisecond);

// Forwards to the real client and counts the requests it is asked to send.
class CountingIam final : public iam::IamApi {
  public:
    // Wraps a real client on the given configuration, so each request still reaches moto.
    explicit CountingIam(aws::ClientConfig config) : m_real(std::move(config)) {}
    // A plain read of the counter, called after the loop finishes.
    std::uint64_t requests() const { return m_requests; }

// Defines an override that increments the counter and then passes its arguments unchanged to the
// real client. Each method below uses it, so each call counts as one request.
#define ORVANE_FORWARD(ret, name, params, args) \
    ret name params override {                  \
        ++m_requests;                           \
        return m_real.name args;                \
    }
    ORVANE_FORWARD(Result<std::optional<iam::IamUser>>, get_user, (const std::string& u), (u))
    ORVANE_FORWARD(Result<iam::IamUser>, create_user,
                   (const std::string& u, const std::string& p, const iam::TagList& t,
                    const std::optional<std::string>& b),
                   (u, p, t, b))
    ORVANE_FORWARD(Status, delete_user, (const std::string& u), (u))
    ORVANE_FORWARD(Result<std::optional<iam::PolicySummary>>, get_policy, (const std::string& a),
                   (a))
    ORVANE_FORWARD(Result<std::optional<iam::PolicySummary>>, find_policy,
                   (const std::string& p, const std::string& n), (p, n))
    ORVANE_FORWARD(Result<iam::PolicySummary>, create_policy,
                   (const std::string& n, const std::string& p, const std::string& d,
                    const std::string& s, const iam::TagList& t),
                   (n, p, d, s, t))
    ORVANE_FORWARD(Result<std::string>, get_policy_version,
                   (const std::string& a, const std::string& v), (a, v))
    ORVANE_FORWARD(Result<std::vector<iam::PolicyVersionInfo>>, list_policy_versions,
                   (const std::string& a), (a))
    ORVANE_FORWARD(Result<std::string>, create_policy_version,
                   (const std::string& a, const std::string& d), (a, d))
    ORVANE_FORWARD(Status, delete_policy_version, (const std::string& a, const std::string& v),
                   (a, v))
    ORVANE_FORWARD(Status, delete_policy, (const std::string& a), (a))
    ORVANE_FORWARD(Result<std::vector<iam::PolicySummary>>, list_policies, (), ())
    ORVANE_FORWARD(Status, attach_user_policy, (const std::string& u, const std::string& a), (u, a))
    ORVANE_FORWARD(Status, detach_user_policy, (const std::string& u, const std::string& a), (u, a))
    ORVANE_FORWARD(Result<iam::UserDependencies>, user_dependencies, (const std::string& u), (u))
    ORVANE_FORWARD(Status, remove_user_from_group, (const std::string& u, const std::string& g),
                   (u, g))
    ORVANE_FORWARD(Status, delete_user_policy, (const std::string& u, const std::string& p), (u, p))
    ORVANE_FORWARD(Result<iam::NewAccessKey>, create_access_key, (const std::string& u), (u))
    ORVANE_FORWARD(Result<std::vector<iam::IamKeyMetadata>>, list_access_keys,
                   (const std::string& u), (u))
    ORVANE_FORWARD(Status, update_access_key,
                   (const std::string& u, const std::string& k, iam::KeyActivation a), (u, k, a))
    ORVANE_FORWARD(Status, delete_access_key, (const std::string& u, const std::string& k), (u, k))
    ORVANE_FORWARD(Result<iam::KeyLastUsed>, get_access_key_last_used, (const std::string& k), (k))
    ORVANE_FORWARD(Result<std::vector<iam::SimulatedAction>>, simulate_principal_policy,
                   (const std::string& a, const std::vector<std::string>& n), (a, n))
#undef ORVANE_FORWARD

  private:
    // The real client that sends each forwarded request.
    iam::AwsIamApi m_real;
    // An atomic counter, so calls made from any thread are counted.
    std::atomic<std::uint64_t> m_requests{0};
};

// The same setup as aws_bench's config(): AWS_ENDPOINT_URL resolves to the moto endpoint, and
// every other variable reads as unset.
aws::ClientConfig moto_config() {
    aws::AwsCredentials credentials = testing::MotoServer::instance().admin();
    auto c = aws::ClientConfig::make("us-east-1",
                                     aws::static_credentials("Orvane", std::move(credentials)));
    std::string endpoint = g_endpoint;
    c.env = [endpoint](std::string_view name) -> std::optional<std::string> {
        if (name == "AWS_ENDPOINT_URL")
            return endpoint;
        return std::nullopt;
    };
    return c;
}

// One complete credential whose user, policy and `keys` access keys exist in moto.
store::CredentialRecord managed_in_moto(app::AppState& app, const std::string& id, int keys) {
    // A separate client creates the moto resources, so these setup requests are not counted.
    aws::iam::IamClient admin(moto_config());
    auto r = record(id, "2026-01-01T00:00:00Z");
    // A one-statement policy replaces record()'s empty placeholder, and its real hash is stored
    // below.
    r.policy_document = R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow",)"
                        R"("Action":["s3:GetObject"],"Resource":["arn:aws:s3:::bucket/*"]}]})";
    // The user and the policy get the same three tags, carrying the managed flag, the record's id
    // and its marker.
    const iam::TagList tags = {{std::string(iam::kManagedTag), "true"},
                               {std::string(iam::kCredentialIdTag), r.id},
                               {std::string(iam::kMarkerTag), r.ownership_marker}};
    auto user = admin.create_user({r.user_name, "/orvane/", tags, std::nullopt});
    if (!user.ok()) {
        std::fprintf(stderr, "CreateUser failed: %s\n", user.error().description.c_str());
        std::abort();
    }
    auto policy = admin.create_policy({r.policy_name, "/orvane/", r.policy_document, "", tags});
    // A result that succeeded but holds no policy also counts as failure.
    if (!policy.ok() || !*policy) {
        std::fprintf(stderr, "CreatePolicy failed: %s\n",
                     policy.ok() ? "no policy" : policy.error().description.c_str());
        std::abort();
    }
    // The stored ARN is the one moto assigned.
    r.policy_arn = *(*policy)->arn;
    // The real hash of the document replaces record()'s placeholder of 64 'a' characters.
    r.policy_hash = credentials::policy_hash(r.policy_document).value();
    for (int k = 0; k < keys; ++k) {
        auto key = admin.create_access_key(r.user_name);
        if (!key.ok() || !*key) {
            std::fprintf(stderr, "CreateAccessKey failed\n");
            std::abort();
        }
        store::AccessKey row;
        row.id = r.id + "-k" + std::to_string(k);
        row.credential_id = r.id;
        row.access_key_id = (*key)->access_key_id;
        row.aws_status = store::AwsKeyStatus::Active;
        row.created_at = "2026-01-01T00:00:00Z";  // outside IAM's settle window
        r.keys.push_back(row);
    }
    // The row is inserted only after its user, policy and keys exist in moto.
    check(app::with_db(
              app, [&](store::Connection& conn) { return store::insert_credential_row(conn, r); }),
          "insert");
    return r;
}

void BM_RefreshCredential(benchmark::State& state) {
    // Each argument's run gets a new id (bench1, bench2, bench3), so the user and policy names
    // never collide in the shared moto server.
    static int round = 0;
    // Each run starts from a fresh in-memory state holding only its own credential.
    auto app = memory_state();
    const int keys = static_cast<int>(state.range(0));
    const auto r = managed_in_moto(*app, "bench" + std::to_string(++round), keys);
    // Only the refresh calls go through this counter, so setup requests stay out of the count.
    CountingIam iam(moto_config());
    for (auto _ : state) {
        auto refreshed = credentials::refresh_credential(*app, iam, "123456789012", r.id);
        if (!refreshed.ok())
            state.SkipWithError(app_error_display(refreshed.error()).c_str());
        benchmark::DoNotOptimize(refreshed);
    }
    // For example, 1,400 requests over 200 iterations report 7 requests per refresh.
    state.counters["requests_per_refresh"] =
        static_cast<double>(iam.requests()) / static_cast<double>(state.iterations());
}
// Runs with 0, 1 and 2 access keys, 200 refreshes each.
BENCHMARK(BM_RefreshCredential)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Exits with 1 before running any benchmark if moto did not start, printing moto's error.
int main(int argc, char** argv) {
    auto& moto = orvane::testing::MotoServer::instance();
    if (!moto.running()) {
        std::cerr << moto.error() << "\n";
        return 1;
    }
    g_endpoint = moto.endpoint();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Frees the list state once the benchmarks have finished.
    g_list_state.reset();
    return 0;
}
