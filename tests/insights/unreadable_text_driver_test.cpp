// Answers from AWS whose text is not UTF-8, through the command driver: an identity ARN, an
// error message, a bucket name and a versioning status holding bytes such as 0xFF. None of it
// may reach the store, where a row that cannot be read back would break every command that
// reads it (the accounts list, the dashboard, the bucket cache, backups, even removal).

#include <gtest/gtest.h>

#include <algorithm>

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

    void script(Value fault) {
        AwsFake::instance().reset();
        AwsFake::instance().control(Value::object({{"faults", Value::array({std::move(fault)})}}));
    }

    Value account_row() {
        const Value list = ok_of(call("accounts_list"));
        for (const auto& row : list.items())
            if (text_of(row, "id") == account_pk)
                return row;
        ADD_FAILURE() << "account " << account_pk << " not listed";
        return Value::object();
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
        const Value row = account_row();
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

}  // namespace
}  // namespace orvane::accounts_test
