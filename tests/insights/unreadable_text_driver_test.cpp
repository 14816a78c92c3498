// Answers from AWS whose text is not UTF-8, through the command driver: an identity ARN, an
// error message, a bucket name, a versioning status and header values (an error type, a bucket
// region) holding bytes such as 0xFF. None of it may reach the store, where a row that cannot
// be read back would break every command that reads it (the accounts list, the dashboard, the
// bucket cache, backups, even removal), nor be shown with replacement characters.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "accounts/accounts_test_bed.hpp"
#include "aws/s3.hpp"

namespace orvane::accounts_test {
namespace {

constexpr const char* kBucket = "orvane-text-bucket";
constexpr std::string_view kBackupPassword = "Lantern-Orchard-Quiet-71";

// U+00FF and U+00FE as UTF-8 here; the fake sends each as one byte (0xFF, 0xFE).
constexpr const char* kFF = "\xc3\xbf";
constexpr const char* kFE = "\xc3\xbe";

// One answer of `op` replaced by `body`, every character below U+0100 sent as one byte.
Value bytes_fault(const std::string& op, const std::string& body, int status = 200) {
    return Value::object({{"op", op},
                          {"kind", "garbage"},
                          {"status", status},
                          {"body", body},
                          {"encoding", "latin-1"}});
}

class UnreadableText : public AccountsBed {
  protected:
    static void SetUpTestSuite() {
        if (!MotoServer::instance().running())
            return;
        s_user = make_moto_user("orvane-text-reader", true);
        aws::ServiceClient s3(aws::Service::S3, aws::Protocol::RestXml, admin_config());
        aws::OperationRequest request;
        request.operation = "setup";
        request.method = "PUT";
        request.bucket = kBucket;
        auto created = s3.send(request);
        ASSERT_TRUE(created.ok()) << created.error().description;
    }

    void SetUp() override {
        AccountsBed::SetUp();
        Value account =
            ok_of(create(create_input(access_key_method(s_user.key_id), s_user.secret)));
        account_pk = text_of(account, "id");
        ASSERT_EQ(text_of(account, "status"), "connected") << json::write(account);
    }

    // The error envelope of an answer, or the whole answer when it is not an error.
    static std::string error_of(const Value& answer) {
        const Value* err = answer.find("err");
        return json::write(err ? *err : answer);
    }

    void script(Value fault) { script_all({std::move(fault)}); }
    void script_all(std::vector<Value> faults) {
        AwsFake::instance().reset();
        AwsFake::instance().control(Value::object({{"faults", Value::array(std::move(faults))}}));
    }

    Value account_row(const std::string& id) {
        const Value list = ok_of(call("accounts_list"));
        for (const auto& row : list.items())
            if (text_of(row, "id") == id)
                return row;
        ADD_FAILURE() << "account " << id << " not listed";
        return Value::object();
    }

    // A second account, signed in through IAM Identity Center, whose portal hands out the
    // moto user's keys.
    std::string sso_account() {
        AwsFake::instance().reset();
        AwsFake::instance().control(Value::object(
            {{"device", "approved"},
             {"accounts", Value::array({Value::object({{"accountId", kMotoAccount}})})},
             {"roles", Value::object({{std::string(kMotoAccount),
                                       Value::array({Value::object({{"roleName", "Admin"}})})}})},
             {"role_credentials", Value::object({{"accessKeyId", s_user.key_id},
                                                 {"secretAccessKey", s_user.secret},
                                                 {"expiration", 4102444800000LL}})}}));
        const std::string flow = text_of(ok_of(call("sso_start", sso_start_args())), "flowId");
        EXPECT_EQ(json::write(ok_of(call("sso_poll", Value::object({{"flowId", flow}})))),
                  R"("authorized")");
        const Value account = ok_of(call(
            "sso_complete", Value::object({{"input", Value::object({{"flowId", flow},
                                                                    {"accountId", kMotoAccount},
                                                                    {"workspaceId", workspace_id},
                                                                    {"displayName", "SSO"},
                                                                    {"region", "us-east-1"},
                                                                    {"roleName", "Admin"}})}})));
        EXPECT_EQ(text_of(account, "status"), "connected") << json::write(account);
        return text_of(account, "id");
    }
    static Value sso_start_args() {
        return Value::object(
            {{"startUrl", "https://my-portal.awsapps.com/start"}, {"ssoRegion", "us-east-1"}});
    }

    Value cached() {
        return ok_of(call("buckets_cached", Value::object({{"accountPk", account_pk}})));
    }

