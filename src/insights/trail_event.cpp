/*
 * Converts one CloudTrail LookupEvents entry into a TrailEvent, taking most fields from the
 * entry's embedded CloudTrail JSON, and orders events by their instants. Missing or malformed JSON
 * yields a null detail, so each lookup in it falls back to a default rather than failing the
 * conversion.
 */
#include "insights/trail_event.hpp"

#include <algorithm>

namespace orvane::insights {

namespace {

// A member of the detail whose value is a JSON string; any other type counts as absent.
std::optional<std::string> detail_text(const json::Value& detail, std::string_view key) {
    if (!detail.is_object())
        return std::nullopt;
    const json::Value* member = detail.find(key);
    if (!member || !member->is_string())
        return std::nullopt;
    return member->as_string();
}

json::Value parse_detail(const std::optional<std::string>& text) {
    // Absent text, unparsable text and a parse that is not an object all give a null value, in
    // which detail_text finds nothing.
    if (!text)
        return json::Value();
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object())
        return json::Value();
    return std::move(parsed).value();
}

}  // namespace

std::optional<TrailEvent> trail_event_from_entry(const aws::TrailEventEntry& entry,
                                                 std::string_view queried_region) {
    if (!entry.event_id || entry.event_id->empty())
        return std::nullopt;
    const json::Value detail = parse_detail(entry.cloudtrail_event);

    TrailEvent event;
    event.event_id = *entry.event_id;
    // time and instant are set together, and only when the instant can be written as RFC 3339
    // text; otherwise both stay empty and the event sorts before every timed one.
    if (entry.event_time) {
        if (auto text = aws::rfc3339_text(*entry.event_time)) {
            event.time = std::move(*text);
            event.instant = *entry.event_time;
        }
    }
    event.name = entry.event_name.value_or("");
    event.source = entry.event_source.value_or("");
    // Without an awsRegion string in the detail, the region the query was sent to is used.
    event.region = detail_text(detail, "awsRegion").value_or(std::string(queried_region));
    event.source_ip = detail_text(detail, "sourceIPAddress");
    event.user_agent = detail_text(detail, "userAgent");
    event.error_code = detail_text(detail, "errorCode");
    event.error_message = detail_text(detail, "errorMessage");
    // read_only is true only for the exact text "true". Any other text gives false, and a missing
    // field leaves it unset.
    if (entry.read_only)
        event.read_only = *entry.read_only == "true";
    if (detail.is_object()) {
        if (const json::Value* parameters = detail.find("requestParameters")) {
            event.bucket = detail_text(*parameters, "bucketName");
            event.key = detail_text(*parameters, "key");
        }
    }
    return event;
}

void sort_trail_events(std::vector<TrailEvent>& events) {
    std::stable_sort(events.begin(), events.end(), [](const TrailEvent& a, const TrailEvent& b) {
        // Untimed events come before timed ones and compare equal to each other; timed events
        // compare seconds, then nanoseconds. stable_sort keeps equal events in their input order,
        // which is region query order and then page order.
        if (!a.instant || !b.instant)
            return !a.instant && b.instant;
        if (a.instant->seconds != b.instant->seconds)
            return a.instant->seconds < b.instant->seconds;
        return a.instant->nanos < b.instant->nanos;
    });
}

}  // namespace orvane::insights
