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

// The event of one LookupEvents entry asked in `queried_region`; none for an entry without an
// event id. Its anomalies are left empty.
std::optional<TrailEvent> trail_event_from_entry(const aws::TrailEventEntry& entry,
                                                 std::string_view queried_region);

// Oldest first by the events' instants, events without a time before all others; events at
// the same instant keep their order. ("...:56.5Z" is after "...:56Z", though its text sorts
// before it.)
void sort_trail_events(std::vector<TrailEvent>& events);

json::Value write_trail_event(const TrailEvent& event);
json::Value write_trail_report(const TrailReport& report);

}  // namespace orvane::insights
