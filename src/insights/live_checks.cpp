/*
 * Runs the read-only live checks for one credential against S3 and records each result as a
 * LintCheck. run_live_checks builds one client configuration signed with the key. For each bucket
 * scope it makes a ClientLiveS3 in that bucket's region, taken from the cached regions or else the
 * account's, and calls append_live_scope_checks. A scope's listing supplies the sample key that
 * the later object read uses, so the listing must run first. Failed requests become checks through
 * live_failure_check, and write actions only produce skipped checks.
 */
#include "insights/live_checks.hpp"

#include <algorithm>

#include "accounts/account_session.hpp"
#include "aws/aws_errors.hpp"
#include "aws/s3.hpp"
#include "insights/simulated_checks.hpp"

namespace orvane::insights {

namespace {

constexpr std::string_view kListBucket = "s3:ListBucket";
constexpr std::string_view kGetBucketLocation = "s3:GetBucketLocation";
constexpr std::string_view kGetObject = "s3:GetObject";
constexpr std::string_view kPutObject = "s3:PutObject";
constexpr std::string_view kDeleteObject = "s3:DeleteObject";
constexpr std::string_view kNotWritten =
    "Not exercised live to avoid writing to your bucket; see the simulated result.";
constexpr std::string_view kKmsHint =
    " The object is encrypted with a KMS key this credential cannot use; grant kms:Decrypt on "
    "that key or use SSE-S3.";

// Sends the three LiveS3 reads through an S3Client, labelling each failure so the check detail
// names the request.
class ClientLiveS3 final : public LiveS3 {
  public:
    explicit ClientLiveS3(aws::ClientConfig config) : m_s3(std::move(config)) {}

    Result<std::optional<std::string>> first_key(
        const std::string& bucket, const std::optional<std::string>& prefix) override {
        aws::ListObjectsV2Request request;
        request.bucket = bucket;
        request.prefix = prefix;
        // One key is enough to pick a sample object.
        request.max_keys = 1;
        ORVANE_TRY_ASSIGN(const auto listed, aws::labelled("Listing with the credential",
                                                           m_s3.list_objects_v2(request)));
        // An empty listing succeeds with no key, which is different from a failed request.
        if (listed.contents.empty())
            return std::optional<std::string>();
        return listed.contents.front().key;
    }
    Status bucket_location(const std::string& bucket) override {
        // Only success matters; the location itself is discarded.
        auto answer = m_s3.get_bucket_location(bucket);
        if (!answer.ok())
            return aws::map_aws_failure("GetBucketLocation with the credential",
                                        std::move(answer).error());
        return {};
    }
    Status head_object(const std::string& bucket, const std::string& key) override {
        auto answer = m_s3.head_object(bucket, key);
        if (!answer.ok())
            return aws::map_aws_failure("HeadObject with the credential",
                                        std::move(answer).error());
        return {};
    }

