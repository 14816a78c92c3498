/*
 * Builds the CloudTrail activity report of one access key. key_trail_events loads the key, passes
 * the account guards, then calls fetch_trail_events. That function picks the regions with
 * trail_regions, asks each one for the key's events in the lookback window, merges and sorts them,
 * flags anomalies against the key's stored observations, writes the updated observations back and
 * fills in the report's counts. Regions that deny LookupEvents are gathered into one note; any
 * other AWS failure fails the whole fetch.
 */
#include "insights/trail_activity.hpp"

#include <algorithm>
#include <unordered_set>

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "aws/aws_errors.hpp"
#include "aws/cloudtrail.hpp"
#include "aws/config.hpp"
#include "base/clock.hpp"
#include "credentials/credential_guards.hpp"
#include "insights/anomalies.hpp"
#include "store/bucket_cache_table.hpp"
#include "store/credentials_table.hpp"
#include "store/key_observations_table.hpp"

namespace orvane::insights {

namespace {

constexpr std::string_view kDefaultTrailRegion = "us-east-1";

// std::set iterates in ascending order, so the returned vector is sorted.
std::vector<std::string> ascending(const std::set<std::string>& values) {
    return {values.begin(), values.end()};
}

}  // namespace

std::set<std::string> trail_regions(const std::string& account_region,
                                    const store::PolicyConfig& config,
                                    const std::vector<store::CachedBucket>& cached) {
    // The set drops duplicates: an account in us-east-1 yields one entry, and a bucket region
    // equal to either of the first two is not added again.
    std::set<std::string> regions = {account_region, std::string(kDefaultTrailRegion)};
    for (const auto& scope : config.buckets) {
        // Policy buckets with no cached entry, or whose cached region is unknown, add no region.
        const auto found = std::find_if(cached.begin(), cached.end(), [&](const auto& bucket) {
            return bucket.name == scope.name;
        });
        if (found != cached.end() && found->region)
            regions.insert(*found->region);
    }
    return regions;
}

// Regions {"eu-west-1", "us-east-1"} give "cloudtrail:LookupEvents was denied in eu-west-1,
// us-east-1; ...".
std::string denied_regions_note(const std::vector<std::string>& regions) {
    std::string joined;
    for (const auto& region : regions) {
        if (!joined.empty())
            joined += ", ";
        joined += region;
    }
    return "cloudtrail:LookupEvents was denied in " + joined +
           "; grant it to the connected identity to see activity there.";
}

Result<TrailReport> fetch_trail_events(app::AppState& state, const std::string& account_region,
                                       const aws::AccountSession& session,
                                       const store::CredentialRecord& credential,
                                       const store::AccessKey& key) {
    ORVANE_TRY_ASSIGN(const auto cached, app::with_db(state, [&](store::Connection& conn) {
                          return store::list_cached_buckets(conn, credential.account_pk);
                      }));
    const std::set<std::string> regions =
        trail_regions(account_region, credential.policy_config, cached);
    // The window starts now minus kLookbackSeconds (7,776,000 s), with zero nanoseconds.
    const aws::DateTime start{clock::unix_seconds(clock::now()) - kLookbackSeconds, 0};

    TrailReport report;
    report.key_id = key.id;
    report.access_key_id = key.access_key_id;
    // Regions are queried in this ascending order, and that order decides which copy of a
    // duplicated event is kept.
    report.regions_queried = ascending(regions);
    report.notes.emplace_back(kTrailFirstNote);
    std::vector<std::string> denied;
    std::unordered_set<std::string> seen_ids;

    // One request per region, one after another; only the first page of each is read.
    const aws::ClientConfig config = aws::session_config(session);
    for (const auto& region : report.regions_queried) {
        aws::CloudTrailClient cloudtrail(config.with_region(region));
        aws::LookupEventsRequest request;
        request.lookup_attributes = {{"AccessKeyId", key.access_key_id}};
        request.start_time = start;
        request.max_results = kEventsPerRegion;
        auto answer = cloudtrail.lookup_events(request);
        if (!answer.ok()) {
            aws::AwsFailure failure = std::move(answer).error();
            // Only a service error with an access-denied code is tolerated; that region is
            // recorded and the loop moves on. Any other error aborts the fetch before observations
            // are read or written.
            if (failure.is_service() && aws::is_access_denied_code(failure.service_code())) {
                denied.push_back(region);
                continue;
            }
            return aws::map_aws_failure("Looking up CloudTrail events", std::move(failure));
        }
        for (const auto& entry : answer->events) {
            // Entries without an event id yield no event and are dropped.
            auto event = trail_event_from_entry(entry, region);
            // Of two copies of one event, the one from the region that sorts first is kept.
            if (event && seen_ids.insert(event->event_id).second)
                report.events.push_back(std::move(*event));
        }
    }
    if (!denied.empty())
        report.notes.push_back(denied_regions_note(denied));
    // Events are sorted oldest first before flag_anomalies and reversed to newest first after it.
    sort_trail_events(report.events);

    ORVANE_TRY_ASSIGN(const auto rows, app::with_db(state, [&](store::Connection& conn) {
                          return store::load_key_observations(conn, key.access_key_id);
                      }));
    // known starts from the stored observations and goes to flag_anomalies with the policy's
    // source IPs. Its ips and regions are then written back, so this fetch's values are already
    // known to the next one.
    KnownValues known = known_values(rows);
    flag_anomalies(report.events, credential.policy_config.source_ips, known);
    ORVANE_TRY(app::with_db(state, [&](store::Connection& conn) {
        return store::record_key_observations(conn, key.access_key_id, known.ips, known.regions);
    }));
    // The baseline note appears only when no baseline existed before and this fetch returned
    // events.
    if (!known.baseline && !report.events.empty())
        report.notes.emplace_back(kBaselineNote);

    std::reverse(report.events.begin(), report.events.end());
    // An event adds one to anomaly_count however many anomalies it carries; failed_calls counts
    // the events that have an error code.
    for (const auto& event : report.events) {
        if (!event.anomalies.empty())
            ++report.anomaly_count;
        if (event.error_code)
            ++report.failed_calls;
    }
    report.fetched_at = clock::format_offset(clock::now());
    report.distinct_ips = ascending(known.ips);
    report.distinct_regions = ascending(known.regions);
    report.baseline_established = known.baseline;
    return report;
}

Result<TrailReport> key_trail_events(app::AppState& state, std::string_view key_id) {
    ORVANE_TRY_ASSIGN(const store::AccessKey key, app::with_db(state, [&](store::Connection& conn) {
                          return store::get_access_key(conn, key_id);
                      }));
    ORVANE_TRY_ASSIGN(credentials::AccountContext context,
                      credentials::require_account(state, key.credential_id,
                                                   credentials::RemovedAccountText::Plain));
    ORVANE_TRY(credentials::check_connected_account(context.record, context.identity.account));
    return fetch_trail_events(state, context.account.region, context.session, context.record, key);
}

void register_trail_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"trail_events", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::KeyIdArgs& args) -> Result<TrailReport> {
                       return key_trail_events(call.state(), args.key_id);
                   });
}

}  // namespace orvane::insights
