#include "aws/cloudtrail.hpp"

#include "aws/protocols.hpp"

namespace orvane::aws {

namespace {

json::Value epoch_value(DateTime time) {
    if (time.nanos == 0)
        return json::Value(static_cast<long long>(time.seconds));
    return json::Value(static_cast<double>(time.seconds) + time.nanos / 1e9);
}

}  // namespace

CloudTrailClient::CloudTrailClient(ClientConfig config)
    : m_client(Service::CloudTrail, Protocol::Json, std::move(config)) {}

AwsResult<LookupEventsResponse> CloudTrailClient::lookup_events(
    const LookupEventsRequest& request) {
    auto body = json::Value::object();
    if (!request.lookup_attributes.empty()) {
        auto list = json::Value::array();
        for (const auto& attribute : request.lookup_attributes)
            list.push_back(json::Value::object({{"AttributeKey", attribute.attribute_key},
                                                {"AttributeValue", attribute.attribute_value}}));
        body.add("LookupAttributes", std::move(list));
    }
    if (request.start_time)
        body.add("StartTime", epoch_value(*request.start_time));
    if (request.end_time)
        body.add("EndTime", epoch_value(*request.end_time));
    if (request.max_results)
        body.add("MaxResults", *request.max_results);
    if (request.next_token)
        body.add("NextToken", *request.next_token);

    OperationRequest operation;
    operation.operation = "LookupEvents";
    operation.headers.emplace_back("Content-Type", "application/x-amz-json-1.1");
    operation.headers.emplace_back(
        "X-Amz-Target", "com.amazonaws.cloudtrail.v20131101.CloudTrail_20131101.LookupEvents");
    operation.body = json::write(body);
    ORVANE_TRY_ASSIGN(auto response, m_client.send(operation));
    ORVANE_TRY_ASSIGN(auto answer, parse_json_answer(response));

    LookupEventsResponse out;
    if (const auto* events = answer.find("Events"); events && events->is_array()) {
        for (const auto& item : events->items()) {
            if (!item.is_object())
                return AwsFailure::response(200, "Events entry is not an object");
            TrailEventEntry entry;
            for (auto [key, target] : {std::pair{"EventId", &entry.event_id},
                                       {"EventName", &entry.event_name},
                                       {"ReadOnly", &entry.read_only},
                                       {"AccessKeyId", &entry.access_key_id},
                                       {"EventSource", &entry.event_source},
                                       {"Username", &entry.username},
                                       {"CloudTrailEvent", &entry.cloudtrail_event}}) {
                ORVANE_TRY_ASSIGN(auto text, json_text(item, key));
                *target = std::move(text);
            }
            ORVANE_TRY_ASSIGN(auto time, json_number(item, "EventTime"));
            if (time)
                entry.event_time = from_epoch_seconds(*time);
            out.events.push_back(std::move(entry));
        }
    } else if (events && !events->is_null()) {
        return AwsFailure::response(200, "Events is not a list");
    }
    ORVANE_TRY_ASSIGN(auto token, json_text(answer, "NextToken"));
    out.next_token = std::move(token);
    return out;
}

}  // namespace orvane::aws