    // Every command that reads the accounts and the bucket cache still answers, the account
    // still connects and discovers, and at last it can be removed.
    void expect_every_command_answers() {
        AwsFake::instance().reset();
        ok_of(call("accounts_list"));
        ok_of(call("dashboard_get"));
        ok_of(call("buckets_cached", Value::object({{"accountPk", Value()}})));
        cached();
        const auto backup = m_files.path() / "after.cvnbackup";
        driver->request(Value::object({{"dialog", backup.string()}}));
        EXPECT_EQ(
            ok_of(call("backup_create", Value::object({{"backupPassword", kBackupPassword}}))),
            Value(backup.string()));
        const Value again = ok_of(call("account_connect", Value::object({{"id", account_pk}})));
        EXPECT_EQ(text_of(again, "status"), "connected");
        EXPECT_EQ(text_of(again, "callerArn"), s_user.arn);
        ok_of(call("buckets_discover", Value::object({{"accountPk", account_pk}})));
        EXPECT_TRUE(ok_of(call("account_remove", Value::object({{"id", account_pk}}))).is_null());
        EXPECT_TRUE(ok_of(call("accounts_list")).items().empty());
    }

    static inline MotoUser s_user;
    std::string account_pk;
    orvane::testing::TempDir m_files;
};

TEST_F(UnreadableText, AnIdentityAnswerOrErrorThatIsNotUtf8IsUnreadable) {
    const std::string unreadable =
        "AWS error (ResponseError): Verifying identity with STS: AWS returned an unreadable "
        "response";
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"identity ARN", 200,
         "<GetCallerIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\">"
         "<GetCallerIdentityResult><Arn>arn:aws:iam::123456789012:user/" +
             std::string(kFF) +
             "</Arn><UserId>AIDA</UserId><Account>123456789012</Account>"
             "</GetCallerIdentityResult></GetCallerIdentityResponse>"},
        {"error message", 403,
         "<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code><Message>no " +
             std::string(kFF) + "</Message></Error></ErrorResponse>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(bytes_fault("GetCallerIdentity", c.body, c.status));
        const Value answer = call("account_connect", Value::object({{"id", account_pk}}));
        EXPECT_EQ(error_of(answer),
                  json::write(Value::object(
                      {{"code", "aws"}, {"message", unreadable}, {"aws_code", "ResponseError"}})));
        const Value row = account_row(account_pk);
        EXPECT_EQ(text_of(row, "status"), "error");
        EXPECT_EQ(text_of(row, "statusMessage"), unreadable);
        EXPECT_EQ(text_of(row, "callerArn"), s_user.arn);
        const auto events = audit("account.connected");
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Value& event) {
            return text_of(event, "error") == unreadable;
        }));
    }
    expect_every_command_answers();
}

TEST_F(UnreadableText, ABucketNameThatIsNotUtf8LeavesTheCacheAsItWas) {
    ok_of(call("buckets_discover", Value::object({{"accountPk", account_pk}})));
    const Value before = cached();
    ASSERT_FALSE(before.items().empty());
    script(bytes_fault(
        "ListBuckets",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<ListAllMyBucketsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Buckets>"
        "<Bucket><Name>bad-" +
            std::string(kFF) + kFE +
            "</Name><CreationDate>2024-05-01T12:34:56.000Z</CreationDate>"
            "<BucketRegion>us-east-1</BucketRegion></Bucket></Buckets>"
            "<Owner><ID>fake-owner</ID></Owner></ListAllMyBucketsResult>"));
    const Value answer = call("buckets_discover", Value::object({{"accountPk", account_pk}}));
    EXPECT_EQ(error_of(answer),
              R"({"code":"aws","message":"AWS error (ResponseError): Listing S3 buckets: AWS )"
              R"(returned an unreadable response","aws_code":"ResponseError"})");
    EXPECT_EQ(cached(), before);
    expect_every_command_answers();
}

// Inspection goes on past a versioning answer it cannot read, as past any failure of that
// call: the note, and no versioning status answered or stored.
TEST_F(UnreadableText, AVersioningStatusThatIsNotUtf8IsANote) {
    script(bytes_fault("GetBucketVersioning",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VersioningConfiguration "
                       "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Status>En" +
                           std::string(kFF) + "abled</Status></VersioningConfiguration>"));
    const Value answer = ok_of(
        call("bucket_inspect", Value::object({{"accountPk", account_pk}, {"name", kBucket}})));
    const Value& bucket = *answer.find("bucket");
    EXPECT_EQ(text_of(bucket, "accessible"), "accessible");
    EXPECT_TRUE(bucket.find("versioning")->is_null()) << json::write(bucket);
    EXPECT_EQ(json::write(*answer.find("notes")),
              R"(["Versioning status not readable (s3:GetBucketVersioning denied)."])");
    const Value rows = cached();
    ASSERT_EQ(rows.items().size(), 1u);
    EXPECT_EQ(text_of(rows.items()[0], "name"), kBucket);
    EXPECT_TRUE(rows.items()[0].find("versioning")->is_null());
    expect_every_command_answers();
}

