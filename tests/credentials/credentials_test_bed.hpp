#pragma once
// What the credential tests share: managed credentials whose IAM side (user, policy, keys, all
// tagged as the program's) is made directly in moto, and whose local rows and sealed secrets
// are written into the driver's own database while the driver is stopped.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accounts/accounts_test_bed.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "credentials/policy_document.hpp"
#include "iam/ownership.hpp"
#include "store/credentials_table.hpp"
#include "store/secrets_table.hpp"
#include "vault/secrets.hpp"
#include "vault/vault_service.hpp"

namespace orvane::credentials_test {

using accounts_test::AccountsBed;
using accounts_test::admin_config;
using accounts_test::code_of;
using accounts_test::kMotoAccount;
using accounts_test::kPassword;
using accounts_test::logged;
using accounts_test::logged_count;
using accounts_test::ok_of;
using accounts_test::text_of;
using json::Value;
using orvane::testing::AwsFake;
using orvane::testing::MotoServer;

// Unique within one run of the binary: moto keeps its users for the whole run.
inline std::string unique_name(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

inline std::string new_id() {
    auto id = random::uuid_v4();
    EXPECT_TRUE(id.ok());
    return id.ok() ? id.value() : std::string("no-uuid");
}

inline std::string ago(std::chrono::seconds seconds) {
    return clock::format_z(clock::now() - seconds);
}

inline std::string message_of(const Value& answer) {
    const Value* err = answer.find("err");
    const Value* message = err ? err->find("message") : nullptr;
    return message && message->is_string() ? message->as_string() : "<" + json::write(answer) + ">";
}

// The request every seeded credential starts from.
inline store::PolicyConfig read_only_config(const std::string& bucket) {
    store::PolicyConfig config;
    config.template_ = store::PolicyTemplate::ReadOnly;
    config.buckets = {store::BucketScope{bucket, {}}};
    config.actions = {"s3:GetObject", "s3:ListBucket"};
    config.require_tls = true;
    return config;
}

// A local key row and, when the program holds it, the secret to seal for it.
struct SeededKey {
    store::AccessKey row;
    std::string secret;  // empty: no stored secret
};

// A credential with its keys as the driver will find them in its database.
struct Seeded {
    store::CredentialRecord record;
    std::vector<SeededKey> keys;
};

inline iam::TagList ownership_tags(const store::CredentialRecord& record) {
    return {{std::string(iam::kManagedTag), "true"},
            {std::string(iam::kCredentialIdTag), record.id},
            {std::string(iam::kMarkerTag), record.ownership_marker}};
}

// One IAM query request signed by moto's admin, for operations our client does not offer.
inline void iam_query(const std::string& action,
                      const std::vector<std::pair<std::string, std::string>>& params) {
    aws::ServiceClient client(aws::Service::Iam, aws::Protocol::Query, admin_config());
    aws::QueryBody body(action, "2010-05-08");
    for (const auto& [k, v] : params) body.add(k, v);
    auto answer = aws::call_query(client, action, body);
    EXPECT_TRUE(answer.ok()) << action;
}

// A complete credential, not yet in AWS or in the store.
inline Seeded new_credential(const std::string& workspace_id, const std::string& account_pk,
                             const std::string& label) {
    Seeded s;
    auto& r = s.record;
    r.id = new_id();
    r.workspace_id = workspace_id;
    r.account_pk = account_pk;
    r.aws_account_id = std::string(kMotoAccount);
    r.metadata.name = label;
    r.metadata.purpose = "reports";
    r.metadata.environment = store::Environment::Staging;
    r.user_name = unique_name("orvane-" + label);
    r.policy_name = r.user_name + "-s3";
    auto preview = credentials::build_policy_document(read_only_config("orvane-data-" + label));
    EXPECT_TRUE(preview.ok());
    if (preview.ok()) {
        r.policy_config = preview->config;
        r.policy_document = preview->document;
        r.policy_hash = preview->hash;
    }
    r.provision_state = store::ProvisionState::Complete;
    r.remote_state = store::RemoteState::Present;
    r.policy_state = store::PolicyState::InSync;
    r.ownership_marker = new_id();
    r.created_at = ago(std::chrono::hours(2));
    r.updated_at = r.created_at;
    return s;
}

// A key made in moto that the program knows, with its secret stored.
inline SeededKey& add_aws_key(Seeded& s, const std::string& created_at) {
    aws::iam::IamClient admin(admin_config());
    auto key = admin.create_access_key(s.record.user_name);
    EXPECT_TRUE(key.ok() && *key) << "CreateAccessKey " << s.record.user_name;
    SeededKey seeded;
    seeded.row.id = new_id();
    seeded.row.credential_id = s.record.id;
    seeded.row.aws_status = store::AwsKeyStatus::Active;
    seeded.row.secret_available = true;
    seeded.row.created_at = created_at;
    if (key.ok() && *key) {
        seeded.row.access_key_id = (*key)->access_key_id;
        seeded.secret = std::string((*key)->secret_access_key.view());
    }
    s.keys.push_back(std::move(seeded));
    return s.keys.back();
}

// A key row only (no AWS key), with or without a stored secret.
inline SeededKey& add_local_key(Seeded& s, store::AwsKeyStatus status, bool secret,
                                const std::string& created_at) {
    SeededKey seeded;
    seeded.row.id = new_id();
    seeded.row.credential_id = s.record.id;
    seeded.row.access_key_id = "AKIALOCAL" + seeded.row.id.substr(0, 8);
    seeded.row.aws_status = status;
    seeded.row.secret_available = secret;
    seeded.row.created_at = created_at;
    if (secret)
        seeded.secret = "secret-of-" + seeded.row.id;
    s.keys.push_back(std::move(seeded));
    return s.keys.back();
}

// The user (path /orvane/, tagged), the policy (tagged, attached) and `keys` access keys,
// made in moto as provisioning would have made them. Keys count as created an hour ago.
inline void make_iam_side(Seeded& s, int keys = 1) {
    aws::iam::IamClient admin(admin_config());
    auto& r = s.record;
    auto user = admin.create_user({r.user_name, "/orvane/", ownership_tags(r), std::nullopt});
    ASSERT_TRUE(user.ok() && *user) << "CreateUser " << r.user_name;
    r.user_arn = (*user)->arn;
    auto policy = admin.create_policy(
        {r.policy_name, "/orvane/", r.policy_document, "managed", ownership_tags(r)});
    ASSERT_TRUE(policy.ok() && *policy) << "CreatePolicy " << r.policy_name;
    r.policy_arn = *(*policy)->arn;
    ASSERT_TRUE(admin.attach_user_policy(r.user_name, *r.policy_arn).ok());
    for (int i = 0; i < keys; ++i) add_aws_key(s, ago(std::chrono::hours(1)));
}

// Writes the credential, its key rows and their sealed secrets (the vault must be unlocked).
inline void store_seeded(app::AppState& state, const Seeded& s) {
    auto conn = state.db.lock();
    ASSERT_TRUE(conn);
    store::CredentialRecord record = s.record;
    record.keys.clear();
    for (const auto& key : s.keys) record.keys.push_back(key.row);
    auto inserted = store::insert_credential_row(**conn, record);
    ASSERT_TRUE(inserted.ok()) << inserted.error().text();
    for (const auto& key : s.keys) {
        if (key.secret.empty())
            continue;
        const std::string row_id = new_id();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.secret.data());
        auto blob = vault::seal_secret(state.vault, row_id, store::kAwsSecretAccessKey,
                                       {bytes, key.secret.size()});
        ASSERT_TRUE(blob.ok());
        ASSERT_TRUE(store::upsert_secret_row(**conn, row_id, store::kAwsSecretAccessKey, key.row.id,
                                             blob.value())
                        .ok());
    }
}

// Operation names of the fake's log since the last reset, in order, without STS.
inline std::vector<std::string> iam_ops() {
    std::vector<std::string> out;
    const Value log = AwsFake::instance().log();
    for (const auto& entry : log.items()) {
        const std::string op = entry.find("op")->as_string();
        if (op != "GetCallerIdentity")
            out.push_back(op);
    }
    return out;
}

class CredentialsBed : public AccountsBed {
  protected:
    void SetUp() override {
        AccountsBed::SetUp();
        if (HasFatalFailure())
            return;
        admin_user = accounts_test::make_moto_user(unique_name("creds-admin"), true);
        Value account = ok_of(
            call("account_create",
                 Value::object(
                     {{"input", create_input(accounts_test::access_key_method(admin_user.key_id),
                                             admin_user.secret)}})));
        account_pk = text_of(account, "id");
        ASSERT_EQ(text_of(account, "status"), "connected") << json::write(account);
    }

