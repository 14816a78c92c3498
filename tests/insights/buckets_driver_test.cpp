// buckets_discover, bucket_inspect and buckets_cached through the command driver against moto
// buckets in several regions (one "EU", one with an empty location constraint, versioning and
// tags on one, one the connected user is denied), with the fake in front for faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "accounts/accounts_test_bed.hpp"
#include "aws/s3.hpp"

namespace orvane::accounts_test {
namespace {

// Runs the bucket discovery, inspection and cache-read commands end to end through the command
// driver against moto, with the fake logging every request and injecting faults. The suite setup
// creates the buckets once, configures versioning and tags on one, and creates a reader user whose
// inline policy denies every S3 action on a single bucket. Each test then connects a fresh account
// with that user's key, calls the commands, and counts the operations the fake logged since its
// last reset. Cached rows are compared with command answers after stripping the per-fetch
// timestamp. kMissing is never created, so inspection meets a bucket that does not exist.
constexpr const char* kHome = "orvane-ib-home";
constexpr const char* kEu = "orvane-ib-eu";
constexpr const char* kWest = "orvane-ib-west";
constexpr const char* kForbidden = "orvane-ib-forbidden";
constexpr const char* kMissing = "orvane-ib-nothing";

// Sends one signed PUT as the moto admin, with query naming the sub-resource; an empty query
// creates the bucket. The region argument sets the signing scope, so the eu-west-1 bucket is
// created and configured in its own region. ASSERT_TRUE in a void helper returns only from this
// helper, not from the caller.
void put_s3(const std::string& bucket, std::string query, std::string body,
            std::string region = "us-east-1") {
    aws::ServiceClient client(
        aws::Service::S3, aws::Protocol::RestXml,
        orvane::testing::test_config(MotoServer::instance().endpoint(),
                                     MotoServer::instance().admin(), std::move(region)));
    aws::OperationRequest request;
    request.operation = "setup";
    request.method = "PUT";
    request.bucket = bucket;
    request.query = std::move(query);
    request.body = std::move(body);
    auto response = client.send(request);
    ASSERT_TRUE(response.ok()) << bucket << ": " << response.error().description;
}

// The home bucket is created with an empty body rather than through this, which is how it gets no
// location constraint.
std::string location_body(const std::string& constraint) {
    return "<CreateBucketConfiguration><LocationConstraint>" + constraint +
           "</LocationConstraint></CreateBucketConfiguration>";
}

// The signing region of a logged request, from its credential scope.
std::string signed_region(const Value& entry) {
    const Value* headers = entry.find("headers");
    const Value* auth = headers ? headers->find("authorization") : nullptr;
    if (!auth)
        return "<unsigned>";
    std::smatch m;
    const std::string text = auth->as_string();
    // A SigV4 credential scope reads key/YYYYMMDD/region/service/..., so group 1 is the region:
    // "Credential=AKID/YYYYMMDD/eu-west-1/s3/aws4_request" gives "eu-west-1".
    static const std::regex scope("Credential=[^/]+/\\d{8}/([^/]+)/");
    return std::regex_search(text, m, scope) ? m[1].str() : "<no scope>";
}

// Linear search by name. On a miss it records a non-fatal failure and returns an empty object, so
// the test goes on to report its other mismatches.
Value find_bucket(const Value& list, const std::string& name) {
    for (const auto& b : list.items())
        if (text_of(b, "name") == name)
            return b;
    ADD_FAILURE() << name << " not in " << json::write(list);
    return Value::object();
}

// Takes the row by value and removes every fetchedAt member, so rows written at different moments
// compare equal on all other fields.
Value without_fetched_at(Value bucket) {
    auto& members = bucket.members();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const json::Member& m) { return m.first == "fetchedAt"; }),
                  members.end());
    return bucket;
}

