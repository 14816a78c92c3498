#pragma once
// One bucket's access, versioning and tags read with HeadBucket,
// GetBucketVersioning and GetBucketTagging (and its region when unknown), every unclear answer
// turned into a note for the user, and the result written into the bucket's cache row.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "store/cached_bucket.hpp"

namespace orvane::aws {
struct AccountSession;
}  // namespace orvane::aws

namespace orvane::app {
struct AppState;
}  // namespace orvane::app

namespace orvane::insights {

inline constexpr std::string_view kBucketMissingNote =
    "The bucket does not exist or belongs to a different partition.";
inline constexpr std::string_view kBucketForbiddenNote =
    "The connected identity cannot access this bucket (403).";
inline constexpr std::string_view kVersioningNote =
    "Versioning status not readable (s3:GetBucketVersioning denied).";
inline constexpr std::string_view kTaggingNote =
    "Bucket tags not readable (s3:GetBucketTagging denied).";

struct BucketInspectionOutcome {
    std::string name;
    std::optional<std::string> region;
    std::string accessible;
    std::optional<std::string> versioning;
    std::vector<store::TagPair> tags;
    std::vector<std::string> notes;  // in the order of the calls
};

// The access word and note of a failed HeadBucket ("Checking bucket access").
struct HeadBucketVerdict {
    std::string accessible;
    std::string note;
};
HeadBucketVerdict head_bucket_failure_verdict(const AppError& error);
// The note of a failed GetBucketTagging, or none when the bucket simply has no tags.
std::optional<std::string> tagging_failure_note(const AppError& error);
// The versioning status as shown: never enabled reads "Disabled".
std::string versioning_status(const std::optional<std::string>& status);
// The region a client for the bucket is built with: the legacy location "EU" is eu-west-1.
std::string bucket_client_region(std::string_view bucket_region);

// Checks the name, learns the region when not given, then HeadBucket, GetBucketVersioning and
// GetBucketTagging through one client in the bucket's region. Only an invalid name fails it;
// every AWS failure becomes a note.
Result<BucketInspectionOutcome> inspect_bucket(const aws::AccountSession& session,
                                               const std::string& name,
                                               const std::optional<std::string>& cached_region);

// The answer of bucket_inspect: the bucket's row as written, and what could not be read.
struct BucketInspection {
    store::CachedBucket bucket;
    std::vector<std::string> notes;
};
constexpr auto describe(const BucketInspection*) {
    using I = BucketInspection;
    return json::record<I>("BucketInspection", json::field("bucket", &I::bucket),
                           json::field("notes", &I::notes));
}

// The bucket_inspect command: opens the account, reads its cached row, inspects without any
// lock held, writes the row and answers it with the notes.
Result<BucketInspection> inspect_cached_bucket(app::AppState& state, std::string_view account_pk,
                                               const std::string& name);

}  // namespace orvane::insights
