// trail_events' fetch for a key with 10,000 stored observations and 50 events in each of three
// regions, against the project's AWS fake on loopback: wall time per fetch and the commits it
// makes (the observations are written in one transaction). Beside it, the same 10,000
// observations written one autocommit each, as they would be without the transaction.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/startup.hpp"
#include "app/state.hpp"
#include "aws/http.hpp"
#include "base/json.hpp"
#include "insights/trail_activity.hpp"
#include "store/accounts_table.hpp"
#include "store/bucket_cache_table.hpp"
#include "store/key_observations_table.hpp"
#include "store/workspaces_table.hpp"
#include "support/moto_server.hpp"

namespace {

using namespace orvane;

constexpr int kStoredObservations = 10000;
constexpr int kEventsPerRegion = 50;
constexpr const char* kAccessKeyId = "AKIABENCHMARKKEY0001";
int g_port = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "setup failed: %s\n", what);
        std::abort();
    }
}

// Seeds the fake: 50 events for the key in each region, from a few addresses.
void seed_events() {
    json::Value regions = json::Value::object();
    for (const char* region : {"us-east-1", "eu-west-1", "ap-south-1"}) {
        json::Value events = json::Value::array();
        for (int i = 0; i < kEventsPerRegion; ++i) {
            const std::string id = std::string(region) + "-" + std::to_string(i);
            json::Value detail = json::Value::object(
                {{"awsRegion", region},
                 {"sourceIPAddress", "10.0." + std::to_string(i % 7) + "." + std::to_string(i)},
                 {"userAgent", "aws-cli/2.15"},
                 {"requestParameters", json::Value::object({{"bucketName", "media"}})}});
            if (i % 10 == 0)
                detail.add("errorCode", "AccessDenied");
            events.push_back(json::Value::object({{"EventId", id},
                                                  {"EventName", "ListBuckets"},
                                                  {"ReadOnly", "true"},
                                                  {"AccessKeyId", kAccessKeyId},
                                                  {"EventTime", 1714566896.0 + i * 61.5},
                                                  {"EventSource", "s3.amazonaws.com"},
                                                  {"CloudTrailEvent", json::write(detail)}}));
        }
        regions.add(region, std::move(events));
    }
    aws::HttpOptions options;
    options.plain_http = aws::PlainHttp::Allowed;
    aws::HttpClient http(options);
    aws::HttpRequest request;
    request.method = "POST";
    request.scheme = "http";
    request.host = "127.0.0.1";
    request.port = g_port;
    request.path = "/__control";
    request.body = json::write(json::Value::object({{"events", std::move(regions)}}));
    auto answer = http.send(request);
    check(answer.ok() && answer->status == 200, "fake control");
}

struct Bed {
    std::filesystem::path dir;
    std::unique_ptr<app::AppState> state;
    store::CredentialRecord credential;
    store::AccessKey key;
    aws::AccountSession session;
};

