/*
 * Sets up the account tests against two local servers. Moto is reached directly with admin
 * credentials to create IAM users, keys and roles. The fake's endpoint is given to the command
 * driver for all of its AWS traffic, and the helpers filter the fake's request log by operation.
 * AccountsBed checks both servers in SetUp, resets the fake, then starts a driver in a temporary
 * home; the first start initialises the vault with kPassword and creates a workspace named Ops,
 * and later starts unlock that vault instead. The answer helpers read the driver's ok/err answers
 * without stopping the test on a mismatch.
 */
#pragma once
// What the account tests share: IAM users with real keys made in moto, the fake's request log
// read by operation, and a command driver whose AWS endpoints are the fake (which serves
// SimulatePrincipalPolicy itself and hands every other IAM/STS request to moto).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "aws/iam.hpp"
#include "aws/protocols.hpp"
#include "aws/xml.hpp"
#include "base/json.hpp"
#include "support/driver_client.hpp"
#include "support/moto_server.hpp"
#include "support/temp_dir.hpp"

namespace orvane::accounts_test {

using json::Value;
using orvane::testing::AwsFake;
using orvane::testing::MotoServer;

// Used both to initialise the vault and to unlock it after a driver restart, so the two calls must
// keep using this same value.
inline constexpr std::string_view kPassword = "Tangerine-Harbor-42";
// The account that the tests expect credentials made in moto to belong to, and the account the
// fake portal lists.
inline constexpr std::string_view kMotoAccount = "123456789012";

// An IAM user created in moto; a field stays empty when its moto call failed, because the maker
// records only non-fatal failures.
struct MotoUser {
    std::string name;
    std::string key_id;
    std::string secret;
    std::string arn;
};

// Configuration that talks to moto directly with its admin credentials rather than through the
// fake, for building IAM fixtures.
inline aws::ClientConfig admin_config() {
    return orvane::testing::test_config(MotoServer::instance().endpoint(),
                                        MotoServer::instance().admin());
}

// A moto IAM user with one access key; `allow_all` gives it an inline policy allowing all.
inline MotoUser make_moto_user(const std::string& name, bool allow_all) {
    aws::iam::IamClient admin(admin_config());
    MotoUser user;
    user.name = name;
    // Failures are EXPECTs, not ASSERTs, so the test goes on with whatever fields were filled; the
    // ARN is set only when CreateUser returned a user.
    auto created = admin.create_user({name, "/", {}, std::nullopt});
    EXPECT_TRUE(created.ok() && *created) << "CreateUser " << name;
    if (created.ok() && *created)
        user.arn = (*created)->arn;
    if (allow_all) {
        // The policy is attached by a raw Query call carrying IAM's API version, and it gives the
        // user every action on every resource.
        aws::ServiceClient client(aws::Service::Iam, aws::Protocol::Query, admin_config());
        auto put = aws::call_query(
            client, "PutUserPolicy",
            aws::QueryBody("PutUserPolicy", "2010-05-08")
                .add("UserName", name)
                .add("PolicyName", "everything")
                .add("PolicyDocument", R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow",)"
                                       R"("Action":"*","Resource":"*"}]})"));
        EXPECT_TRUE(put.ok());
    }
    // The secret is copied into a plain string through view(), so MotoUser holds ordinary strings
    // only.
    auto key = admin.create_access_key(name);
    EXPECT_TRUE(key.ok() && *key) << "CreateAccessKey " << name;
    if (key.ok() && *key) {
        user.key_id = (*key)->access_key_id;
        user.secret = std::string((*key)->secret_access_key.view());
    }
    return user;
}

// A moto IAM role that any principal may assume.
inline void make_assumable_role(const std::string& name) {
    // The trust policy names every AWS principal, so any moto user's credentials may call
    // sts:AssumeRole on this role.
    aws::ServiceClient client(aws::Service::Iam, aws::Protocol::Query, admin_config());
    auto created =
        aws::call_query(client, "CreateRole",
                        aws::QueryBody("CreateRole", "2010-05-08")
                            .add("RoleName", name)
                            .add("AssumeRolePolicyDocument",
                                 R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow",)"
                                 R"("Principal":{"AWS":"*"},"Action":"sts:AssumeRole"}]})"));
    EXPECT_TRUE(created.ok()) << "CreateRole " << name;
}

// The fake's log entries of one operation.
inline std::vector<Value> logged(const std::string& op) {
    std::vector<Value> out;
    // Each call fetches the whole log afresh; entries with no op field or a different one are
    // skipped, and log order is kept.
    Value log = AwsFake::instance().log();
    for (const auto& entry : log.items())
        if (const Value* name = entry.find("op"); name && name->as_string() == op)
            out.push_back(entry);
    return out;
}
inline std::size_t logged_count(const std::string& op) {
    return logged(op).size();
}
inline std::size_t log_size() {
    // Tests take this before an action and then read only the entries from that index on, which
    // leaves setup requests out.
    return AwsFake::instance().log().items().size();
}

// Short tag for an answer: <ok> when there is no err, the err's code when it has one, otherwise
// the whole err written as JSON between angle brackets.
inline std::string code_of(const Value& answer) {
    const Value* err = answer.find("err");
    if (!err)
        return "<ok>";
    const Value* code = err->find("code");
    return code ? code->as_string() : "<" + json::write(*err) + ">";
}

// A missing ok is recorded as a test failure showing the whole answer, and a null Value is
// returned so the test can continue.
inline Value ok_of(const Value& answer) {
    const Value* ok = answer.find("ok");
    EXPECT_TRUE(ok) << json::write(answer);
    return ok ? *ok : Value();
}

// Lets tests tell a null field from a missing one: the string itself, <null> for JSON null, and
// <absent> when the key is missing or holds another type such as a number.
inline std::string text_of(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    return v && v->is_string() ? v->as_string() : (v && v->is_null() ? "<null>" : "<absent>");
}

// Builds the authMethod value for an access key that has no session token.
inline Value access_key_method(const std::string& key_id) {
    return Value::object(
        {{"type", "access_key"}, {"accessKeyId", key_id}, {"hasSessionToken", false}});
}

// A driver with an initialised, unlocked vault and one workspace, talking to the test bed.
class AccountsBed : public ::testing::Test {
  protected:
    // Both servers are checked first so that a missing one stops the test with its error; the fake
    // is reset before the driver is started against it.
    void SetUp() override {
        ASSERT_TRUE(MotoServer::instance().running()) << MotoServer::instance().error();
        ASSERT_TRUE(AwsFake::instance().running()) << AwsFake::instance().error();
        AwsFake::instance().reset();
        start_driver(AwsFake::instance().endpoint());
    }