  private:
    aws::S3Client m_s3;
};

// Exact string match over the requested actions, scanned in order.
bool requested(const std::vector<std::string>& actions, std::string_view action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

LintCheck live_check(std::string name, std::string_view action, std::string resource,
                     CheckOutcome outcome, std::string detail) {
    // Every check built here is of the live kind and carries its action.
    return {std::move(name), std::string(kLiveKind), std::string(action), std::move(resource),
            outcome,         std::move(detail)};
}

// Only ASCII A–Z are lowered; every other byte stays as it is.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

CachedRegions index_cached_bucket_regions(std::vector<store::CachedBucket> buckets) {
    CachedRegions regions;
    regions.reserve(buckets.size());
    // Takes names and regions out of the by-value vector, keeping the cache's order.
    for (auto& bucket : buckets)
        regions.emplace_back(std::move(bucket.name), std::move(bucket.region));
    return regions;
}

std::string live_bucket_region(const CachedRegions& regions, const std::string& bucket,
                               const std::string& account_region) {
    // A linear scan, so if a name repeats, the first entry wins.
    const auto found = std::find_if(regions.begin(), regions.end(),
                                    [&](const auto& pair) { return pair.first == bucket; });
    // A cached bucket with no region falls back to the account region.
    if (found != regions.end() && found->second)
        return *found->second;
    return account_region;
}

LintCheck live_failure_check(std::string_view verb, std::string_view action, std::string resource,
                             const AppError& error) {
    // For AWS errors this is the error's text; any other error gets the word "Error".
    const std::string code = error.is_aws() ? error.text() : "Error";
    const std::size_t separator = resource.rfind(":::");
    const std::string target =
        separator == std::string::npos ? resource : resource.substr(separator + 3);
    // Only an access-denied refusal fails the check; every other kind of error is a warning.
    const CheckOutcome outcome =
        error.kind() == ErrorKind::AwsAccessDenied ? CheckOutcome::Fail : CheckOutcome::Warn;
    return live_check(std::string(verb) + " " + target, action, std::move(resource), outcome,
                      code + ": " + app_error_display(error));
}

void append_live_scope_checks(LiveS3& s3, const store::BucketScope& scope,
                              const std::vector<std::string>& actions,
                              std::vector<LintCheck>& checks) {
    const std::string& bucket = scope.name;
    const std::string bucket_arn = std::string(kS3ArnPrefix) + bucket;
    // Only the first prefix of a scope is exercised.
    const std::optional<std::string> prefix =
        scope.prefixes.empty() ? std::nullopt : std::optional<std::string>(scope.prefixes.front());
    const std::string objects_arn = bucket_arn + "/" + prefix.value_or("") + "*";
    std::optional<std::string> sample_key;

    if (requested(actions, kListBucket)) {
        auto listed = s3.first_key(bucket, prefix);
        if (listed.ok()) {
            // sample_key stays empty when the listing fails or finds nothing, and that sends the
            // object read to a skipped check.
            sample_key = std::move(listed).value();
            // For example, bucket "b" with prefix "logs/" gives the name "List b/logs/".
            checks.push_back(live_check("List " + bucket + (prefix ? "/" + *prefix : ""),
                                        kListBucket, bucket_arn, CheckOutcome::Pass,
                                        "ListObjectsV2 with the key succeeded."));
        } else {
            checks.push_back(live_failure_check("List", kListBucket, bucket_arn, listed.error()));
        }
    }
    if (requested(actions, kGetBucketLocation)) {
        auto located = s3.bucket_location(bucket);
        checks.push_back(located.ok()
                             ? live_check("GetBucketLocation " + bucket, kGetBucketLocation,
                                          bucket_arn, CheckOutcome::Pass, "Succeeded with the key.")
                             : live_failure_check("GetBucketLocation", kGetBucketLocation,
                                                  bucket_arn, located.error()));
    }
    if (requested(actions, kGetObject)) {
        if (sample_key) {
            const std::string object_arn = bucket_arn + "/" + *sample_key;
            auto read = s3.head_object(bucket, *sample_key);
            if (read.ok()) {
                checks.push_back(live_check(
                    "Read metadata of an existing object in " + bucket, kGetObject, object_arn,
                    CheckOutcome::Pass,
                    "HeadObject with the key succeeded (object metadata only; no content was "
                    "downloaded)."));
            } else {
                LintCheck failed =
                    live_failure_check("Read object", kGetObject, object_arn, read.error());
                // Lowercased so the KMS hint is added whatever the message's case.
                const std::string text = lower_ascii(app_error_display(read.error()));
                if (text.find("kms") != std::string::npos ||
                    text.find("key management") != std::string::npos)
                    failed.detail += kKmsHint;
                checks.push_back(std::move(failed));
            }
        } else {
            checks.push_back(live_check(
                "Read an object in " + bucket, kGetObject, objects_arn, CheckOutcome::Skipped,
                requested(actions, kListBucket)
                    ? "No object exists under the scope yet, so nothing could be read."
                    : "Cannot pick an object to read without s3:ListBucket; rely on the "
                      "simulated result."));
        }
    }
    // The write actions are never sent, so they are always reported as skipped.
    if (requested(actions, kPutObject))
        checks.push_back(live_check(std::string(kPutObject) + " in " + bucket, kPutObject,
                                    objects_arn, CheckOutcome::Skipped, std::string(kNotWritten)));
    if (requested(actions, kDeleteObject))
        checks.push_back(live_check(std::string(kDeleteObject) + " in " + bucket, kDeleteObject,
                                    objects_arn, CheckOutcome::Skipped, std::string(kNotWritten)));
}

std::unique_ptr<LiveS3> configured_live_s3(aws::ClientConfig config) {
    return std::make_unique<ClientLiveS3>(std::move(config));
}

void run_live_checks(const LiveKey& key, const std::string& account_region,
                     const store::PolicyConfig& config, const CachedRegions& regions,
                     std::vector<LintCheck>& checks) {
    // One key-test configuration for the run; each bucket gets a copy in its own region. The
    // configuration's copy of the secret is wiped when the last client releases it.
    const aws::ClientConfig signed_with_key =
        accounts::key_test_client(key.access_key_id, key.secret, account_region);
    for (const auto& scope : config.buckets) {
        // Each scope gets its own client in that bucket's region, and the client is released when
        // the loop iteration ends.
        auto s3 = configured_live_s3(
            signed_with_key.with_region(live_bucket_region(regions, scope.name, account_region)));
        append_live_scope_checks(*s3, scope, config.actions, checks);
    }
}

}  // namespace orvane::insights