class BucketsBed : public AccountsBed {
  protected:
    // Runs once per suite and does nothing when moto is not running. The west bucket must exist
    // before its versioning and tagging PUTs. The forbidden bucket is created by the admin before
    // the deny policy exists, and the policy binds only the reader.
    static void SetUpTestSuite() {
        if (!MotoServer::instance().running())
            return;
        put_s3(kHome, "", "");
        put_s3(kEu, "", location_body("EU"));
        put_s3(kWest, "", location_body("eu-west-1"), "eu-west-1");
        put_s3(kWest, "versioning",
               "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>",
               "eu-west-1");
        put_s3(kWest, "tagging",
               "<Tagging><TagSet><Tag><Key>team</Key><Value>data</Value></Tag>"
               "<Tag><Key>env</Key><Value>prod</Value></Tag></TagSet></Tagging>",
               "eu-west-1");
        put_s3(kForbidden, "", "");
        // The connected user may do anything but touch one bucket.
        s_reader = make_moto_user("orvane-bucket-reader", true);
        aws::ServiceClient iam(aws::Service::Iam, aws::Protocol::Query, admin_config());
        auto denied = aws::call_query(
            iam, "PutUserPolicy",
            aws::QueryBody("PutUserPolicy", "2010-05-08")
                .add("UserName", s_reader.name)
                .add("PolicyName", "no-forbidden-bucket")
                .add("PolicyDocument",
                     std::string(R"({"Version":"2012-10-17","Statement":[{"Effect":"Deny",)"
                                 R"("Action":"s3:*","Resource":["arn:aws:s3:::)") +
                         kForbidden + R"(","arn:aws:s3:::)" + kForbidden + R"(/*"]}]})"));
        EXPECT_TRUE(denied.ok());
    }

    // Each test gets a new account record connected with the reader's key. Asserting "connected"
    // stops a test early rather than letting it run commands against an unusable account.
    void SetUp() override {
        AccountsBed::SetUp();
        Value account =
            ok_of(create(create_input(access_key_method(s_reader.key_id), s_reader.secret)));
        account_pk = text_of(account, "id");
        ASSERT_EQ(text_of(account, "status"), "connected") << json::write(account);
    }

    Value discover() {
        return call("buckets_discover", Value::object({{"accountPk", account_pk}}));
    }
    Value inspect(const std::string& name) {
        return call("bucket_inspect", Value::object({{"accountPk", account_pk}, {"name", name}}));
    }
    // Takes a Value so tests can pass this account's pk, a null, an empty string or an unknown id.
    Value cached(Value account) {
        return ok_of(call("buckets_cached", Value::object({{"accountPk", std::move(account)}})));
    }

    // Static because SetUpTestSuite creates the user once and every test connects with the same
    // key.
    static inline MotoUser s_reader;
    std::string account_pk;
};

