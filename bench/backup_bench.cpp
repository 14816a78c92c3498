// Backup and restore of a store with 5,000 credentials (two keys and two secrets each) in a
// database file set up as the program sets it up. Each runs once with the standard Argon2id
// costs the program writes, and once with cheap costs to show what the rest of the work takes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/platform.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "base/random.hpp"
#include "base/safe_file.hpp"
#include "store/accounts_table.hpp"
#include "store/credentials_table.hpp"
#include "store/workspaces_table.hpp"
#include "support/null_platform.hpp"
#include "vault/backup_service.hpp"
#include "vault/secrets.hpp"

namespace {

using namespace orvane;
using namespace orvane::vault;

// Each credential gets two keys, so the store holds 10,000 keys and 10,000 sealed secrets.
constexpr int kCredentials = 5000;
constexpr std::string_view kPassword = "Copper-Lantern-Orchard-81";
// One fixed timestamp serves every created and updated field.
const std::string kTime = "2026-02-03T04:05:06Z";

// Owns a temporary directory and the state opened in it. The destructor releases the state before
// removing the directory, so the database is closed before its folder is deleted.
struct Store {
    std::filesystem::path dir;
    std::unique_ptr<app::AppState> state;
    ~Store() {
        state.reset();
        std::filesystem::remove_all(dir);
    }
};

// Setup failures throw, so a benchmark never measures a store that is only partly built.
void must(const Status& status) {
    if (!status)
        throw std::runtime_error(status.error().text());
}

std::unique_ptr<Store> unlocked_store(std::string_view name) {
    auto store = std::make_unique<Store>();
    // The process id keeps concurrent runs apart, and the name keeps the restore benchmark's
    // source and target stores apart.
    store->dir = std::filesystem::temp_directory_path() /
                 ("orvane-backup-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(store->dir);
    std::filesystem::create_directories(store->dir);
    // The state is set up as the program sets it up. value() assumes this succeeds.
    store->state = std::move(app::setup_state(store->dir)).value();
    // A random data key is installed so the vault can seal the secrets that fill() writes.
    app::DataKey key{};
    must(random::fill(key));
    must(app::install_data_key(store->state->vault, key));
    return store;
}

// 5,000 credentials in two workspaces with two accounts, each with two keys and their secrets.
void fill(app::AppState& state) {
    // The database lock is held for the whole fill.
    auto conn = state.db.lock();
    store::Connection& c = **conn;
    // All inserts share one transaction, so 5,000 credentials cost one commit instead of one
    // commit each.
    must(c.exec("BEGIN"));
    for (int w = 0; w < 2; ++w) {
        const std::string n = std::to_string(w);
        must(store::insert_workspace_row(
            c, {"ws-" + n, "Workspace " + n, std::nullopt, std::nullopt, kTime, kTime}));
        store::AwsAccount account;
        account.id = "acc-" + n;
        account.workspace_id = "ws-" + n;
        account.display_name = "Account " + n;
        account.region = "eu-west-1";
        account.auth_method.method = store::AuthMethod::Profile{"default"};
        account.created_at = account.updated_at = kTime;
        // The accounts go in before any credential names them through account_pk.
        must(store::insert_restored_account(c, account));
    }
    for (int i = 0; i < kCredentials; ++i) {
        const std::string n = std::to_string(i);
        store::CredentialRecord r;
        r.id = "cred-" + n;
        // Even i goes to ws-0/acc-0 and odd i to ws-1/acc-1, 2,500 credentials each.
        r.workspace_id = "ws-" + std::to_string(i % 2);
        r.account_pk = "acc-" + std::to_string(i % 2);
        r.aws_account_id = "123456789012";
        r.metadata.name = "credential " + n;
        r.user_name = "orvane-user-" + n;
        r.policy_name = r.user_name + "-policy";
        r.policy_config.buckets = {{"bucket-" + n, {"in/"}}};
        r.policy_config.actions = {"s3:GetObject", "s3:PutObject"};
        r.policy_document = R"({"Version":"2012-10-17","Statement":[]})";
        r.policy_hash = std::string(64, 'a');
        r.provision_state = store::ProvisionState::Complete;
        r.ownership_marker = "marker-" + n;
        r.created_at = r.updated_at = kTime;
        for (int k = 0; k < 2; ++k) {
            store::AccessKey key;
            key.id = r.id + "-k" + std::to_string(k);
            key.credential_id = r.id;
            // For example, i = 42 and k = 1 give "AKIA10000421". Adding 1000000 gives every i
            // below kCredentials the same digit count.
            key.access_key_id = "AKIA" + std::to_string(1000000 + i) + std::to_string(k);
            key.aws_status = store::AwsKeyStatus::Active;
            key.secret_available = true;
            key.created_at = kTime;
            r.keys.push_back(key);
            const std::string secret = "wJaupQHeyRZFF/T4TFJRD/uMbWjdNX" + key.id;
            // Each key's secret is sealed under the id key.id + "-s" and stored as a secret row
            // tied to the key, before the credential row itself is inserted.
            auto blob = seal_secret(state.vault, key.id + "-s", store::kAwsSecretAccessKey,
                                    as_bytes(secret));
            must(store::upsert_secret_row(c, key.id + "-s", store::kAwsSecretAccessKey, key.id,
                                          blob.value()));
        }
        must(store::insert_credential_row(c, r));
    }
    must(c.exec("COMMIT"));
}

// Starts from the program's own new parameters, so any other fields it fills stay as written, and
// lowers only the three Argon2id costs.
KdfParams cheap_params() {
    KdfParams params = new_kdf_params().value();
    params.m_cost_kib = 64;
    params.t_cost = 1;
    params.p_cost = 1;
    return params;
}

// state.range(0): 1 with the standard costs, 0 with cheap ones.
void BM_BackupCreate5000(benchmark::State& state) {
    auto store = unlocked_store("create");
    fill(*store->state);
    const SecretString password(kPassword);
    // Built outside the loop so that deriving the parameters is not timed.
    const KdfParams cheap = cheap_params();
    std::size_t size = 0;
    for (auto _ : state) {
        // With range 1 no parameters are passed, so create_backup_bytes uses the standard costs.
        auto bytes = state.range(0) ? create_backup_bytes(*store->state, password)
                                    : create_backup_bytes(*store->state, password, cheap);
        if (!bytes) {
            state.SkipWithError(bytes.error().text().c_str());
            break;
        }
        // Only the last iteration's size survives, and it is reported as the file_bytes counter.
        size = bytes->size();
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}
// Each cost setting runs five times and reports wall-clock time.
BENCHMARK(BM_BackupCreate5000)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_BackupRestore5000(benchmark::State& state) {
    auto source = unlocked_store("source");
    fill(*source->state);
    const SecretString password(kPassword);
    // The backup is made once, before the loop, at the chosen costs, so each restore derives its
    // key at those same costs.
    auto bytes = state.range(0) ? create_backup_bytes(*source->state, password)
                                : create_backup_bytes(*source->state, password, cheap_params());
    const std::filesystem::path file = source->dir / "bench.cvnbackup";
    must(write_file_atomically(file, bytes.value()));

    // A separate unlocked store is the destination, so the restore reads a file written by another
    // store.
    auto target = unlocked_store("target");
    testing::NullPlatform platform;
    for (auto _ : state) {
        **target->state->pending_backup.lock() = file;
        auto preview = backup_restore(*target->state, platform, password);
        if (!preview) {
            state.SkipWithError(preview.error().text().c_str());
            break;
        }
        // Keeps the preview's credential list from being optimized away.
        benchmark::DoNotOptimize(preview->credentials);
    }
}
BENCHMARK(BM_BackupRestore5000)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
