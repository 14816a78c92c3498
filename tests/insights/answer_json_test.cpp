// The JSON text of answers whose member order and null members no driver test spells out.

#include <gtest/gtest.h>

#include "insights/bucket_details.hpp"
#include "insights/lint_report.hpp"

namespace orvane::insights {
namespace {

TEST(AnswerJson, LintReportKeepsItsMemberOrderAndWritesMissingTargetsAsNull) {
    LintReport report;
    report.credential_id = "c1";
    report.checked_at = "2024-01-01T00:00:00+00:00";
    report.checks.push_back({"s3:GetObject", std::string(kSimulatedKind), "s3:GetObject",
                             "arn:aws:s3:::media/*", CheckOutcome::Pass, "allowed"});
    report.checks.push_back({"ListBuckets", std::string(kLiveKind), std::nullopt, std::nullopt,
                             CheckOutcome::Skipped, "no key"});
    report.notes = {"first"};
    count_outcomes(report);
    EXPECT_EQ(json::write(json::to_json(report)),
              R"({"credentialId":"c1","checkedAt":"2024-01-01T00:00:00+00:00","checks":[)"
              R"({"name":"s3:GetObject","kind":"simulated","action":"s3:GetObject",)"
              R"("resource":"arn:aws:s3:::media/*","outcome":"pass","detail":"allowed"},)"
              R"({"name":"ListBuckets","kind":"live","action":null,"resource":null,)"
              R"("outcome":"skipped","detail":"no key"}],)"
              R"("passed":1,"failed":0,"warnings":0,"skipped":1,"notes":["first"]})");
}

TEST(AnswerJson, BucketInspectionIsTheRowThenTheNotes) {
    BucketInspection inspection;
    inspection.bucket.account_pk = "a1";
    inspection.bucket.name = "media";
    inspection.bucket.accessible = "forbidden";
    inspection.bucket.tags = std::vector<store::TagPair>{};
    inspection.bucket.fetched_at = "2024-01-01T00:00:00+00:00";
    inspection.notes = {std::string(kVersioningNote)};
    EXPECT_EQ(json::write(json::to_json(inspection)),
              R"({"bucket":{"accountPk":"a1","name":"media","region":null,"creationDate":null,)"
              R"("accessible":"forbidden","versioning":null,"tags":[],)"
              R"("fetchedAt":"2024-01-01T00:00:00+00:00"},)"
              R"("notes":["Versioning status not readable (s3:GetBucketVersioning denied)."]})");
}

}  // namespace
}  // namespace orvane::insights