TEST_F(BucketsBed, DiscoveryLearnsEveryRegionAndTheCacheListsByName) {
    AwsFake::instance().reset();
    const Value found = ok_of(discover());

    // The empty constraint reads back as us-east-1 and "EU" is kept as given. The denied bucket's
    // region stays null because its location lookup is refused.
    const std::map<std::string, Value> regions = {
        {kHome, "us-east-1"},  // empty location constraint
        {kEu, "EU"},
        {kWest, "eu-west-1"},
        {kForbidden, Value()},  // its GetBucketLocation is denied
    };
    for (const auto& [name, region] : regions) {
        SCOPED_TRACE(name);
        const Value b = find_bucket(found, name);
        EXPECT_EQ(*b.find("region"), region);
        EXPECT_EQ(text_of(b, "accountPk"), account_pk);
        EXPECT_TRUE(text_of(b, "creationDate").ends_with("Z")) << json::write(b);
        // Discovery alone never learns access, versioning or tags; they stay unknown or null until
        // an inspection.
        EXPECT_EQ(text_of(b, "accessible"), "unknown");
        EXPECT_TRUE(b.find("versioning")->is_null());
        EXPECT_TRUE(b.find("tags")->is_null());
    }
    // One discovery stamps a single fetchedAt on every row, written with a +00:00 offset, whereas
    // creationDate ends in Z.
    const std::string fetched = text_of(found.items().front(), "fetchedAt");
    EXPECT_TRUE(fetched.ends_with("+00:00")) << fetched;
    for (const auto& b : found.items()) EXPECT_EQ(text_of(b, "fetchedAt"), fetched);

    // Listing order, as S3 gave it; moto's listing has no regions, so each is looked up.
    aws::S3Client admin(orvane::testing::test_config(MotoServer::instance().endpoint(),
                                                     MotoServer::instance().admin()));
    // The admin's own listing gives S3's order to compare against.
    auto listing = admin.list_buckets({1000, std::nullopt});
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(found.items().size(), listing->buckets.size());
    for (std::size_t i = 0; i < listing->buckets.size(); ++i)
        EXPECT_EQ(text_of(found.items()[i], "name"), *listing->buckets[i].name);
    // One listing call, then one location lookup per bucket, the denied bucket included.
    EXPECT_EQ(logged_count("ListBuckets"), 1u);
    EXPECT_EQ(logged_count("GetBucketLocation"), found.items().size());

    // The cache is sorted by name in strictly ascending order. Apart from fetchedAt, each row
    // equals the discovered entry.
    const Value mine = cached(account_pk);
    ASSERT_EQ(mine.items().size(), found.items().size());
    for (std::size_t i = 1; i < mine.items().size(); ++i)
        EXPECT_LT(text_of(mine.items()[i - 1], "name"), text_of(mine.items()[i], "name"));
    for (const auto& row : mine.items())
        EXPECT_EQ(without_fetched_at(row),
                  without_fetched_at(find_bucket(found, text_of(row, "name"))));

    // A null accountPk returns as many rows as this account has, while an empty or unknown pk
    // matches nothing.
    EXPECT_EQ(cached(Value()).items().size(), found.items().size());
    EXPECT_TRUE(cached("").items().empty());
    EXPECT_TRUE(cached("no-such-account").items().empty());
}

// Through the command with the fake's scripted listing: two pages answered in listing order,
// then a failing second page rejected with its envelope and the cache as it was.
TEST_F(BucketsBed, ScriptedPagesThroughTheCommandAndAFailedPage) {
    // 1001 scripted buckets in descending numeric order. One more than a page of 1000 makes
    // discovery fetch two pages, hence two ListBuckets calls.
    Value listing = Value::array();
    for (int i = 1001; i > 0; --i)
        listing.push_back(
            Value::object({{"name", "scripted-" + std::to_string(i)}, {"region", "eu-central-1"}}));
    AwsFake::instance().control(Value::object({{"s3_buckets", listing}}));
    const Value found = ok_of(discover());
    ASSERT_EQ(found.items().size(), 1001u);
    EXPECT_EQ(text_of(found.items().front(), "name"), "scripted-1001");
    EXPECT_EQ(text_of(found.items().back(), "name"), "scripted-1");
    const Value before = cached(account_pk);
    // Names sort as bytes, not as numbers: "scripted-1", "scripted-10", "scripted-100",
    // "scripted-1000", "scripted-1001", "scripted-101" and so on.
    EXPECT_EQ(text_of(before.items().front(), "name"), "scripted-1");  // by name, byte order
    EXPECT_EQ(text_of(before.items()[1], "name"), "scripted-10");
    EXPECT_EQ(logged_count("ListBuckets"), 2u);

    // Changing the first entry means a completed rewrite would differ from before. The fault's
    // skip of 1 lets the first page through and fails the second with a 500.
    listing.items().front() = Value::object({{"name", "scripted-new"}});
    AwsFake::instance().control(
        Value::object({{"s3_buckets", listing},
                       {"faults", Value::array({Value::object({{"op", "ListBuckets"},
                                                               {"kind", "error"},
                                                               {"status", 500},
                                                               {"code", "InternalError"},
                                                               {"message", "try later"},
                                                               {"skip", 1}})})}}));
    const Value failed = discover();
    // The envelope carries the AWS code twice: once inside the message, after the "Listing S3
    // buckets" context, and once as aws_code.
    EXPECT_EQ(json::write(*failed.find("err")),
              R"({"code":"aws","message":"AWS error (InternalError): Listing S3 buckets: try )"
              R"(later","aws_code":"InternalError"})");
    // A discovery that fails mid-listing writes nothing, so the cache keeps the earlier 1001 rows.
    EXPECT_EQ(cached(account_pk), before);
}

