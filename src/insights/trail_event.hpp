#pragma once
// TrailEvent and TrailReport, the CloudTrail activity of one access key: an event read from a
// LookupEvents entry, the events' order in time, and the report's JSON form.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aws/cloudtrail.hpp"
#include "aws/date_time.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"

namespace orvane::insights {

struct TrailEvent {
    std::string event_id;
    std::string time;  // the AWS client's form ending in "Z"; empty when unknown
    std::string name;
    std::string source;
    std::string region;
    std::optional<std::string> source_ip;
    std::optional<std::string> user_agent;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;
    std::optional<bool> read_only;
    std::optional<std::string> bucket;
    std::optional<std::string> key;
    std::vector<std::string> anomalies;
    // The instant `time` was written from; events are ordered by it, never by the text.
    std::optional<aws::DateTime> instant;
};
// The instant stays out of the JSON form: `time` is its text.
constexpr auto describe(const TrailEvent*) {
    using E = TrailEvent;
    return json::record<E>(
        "TrailEvent", json::field("eventId", &E::event_id), json::field("time", &E::time),
        json::field("name", &E::name), json::field("source", &E::source),
        json::field("region", &E::region), json::field("sourceIp", &E::source_ip),
        json::field("userAgent", &E::user_agent), json::field("errorCode", &E::error_code),
        json::field("errorMessage", &E::error_message), json::field("readOnly", &E::read_only),
        json::field("bucket", &E::bucket), json::field("key", &E::key),
        json::field("anomalies", &E::anomalies));
}

struct TrailReport {
    std::string key_id;
    std::string access_key_id;
    std::string fetched_at;
    int lookback_days = 90;
    std::vector<std::string> regions_queried;
    std::vector<TrailEvent> events;  // newest first
    std::size_t anomaly_count = 0;
    std::size_t failed_calls = 0;
    std::vector<std::string> distinct_ips;
    std::vector<std::string> distinct_regions;
    bool baseline_established = false;
    std::vector<std::string> notes;
};
constexpr auto describe(const TrailReport*) {
    using R = TrailReport;
    return json::record<R>(
        "TrailReport", json::field("keyId", &R::key_id),
        json::field("accessKeyId", &R::access_key_id), json::field("fetchedAt", &R::fetched_at),
        json::field("lookbackDays", &R::lookback_days),
        json::field("regionsQueried", &R::regions_queried), json::field("events", &R::events),
        json::field("anomalyCount", &R::anomaly_count),
        json::field("failedCalls", &R::failed_calls), json::field("distinctIps", &R::distinct_ips),
        json::field("distinctRegions", &R::distinct_regions),
        json::field("baselineEstablished", &R::baseline_established),
        json::field("notes", &R::notes));
}

// The event of one LookupEvents entry asked in `queried_region`; none for an entry without an
// event id. Its anomalies are left empty.
std::optional<TrailEvent> trail_event_from_entry(const aws::TrailEventEntry& entry,
                                                 std::string_view queried_region);

// Oldest first by the events' instants, events without a time before all others; events at
// the same instant keep their order. ("...:56.5Z" is after "...:56Z", though its text sorts
// before it.)
void sort_trail_events(std::vector<TrailEvent>& events);

}  // namespace orvane::insights
