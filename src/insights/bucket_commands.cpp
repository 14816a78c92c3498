#include "insights/bucket_commands.hpp"

#include <optional>
#include <string>

#include "accounts/identity.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "insights/bucket_details.hpp"
#include "insights/bucket_discovery.hpp"
#include "store/bucket_cache_table.hpp"

namespace orvane::insights {

void register_bucket_commands(app::Dispatcher& dispatcher) {
    // Reads no secret, so it answers while the vault is locked; an id that names no account
    // simply has no rows.
    dispatcher.register_command(
        "buckets_cached", [](app::CommandCall& call) -> Result<json::Value> {
            const auto account_pk = call.optional_arg<std::string>("accountPk");
            ORVANE_TRY_ASSIGN(auto buckets,
                              app::with_db(call.state(), [&](store::Connection& conn) {
                                  return account_pk ? store::list_cached_buckets(conn, *account_pk)
                                                    : store::list_all_cached_buckets(conn);
                              }));
            return store::write_cached_bucket_list(buckets);
        });

    dispatcher.register_command(
        "buckets_discover", [](app::CommandCall& call) -> Result<json::Value> {
            const auto account_pk = call.arg<std::string>("accountPk");
            ORVANE_TRY_ASSIGN(auto verified,
                              accounts::open_account_session(call.state(), account_pk));
            ORVANE_TRY_ASSIGN(auto buckets,
                              discover_buckets(call.state(), verified.session, account_pk));
            return store::write_cached_bucket_list(buckets);
        });

    dispatcher.register_command("bucket_inspect",
                                [](app::CommandCall& call) -> Result<json::Value> {
                                    const auto account_pk = call.arg<std::string>("accountPk");
                                    const auto name = call.arg<std::string>("name");
                                    return inspect_cached_bucket(call.state(), account_pk, name);
                                });
}

}  // namespace orvane::insights
