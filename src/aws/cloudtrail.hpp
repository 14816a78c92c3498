#pragma once
// CloudTrailClient: AWS CloudTrail (JSON 1.1, signed) LookupEvents over the event history.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aws/client.hpp"
#include "aws/date_time.hpp"

namespace orvane::aws {

struct LookupAttribute {
    std::string attribute_key;  // "AccessKeyId", "EventName", ...
    std::string attribute_value;
};

struct LookupEventsRequest {
    std::vector<LookupAttribute> lookup_attributes;
    std::optional<DateTime> start_time;
    std::optional<DateTime> end_time;
    std::optional<std::int32_t> max_results;
    std::optional<std::string> next_token;
};

struct TrailEventEntry {
    std::optional<std::string> event_id;
    std::optional<std::string> event_name;
    std::optional<std::string> read_only;
    std::optional<std::string> access_key_id;
    std::optional<DateTime> event_time;
    std::optional<std::string> event_source;
    std::optional<std::string> username;
    std::optional<std::string> cloudtrail_event;  // the event's JSON detail, as text
};

struct LookupEventsResponse {
    std::vector<TrailEventEntry> events;  // absent list: empty
    std::optional<std::string> next_token;
};

class CloudTrailClient {
  public:
    explicit CloudTrailClient(ClientConfig config);

    AwsResult<LookupEventsResponse> lookup_events(const LookupEventsRequest& request);

  private:
    ServiceClient m_client;
};

}  // namespace orvane::aws
