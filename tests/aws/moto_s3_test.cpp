// S3 bucket and object-metadata reads against moto, path-style under the endpoint override.

#include <gtest/gtest.h>

#include "aws/aws_errors.hpp"
#include "aws/s3.hpp"
#include "support/moto_server.hpp"

namespace orvane::aws {
namespace {

using testing::MotoServer;
using testing::test_config;

// S3 against moto, with buckets created once for the whole suite rather than per test.
class MotoS3Test : public ::testing::Test {
  protected:
    static ClientConfig config(std::string region = "us-east-1") {
        // The region chooses the signing scope; the eu bucket is created and signed for eu-west-1.
        return test_config(MotoServer::instance().endpoint(), MotoServer::instance().admin(),
                           std::move(region));
    }
    // Writes the program never sends, to set the scene.
    static void put(const std::string& bucket, std::string path, std::string query,
                    std::string body, std::string region = "us-east-1") {
        ServiceClient client(Service::S3, Protocol::RestXml, config(std::move(region)));
        OperationRequest request;
        request.operation = "setup";
        request.method = "PUT";
        request.bucket = bucket;
        request.path = std::move(path);
        request.query = std::move(query);
        request.body = std::move(body);
        auto response = client.send(request);
        ASSERT_TRUE(response.ok()) << response.error().description;
    }
    static void SetUpTestSuite() {
        // If moto is down, setup is skipped quietly and each test's SetUp reports the failure
        // instead.
        if (!MotoServer::instance().running())
            return;
        // The bucket must exist before its object, tags, versioning and policy are written.
        put("orvane-media", "/", "", "");
        put("orvane-media", "/reports/a.csv", "", "hello");
        put("orvane-media", "/", "tagging",
            "<Tagging><TagSet><Tag><Key>team</Key><Value>data</Value></Tag>"
            "<Tag><Key>env</Key><Value>prod</Value></Tag></TagSet></Tagging>");
        put("orvane-media", "/", "versioning",
            "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>");
        put("orvane-media", "/", "policy",
            R"({"Version":"2012-10-17","Statement":[{"Effect":"Deny","Principal":"*","Action":"s3:*","Resource":"arn:aws:s3:::orvane-media/*","Condition":{"Bool":{"aws:SecureTransport":"false"}}}]})");
        // orvane-eu gets only a location constraint. It serves as the bucket without versioning,
        // tags or policy below.
        put("orvane-eu", "/", "",
            "<CreateBucketConfiguration><LocationConstraint>eu-west-1</LocationConstraint>"
            "</CreateBucketConfiguration>",
            "eu-west-1");
    }
    void SetUp() override {
        auto& moto = MotoServer::instance();
        ASSERT_TRUE(moto.running()) << moto.error();
    }
};

TEST_F(MotoS3Test, ListBucketsAndLocations) {
    S3Client s3(config());
    // {max buckets, continuation token}.
    auto listed = s3.list_buckets({1000, std::nullopt});
    ASSERT_TRUE(listed.ok()) << listed.error().description;
    std::vector<std::string> names;
    for (const auto& bucket : listed->buckets) {
        ASSERT_TRUE(bucket.name);
        EXPECT_TRUE(bucket.creation_date);
        names.push_back(*bucket.name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "orvane-media"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "orvane-eu"), names.end());

    std::size_t paged = 0;
    ASSERT_TRUE(s3.for_each_bucket_page(1000, [&](ListBucketsResponse& page) {
                      paged += page.buckets.size();
                      return true;
                  }).ok());
    // Paging must yield the same buckets as the single listing.
    EXPECT_EQ(paged, names.size());

    auto home = s3.get_bucket_location("orvane-media");
    ASSERT_TRUE(home.ok()) << home.error().description;
    EXPECT_FALSE(home->has_value());  // us-east-1 answers an empty constraint
    auto eu = s3.get_bucket_location("orvane-eu");
    ASSERT_TRUE(eu.ok());
    EXPECT_EQ(*eu, "eu-west-1");
}

TEST_F(MotoS3Test, HeadBucketOfPresentAndMissingBuckets) {
    S3Client s3(config());
    auto present = s3.head_bucket("orvane-media");
    ASSERT_TRUE(present.ok()) << present.error().description;
    // The region comes from the HEAD answer itself.
    EXPECT_EQ(present->bucket_region, "us-east-1");
    auto missing = s3.head_bucket("orvane-no-such-bucket");
    ASSERT_FALSE(missing.ok());
    auto error = map_aws_failure("Checking bucket access", missing.error());
    // A missing bucket is a plain Aws error, not an access-denied one, though it still counts as
    // not found.
    EXPECT_EQ(error.kind(), ErrorKind::Aws);
    EXPECT_EQ(error.text(), "NotFound");
    EXPECT_TRUE(is_not_found(error));
}

TEST_F(MotoS3Test, VersioningTaggingAndPolicy) {
    S3Client s3(config());
    auto versioning = s3.get_bucket_versioning("orvane-media");
    ASSERT_TRUE(versioning.ok());
    EXPECT_EQ(*versioning, "Enabled");
    auto never = s3.get_bucket_versioning("orvane-eu");
    ASSERT_TRUE(never.ok());
    // Versioning never enabled is a successful read with no value, while missing tags and policy
    // below are errors with their service codes.
    EXPECT_FALSE(never->has_value());

    auto tags = s3.get_bucket_tagging("orvane-media");
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(*tags, (std::vector<Tag>{{"team", "data"}, {"env", "prod"}}));
    auto untagged = s3.get_bucket_tagging("orvane-eu");
    ASSERT_FALSE(untagged.ok());
    EXPECT_EQ(untagged.error().service_code(), "NoSuchTagSet");

    auto policy = s3.get_bucket_policy("orvane-media");
    ASSERT_TRUE(policy.ok());
    ASSERT_TRUE(policy->has_value());
    EXPECT_NE((*policy)->find("aws:SecureTransport"), std::string::npos);
    auto none = s3.get_bucket_policy("orvane-eu");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().service_code(), "NoSuchBucketPolicy");
}

// HeadObject is left out: moto 5.2 answers every authenticated HeadObject with 403.
TEST_F(MotoS3Test, ListOneObject) {
    S3Client s3(config());
    // moto checks signatures over a query whose "/" it has decoded, so prefixes here avoid it;
    // the signer table holds the encoded form botocore signs.
    auto listed = s3.list_objects_v2({"orvane-media", "reports", 1, std::nullopt});
    ASSERT_TRUE(listed.ok()) << listed.error().description;
    ASSERT_EQ(listed->contents.size(), 1u);
    EXPECT_EQ(listed->contents[0].key, "reports/a.csv");

    // A prefix matching nothing is a successful, empty listing, not an error.
    auto empty = s3.list_objects_v2({"orvane-media", "nothing-here", 1, std::nullopt});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->contents.empty());
}

TEST_F(MotoS3Test, RequestsSignedWithAWrongSecretAreDenied) {
    AwsCredentials wrong = MotoServer::instance().admin();
    wrong.secret_access_key = SecretString(std::string("wrong"));
    S3Client s3(test_config(MotoServer::instance().endpoint(), wrong));
    auto listed = s3.list_objects_v2({"orvane-media", std::nullopt, 1, std::nullopt});
    ASSERT_FALSE(listed.ok());
    auto error = map_aws_failure("Listing with the credential", listed.error());
    EXPECT_EQ(error.kind(), ErrorKind::AwsAccessDenied) << error.text();
    // HEAD has to be classified as access denied as well, not only the listing.
    auto head = s3.head_bucket("orvane-media");
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(map_aws_failure("Checking bucket access", head.error()).kind(),
              ErrorKind::AwsAccessDenied);
}

}  // namespace
}  // namespace orvane::aws