// A header value is text the program keeps, stores or shows like any other text of an answer:
// one that is not UTF-8 makes its answer unreadable, and each command goes on as it does for
// any unreadable answer. A failed connect is recorded as any other (status and audit row); an
// inspection whose HeadBucket cannot be read learns no region from it and notes the failure;
// the sign-in shows no error code with replacement characters in it.
TEST_F(UnreadableText, AHeaderValueThatIsNotUtf8IsUnreadable) {
    const std::string sso_pk = sso_account();
    const auto unreadable = [](const std::string& label) {
        return json::write(Value::object({{"code", "aws"},
                                          {"message", "AWS error (ResponseError): " + label +
                                                          ": AWS returned an unreadable response"},
                                          {"aws_code", "ResponseError"}}));
    };
    // An error answer of `op` whose x-amzn-ErrorType is `type` followed by the bytes 0xFF 0xFE.
    const auto error_type_fault = [](const std::string& op, int status, const std::string& type) {
        return Value::object(
            {{"op", op},
             {"kind", "error"},
             {"status", status},
             {"code", type},
             {"headers", Value::object({{"x-amzn-ErrorType", type + kFF + kFE}})}});
    };
    std::string flow;
    struct Case {
        const char* name;
        std::vector<Value> faults;
        std::function<Value()> run;
        std::string error;  // the rejection; empty: the command answers
        std::function<void(const Value& answer)> check;
    };
    const Case cases[] = {
        {"account connect, role credentials refused",
         {error_type_fault("GetRoleCredentials", 401, "UnauthorizedException")},
         [&] {
             return call("account_connect", Value::object({{"id", sso_pk}}));
         },
         unreadable("Fetching role credentials from IAM Identity Center"),
         [&](const Value& answer) {
             const Value* err = answer.find("err");
             ASSERT_TRUE(err);
             const std::string message = text_of(*err, "message");
             const Value row = account_row(sso_pk);
             EXPECT_EQ(text_of(row, "status"), "error");
             EXPECT_EQ(text_of(row, "statusMessage"), message);
             const auto events = audit("account.connected");
             EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Value& event) {
                 return text_of(event, "error") == message;
             })) << "no audit row of the failed connect";
         }},
        {"bucket inspection, bucket region",
         {Value::object({{"op", "GetBucketLocation"},
                         {"kind", "error"},
                         {"status", 403},
                         {"code", "AccessDenied"}}),
          Value::object({{"op", "HeadBucket"},
                         {"kind", "headers"},
                         {"headers", Value::object({{"x-amz-bucket-region",
                                                     std::string("eu-west-1") + kFF + kFE}})}})},
         [&] {
             return call("bucket_inspect",
                         Value::object({{"accountPk", account_pk}, {"name", kBucket}}));
         },
         "",
         [&](const Value& answer) {
             const Value inspection = ok_of(answer);
             ASSERT_TRUE(inspection.find("bucket")) << json::write(answer);
             const Value& bucket = *inspection.find("bucket");
             EXPECT_TRUE(bucket.find("region")->is_null()) << json::write(bucket);
             EXPECT_EQ(text_of(bucket, "accessible"), "unknown");
             EXPECT_EQ(json::write(*inspection.find("notes")),
                       R"(["AWS error (ResponseError): Checking bucket access: AWS returned an )"
                       R"(unreadable response"])");
             const Value rows = cached();
             ASSERT_EQ(rows.items().size(), 1u);
             EXPECT_TRUE(rows.items()[0].find("region")->is_null());
             EXPECT_EQ(text_of(rows.items()[0], "accessible"), "unknown");
         }},
        {"sign-in start, error type",
         {error_type_fault("StartDeviceAuthorization", 400, "ThrottlingException")},
         [&] { return call("sso_start", sso_start_args()); },
         unreadable("Starting device authorization"),
         nullptr},
        {"sign-in poll, error type",
         {error_type_fault("CreateToken", 400, "AuthorizationPendingException")},
         [&] {
             flow = text_of(ok_of(call("sso_start", sso_start_args())), "flowId");
             return call("sso_poll", Value::object({{"flowId", flow}}));
         },
         unreadable("Completing IAM Identity Center sign-in"),
         [&](const Value&) {
             // The flow stays: the next poll asks again.
             EXPECT_EQ(json::write(ok_of(call("sso_poll", Value::object({{"flowId", flow}})))),
                       R"("pending")");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_all(c.faults);
        const Value answer = c.run();
        if (c.error.empty())
            ok_of(answer);
        else
            EXPECT_EQ(error_of(answer), c.error);
        if (c.check)
            c.check(answer);
    }
    EXPECT_TRUE(ok_of(call("account_remove", Value::object({{"id", sso_pk}}))).is_null());
    expect_every_command_answers();
}

}  // namespace
}  // namespace orvane::accounts_test
