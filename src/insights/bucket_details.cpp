/*
 * Reads one S3 bucket's state and records it in the bucket cache. inspect_cached_bucket opens the
 * account session, finds the cached row in one database call, and runs inspect_bucket outside any
 * database call. It then upserts a new row stamped with the current time. inspect_bucket issues
 * HeadBucket, GetBucketVersioning and GetBucketTagging in that order. Each failure becomes an
 * access word or a note rather than an error, as decided by the small verdict helpers.
 */
#include "insights/bucket_details.hpp"

#include "accounts/identity.hpp"
#include "app/state.hpp"
#include "aws/aws_errors.hpp"
#include "aws/config.hpp"
#include "aws/s3.hpp"
#include "base/clock.hpp"
#include "credentials/policy_request.hpp"
#include "insights/bucket_discovery.hpp"
#include "store/bucket_cache_table.hpp"

namespace orvane::insights {

HeadBucketVerdict head_bucket_failure_verdict(const AppError& error) {
    // Only errors of kind Aws with exactly these texts mean "missing". Anything else that is not
    // access denied, such as a network error, becomes "unknown", with the error's display text as
    // the note.
    if (error.kind() == ErrorKind::Aws &&
        (error.text() == "NoSuchBucket" || error.text() == "NotFound"))
        return {"missing", std::string(kBucketMissingNote)};
    if (error.kind() == ErrorKind::AwsAccessDenied)
        return {"forbidden", std::string(kBucketForbiddenNote)};
    return {"unknown", app_error_display(error)};
}

std::optional<std::string> tagging_failure_note(const AppError& error) {
    // A bucket with no tag set answers with this error, which is not a failure: there is no note,
    // and the tags stay empty.
    if (error.kind() == ErrorKind::Aws && error.text() == "NoSuchTagSet")
        return std::nullopt;
    return std::string(kTaggingNote);
}

std::string versioning_status(const std::optional<std::string>& status) {
    // Any status S3 gives, such as "Enabled" or "Suspended", is shown unchanged.
    return status ? *status : "Disabled";
}

std::string bucket_client_region(std::string_view bucket_region) {
    // GetBucketLocation still answers "EU" for old Ireland buckets; it is no region a client
    // can sign for or reach.
    if (bucket_region == "EU")
        return "eu-west-1";
    return std::string(bucket_region);
}

Result<BucketInspectionOutcome> inspect_bucket(const aws::AccountSession& session,
                                               const std::string& name,
                                               const std::optional<std::string>& cached_region) {
    // An invalid name fails before any AWS call is made.
    ORVANE_TRY(credentials::validate_bucket_name(name));
    BucketInspectionOutcome out;
    out.name = name;

    const aws::ClientConfig home = aws::session_config(session);
    out.region = cached_region;
    // The lookup uses a client in the session's own region and runs only without a cached region;
    // it may still find none.
    if (!out.region) {
        aws::S3Client locator(home);
        out.region = lookup_bucket_region(locator, name);
    }
    // With no region known, the session's own region is used.
    aws::S3Client s3(out.region ? home.with_region(bucket_client_region(*out.region)) : home);

    if (auto head = s3.head_bucket(name); head.ok()) {
        // A region reported by HeadBucket fills only a still-unknown region, and the client
        // already built is kept for the next calls.
        if (!out.region && head->bucket_region)
            out.region = head->bucket_region;
        out.accessible = "accessible";
    } else {
        auto verdict = head_bucket_failure_verdict(
            aws::map_aws_failure("Checking bucket access", std::move(head).error()));
        out.accessible = std::move(verdict.accessible);
        out.notes.push_back(std::move(verdict.note));
    }

    // Any failure, whatever its cause, leaves versioning absent and adds the same note.
    if (auto versioning = s3.get_bucket_versioning(name); versioning.ok())
        out.versioning = versioning_status(*versioning);
    else
        out.notes.emplace_back(kVersioningNote);

    if (auto tags = s3.get_bucket_tagging(name); tags.ok()) {
        out.tags.reserve(tags->size());
        for (auto& [key, value] : *tags) out.tags.push_back({std::move(key), std::move(value)});
    } else {
        auto note = tagging_failure_note(
            aws::map_aws_failure("Reading bucket tags", std::move(tags).error()));
        if (note)
            out.notes.push_back(std::move(*note));
    }
    return out;
}

Result<BucketInspection> inspect_cached_bucket(app::AppState& state, std::string_view account_pk,
                                               const std::string& name) {
    ORVANE_TRY_ASSIGN(auto verified, accounts::open_account_session(state, account_pk));
    std::optional<store::CachedBucket> cached;
    ORVANE_TRY(app::with_db(state, [&](store::Connection& conn) -> Status {
        // Takes the first row whose name matches exactly.
        ORVANE_TRY_ASSIGN(auto rows, store::list_cached_buckets(conn, account_pk));
        for (auto& row : rows) {
            if (row.name == name) {
                cached = std::move(row);
                break;
            }
        }
        return {};
    }));

    // A cached region skips the location lookup.
    ORVANE_TRY_ASSIGN(auto outcome, inspect_bucket(verified.session, name,
                                                   cached ? cached->region : std::nullopt));
    store::CachedBucket bucket;
    bucket.account_pk = std::string(account_pk);
    bucket.name = name;
    bucket.region = outcome.region;
    // Inspection does not read the creation date, so it is carried over from the cached row, and a
    // bucket without a row gets none.
    if (cached)
        bucket.creation_date = cached->creation_date;
    bucket.accessible = outcome.accessible;
    bucket.versioning = outcome.versioning;
    bucket.tags = std::move(outcome.tags);
    bucket.fetched_at = clock::format_offset(clock::now());
    // The AWS calls run between this call and the earlier one, so neither database call spans
    // them.
    ORVANE_TRY(app::with_db(state, [&](store::Connection& conn) {
        return store::upsert_bucket_cache_row(conn, bucket);
    }));
    return BucketInspection{std::move(bucket), std::move(outcome.notes)};
}

}  // namespace orvane::insights
