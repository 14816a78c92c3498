/*
 * Tests the live checks that probe a credential's S3 scope. ScriptedS3 returns configured answers
 * and logs each request in order. append_live_scope_checks turns those answers into LintCheck
 * entries, and rows_of flattens each entry into one pipe-joined string so a whole result can be
 * compared at once. The file also covers how live_failure_check names its target and how cached
 * bucket regions fall back to the account's region.
 */
#include "insights/live_checks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvane::insights {
namespace {

// Answers scripted per request; every request is written down in order.
class ScriptedS3 final : public LiveS3 {
  public:
    // Logs "list", the bucket and the prefix, with "-" when there is no prefix. It then returns
    // list_error if one is set, else listed, which may be empty.
    Result<std::optional<std::string>> first_key(
        const std::string& bucket, const std::optional<std::string>& prefix) override {
        sent.push_back("list " + bucket + " " + prefix.value_or("-"));
        if (list_error)
            return *list_error;
        return listed;
    }
    // Logs the bucket, then fails with location_error if set, else succeeds.
    Status bucket_location(const std::string& bucket) override {
        sent.push_back("location " + bucket);
        if (location_error)
            return *location_error;
        return {};
    }
    // Logs bucket/key, then fails with head_error if set, else succeeds.
    Status head_object(const std::string& bucket, const std::string& key) override {
        sent.push_back("head " + bucket + "/" + key);
        if (head_error)
            return *head_error;
        return {};
    }

