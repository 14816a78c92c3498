#pragma once
// trail_events: what one access key did according to CloudTrail's event history (the last 90
// days, in the account's region, us-east-1 and the regions of the credential's cached buckets),
// newest first with anomaly flags; and fetch_trail_events, the fetch behind it, which also
// records the key's IP addresses and regions as the baseline of later fetches.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "aws/session.hpp"
#include "base/error.hpp"
#include "insights/trail_event.hpp"
#include "store/cached_bucket.hpp"
#include "store/credential_records.hpp"

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::insights {

inline constexpr std::int64_t kLookbackSeconds = 90 * 24 * 60 * 60;
inline constexpr std::int32_t kEventsPerRegion = 50;
inline constexpr std::string_view kTrailFirstNote =
    "CloudTrail event history covers the last 90 days of management events (e.g. ListBuckets, "
    "GetBucketLocation, STS calls). Object-level S3 calls are data events and appear only if a "
    "trail logs them.";
inline constexpr std::string_view kBaselineNote =
    "This is the first fetch for this key, so the IPs and regions seen now form the baseline; "
    "later fetches flag anything new.";

// The account's region, us-east-1 and the cached regions of the policy's buckets, ascending.
std::set<std::string> trail_regions(const std::string& account_region,
                                    const store::PolicyConfig& config,
                                    const std::vector<store::CachedBucket>& cached);

// "cloudtrail:LookupEvents was denied in a, b; ..." for the regions in query order.
std::string denied_regions_note(const std::vector<std::string>& regions);

// The whole fetch for a key whose guards have passed. Observations are written only once every
// region was asked, in one transaction.
Result<TrailReport> fetch_trail_events(app::AppState& state, const std::string& account_region,
                                       const aws::AccountSession& session,
                                       const store::CredentialRecord& credential,
                                       const store::AccessKey& key);

// The command body: the key, its credential and their guards, then fetch_trail_events.
Result<TrailReport> key_trail_events(app::AppState& state, std::string_view key_id);

void register_trail_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::insights
