// The boundary listing: every customer-managed policy in IAM's order, written in the JSON form
// the new-credential wizard reads, and a refused listing passed on with its label.

#include <gtest/gtest.h>

#include "credentials/boundaries.hpp"
#include "iam/iam_api.hpp"
#include "support/moto_server.hpp"

namespace orvane::credentials {
namespace {

using testing::AwsFake;
using testing::MotoServer;

class BoundariesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(MotoServer::instance().running()) << MotoServer::instance().error();
        ASSERT_TRUE(AwsFake::instance().running()) << AwsFake::instance().error();
        AwsFake::instance().reset();
    }
    static iam::AwsIamApi iam() {
        return iam::AwsIamApi(
            testing::test_config(AwsFake::instance().endpoint(), MotoServer::instance().admin()));
    }
    static void answer_list_policies(const std::string& policies) {
        AwsFake::instance().control(json::Value::object(
            {{"answers",
              json::Value::object(
                  {{"ListPolicies",
                    "<ListPoliciesResponse><ListPoliciesResult><IsTruncated>false</IsTruncated>" +
                        policies + "</ListPoliciesResult></ListPoliciesResponse>"}})}}));
    }
};

TEST_F(BoundariesTest, PoliciesInIamOrderWithDefaults) {
    answer_list_policies(
        "<Policies><member><PolicyName>limit</PolicyName><PolicyId>P1</PolicyId>"
        "<Arn>arn:aws:iam::123456789012:policy/limit</Arn><Path>/</Path>"
        "<DefaultVersionId>v4</DefaultVersionId><AttachmentCount>3</AttachmentCount>"
        "<Description>Caps &amp; limits</Description><Tags><member><Key>team</Key>"
        "<Value>ops</Value></member><member><Key>orvane:managed</Key><Value>true</Value>"
        "</member></Tags></member><member><PolicyName>bare</PolicyName></member></Policies>");
    auto client = iam();
    auto listed = list_boundaries(client);
    ASSERT_TRUE(listed.ok()) << listed.error().aws_message();
    EXPECT_EQ(json::write(json::to_json(*listed)),
              R"([{"policyName":"limit","arn":"arn:aws:iam::123456789012:policy/limit",)"
              R"("defaultVersionId":"v4","attachmentCount":3,)"
              R"("tags":[["team","ops"],["orvane:managed","true"]],"description":"Caps & limits"},)"
              R"({"policyName":"bare","arn":"","defaultVersionId":"v1","attachmentCount":0,)"
              R"("tags":[],"description":null}])");
    auto log = AwsFake::instance().log();
    ASSERT_EQ(log.items().size(), 1u);
    const auto& body = log.items()[0].find("body")->as_string();
    EXPECT_NE(body.find("Scope=Local"), std::string::npos) << body;
    EXPECT_EQ(body.find("PathPrefix"), std::string::npos) << body;
}

TEST_F(BoundariesTest, NoPoliciesGiveAnEmptyArray) {
    answer_list_policies("");
    auto client = iam();
    auto listed = list_boundaries(client);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(json::write(json::to_json(*listed)), "[]");
}

TEST_F(BoundariesTest, RefusedListingKeepsItsLabel) {
    AwsFake::instance().control(json::Value::object(
        {{"faults", json::Value::array({json::Value::object({{"op", "ListPolicies"},
                                                             {"kind", "error"},
                                                             {"status", 403},
                                                             {"code", "AccessDenied"},
                                                             {"message", "no"}})})}}));
    auto client = iam();
    auto listed = list_boundaries(client);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind(), ErrorKind::AwsAccessDenied);
    EXPECT_EQ(listed.error().aws_message(), "Listing IAM policies: no");
}

}  // namespace
}  // namespace orvane::credentials
