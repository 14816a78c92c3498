// list_credentials over a store of 5,000 credentials with 10,000 access keys.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/credentials_table.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace {

using namespace orvane;

void check(const Status& status) {
    if (!status.ok()) {
        std::fprintf(stderr, "setup failed: %s\n", status.error().text().c_str());
        std::abort();
    }
}

store::Connection populated_store(int credentials, int keys_per_credential) {
    auto conn = store::Connection::open_memory();
    if (!conn.ok())
        std::abort();
    check(conn->exec("PRAGMA foreign_keys = ON;"));
    check(store::migrate(*conn));
    check(
        conn->exec("INSERT INTO workspaces (id, name, created_at, updated_at) VALUES "
                   "('w', 'Team', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');"));
    check(conn->exec("BEGIN;"));
    for (int i = 0; i < credentials; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-01-01T%02d:%02d:%02dZ", i / 3600 % 24, i / 60 % 60,
                      i % 60);
        store::CredentialRecord r;
        r.id = "c" + std::to_string(i);
        r.workspace_id = "w";
        r.aws_account_id = "123456789012";
        r.metadata.name = "credential " + std::to_string(i);
        r.metadata.purpose = "backups";
        r.user_name = "orvane-" + r.id;
        r.user_arn = "arn:aws:iam::123456789012:user/orvane/" + r.user_name;
        r.policy_name = r.user_name + "-policy";
        r.policy_config.actions = {"s3:GetObject", "s3:ListBucket"};
        r.policy_config.buckets = {{"bucket-" + std::to_string(i % 50), {"logs/", "data/"}}};
        r.policy_document = R"({"Version":"2012-10-17","Statement":[]})";
        r.policy_hash = std::string(64, 'a');
        r.provision_state = store::ProvisionState::Complete;
        r.ownership_marker = "marker-" + r.id;
        r.created_at = r.updated_at = stamp;
        for (int k = 0; k < keys_per_credential; ++k) {
            store::AccessKey key;
            key.id = r.id + "-k" + std::to_string(k);
            key.credential_id = r.id;
            key.access_key_id = "AKIA" + key.id;
            key.aws_status = store::AwsKeyStatus::Active;
            key.secret_available = true;
            key.created_at = stamp;
            r.keys.push_back(key);
        }
        check(store::insert_credential_row(*conn, r));
    }
    check(conn->exec("COMMIT;"));
    return std::move(conn).value();
}

void BM_ListCredentials(benchmark::State& state) {
    store::Connection conn = populated_store(5000, 2);
    for (auto _ : state) {
        auto list = store::list_credentials(conn);
        if (!list.ok() || list->size() != 5000)
            state.SkipWithError("list_credentials failed");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListCredentials)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
