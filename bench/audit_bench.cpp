// audit_list over a log of 1,000,000 events, with and without filters.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/audit.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace {

using namespace orvane;

// The recursive query counts i from 0 up to kRows - 1, so the table gets exactly kRows rows.
constexpr int kRows = 1000000;

// One shared log on disk, built once with a recursive insert.
store::Connection& shared_log() {
    // A function-local static: the lambda runs only on the first call, so every benchmark shares
    // one filled database and the fill cost stays out of the timed loops.
    static std::unique_ptr<store::Connection> conn = [] {
        const auto path = std::filesystem::temp_directory_path() / "orvane-audit-bench.db";
        // Deletes any file left by an earlier run, so the insert starts from an empty table and no
        // id collides.
        std::filesystem::remove(path);
        auto c = std::make_unique<store::Connection>(store::Connection::open(path).value());
        (void)c->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;");
        (void)store::migrate(*c);
        // Each row i follows fixed rules. For example, i = 14 gives workspace 'ws-4', account
        // '000000000014', action 'access_key.rotated' (14 % 4 = 2) and success false (14 % 7 = 0).
        // Every details text contains "manual".
        const std::string fill =
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kRows - 1) +
            ") INSERT INTO audit_events (id, ts, workspace_id, aws_account_id, action, target, "
            "success, error, details) SELECT printf('%08d-0000-4000-8000-000000000000', i), "
            "strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i, 'unixepoch'), 'ws-' || (i % 10), "
            "printf('%012d', i % 50), CASE i % 4 WHEN 0 THEN 'vault.unlocked' WHEN 1 THEN "
            "'workspace.created' WHEN 2 THEN 'access_key.rotated' ELSE 'reconcile.sweep' END, "
            "'target-' || i, i % 7 != 0, NULL, '{\"reason\":\"manual\",\"n\":' || i || '}' FROM n;";
        // A failed fill is only reported, so the benchmarks then run over whatever rows exist.
        if (!c->exec(fill).ok())
            std::fprintf(stderr, "filling the audit log failed\n");
        return c;
    }();
    return *conn;
}

// The input is normalized once, outside the loop, so only the query and the JSON conversion are
// timed.
void run_query(benchmark::State& st, const app::AuditQueryInput& input) {
    auto& conn = shared_log();
    const app::AuditFilter filter = app::normalize_audit_query(input);
    for (auto _ : st) {
        auto events = app::query_audit_events(conn, filter);
        benchmark::DoNotOptimize(events);
        // value() assumes the query succeeded.
        auto list = json::to_json(events.value());
        benchmark::DoNotOptimize(list);
    }
}

void BM_AuditListNoFilter(benchmark::State& st) {
    run_query(st, {});
}
void BM_AuditListLimit1000(benchmark::State& st) {
    run_query(st, {.limit = 1000});
}
void BM_AuditListDeepOffset(benchmark::State& st) {
    run_query(st, {.offset = 500000});
}
void BM_AuditListWorkspace(benchmark::State& st) {
    // Matches the rows with i % 10 == 3, one tenth of the log.
    run_query(st, {.workspace_id = "ws-3"});
}
void BM_AuditListAction(benchmark::State& st) {
    // Matches the rows with i % 4 == 3, one quarter of the log.
    run_query(st, {.action = "reconcile.sweep"});
}
void BM_AuditListSearchCommon(benchmark::State& st) {
    // Every row's details contain this text, so every row matches.
    run_query(st, {.search = "manual"});
}
void BM_AuditListSearchRare(benchmark::State& st) {
    // Only i = 999999 has this target, so the search looks for a single match among a million
    // rows.
    run_query(st, {.search = "target-999999"});
}

BENCHMARK(BM_AuditListNoFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditListLimit1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditListDeepOffset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditListWorkspace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditListAction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditListSearchCommon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditListSearchRare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
