// trail_events through the command driver against the fake's CloudTrail (events seeded per
// region, a denied region), with the account and credential set up in moto.

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "insights_test_bed.hpp"

namespace orvane::insights_test {
namespace {

// A LookupEvents entry as CloudTrail sends it.
Value event_entry(const std::string& id, double time, const std::string& key, const Value& detail) {
    // EventTime is a number of seconds and the detail travels as a JSON string, as in a CloudTrail
    // entry; the id is added only when non-empty, so a test can send an entry that has none.
    Value entry = Value::object({{"EventName", "ListBuckets"},
                                 {"ReadOnly", "true"},
                                 {"AccessKeyId", key},
                                 {"EventTime", time},
                                 {"EventSource", "s3.amazonaws.com"},
                                 {"CloudTrailEvent", json::write(detail)}});
    if (!id.empty())
        entry.add("EventId", id);
    return entry;
}

// The embedded event detail: region and source IP, plus errorCode only for a failed call.
Value detail(const std::string& region, const std::string& ip,
             std::optional<std::string> error = std::nullopt) {
    Value d = Value::object({{"awsRegion", region}, {"sourceIPAddress", ip}});
    if (error)
        d.add("errorCode", *error);
    return d;
}

class TrailEvents : public InsightsBed {
  protected:
    // Calls the trail_events command with the key's row id, not with its access key id.
    Value trail(const std::string& key_id) {
        return call("trail_events", Value::object({{"keyId", key_id}}));
    }
    // Collects a string array member; the member must be present.
    static std::vector<std::string> texts(const Value& report, std::string_view member) {
        std::vector<std::string> out;
        for (const auto& v : report.find(member)->items()) out.push_back(v.as_string());
        return out;
    }
    // Each event as "id region ip [anomalies]".
    static std::vector<std::string> events_of(const Value& report) {
        std::vector<std::string> out;
        for (const auto& e : report.find("events")->items()) {
            std::string row = text_of(e, "eventId") + " " + text_of(e, "time") + " " +
                              text_of(e, "region") + " " + text_of(e, "sourceIp");
            for (const auto& a : e.find("anomalies")->items()) row += " [" + a.as_string() + "]";
            out.push_back(row);
        }
        return out;
    }
};

// The note every fetch opens with.
const std::string kFirstNote =
    "CloudTrail event history covers the last 90 days of management events (e.g. ListBuckets, "
    "GetBucketLocation, STS calls). Object-level S3 calls are data events and appear only if a "
    "trail logs them.";
// Added only when no baseline is stored for the key yet.
const std::string kBaselineNote =
    "This is the first fetch for this key, so the IPs and regions seen now form the baseline; "
    "later fetches flag anything new.";

TEST_F(TrailEvents, RegionsOnceEachThenFlagsAgainstTheFirstFetchsBaseline) {
    store::PolicyConfig config;
    config.buckets = {
        {unique_name("trail-a"), {}}, {unique_name("trail-b"), {}}, {unique_name("trail-c"), {}}};
    config.actions = {"s3:ListBucket"};
    config.source_ips = {"10.0.0.0/8"};
    Seeded s = credential_for("trail", config);
    credentials_test::make_iam_side(s);
    const std::string key_row = s.keys.front().row.id;
    const std::string key = s.keys.front().row.access_key_id;
    // The third bucket is cached without a region; a bucket outside the policy adds nothing.
    seed_with_buckets({&s}, {{config.buckets[0].name, "eu-central-1"},
                             {config.buckets[1].name, "ap-south-1"},
                             {config.buckets[2].name, ""},
                             {unique_name("trail-other"), "sa-east-1"}});

    // 2024-05-01T12:34:56Z, and half a second later in another region.
    const double t = 1714566896;
    // The reset clears earlier requests and seeded events, so the request log below holds only
    // this fetch.
    AwsFake::instance().reset();
    // ap-south-1 answers with a denial, and ev-dup appears in two regions with different IPs,
    // which tests deduplication by event id.
    AwsFake::instance().control(Value::object(
        {{"denied_regions", Value::array({"ap-south-1"})},
         {"events",
          Value::object(
              {{"eu-central-1",
                Value::array(
                    {event_entry("ev-late", t + 0.5, key, detail("eu-central-1", "10.1.2.3")),
                     event_entry("ev-dup", t - 60, key, detail("eu-central-1", "10.9.9.9"))})},
               {"us-east-1",
                Value::array({event_entry("ev-whole", t, key, detail("us-east-1", "10.1.2.4")),
                              event_entry("ev-dup", t - 60, key, detail("us-east-1", "10.8.8.8")),
                              event_entry("", t, key, detail("us-east-1", "10.7.7.7"))})}})}}));

    // Taken before the call so the request's StartTime can be compared with now minus the
    // lookback.
    const std::int64_t asked_at = clock::unix_seconds(clock::now());
    Value first = ok_of(trail(key_row));
    ASSERT_TRUE(first.is_object()) << json::write(first);

    // One LookupEvents per region, ascending, denied region included, as the account.
    const auto requests = logged_requests();
    // Three regions are queried, so us-east-1 is asked even though no bucket is cached with it.
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::string> regions;
    for (const auto& r : requests) {
        EXPECT_EQ(r.op, "LookupEvents");
        // Requests are signed with the connected admin's key, not with the credential's own key.
        EXPECT_EQ(r.key_id, admin_user.key_id);
        regions.push_back(r.region);
        auto body = json::parse(r.body);
        ASSERT_TRUE(body.ok()) << r.body;
        // Each lookup filters on the credential's access key id and asks for a single page of 50,
        // with no token and no end time.
        EXPECT_EQ(json::write(*body->find("LookupAttributes")),
                  R"([{"AttributeKey":"AccessKeyId","AttributeValue":")" + key + R"("}])");
        EXPECT_EQ(json::write(*body->find("MaxResults")), "50");
        EXPECT_EQ(body->find("NextToken"), nullptr);
        EXPECT_EQ(body->find("EndTime"), nullptr);
        const double start = body->find("StartTime")->as_double();
        // 7776000 seconds is 90 days of 86400 seconds; five seconds of slack covers the time the
        // call takes.
        EXPECT_NEAR(start, static_cast<double>(asked_at - 7776000), 5.0);
        EXPECT_EQ(start, static_cast<double>(static_cast<std::int64_t>(start)));  // whole seconds
    }
    // Regions go out in ascending name order.
    EXPECT_EQ(regions, (std::vector<std::string>{"ap-south-1", "eu-central-1", "us-east-1"}));

    EXPECT_EQ(text_of(first, "keyId"), key_row);
    EXPECT_EQ(text_of(first, "accessKeyId"), key);
    EXPECT_EQ(texts(first, "regionsQueried"),
              (std::vector<std::string>{"ap-south-1", "eu-central-1", "us-east-1"}));
    // Newest first by instant (".5Z" is the later one); the duplicate as the first region read
    // it; the event without an id left out; no first-seen flags without a baseline.
    EXPECT_EQ(events_of(first), (std::vector<std::string>{
                                    "ev-late 2024-05-01T12:34:56.5Z eu-central-1 10.1.2.3",
                                    "ev-whole 2024-05-01T12:34:56Z us-east-1 10.1.2.4",
                                    "ev-dup 2024-05-01T12:33:56Z eu-central-1 10.9.9.9",
                                }));
    // The notes are the fixed note, then one note per denied region, then the baseline note; a
    // denied region is reported and does not fail the fetch.
    EXPECT_EQ(texts(first, "notes"),
              (std::vector<std::string>{kFirstNote,
                                        "cloudtrail:LookupEvents was denied in ap-south-1; grant "
                                        "it to the connected identity to see activity there.",
                                        kBaselineNote}));
    // The first fetch reports false here even though it stores the baseline the next fetch uses.
    EXPECT_EQ(json::write(*first.find("baselineEstablished")), "false");
    EXPECT_EQ(texts(first, "distinctIps"),
              (std::vector<std::string>{"10.1.2.3", "10.1.2.4", "10.9.9.9"}));
    EXPECT_EQ(texts(first, "distinctRegions"),
              (std::vector<std::string>{"eu-central-1", "us-east-1"}));
    EXPECT_EQ(json::write(*first.find("lookbackDays")), "90");
    EXPECT_EQ(json::write(*first.find("anomalyCount")), "0");

    // The second fetch: a failed call from outside the allowlist in a known region, and an
    // IPv4 address in IPv6 form, which an IPv4 allowlist does not cover.
    AwsFake::instance().reset();
    AwsFake::instance().control(Value::object(
        {{"events",
          Value::object(
              {{"us-east-1",
                Value::array(
                    {event_entry("ev-denied", t + 100, key,
                                 detail("us-east-1", "11.0.0.1", std::string("AccessDenied"))),
                     event_entry("ev-mapped", t + 200, key, detail("us-east-1", "::ffff:10.1.2.3")),
                     event_entry("ev-known", t + 300, key,
                                 detail("us-east-1", "10.1.2.3"))})}})}}));
    Value second = ok_of(trail(key_row));
    const std::string outside = " [Source IP outside the credential's allowlist]";
    const std::string new_ip = " [First call seen from this IP]";
    EXPECT_EQ(events_of(second),
              (std::vector<std::string>{
                  "ev-known 2024-05-01T12:39:56Z us-east-1 10.1.2.3",
                  "ev-mapped 2024-05-01T12:38:16Z us-east-1 ::ffff:10.1.2.3" + outside + new_ip,
                  "ev-denied 2024-05-01T12:36:36Z us-east-1 11.0.0.1 [Failed call (AccessDenied)]" +
                      outside + new_ip,
              }));
    EXPECT_EQ(json::write(*second.find("baselineEstablished")), "true");
    EXPECT_EQ(texts(second, "notes"), std::vector<std::string>{kFirstNote});
    // This counts events with any flag, 2 here, not the 5 flags those events carry.
    EXPECT_EQ(json::write(*second.find("anomalyCount")), "2");
    // Counts events whose detail carries an errorCode.
    EXPECT_EQ(json::write(*second.find("failedCalls")), "1");
    // Values of earlier fetches stay known.
    EXPECT_EQ(texts(second, "distinctIps"),
              (std::vector<std::string>{"10.1.2.3", "10.1.2.4", "10.9.9.9", "11.0.0.1",
                                        "::ffff:10.1.2.3"}));
}

TEST_F(TrailEvents, AFailedRegionFailsTheFetchAndWritesNothing) {
    store::PolicyConfig config;
    config.buckets = {{unique_name("trail-fail"), {}}};
    config.actions = {"s3:ListBucket"};
    Seeded s = credential_for("trailfail", config);
    credentials_test::make_iam_side(s);
    // A second credential whose account link is cleared, which produces the removed-account
    // message.
    Seeded orphan = credential_for("trailorphan", config);
    credentials_test::add_local_key(orphan, store::AwsKeyStatus::Active, false,
                                    credentials_test::ago(std::chrono::hours(1)));
    orphan.record.account_pk.clear();
    const std::string key_row = s.keys.front().row.id;
    const std::string key = s.keys.front().row.access_key_id;
    seed_with_buckets({&s, &orphan}, {{config.buckets[0].name, "eu-west-1"}});

    const Value events = Value::object(
        {{"eu-west-1",
          Value::array({event_entry("ev-1", 1714566896, key, detail("eu-west-1", "10.0.0.1"))})}});
    AwsFake::instance().reset();
    // The first region answers, the second fails with an error that is not a denial.
    AwsFake::instance().control(
        Value::object({{"events", events},
                       {"faults", Value::array({Value::object({{"op", "LookupEvents"},
                                                               {"kind", "error"},
                                                               {"skip", 1},
                                                               {"code", "InvalidTimeRange"},
                                                               {"message", "bad range"}})})}}));
    // skip 1 lets the first LookupEvents through and fails the next one, so the fetch fails after
    // one region has already answered.
    Value failed = trail(key_row);
    // The message wraps the AWS code, an action phrase and the AWS message.
    EXPECT_EQ(message_of(failed),
              "AWS error (InvalidTimeRange): Looking up CloudTrail events: bad range");

    // Nothing was recorded: the next fetch is again a first fetch.
    AwsFake::instance().reset();
    // The same events without the fault; the baseline note shows that the failed fetch stored no
    // baseline.
    AwsFake::instance().control(Value::object({{"events", events}}));
    Value next = ok_of(trail(key_row));
    EXPECT_EQ(json::write(*next.find("baselineEstablished")), "false");
    EXPECT_EQ(texts(next, "notes").back(), kBaselineNote);

    EXPECT_EQ(message_of(trail("no-such-key")), "Access key not found");
    EXPECT_EQ(message_of(trail(orphan.keys.front().row.id)),
              "This credential's AWS account was removed from the app.");
    // After the vault is locked an unknown key is still not found, while a real key fails with
    // vault_locked, so the key lookup comes before the vault check.
    ok_of(call("vault_lock"));
    EXPECT_EQ(message_of(trail("no-such-key")), "Access key not found");
    EXPECT_EQ(code_of(trail(key_row)), "vault_locked");
}

}  // namespace
}  // namespace orvane::insights_test