    Seeded credential(const std::string& label = "cred") {
        return new_credential(workspace_id, account_pk, label);
    }

    std::filesystem::path data_dir() const { return m_home.path() / "app.orvane.orvane"; }

    // Stops the driver, runs `work` on the application state over its database with the vault
    // unlocked, and starts the driver again (unlocked).
    void with_stopped_driver(const std::function<void(app::AppState&)>& work) {
        driver.reset();
        {
            auto state = app::setup_state(data_dir());
            ASSERT_TRUE(state.ok()) << app_error_display(state.error());
            ASSERT_TRUE(
                vault::unlock_vault(*state.value(), SecretString(std::string(kPassword))).ok());
            work(*state.value());
        }
        start_driver(AwsFake::instance().endpoint());
        AwsFake::instance().reset();  // the log starts with the test's own requests
    }

    void seed(const std::vector<Seeded*>& credentials) {
        with_stopped_driver([&](app::AppState& state) {
            for (Seeded* s : credentials) store_seeded(state, *s);
        });
    }
    void seed(Seeded& s) { seed(std::vector<Seeded*>{&s}); }

    Value get(const std::string& id) { return call("credential_get", Value::object({{"id", id}})); }

    // The stored key rows of a credential, by their AWS access key id.
    const Value* key_by_access_id(const Value& credential, const std::string& access_key_id) {
        const Value* keys = credential.find("keys");
        if (!keys)
            return nullptr;
        for (const auto& key : keys->items())
            if (text_of(key, "accessKeyId") == access_key_id)
                return &key;
        return nullptr;
    }

    accounts_test::MotoUser admin_user;
    std::string account_pk;
};

}  // namespace orvane::credentials_test