    void start_driver(const std::string& endpoint) {
        // The old driver is destroyed first so that only one driver uses the home directory at a
        // time.
        driver.reset();
        const auto home = m_home.path();
        // AWS_ENDPOINT_URL sends every AWS call to the given endpoint. AWS_MAX_ATTEMPTS 1 keeps
        // one request per call, so log counts are exact. HOME and the config and credentials paths
        // point into the temporary home, where write_file can place files.
        driver = std::make_unique<orvane::testing::DriverClient>(orvane::testing::DriverOptions{
            home,
            {{"AWS_ENDPOINT_URL", endpoint},
             {"AWS_MAX_ATTEMPTS", "1"},
             {"HOME", home.string()},
             {"AWS_CONFIG_FILE", (home / "aws-config").string()},
             {"AWS_SHARED_CREDENTIALS_FILE", (home / "aws-credentials").string()}}});
        // The vault lives in the home directory, so it is created only on this fixture's first
        // start; later starts unlock it with the same password.
        if (!m_initialised) {
            ok_of(call("vault_initialize", Value::object({{"password", kPassword}})));
            Value workspace = ok_of(call(
                "workspace_create", Value::object({{"input", Value::object({{"name", "Ops"}})}})));
            workspace_id = text_of(workspace, "id");
            m_initialised = true;
        } else {
            ok_of(call("vault_unlock", Value::object({{"password", kPassword}})));
        }
    }

    Value call(const std::string& cmd, Value args = Value::object()) {
        return driver->call(cmd, args);
    }

    // Builds account_create input for the bed's workspace in us-east-1; the secret object is added
    // only when a secret is given.
    Value create_input(Value method, std::optional<std::string> secret = std::nullopt,
                       std::string name = "Prod") {
        Value input = Value::object({{"workspaceId", workspace_id},
                                     {"displayName", name},
                                     {"authMethod", std::move(method)},
                                     {"region", "us-east-1"}});
        if (secret)
            input.add("secret", Value::object({{"secretAccessKey", *secret}}));
        return input;
    }
    Value create(Value input) {
        return call("account_create", Value::object({{"input", std::move(input)}}));
    }

    void write_file(const std::string& name, const std::string& text) {
        // Writes into the temporary home, for example the aws-config or aws-credentials file that
        // start_driver points the AWS variables at.
        std::ofstream(m_home.path() / name) << text;
    }

    std::vector<Value> audit(const std::string& action) {
        // Asks the driver for the audit events of one action; ok_of records a failure if the
        // listing itself fails.
        Value events = ok_of(
            call("audit_list", Value::object({{"query", Value::object({{"action", action}})}})));
        return events.items();
    }

    // Temporary home of the driver; it survives driver restarts within one test, and so does the
    // vault in it.
    orvane::testing::TempDir m_home;
    bool m_initialised = false;
    std::unique_ptr<orvane::testing::DriverClient> driver;
    // Id of the Ops workspace made on the first start; create_input puts it into every account
    // input.
    std::string workspace_id;
};

}  // namespace orvane::accounts_test
