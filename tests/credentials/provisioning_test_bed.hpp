#pragma once
// What the provisioning and key tests share: a connected account whose identity holds only
// the IAM permissions the program needs (moto enforces them), provisioning requests, the
// requests the fake saw in order, concurrent driver calls, and reads of moto's IAM state.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "accounts/accounts_test_bed.hpp"
#include "iam/iam_api.hpp"
#include "store/db.hpp"

namespace orvane::accounts_test {

// What the provisioning identity may do: the program's own IAM work and nothing else.
inline constexpr std::string_view kProvisionerPolicy =
    R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":[)"
    R"("sts:GetCallerIdentity","iam:GetUser","iam:CreateUser","iam:TagUser","iam:DeleteUser",)"
    R"("iam:ListPolicies","iam:GetPolicy","iam:CreatePolicy","iam:TagPolicy","iam:DeletePolicy",)"
    R"("iam:GetPolicyVersion","iam:ListPolicyVersions","iam:CreatePolicyVersion",)"
    R"("iam:DeletePolicyVersion","iam:AttachUserPolicy","iam:DetachUserPolicy",)"
    R"("iam:CreateAccessKey","iam:UpdateAccessKey","iam:ListAccessKeys","iam:DeleteAccessKey",)"
    R"("iam:GetAccessKeyLastUsed"],"Resource":"*"}]})";

inline void put_user_policy(const std::string& user, const std::string& name,
                            std::string_view document) {
    aws::ServiceClient client(aws::Service::Iam, aws::Protocol::Query, admin_config());
    auto put = aws::call_query(client, "PutUserPolicy",
                               aws::QueryBody("PutUserPolicy", "2010-05-08")
                                   .add("UserName", user)
                                   .add("PolicyName", name)
                                   .add("PolicyDocument", std::string(document)));
    EXPECT_TRUE(put.ok()) << "PutUserPolicy " << user;
}

// moto's IAM as an administrator sees it.
inline iam::AwsIamApi& admin_iam() {
    static iam::AwsIamApi client(admin_config());
    return client;
}

// The operations the fake received since its last reset, in order.
inline std::vector<std::string> logged_ops() {
    std::vector<std::string> ops;
    const Value log = AwsFake::instance().log();
    for (const auto& entry : log.items()) ops.push_back(entry.find("op")->as_string());
    return ops;
}

inline std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// The access key id a logged request was signed with.
inline std::string signing_key_of(const Value& entry) {
    const std::string auth = entry.find("headers")->find("authorization")->as_string();
    const auto start = auth.find("Credential=") + 11;
    return auth.substr(start, auth.find('/', start) - start);
}

class ProvisioningBed : public AccountsBed {
  protected:
    // A moto user that may do exactly the program's IAM work, connected as an account.
    std::string connect_provisioner(const std::string& user_name,
                                    std::string_view policy = kProvisionerPolicy) {
        provisioner = make_moto_user(user_name, false);
        put_user_policy(user_name, "orvane-provisioner", policy);
        Value account =
            ok_of(create(create_input(access_key_method(provisioner.key_id), provisioner.secret)));
        account_pk = text_of(account, "id");
        return account_pk;
    }

    Value provision_request(const std::string& name, Value extra = Value::object()) {
        Value request = Value::object(
            {{"workspaceId", workspace_id},
             {"accountPk", account_pk},
             {"metadata", Value::object({{"name", name}, {"environment", "staging"}})},
             {"policyConfig",
              Value::object(
                  {{"template", "read_only"},
                   {"buckets", Value::array({Value::object({{"name", "reports-bucket"}})})},
                   {"actions", Value::array({"s3:GetObject", "s3:ListBucket"})}})}});
        for (auto& [key, value] : extra.members()) {
            if (Value* present = request.find(key))
                *present = value;
            else
                request.add(key, value);
        }
        return request;
    }

    Value provision(Value request) {
        return call("credential_provision", Value::object({{"request", std::move(request)}}));
    }
    Value resume(const std::string& id) {
        return call("credential_resume", Value::object({{"id", id}}));
    }
    Value credential(const std::string& id) {
        return ok_of(call("credential_get", Value::object({{"id", id}})));
    }
    std::size_t credential_count() { return ok_of(call("credentials_list")).items().size(); }

    // Sends a command without waiting; its answer is collected with answer().
    std::int64_t send(const std::string& cmd, Value args) {
        const std::int64_t id = driver->next_id();
        driver->send_line(
            json::write(Value::object({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}})));
        return id;
    }
    Value answer(std::int64_t id) { return driver->wait_answer(id); }

    // Waits until the fake has received a request of this operation.
    void wait_for_request(const std::string& op) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (logged_count(op) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(logged_count(op), 0u) << op << " never arrived";
    }

    // Rows of a query on the driver's database, each column as text ("<null>" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        auto conn = store::Connection::open(m_home.path() / "app.orvane.orvane" / "vault.db");
        EXPECT_TRUE(conn.ok());
        if (!conn.ok())
            return out;
        auto statement = conn->prepare(sql);
        EXPECT_TRUE(statement.ok()) << sql;
        if (!statement.ok())
            return out;
        sqlite3_stmt* raw = statement->handle();
        while (true) {
            auto step = statement->step();
            if (!step.ok() || !step.value())
                break;
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(raw); ++i) {
                const unsigned char* text = sqlite3_column_text(raw, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
            }
            out.push_back(std::move(row));
        }
        return out;
    }

    // The IAM audit events in the order they were recorded: "action" or "action!" (failed).
    std::vector<std::string> audit_trail() {
        std::vector<std::string> out;
        for (const auto& row : rows("SELECT action, success FROM audit_events WHERE action LIKE "
                                    "'iam_%' OR action LIKE 'access_key.%' ORDER BY rowid"))
            out.push_back(row[0] + (row[1] == "1" ? "" : "!"));
        return out;
    }

    // The credential inserted last (the one a failed provision left behind).
    Value newest_credential() {
        auto last = rows("SELECT id FROM credentials ORDER BY rowid DESC LIMIT 1");
        EXPECT_EQ(last.size(), 1u);
        return last.empty() ? Value() : credential(last[0][0]);
    }

    void fault(Value faults) {
        AwsFake::instance().control(Value::object({{"faults", std::move(faults)}}));
    }
    // One scripted error answer of the operation.
    static Value error_fault(const std::string& op, const std::string& code, int times = 1,
                             int status = 409) {
        return Value::object(
            {{"op", op}, {"kind", "error"}, {"status", status}, {"code", code}, {"times", times}});
    }

    void set_state(const std::string& id, const std::string& state) {
        rows("UPDATE credentials SET provision_state = '" + state +
             "', provision_error = 'kept as it was' WHERE id = '" + id + "'");
    }

    std::optional<iam::IamKeyMetadata> moto_key(const std::string& user,
                                                const std::string& key_id) {
        auto keys = admin_iam().list_access_keys(user);
        EXPECT_TRUE(keys.ok());
        if (keys.ok())
            for (auto& key : *keys)
                if (key.access_key_id == key_id)
                    return key;
        return std::nullopt;
    }

    MotoUser provisioner;
    std::string account_pk;
};

}  // namespace orvane::accounts_test