TEST_F(BucketsBed, InspectionReadsAccessVersioningAndTags) {
    const Value found = ok_of(discover());
    const Value none = Value::array();
    const Value west_tags =
        Value::array({Value::array({"team", "data"}), Value::array({"env", "prod"})});
    // client_region is the signing region expected on HeadBucket, GetBucketVersioning and
    // GetBucketTagging. location_lookups is 0 when discovery already stored the region, and 1 when
    // the region is null (denied) or the bucket was never listed.
    struct Case {
        std::string name;
        std::string accessible;
        Value region;
        Value versioning;
        Value tags;
        std::vector<std::string> notes;
        std::string client_region;
        std::size_t location_lookups;
    };
    const std::vector<Case> cases = {
        {kWest, "accessible", "eu-west-1", "Enabled", west_tags, {}, "eu-west-1", 0},
        // The legacy "EU" location is kept, but reached and signed as eu-west-1.
        {kEu, "accessible", "EU", "Disabled", none, {}, "eu-west-1", 0},
        // No tag set is no note.
        {kHome, "accessible", "us-east-1", "Disabled", none, {}, "us-east-1", 0},
        {kForbidden,
         "forbidden",
         Value(),
         Value(),
         none,
         {"The connected identity cannot access this bucket (403).",
          "Versioning status not readable (s3:GetBucketVersioning denied).",
          "Bucket tags not readable (s3:GetBucketTagging denied)."},
         "us-east-1",
         1},
        {kMissing,
         "missing",
         Value(),
         Value(),
         none,
         {"The bucket does not exist or belongs to a different partition.",
          "Versioning status not readable (s3:GetBucketVersioning denied).",
          "Bucket tags not readable (s3:GetBucketTagging denied)."},
         "us-east-1",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting per case makes every logged count below belong to this inspection alone.
        AwsFake::instance().reset();
        const Value answer = ok_of(inspect(c.name));
        const Value& bucket = *answer.find("bucket");
        EXPECT_EQ(text_of(bucket, "accessible"), c.accessible);
        EXPECT_EQ(*bucket.find("region"), c.region);
        EXPECT_EQ(*bucket.find("versioning"), c.versioning);
        EXPECT_EQ(*bucket.find("tags"), c.tags);
        std::vector<std::string> notes;
        for (const auto& n : answer.find("notes")->items()) notes.push_back(n.as_string());
        EXPECT_EQ(notes, c.notes);
        const Value* created = bucket.find("creationDate");
        // The missing bucket has no discovered row, so it has no creation date; the others carry
        // the date discovery recorded.
        if (c.name == kMissing)
            EXPECT_TRUE(created->is_null());
        else
            EXPECT_EQ(*created, *find_bucket(found, c.name).find("creationDate"));
        EXPECT_TRUE(text_of(bucket, "fetchedAt").ends_with("+00:00"));

        EXPECT_EQ(logged_count("GetBucketLocation"), c.location_lookups);
        const auto heads = logged("HeadBucket");
        ASSERT_EQ(heads.size(), 1u);
        // Exactly one access check per inspection, signed in the region the bucket answers from.
        EXPECT_EQ(signed_region(heads[0]), c.client_region);
        for (const char* op : {"GetBucketVersioning", "GetBucketTagging"}) {
            const auto sent = logged(op);
            ASSERT_EQ(sent.size(), 1u) << op;
            EXPECT_EQ(signed_region(sent[0]), c.client_region) << op;
        }

        // The row holds what the answer says.
        const Value row = find_bucket(cached(account_pk), c.name);
        EXPECT_EQ(without_fetched_at(row), without_fetched_at(bucket));
    }

    // Discovery keeps what inspection learned and drops the row of a bucket it does not list.
    const Value again = ok_of(discover());
    // Inspection's access, versioning and tags survive a later discovery, including the forbidden
    // verdict.
    const Value west = find_bucket(again, kWest);
    EXPECT_EQ(text_of(west, "accessible"), "accessible");
    EXPECT_EQ(text_of(west, "versioning"), "Enabled");
    EXPECT_EQ(*west.find("tags"), west_tags);
    EXPECT_EQ(text_of(find_bucket(again, kForbidden), "accessible"), "forbidden");
    const Value rows = cached(account_pk);
    // The kMissing row written by inspection is gone, because this discovery did not list that
    // bucket.
    for (const auto& row : rows.items()) EXPECT_NE(text_of(row, "name"), kMissing);
}

TEST_F(BucketsBed, InspectionFailuresBecomeNotesAndTheInspectionGoesOn) {
    ok_of(discover());
    AwsFake::instance().reset();
    // The dropped HeadBucket leaves access unknown with a DispatchFailure note. The 403 on
    // versioning becomes the denied note. NoSuchTagSet becomes an empty tag list with no note, so
    // only two notes remain, in call order.
    AwsFake::instance().control(Value::object(
        {{"faults", Value::array({Value::object({{"op", "HeadBucket"}, {"kind", "drop"}}),
                                  Value::object({{"op", "GetBucketVersioning"},
                                                 {"kind", "error"},
                                                 {"status", 403},
                                                 {"code", "AccessDenied"}}),
                                  // The bucket has tags; a no-tag-set answer still is no note.
                                  Value::object({{"op", "GetBucketTagging"},
                                                 {"kind", "error"},
                                                 {"status", 404},
                                                 {"code", "NoSuchTagSet"}})})}}));
    const Value answer = ok_of(inspect(kWest));
    const Value& bucket = *answer.find("bucket");
    EXPECT_EQ(text_of(bucket, "accessible"), "unknown");
    EXPECT_TRUE(bucket.find("versioning")->is_null());
    EXPECT_EQ(*bucket.find("tags"), Value::array());
    const auto& notes = answer.find("notes")->items();
    ASSERT_EQ(notes.size(), 2u) << json::write(answer);
    EXPECT_TRUE(
        notes[0].as_string().starts_with("AWS error (DispatchFailure): Checking bucket access: "))
        << notes[0].as_string();
    EXPECT_EQ(notes[1].as_string(),
              "Versioning status not readable (s3:GetBucketVersioning denied).");
}

// Uppercase letters break the name rule, so validation fails after the identity check but before
// any bucket call.
TEST_F(BucketsBed, AnInvalidNameIsRefusedBeforeS3IsAsked) {
    ok_of(discover());
    const Value before = cached(account_pk);
    AwsFake::instance().reset();
    const Value answer = inspect("My-Bucket");
    EXPECT_EQ(code_of(answer), "validation");
    EXPECT_EQ(text_of(*answer.find("err"), "message"),
              "Bucket name 'My-Bucket' may only contain lowercase letters, digits, hyphens and "
              "dots.");
    EXPECT_EQ(logged_count("GetBucketLocation") + logged_count("HeadBucket"), 0u);
    EXPECT_EQ(logged_count("GetCallerIdentity"), 1u);  // the identity was checked first
    // A refused inspection leaves the cache untouched.
    EXPECT_EQ(cached(account_pk), before);
}

// After vault_lock, cache reads still answer from stored rows, while both commands that call AWS
// are refused with vault_locked.
TEST_F(BucketsBed, TheCacheReadsWhileLockedAndAWSCommandsNeedTheVault) {
    ok_of(discover());
    const Value before = cached(account_pk);
    ok_of(call("vault_lock"));
    EXPECT_EQ(cached(account_pk), before);
    EXPECT_EQ(code_of(discover()), "vault_locked");
    EXPECT_EQ(code_of(inspect(kHome)), "vault_locked");
}

}  // namespace
}  // namespace orvane::accounts_test