// A store on disk (the application's own connection settings) with one account whose policy's
// buckets are cached in two more regions, and 10,000 observations of the key.
std::unique_ptr<Bed> make_bed() {
    auto bed = std::make_unique<Bed>();
    char pattern[] = "/tmp/orvane-trail-bench-XXXXXX";
    check(::mkdtemp(pattern) != nullptr, "temporary folder");
    bed->dir = pattern;
    auto state = app::setup_state(bed->dir);
    check(state.ok(), "state");
    bed->state = std::move(state).value();
    auto conn = bed->state->db.lock();
    check(conn.has_value(), "lock");
    auto workspace = store::insert_workspace(**conn, {"Bench", std::nullopt, std::nullopt});
    check(workspace.ok(), "workspace");
    store::AuthMethod method;
    method.method = store::AuthMethod::StaticKeys{"AKIAACCOUNT", false};
    auto account =
        store::insert_account(**conn, workspace->id, "Bench", "us-east-1", std::nullopt, method);
    check(account.ok(), "account");
    for (auto [name, region] : {std::pair{"media", "eu-west-1"}, {"logs", "ap-south-1"}}) {
        store::CachedBucket bucket;
        bucket.account_pk = account->id;
        bucket.name = name;
        bucket.region = region;
        bucket.accessible = "accessible";
        check(store::upsert_bucket_cache_row(**conn, bucket).ok(), "bucket");
    }
    check(conn.value()->exec("BEGIN").ok(), "begin");
    for (int i = 0; i < kStoredObservations; ++i) {
        const bool region = i % 1000 == 0;
        const std::string value =
            region ? "region-" + std::to_string(i)
                   : "172.16." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        check(store::upsert_key_observation(**conn, kAccessKeyId, region ? "region" : "ip", value)
                  .ok(),
              "observation");
    }
    check(conn.value()->exec("COMMIT").ok(), "commit");

    bed->credential.id = "c1";
    bed->credential.account_pk = account->id;
    bed->credential.policy_config.buckets = {{"media", {}}, {"logs", {}}};
    bed->credential.policy_config.source_ips = {"10.0.0.0/16"};
    bed->key.id = "k1";
    bed->key.credential_id = "c1";
    bed->key.access_key_id = kAccessKeyId;
    bed->session.region = "us-east-1";
    bed->session.credentials.access_key_id = "AKIAACCOUNT";
    bed->session.credentials.secret_access_key = SecretString(std::string("account-secret"));
    return bed;
}

int count_commit(void* counter) {
    ++*static_cast<std::int64_t*>(counter);
    return 0;
}

void BM_TrailEventsFetch(benchmark::State& bench) {
    auto bed = make_bed();
    std::int64_t commits = 0;
    {
        auto conn = bed->state->db.lock();
        sqlite3_commit_hook(conn.value()->handle(), count_commit, &commits);
    }
    std::size_t events = 0;
    for (auto _ : bench) {
        auto report = insights::fetch_trail_events(*bed->state, "us-east-1", bed->session,
                                                   bed->credential, bed->key);
        check(report.ok(), "fetch");
        events = report->events.size();
        benchmark::DoNotOptimize(report);
    }
    bench.counters["commits_per_fetch"] =
        static_cast<double>(commits) / static_cast<double>(bench.iterations());
    bench.counters["events"] = static_cast<double>(events);
    {
        auto conn = bed->state->db.lock();
        sqlite3_commit_hook(conn.value()->handle(), nullptr, nullptr);
    }
    bed->state.reset();
    std::filesystem::remove_all(bed->dir);
}
BENCHMARK(BM_TrailEventsFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The same values written one autocommit each: what the transaction saves.
void BM_ObservationsOneCommitEach(benchmark::State& bench) {
    auto bed = make_bed();
    auto conn = bed->state->db.lock();
    auto rows = store::load_key_observations(**conn, kAccessKeyId);
    check(rows.ok(), "load");
    for (auto _ : bench)
        for (const auto& row : rows.value())
            check(store::upsert_key_observation(**conn, kAccessKeyId, row.kind, row.value).ok(),
                  "upsert");
    conn.reset();
    bed->state.reset();
    std::filesystem::remove_all(bed->dir);
}
BENCHMARK(BM_ObservationsOneCommitEach)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    g_port = orvane::testing::free_loopback_port();
    const std::string port = std::to_string(g_port);
    std::string script = std::string(ORVANE_SOURCE_DIR) + "/tests/support/aws_fake.py";
    orvane::testing::ChildProcess fake;
    std::string error;
    if (!fake.start({"/usr/bin/python3", script, "--port", port}, {}, false, error)) {
        std::cerr << "the AWS fake could not be started: " << error << "\n";
        return 1;
    }
    for (int i = 0; i < 200 && !orvane::testing::port_answers(g_port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::setenv("AWS_ENDPOINT_URL", ("http://127.0.0.1:" + port).c_str(), 1);
    ::setenv("AWS_MAX_ATTEMPTS", "1", 1);
    seed_events();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
