#pragma once
// The live half of a credential's verification: read-only S3 requests signed with the
// credential's own stored key (a one-object listing, the bucket location, one object's
// metadata), checks for the writes that are never sent, and the wording of failed requests.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aws/config.hpp"
#include "base/error.hpp"
#include "base/secret.hpp"
#include "insights/lint_report.hpp"
#include "store/cached_bucket.hpp"
#include "store/policy_config.hpp"

namespace orvane::insights {

// The read requests of the live checks, each failing with its own label. The real one signs
// with the live key in one bucket's region; tests script the answers.
class LiveS3 {
  public:
    virtual ~LiveS3() = default;
    // The key of the first object the listing returns, if any ("Listing with the credential").
    virtual Result<std::optional<std::string>> first_key(
        const std::string& bucket, const std::optional<std::string>& prefix) = 0;
    // "GetBucketLocation with the credential"
    virtual Status bucket_location(const std::string& bucket) = 0;
    // "HeadObject with the credential"
    virtual Status head_object(const std::string& bucket, const std::string& key) = 0;
};

// The live key of a run: the chosen key's AWS id and its opened secret.
struct LiveKey {
    std::string access_key_id;
    SecretString secret;
};

// (bucket name, region) of the account's cached buckets, in the cache's order.
using CachedRegions = std::vector<std::pair<std::string, std::optional<std::string>>>;
CachedRegions index_cached_bucket_regions(std::vector<store::CachedBucket> buckets);

// The region a bucket's live requests go to: its cached region, else the account's.
std::string live_bucket_region(const CachedRegions& regions, const std::string& bucket,
                               const std::string& account_region);

// The check of a failed request: fail when AWS refused the key, warn for anything else.
LintCheck live_failure_check(std::string_view verb, std::string_view action, std::string resource,
                             const AppError& error);

// One scope's live checks in their fixed order (listing, location, object read, upload,
// delete), each only when its action is requested. Never fails: a failed request is a check.
void append_live_scope_checks(LiveS3& s3, const store::BucketScope& scope,
                              const std::vector<std::string>& actions,
                              std::vector<LintCheck>& checks);

// The S3 reads of a client configuration (the live key's, in one bucket's region).
std::unique_ptr<LiveS3> configured_live_s3(aws::ClientConfig config);

// The live phase over every scope, each bucket reached in its own region.
void run_live_checks(const LiveKey& key, const std::string& account_region,
                     const store::PolicyConfig& config, const CachedRegions& regions,
                     std::vector<LintCheck>& checks);

}  // namespace orvane::insights
