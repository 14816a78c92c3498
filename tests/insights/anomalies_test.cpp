#include "insights/anomalies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::insights {
namespace {

TEST(AddressInAllowlist, ComparesPrefixBitsWithinOneIpVersion) {
    struct Case {
        std::string address;
        std::vector<std::string> entries;
        std::optional<bool> expected;
    };
    const std::vector<std::string> ten{"10.0.0.0/8"};
    const Case cases[] = {
        {"10.1.2.3", ten, true},
        {"11.0.0.1", ten, false},
        {"2001:db8::1", ten, false},
        {"::ffff:10.1.2.3", ten, false},        // IPv4 in IPv6 form never matches an IPv4 entry
        {"10.0.0.200", {"10.0.0.5/24"}, true},  // host bits of the entry are ignored
        {"10.0.1.200", {"10.0.0.5/24"}, false},
        {"10.0.0.7", {"10.0.0.7/32"}, true},
        {"10.0.0.8", {"10.0.0.7/31"}, false},
        {"10.0.0.6", {"10.0.0.7/31"}, true},
        {"203.0.113.9", {"0.0.0.0/0"}, true},
        {"2001:db8::1", {"2001:db8::/32"}, true},
        {"2001:db9::1", {"2001:db8::/32"}, false},
        {"2001:db8::1", {"::/0"}, true},
        {"10.1.2.3", {"::/0"}, false},
        {"::ffff:10.1.2.3", {"::ffff:0:0/96"}, true},
        // Entries that are not CIDR blocks match nothing.
        {"10.1.2.3", {"10.1.2.3"}, false},
        {"10.1.2.3", {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "junk/8", "10.0.0.0/-8"}, false},
        {"10.1.2.3", {"junk/8", "10.0.0.0/8"}, true},
        // Texts that are not a whole address: the rule does not apply.
        {"aws internal", ten, std::nullopt},
        {"10.1.2.3:443", ten, std::nullopt},
        {"[2001:db8::1]", ten, std::nullopt},
        {"fe80::1%eth0", ten, std::nullopt},
        {"010.1.2.3", ten, std::nullopt},
        {"10.1.2.3/32", ten, std::nullopt},
        {"", ten, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(address_in_allowlist(c.address, c.entries), c.expected) << c.address;
}

TEST(RecordableSourceIp, AwsItselfAndEmptyTakeNoPart) {
    EXPECT_FALSE(is_recordable_source_ip(""));
    EXPECT_FALSE(is_recordable_source_ip("AWS Internal"));
    EXPECT_FALSE(is_recordable_source_ip("s3.amazonaws.com"));
    EXPECT_FALSE(is_recordable_source_ip("cloudformation.amazonaws.com"));
    EXPECT_TRUE(is_recordable_source_ip("aws internal"));
    EXPECT_TRUE(is_recordable_source_ip("10.0.0.1"));
    EXPECT_TRUE(is_recordable_source_ip("s3.amazonaws.com.example.org"));
}

TrailEvent event(std::optional<std::string> ip, std::string region,
                 std::optional<std::string> error = std::nullopt) {
    TrailEvent e;
    e.event_id = "e";
    e.source_ip = std::move(ip);
    e.region = std::move(region);
    e.error_code = std::move(error);
    return e;
}

std::vector<std::vector<std::string>> anomalies_of(const std::vector<TrailEvent>& events) {
    std::vector<std::vector<std::string>> out;
    for (const auto& e : events) out.push_back(e.anomalies);
    return out;
}

TEST(FlagAnomalies, RulesInOrderAgainstAKnownBaseline) {
    KnownValues known = known_values({{"ip", "10.1.2.3", "t", "t"},
                                      {"region", "us-east-1", "t", "t"},
                                      {"other", "eu-west-1", "t", "t"}});
    ASSERT_TRUE(known.baseline);
    EXPECT_EQ(known.regions, (std::set<std::string>{"us-east-1"}));  // another kind adds nothing

    std::vector<TrailEvent> events = {
        event("11.0.0.1", "us-east-1", "AccessDenied"),
        event("11.0.0.1", "eu-west-1"),
        event("10.1.2.3", "eu-west-1", ""),
        event("AWS Internal", "us-east-1"),
        event("s3.amazonaws.com", ""),
        event("aws internal", "us-east-1"),
        event(std::nullopt, "us-east-1"),
        event("2001:DB8::1", "us-east-1"),
        event("2001:db8::1", "us-east-1"),
    };
    events[0].anomalies = {"stale"};
    flag_anomalies(events, {"10.0.0.0/8"}, known);
    const std::string outside(kOutsideAllowlist), new_ip(kFirstIp), new_region(kFirstRegion);
    EXPECT_EQ(anomalies_of(events),
              (std::vector<std::vector<std::string>>{
                  {"Failed call (AccessDenied)", outside, new_ip},
                  {outside, new_region},  // the older event carried the new IP
                  {"Failed call ()"},
                  {},
                  {},
                  {new_ip},  // not an address: no allowlist text, yet new
                  {},
                  {outside, new_ip},
                  {outside, new_ip},  // known values are compared as texts
              }));
    EXPECT_EQ(known.ips, (std::set<std::string>{"10.1.2.3", "11.0.0.1", "2001:DB8::1",
                                                "2001:db8::1", "aws internal"}));
    EXPECT_EQ(known.regions, (std::set<std::string>{"eu-west-1", "us-east-1"}));
}

TEST(FlagAnomalies, WithoutABaselineNothingIsFirstYetEverythingIsRecorded) {
    KnownValues known = known_values({});
    ASSERT_FALSE(known.baseline);
    std::vector<TrailEvent> events = {event("203.0.113.5", "eu-west-1"),
                                      event("::ffff:10.1.2.3", "us-east-1", "Throttling")};
    flag_anomalies(events, {}, known);  // an empty allowlist never flags
    EXPECT_EQ(anomalies_of(events),
              (std::vector<std::vector<std::string>>{{}, {"Failed call (Throttling)"}}));
    EXPECT_EQ(known.ips, (std::set<std::string>{"203.0.113.5", "::ffff:10.1.2.3"}));
    EXPECT_EQ(known.regions, (std::set<std::string>{"eu-west-1", "us-east-1"}));

    // ::ffff:10.1.2.3 against an IPv4 allowlist is outside it.
    std::vector<TrailEvent> mapped = {event("::ffff:10.1.2.3", "us-east-1")};
    flag_anomalies(mapped, {"10.0.0.0/8"}, known);
    EXPECT_EQ(mapped[0].anomalies, std::vector<std::string>{std::string(kOutsideAllowlist)});
}

}  // namespace
}  // namespace orvane::insights
