/*
 * Registers three bucket commands with the dispatcher. Listing cached rows runs inline and reads
 * only the database. Discovery and inspection run spawned and reach AWS through a verified account
 * session.
 */
#include "insights/bucket_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "accounts/identity.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "insights/bucket_details.hpp"
#include "insights/bucket_discovery.hpp"
#include "store/bucket_cache_table.hpp"

namespace orvane::insights {

void register_bucket_commands(app::Dispatcher& dispatcher) {
    // Reads no secret, so it answers while the vault is locked; an id that names no account
    // simply has no rows.
    dispatcher.add(
        {"buckets_cached", app::RunMode::Inline},
        [](app::CommandCall& call,
           const app::OptionalAccountPkArgs& args) -> Result<std::vector<store::CachedBucket>> {
            const auto account_pk = args.account_pk;
            // With no account given, rows of all accounts are returned.
            return with_db(call.state(), [&](store::Connection& conn) {
                return account_pk ? store::list_cached_buckets(conn, *account_pk)
                                  : store::list_all_cached_buckets(conn);
            });
        });

    dispatcher.add({"buckets_discover", app::RunMode::Spawned},
                   [](app::CommandCall& call,
                      const app::AccountPkArgs& args) -> Result<std::vector<store::CachedBucket>> {
                       const auto account_pk = args.account_pk;
                       // A failure to open or verify the account session is returned as is, and
                       // discovery never starts.
                       ORVANE_TRY_ASSIGN(auto verified,
                                         accounts::open_account_session(call.state(), account_pk));
                       return discover_buckets(call.state(), verified.session, account_pk);
                   });

    dispatcher.add(
        {"bucket_inspect", app::RunMode::Spawned},
        [](app::CommandCall& call, const app::BucketInspectArgs& args) -> Result<BucketInspection> {
            const auto account_pk = args.account_pk;
            const auto name = args.name;
            // The session is opened inside inspect_cached_bucket rather than here.
            return inspect_cached_bucket(call.state(), account_pk, name);
        });
}

}  // namespace orvane::insights
