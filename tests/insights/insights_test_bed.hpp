#pragma once
// What the verification, activity and export tests share: the credential test bed (an account
// connected to moto through the fake, credentials seeded into the driver's database), buckets
// and objects made in moto by its admin, cached bucket rows, and the fake's log read per
// operation with the key id that signed each request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aws/client.hpp"
#include "credentials/credentials_test_bed.hpp"
#include "credentials/policy_document.hpp"
#include "store/bucket_cache_table.hpp"

namespace orvane::insights_test {

using credentials_test::code_of;
using credentials_test::CredentialsBed;
using credentials_test::message_of;
using credentials_test::ok_of;
using credentials_test::Seeded;
using credentials_test::text_of;
using credentials_test::unique_name;
using json::Value;
using orvane::testing::AwsFake;
using orvane::testing::MotoServer;

// One write in moto as its admin, to set the scene.
inline void s3_put(const std::string& bucket, std::string path, std::string query,
                   std::string body) {
    aws::ServiceClient client(aws::Service::S3, aws::Protocol::RestXml,
                              accounts_test::admin_config());
    aws::OperationRequest request;
    request.operation = "setup";
    request.method = "PUT";
    request.bucket = bucket;
    request.path = std::move(path);
    request.query = std::move(query);
    request.body = std::move(body);
    auto response = client.send(request);
    ASSERT_TRUE(response.ok()) << response.error().description;
}

// A request in the fake's log: its operation, the key that signed it and its body.
struct Logged {
    std::string op;
    std::string key_id;
    std::string path;
    std::string body;
    std::string region;
};

inline std::vector<Logged> logged_requests() {
    std::vector<Logged> out;
    const Value log = AwsFake::instance().log();
    for (const auto& entry : log.items()) {
        Logged item;
        item.op = entry.find("op")->as_string();
        if (item.op == "GetCallerIdentity")
            continue;
        item.key_id = text_of(entry, "key_id");
        item.path = text_of(entry, "path");
        item.body = text_of(entry, "body");
        const Value* headers = entry.find("headers");
        const std::string auth = headers ? text_of(*headers, "authorization") : "";
        // Credential=KEY/DATE/REGION/SERVICE/aws4_request
        std::size_t at = auth.find("Credential=");
        if (at != std::string::npos) {
            std::string scope = auth.substr(at + 11, auth.find(',', at) - at - 11);
            std::vector<std::string> parts;
            std::size_t start = 0;
            for (std::size_t slash; (slash = scope.find('/', start)) != std::string::npos;
                 start = slash + 1)
                parts.push_back(scope.substr(start, slash - start));
            if (parts.size() >= 3)
                item.region = parts[2];
        }
        out.push_back(std::move(item));
    }
    return out;
}

class InsightsBed : public CredentialsBed {
  protected:
    // A credential asking for `config`, its document generated as provisioning would.
    Seeded credential_for(const std::string& label, store::PolicyConfig config) {
        Seeded s = credential(label);
        auto preview = credentials::build_policy_document(std::move(config));
        EXPECT_TRUE(preview.ok()) << (preview.ok() ? "" : preview.error().text());
        if (preview.ok()) {
            s.record.policy_config = preview->config;
            s.record.policy_document = preview->document;
            s.record.policy_hash = preview->hash;
        }
        return s;
    }

    // Stores credentials and cached bucket rows of the bed's account while the driver is down.
    void seed_with_buckets(const std::vector<Seeded*>& credentials,
                           const std::vector<std::pair<std::string, std::string>>& cached) {
        with_stopped_driver([&](app::AppState& state) {
            for (Seeded* s : credentials) credentials_test::store_seeded(state, *s);
            auto conn = state.db.lock();
            ASSERT_TRUE(conn);
            for (const auto& [name, region] : cached) {
                store::CachedBucket bucket;
                bucket.account_pk = account_pk;
                bucket.name = name;
                if (!region.empty())
                    bucket.region = region;
                bucket.accessible = "accessible";
                ASSERT_TRUE(store::upsert_bucket_cache_row(**conn, bucket).ok());
            }
        });
    }
};

}  // namespace orvane::insights_test
