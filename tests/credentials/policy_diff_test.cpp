/*
 * Tests diff_policy_configs, which compares a policy config before and after an edit and sorts
 * each change into reasons that widen access and reasons that narrow it. Each table case gives
 * both configs and both expected reason lists. widened and unchanged are then checked as derived
 * from those lists. The cases fix the order of blocks: actions, bucket prefixes, buckets, TLS,
 * source IPs, guardrails. Within a block, buckets and prefixes follow list order, while actions
 * and source IPs come out sorted and without repeats.
 */
#include "credentials/policy_diff.hpp"

#include <gtest/gtest.h>

#include "credentials/policy_fixtures.hpp"

namespace orvane::credentials {
namespace {

using testing_policy::bucket;
using testing_policy::config;

using Reasons = std::vector<std::string>;

// what names the case in failure messages.
struct DiffCase {
    std::string_view what;
    store::PolicyConfig before;
    store::PolicyConfig after;
    Reasons widening;
    Reasons narrowing;
};

// The shared starting point: logs-bucket with s3:GetObject, and the fixture's defaults for
// everything else.
store::PolicyConfig base() {
    return config({bucket("logs-bucket")}, {"s3:GetObject"});
}

// Copies base() and applies change, so a case differs from base only in what its lambda sets.
template <typename F>
store::PolicyConfig changed(F&& change) {
    store::PolicyConfig c = base();
    change(c);
    return c;
}

TEST(PolicyDiff, ReasonsInBlockOrderAndListOrder) {
    // An added prefix widens only when no earlier prefix is a byte prefix of it, and a removed one
    // narrows only when no later prefix covers it. Dropping every prefix widens and adding the
    // first one narrows. A bucket is matched to the first bucket of the same name on the other
    // side. A change of template alone gives no reason.
    const DiffCase cases[] = {
        {"identical", base(), base(), {}, {}},
        {"template only",
         changed([](auto& c) { c.template_ = store::PolicyTemplate::ReadOnly; }),
         changed([](auto& c) { c.template_ = store::PolicyTemplate::Custom; }),
         {},
         {}},
        {"narrower prefix",
         config({bucket("logs-bucket", {"logs/"})}, {"s3:GetObject"}),
         config({bucket("logs-bucket", {"logs/2024/"})}, {"s3:GetObject"}),
         {},
         {"Removes prefix 'logs/' on logs-bucket"}},
        {"wider prefix",
         config({bucket("logs-bucket", {"logs/2024/"})}, {"s3:GetObject"}),
         config({bucket("logs-bucket", {"logs/"})}, {"s3:GetObject"}),
         {"Adds prefix 'logs/' on logs-bucket"},
         {}},
        {"coverage is a byte prefix",
         config({bucket("logs-bucket", {"logs"})}, {"s3:GetObject"}),
         config({bucket("logs-bucket", {"logs-archive/"})}, {"s3:GetObject"}),
         {},
         {"Removes prefix 'logs' on logs-bucket"}},
        {"prefixes in list order",
         config({bucket("b", {"z/", "a/"})}, {"s3:GetObject"}),
         config({bucket("b", {"y/", "c/", "z/"})}, {"s3:GetObject"}),
         {"Adds prefix 'y/' on b", "Adds prefix 'c/' on b"},
         {"Removes prefix 'a/' on b"}},
        {"prefixes dropped",
         config({bucket("b", {"a/", "b/"})}, {"s3:GetObject"}),
         config({bucket("b")}, {"s3:GetObject"}),
         {"Removes prefix restriction on b"},
         {}},
        {"prefixes added",
         config({bucket("b")}, {"s3:GetObject"}),
         config({bucket("b", {"a/", "b/"})}, {"s3:GetObject"}),
         {},
         {"Adds prefix restriction on b"}},
        {"renamed bucket",
         config({bucket("old-name")}, {"s3:GetObject"}),
         config({bucket("new-name")}, {"s3:GetObject"}),
         {"Adds bucket new-name"},
         {"Removes bucket old-name"}},
        {"buckets in list order",
         config({bucket("c"), bucket("a")}, {"s3:GetObject"}),
         config({bucket("z"), bucket("b"), bucket("c")}, {"s3:GetObject"}),
         {"Adds bucket z", "Adds bucket b"},
         {"Removes bucket a"}},
        {"partner is the first of its name",
         config({bucket("b", {"a/"}), bucket("b")}, {"s3:GetObject"}),
         config({bucket("b")}, {"s3:GetObject"}),
         {"Removes prefix restriction on b"},
         {}},
        {"actions in ascending order, repeats once",
         base(),
         changed([](auto& c) {
             // PutObject appears twice but yields one reason, and DeleteObject sorts ahead of it.
             c.actions = {"s3:PutObject", "s3:DeleteObject", "s3:PutObject"};
         }),
         {"Adds action s3:DeleteObject", "Adds action s3:PutObject"},
         {"Removes action s3:GetObject"}},
        {"actions compared byte for byte",
         base(),
         changed([](auto& c) { c.actions = {"s3:getobject"}; }),
         {"Adds action s3:getobject"},
         {"Removes action s3:GetObject"}},
        {"TLS dropped",
         changed([](auto& c) { c.require_tls = true; }),
         base(),
         {"Removes TLS requirement"},
         {}},
        {"TLS added",
         base(),
         changed([](auto& c) { c.require_tls = true; }),
         {},
         {"Adds TLS requirement"}},
        {"source IPs added",
         base(),
         changed([](auto& c) {
             // Going from no source IPs to some is one restriction reason, not one reason per
             // address.
             c.source_ips = {"10.0.0.0/8", "192.168.0.0/16"};
         }),
         {},
         {"Adds source IP restriction"}},
        {"source IPs removed",
         changed([](auto& c) {
             // Removing every source IP widens with a single reason, mirroring the case above.
             c.source_ips = {"10.0.0.0/8", "192.168.0.0/16"};
         }),
         base(),
         {"Removes source IP restriction"},
         {}},
        {"source IP replaced",
         changed([](auto& c) { c.source_ips = {"10.0.0.0/8"}; }),
         changed([](auto& c) { c.source_ips = {"192.168.0.0/16"}; }),
         {"Allows additional source IP 192.168.0.0/16"},
         {"Removes source IP 10.0.0.0/8"}},
        {"source IPs as ordered sets",
         changed([](auto& c) {
             c.source_ips = {"9.9.9.9/32", "1.1.1.1/32"};
         }),
         changed([](auto& c) {
             c.source_ips = {"3.3.3.3/32", "2.2.2.2/32", "3.3.3.3/32", "1.1.1.1/32"};
         }),
         {"Allows additional source IP 2.2.2.2/32", "Allows additional source IP 3.3.3.3/32"},
         {"Removes source IP 9.9.9.9/32"}},
        {"guardrails dropped",
         changed([](auto& c) { c.deny_guardrails = true; }),
         base(),
         {"Removes explicit Deny guardrails"},
         {}},
        {"guardrails added",
         base(),
         changed([](auto& c) { c.deny_guardrails = true; }),
         {},
         {"Adds explicit Deny guardrails"}},
        {"every block in order",
         [] {
             // Before sets a field in every block so that each block contributes a reason.
             store::PolicyConfig c =
                 config({bucket("a", {"p/"}), bucket("gone")}, {"s3:GetObject", "s3:PutObject"});
             c.require_tls = true;
             c.source_ips = {"10.0.0.0/8"};
             return c;
         }(),
         [] {
             // Bucket a loses its prefix and is kept; "new" is added, "gone" is removed, both
             // actions are replaced, and TLS and the source IPs are dropped.
             store::PolicyConfig c = config({bucket("a"), bucket("new")}, {"s3:ListBucket"});
             c.deny_guardrails = true;
             return c;
         }(),
         {"Adds action s3:ListBucket", "Removes prefix restriction on a", "Adds bucket new",
          "Removes TLS requirement", "Removes source IP restriction"},
         {"Removes action s3:GetObject", "Removes action s3:PutObject", "Removes bucket gone",
          "Adds explicit Deny guardrails"}},
    };
    // widened follows the widening list alone. A change that only narrows leaves widened false and
    // unchanged false.
    for (const auto& c : cases) {
        const PolicyDiff diff = diff_policy_configs(c.before, c.after);
        EXPECT_EQ(diff.widening_reasons, c.widening) << c.what;
        EXPECT_EQ(diff.narrowing_reasons, c.narrowing) << c.what;
        EXPECT_EQ(diff.widened, !c.widening.empty()) << c.what;
        EXPECT_EQ(diff.unchanged, c.widening.empty() && c.narrowing.empty()) << c.what;
    }
}

// The JSON form writes widened, wideningReasons, narrowingReasons and unchanged in that order, and
// empty lists are written as [] rather than left out.
TEST(PolicyDiff, JsonFormMembersInOrder) {
    store::PolicyConfig after = base();
    after.buckets.push_back(bucket("extra-bucket"));
    after.deny_guardrails = true;
    EXPECT_EQ(
        json::write(json::to_json(diff_policy_configs(base(), after))),
        R"({"widened":true,"wideningReasons":["Adds bucket extra-bucket"],"narrowingReasons":["Adds explicit Deny guardrails"],"unchanged":false})");
    EXPECT_EQ(json::write(json::to_json(diff_policy_configs(base(), base()))),
              R"({"widened":false,"wideningReasons":[],"narrowingReasons":[],"unchanged":true})");
}

}  // namespace
}  // namespace orvane::credentials
