#include "insights/trail_event.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::insights {
namespace {

aws::TrailEventEntry entry(std::string id, std::optional<std::string> detail,
                           std::optional<aws::DateTime> time = aws::DateTime{1714566896, 0}) {
    aws::TrailEventEntry e;
    e.event_id = std::move(id);
    e.event_time = time;
    e.event_name = "ListBuckets";
    e.event_source = "s3.amazonaws.com";
    e.cloudtrail_event = std::move(detail);
    return e;
}

TEST(TrailEventFromEntry, ReadsTheDetailMembersThatAreTexts) {
    struct Case {
        const char* what;
        aws::TrailEventEntry entry;
        std::string json;  // the event's JSON form, or "none"
    };
    auto no_read_only = entry("e1", R"({"awsRegion":"eu-west-1","sourceIPAddress":"10.1.2.3",
        "userAgent":"aws-cli/2","errorCode":"AccessDenied","errorMessage":"no",
        "requestParameters":{"bucketName":"media","key":"a/b.txt"}})");
    auto read_only_true = entry("e2", R"({"awsRegion":"","requestParameters":"x"})");
    read_only_true.read_only = "true";
    auto read_only_upper = entry("e3", "not json", std::nullopt);
    read_only_upper.read_only = "TRUE";
    auto typed = entry("e4", R"({"awsRegion":5,"sourceIPAddress":null,"errorCode":"",
        "requestParameters":{"bucketName":["media"]}})");
    typed.event_time = aws::DateTime{1714566896, 500'000'000};
    auto not_object = entry("e5", R"(["awsRegion","eu-west-1"])");
    not_object.event_time = aws::DateTime{-62135596801, 0};  // before the year 1
    const Case cases[] = {
        {"every member", no_read_only,
         R"({"eventId":"e1","time":"2024-05-01T12:34:56Z","name":"ListBuckets",)"
         R"("source":"s3.amazonaws.com","region":"eu-west-1","sourceIp":"10.1.2.3",)"
         R"("userAgent":"aws-cli/2","errorCode":"AccessDenied","errorMessage":"no",)"
         R"("readOnly":null,"bucket":"media","key":"a/b.txt","anomalies":[]})"},
        {"empty region kept, parameters not an object", read_only_true,
         R"({"eventId":"e2","time":"2024-05-01T12:34:56Z","name":"ListBuckets",)"
         R"("source":"s3.amazonaws.com","region":"","sourceIp":null,"userAgent":null,)"
         R"("errorCode":null,"errorMessage":null,"readOnly":true,"bucket":null,"key":null,)"
         R"("anomalies":[]})"},
        {"unparsable detail, no time", read_only_upper,
         R"({"eventId":"e3","time":"","name":"ListBuckets","source":"s3.amazonaws.com",)"
         R"("region":"us-east-1","sourceIp":null,"userAgent":null,"errorCode":null,)"
         R"("errorMessage":null,"readOnly":false,"bucket":null,"key":null,"anomalies":[]})"},
        {"members of other types count as absent", typed,
         R"({"eventId":"e4","time":"2024-05-01T12:34:56.5Z","name":"ListBuckets",)"
         R"("source":"s3.amazonaws.com","region":"us-east-1","sourceIp":null,)"
         R"("userAgent":null,"errorCode":"","errorMessage":null,"readOnly":null,)"
         R"("bucket":null,"key":null,"anomalies":[]})"},
        {"detail not an object, time out of range", not_object,
         R"({"eventId":"e5","time":"","name":"ListBuckets","source":"s3.amazonaws.com",)"
         R"("region":"us-east-1","sourceIp":null,"userAgent":null,"errorCode":null,)"
         R"("errorMessage":null,"readOnly":null,"bucket":null,"key":null,"anomalies":[]})"},
        {"no event id", entry("", "{}"), "none"},
    };
    for (const auto& c : cases) {
        auto event = trail_event_from_entry(c.entry, "us-east-1");
        EXPECT_EQ(event ? json::write(json::to_json(*event)) : "none", c.json) << c.what;
    }
    aws::TrailEventEntry without_id = entry("x", "{}");
    without_id.event_id.reset();
    EXPECT_FALSE(trail_event_from_entry(without_id, "us-east-1").has_value());
}

TEST(SortTrailEvents, OrdersByTheInstantNotByTheText) {
    auto event = [](std::string id, std::optional<aws::DateTime> time) {
        return *trail_event_from_entry(entry(std::move(id), std::nullopt, time), "us-east-1");
    };
    std::vector<TrailEvent> events = {
        event("later-fraction", aws::DateTime{1714566896, 500'000'000}),
        event("no-time-1", std::nullopt),
        event("whole-second", aws::DateTime{1714566896, 0}),
        event("same-instant-a", aws::DateTime{1714566000, 0}),
        event("same-instant-b", aws::DateTime{1714566000, 0}),
        event("no-time-2", std::nullopt),
    };
    // The text "...:56.5Z" sorts before "...:56Z" byte by byte; in time it is half a second later.
    EXPECT_LT(events[0].time, events[2].time);
    sort_trail_events(events);
    std::vector<std::string> order;
    for (const auto& e : events) order.push_back(e.event_id);
    EXPECT_EQ(order,
              (std::vector<std::string>{"no-time-1", "no-time-2", "same-instant-a",
                                        "same-instant-b", "whole-second", "later-fraction"}));
}

TEST(TrailReportJson, MembersInOrder) {
    TrailReport report;
    report.key_id = "k1";
    report.access_key_id = "AKIA1";
    report.fetched_at = "2026-01-02T03:04:05+00:00";
    report.regions_queried = {"eu-west-1", "us-east-1"};
    report.anomaly_count = 1;
    report.distinct_ips = {"10.0.0.1"};
    report.notes = {"n"};
    EXPECT_EQ(json::write(json::to_json(report)),
              R"({"keyId":"k1","accessKeyId":"AKIA1","fetchedAt":"2026-01-02T03:04:05+00:00",)"
              R"("lookbackDays":90,"regionsQueried":["eu-west-1","us-east-1"],"events":[],)"
              R"("anomalyCount":1,"failedCalls":0,"distinctIps":["10.0.0.1"],)"
              R"("distinctRegions":[],"baselineEstablished":false,"notes":["n"]})");
}

}  // namespace
}  // namespace orvane::insights