    // The key first_key hands back. Left empty, it reads as a scope with no objects, which makes
    // the read check skipped rather than attempted.
    std::optional<std::string> listed;
    std::optional<AppError> list_error;
    std::optional<AppError> location_error;
    std::optional<AppError> head_error;
    // Every request in call order. The first test compares it whole, pinning the order and showing
    // that no write request is ever sent.
    std::vector<std::string> sent;
};

// Produces one row per check: name | action | resource | outcome word | detail, with "-" standing
// in for a missing action or resource.
std::vector<std::string> rows_of(const std::vector<LintCheck>& checks) {
    std::vector<std::string> rows;
    for (const auto& c : checks)
        rows.push_back(c.name + " | " + c.action.value_or("-") + " | " + c.resource.value_or("-") +
                       " | " + std::string(check_outcome_word(c.outcome)) + " | " + c.detail);
    return rows;
}

// Listed in an order unlike the output. The first test shows checks still come out as list,
// location, read, put, delete.
const std::vector<std::string> kEveryAction = {"s3:DeleteObject", "s3:PutObject", "s3:GetObject",
                                               "s3:GetBucketLocation", "s3:ListBucket"};

TEST(LiveScopeChecks, FixedOrderWithTheSampleKeyAndWritesNeverSent) {
    ScriptedS3 s3;
    s3.listed = "reports/2024.csv";
    std::vector<LintCheck> checks;
    // The scope is the bucket "media" plus its prefixes. The head request targets the key that the
    // listing returned.
    append_live_scope_checks(s3, {"media", {"reports/", "tmp/"}}, kEveryAction, checks);
    EXPECT_EQ(s3.sent, (std::vector<std::string>{"list media reports/", "location media",
                                                 "head media/reports/2024.csv"}));
    const std::string not_written =
        "Not exercised live to avoid writing to your bucket; see the simulated result.";
    EXPECT_EQ(
        rows_of(checks),
        (std::vector<std::string>{
            "List media/reports/ | s3:ListBucket | arn:aws:s3:::media | pass | "
            "ListObjectsV2 with the key succeeded.",
            "GetBucketLocation media | s3:GetBucketLocation | arn:aws:s3:::media | pass | "
            "Succeeded with the key.",
            "Read metadata of an existing object in media | s3:GetObject | "
            "arn:aws:s3:::media/reports/2024.csv | pass | HeadObject with the key succeeded "
            "(object metadata only; no content was downloaded).",
            "s3:PutObject in media | s3:PutObject | arn:aws:s3:::media/reports/* | skipped | " +
                not_written,
            "s3:DeleteObject in media | s3:DeleteObject | arn:aws:s3:::media/reports/* | "
            "skipped | " +
                not_written,
        }));
    // Every check this call appended is marked as a live check.
    for (const auto& c : checks) EXPECT_EQ(c.kind, "live");
}

// Each case scripts one failure or gap and expects the remaining checks to still be appended, in
// order, as rows.
TEST(LiveScopeChecks, FailuresBecomeChecksAndTheRunGoesOn) {
    const AppError denied =
        AppError::aws_access_denied("AccessDenied", "Listing with the credential: Access Denied");
    const AppError timeout =
        AppError::aws("Timeout", "GetBucketLocation with the credential: the request timed out");
    // One scenario: the actions requested, the scripted S3 answers, and the exact rows expected.
    struct Case {
        const char* what;
        std::vector<std::string> actions;
        std::optional<std::string> listed;
        std::optional<AppError> list_error;
        std::optional<AppError> location_error;
        std::optional<AppError> head_error;
        std::vector<std::string> rows;
    };
    // Across these cases, a denial becomes fail while a timeout, a plain AWS error or an internal
    // error becomes warn. The KMS hint is appended when the message names KMS in any letter case
    // or spells out Key Management Service.
    const Case cases[] = {
        {"denied listing: no sample key, the read is skipped",
         {"s3:ListBucket", "s3:GetObject"},
         {},
         denied,
         {},
         {},
         {"List media | s3:ListBucket | arn:aws:s3:::media | fail | AccessDenied: AWS denied the "
          "request (AccessDenied): Listing with the credential: Access Denied",
          "Read an object in media | s3:GetObject | arn:aws:s3:::media/* | skipped | No object "
          "exists under the scope yet, so nothing could be read."}},
        {"timeout is a warning",
         {"s3:GetBucketLocation"},
         {},
         {},
         timeout,
         {},
         {"GetBucketLocation media | s3:GetBucketLocation | arn:aws:s3:::media | warn | Timeout: "
          "AWS error (Timeout): GetBucketLocation with the credential: the request timed out"}},
        {"empty bucket",
         {"s3:ListBucket", "s3:GetObject"},
         {},
         {},
         {},
         {},
         {"List media | s3:ListBucket | arn:aws:s3:::media | pass | ListObjectsV2 with the key "
          "succeeded.",
          "Read an object in media | s3:GetObject | arn:aws:s3:::media/* | skipped | No object "
          "exists under the scope yet, so nothing could be read."}},
        {"no listing requested",
         {"s3:GetObject"},
         {},
         {},
         {},
         {},
         {"Read an object in media | s3:GetObject | arn:aws:s3:::media/* | skipped | Cannot pick "
          "an object to read without s3:ListBucket; rely on the simulated result."}},
        {"a KMS denial gets the hint, any letter case",
         {"s3:ListBucket", "s3:GetObject"},
         "a.txt",
         {},
         {},
         AppError::aws_access_denied("AccessDenied",
                                     "HeadObject with the credential: The ciphertext refers to a "
                                     "customer mastEr key that does not exist (Kms)"),
         {"List media | s3:ListBucket | arn:aws:s3:::media | pass | ListObjectsV2 with the key "
          "succeeded.",
          "Read object media/a.txt | s3:GetObject | arn:aws:s3:::media/a.txt | fail | "
          "AccessDenied: AWS denied the request (AccessDenied): HeadObject with the credential: "
          "The ciphertext refers to a customer mastEr key that does not exist (Kms) The object "
          "is encrypted with a KMS key this credential cannot use; grant kms:Decrypt on that key "
          "or use SSE-S3."}},
        {"the same denial without KMS gets no hint; a non-AWS error is coded Error",
         {"s3:ListBucket", "s3:GetObject"},
         "a.txt",
         {},
         {},
         AppError::internal("boom"),
         {"List media | s3:ListBucket | arn:aws:s3:::media | pass | ListObjectsV2 with the key "
          "succeeded.",
          "Read object media/a.txt | s3:GetObject | arn:aws:s3:::media/a.txt | warn | Error: "
          "boom"}},
        {"Key Management Service named in words",
         {"s3:ListBucket", "s3:GetObject"},
         "a.txt",
         {},
         {},
         AppError::aws("KMS.DisabledException",
                       "HeadObject with the credential: AWS Key "
                       "Management Service key is disabled"),
         {"List media | s3:ListBucket | arn:aws:s3:::media | pass | ListObjectsV2 with the key "
          "succeeded.",
          "Read object media/a.txt | s3:GetObject | arn:aws:s3:::media/a.txt | warn | "
          "KMS.DisabledException: AWS error (KMS.DisabledException): HeadObject with the "
          "credential: AWS Key Management Service key is disabled The object is encrypted with "
          "a KMS key this credential cannot use; grant kms:Decrypt on that key or use SSE-S3."}},
    };
    // Each case gets a fresh ScriptedS3, so no logged requests or scripted errors carry over
    // between cases.
    for (const auto& c : cases) {
        ScriptedS3 s3;
        s3.listed = c.listed;
        s3.list_error = c.list_error;
        s3.location_error = c.location_error;
        s3.head_error = c.head_error;
        std::vector<LintCheck> checks;
        append_live_scope_checks(s3, {"media", {}}, c.actions, checks);
        EXPECT_EQ(rows_of(checks), c.rows) << c.what;
    }
}

// The name is the prefix plus whatever follows the last ":::". For example, "a:::b:::c" gives
// "List c", and a resource with no separator is used whole.
TEST(LiveFailureCheck, NamesTheTargetAfterTheLastArnSeparator) {
    const AppError denied = AppError::aws_access_denied("InvalidAccessKeyId", "List: bad key");
    EXPECT_EQ(
        live_failure_check("Read object", "s3:GetObject", "arn:aws:s3:::media/report.csv", denied)
            .name,
        "Read object media/report.csv");
    EXPECT_EQ(live_failure_check("List", "s3:ListBucket", "plain", denied).name, "List plain");
    EXPECT_EQ(live_failure_check("List", "s3:ListBucket", "a:::b:::c", denied).name, "List c");
}

// Three rows, two of them for "beta", with only the later beta row holding a region.
TEST(CachedRegions, TheFirstCachedRegionElseTheAccounts) {
    std::vector<store::CachedBucket> rows(3);
    rows[0].name = "alpha";
    rows[0].region = "eu-central-1";
    rows[1].name = "beta";
    rows[2].name = "beta";
    rows[2].region = "ap-south-1";
    const CachedRegions regions = index_cached_bucket_regions(rows);
    // The index keeps all three rows, the duplicate name included.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(live_bucket_region(regions, "alpha", "eu-west-1"), "eu-central-1");
    // beta's first row has no region, so the account's region wins over the later row's
    // ap-south-1.
    EXPECT_EQ(live_bucket_region(regions, "beta", "eu-west-1"), "eu-west-1");
    // A bucket absent from the cache also gets the account's region.
    EXPECT_EQ(live_bucket_region(regions, "gamma", "eu-west-1"), "eu-west-1");
}

}  // namespace
}  // namespace orvane::insights
