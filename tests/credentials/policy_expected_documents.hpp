/*
 * Holds the exact policy texts that the generator tests compare against, so any change in key
 * order, statement order, Sid numbering, action sorting or whitespace makes a test fail. Every
 * document follows one layout: Allow statements for whole buckets come first, then a List,
 * optional metadata and object-access statement for each prefixed bucket, numbered from 1, then
 * the Deny guardrails when they are enabled. Condition operator keys appear in the order Bool,
 * IpAddress, StringLike. The pretty and compact forms of one example are paired so that both
 * renderings of the same content can be checked.
 */
#pragma once
// Expected documents of the generator tests, kept apart for readability.

#include <string_view>

namespace orvane::testing_policy {

inline constexpr std::string_view kExamplePretty = R"json({
  "Version": "2012-10-17",
  "Statement": [
    {
      "Sid": "ListSelectedBuckets",
      "Effect": "Allow",
      "Action": [
        "s3:ListBucket"
      ],
      "Resource": [
        "arn:aws:s3:::assets-cdn"
      ],
      "Condition": {
        "Bool": {
          "aws:SecureTransport": "true"
        }
      }
    },
    {
      "Sid": "AccessSelectedBucketObjects",
      "Effect": "Allow",
      "Action": [
        "s3:GetObject"
      ],
      "Resource": [
        "arn:aws:s3:::assets-cdn/*"
      ],
      "Condition": {
        "Bool": {
          "aws:SecureTransport": "true"
        }
      }
    },
    {
      "Sid": "ListPrefixedBucket1",
      "Effect": "Allow",
      "Action": [
        "s3:ListBucket"
      ],
      "Resource": [
        "arn:aws:s3:::reports-prod"
      ],
      "Condition": {
        "Bool": {
          "aws:SecureTransport": "true"
        },
        "StringLike": {
          "s3:prefix": [
            "2023/*",
            "2024/*"
          ]
        }
      }
    },
    {
      "Sid": "AccessPrefixedObjects1",
      "Effect": "Allow",
      "Action": [
        "s3:GetObject"
      ],
      "Resource": [
        "arn:aws:s3:::reports-prod/2023/*",
        "arn:aws:s3:::reports-prod/2024/*"
      ],
      "Condition": {
        "Bool": {
          "aws:SecureTransport": "true"
        }
      }
    }
  ]
})json";

// The same document as kExamplePretty with all insignificant whitespace removed. Parsing the
// pretty text and writing it compactly must give exactly this string, which is the check the fuzz
// body applies to every generated preview.
inline constexpr std::string_view kExampleCompact =
    R"json({"Version":"2012-10-17","Statement":[{"Sid":"ListSelectedBuckets","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::assets-cdn"],"Condition":{"Bool":{"aws:SecureTransport":"true"}}},{"Sid":"AccessSelectedBucketObjects","Effect":"Allow","Action":["s3:GetObject"],"Resource":["arn:aws:s3:::assets-cdn/*"],"Condition":{"Bool":{"aws:SecureTransport":"true"}}},{"Sid":"ListPrefixedBucket1","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::reports-prod"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"StringLike":{"s3:prefix":["2023/*","2024/*"]}}},{"Sid":"AccessPrefixedObjects1","Effect":"Allow","Action":["s3:GetObject"],"Resource":["arn:aws:s3:::reports-prod/2023/*","arn:aws:s3:::reports-prod/2024/*"],"Condition":{"Bool":{"aws:SecureTransport":"true"}}}]})json";

inline constexpr std::string_view kExampleGuardedCompact =
    R"json({"Version":"2012-10-17","Statement":[{"Sid":"ListSelectedBuckets","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::assets-cdn"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["203.0.113.7/32"]}}},{"Sid":"AccessSelectedBucketObjects","Effect":"Allow","Action":["s3:GetObject"],"Resource":["arn:aws:s3:::assets-cdn/*"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["203.0.113.7/32"]}}},{"Sid":"ListPrefixedBucket1","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::reports-prod"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["203.0.113.7/32"]},"StringLike":{"s3:prefix":["2023/*","2024/*"]}}},{"Sid":"AccessPrefixedObjects1","Effect":"Allow","Action":["s3:GetObject"],"Resource":["arn:aws:s3:::reports-prod/2023/*","arn:aws:s3:::reports-prod/2024/*"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["203.0.113.7/32"]}}},{"Sid":"DenyOutsideManagedScope","Effect":"Deny","Action":"s3:*","NotResource":["arn:aws:s3:::assets-cdn","arn:aws:s3:::assets-cdn/*","arn:aws:s3:::reports-prod","arn:aws:s3:::reports-prod/2023/*","arn:aws:s3:::reports-prod/2024/*"]},{"Sid":"DenyListOutsidePrefix1","Effect":"Deny","Action":["s3:ListBucket"],"Resource":"arn:aws:s3:::reports-prod","Condition":{"StringNotLike":{"s3:prefix":["2023/*","2024/*"]}}},{"Sid":"DenyInsecureTransport","Effect":"Deny","Action":"s3:*","Resource":"*","Condition":{"Bool":{"aws:SecureTransport":"false"}}},{"Sid":"DenyUnlistedSourceIps","Effect":"Deny","Action":"s3:*","Resource":"*","Condition":{"NotIpAddress":{"aws:SourceIp":["203.0.113.7/32"]}}}]})json";

// Buckets "data-bucket" (whole) and "logs-bucket" under "app/", guardrails on.
inline constexpr std::string_view kReadOnlyDocument =
    R"json({"Version":"2012-10-17","Statement":[{"Sid":"ListSelectedBuckets","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::data-bucket"]},{"Sid":"AccessSelectedBucketObjects","Effect":"Allow","Action":["s3:GetObject"],"Resource":["arn:aws:s3:::data-bucket/*"]},{"Sid":"ListPrefixedBucket1","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::logs-bucket"],"Condition":{"StringLike":{"s3:prefix":["app/*"]}}},{"Sid":"AccessPrefixedObjects1","Effect":"Allow","Action":["s3:GetObject"],"Resource":["arn:aws:s3:::logs-bucket/app/*"]},{"Sid":"DenyOutsideManagedScope","Effect":"Deny","Action":"s3:*","NotResource":["arn:aws:s3:::data-bucket","arn:aws:s3:::data-bucket/*","arn:aws:s3:::logs-bucket","arn:aws:s3:::logs-bucket/app/*"]},{"Sid":"DenyListOutsidePrefix1","Effect":"Deny","Action":["s3:ListBucket"],"Resource":"arn:aws:s3:::logs-bucket","Condition":{"StringNotLike":{"s3:prefix":["app/*"]}}}]})json";
// Only s3:PutObject is requested, so no bucket-level action is needed. Both List statements and
// the DenyListOutsidePrefix guard drop out, while the object statements keep their Sids and the
// prefixed one keeps its number 1. DenyOutsideManagedScope still names the bare bucket ARNs.
// Compared with kReadOnlyDocument, the StringLike prefix condition disappears, because it sat only
// on the List statement.
inline constexpr std::string_view kUploadOnlyDocument =
    R"json({"Version":"2012-10-17","Statement":[{"Sid":"AccessSelectedBucketObjects","Effect":"Allow","Action":["s3:PutObject"],"Resource":["arn:aws:s3:::data-bucket/*"]},{"Sid":"AccessPrefixedObjects1","Effect":"Allow","Action":["s3:PutObject"],"Resource":["arn:aws:s3:::logs-bucket/app/*"]},{"Sid":"DenyOutsideManagedScope","Effect":"Deny","Action":"s3:*","NotResource":["arn:aws:s3:::data-bucket","arn:aws:s3:::data-bucket/*","arn:aws:s3:::logs-bucket","arn:aws:s3:::logs-bucket/app/*"]}]})json";
// Read and write together. The object statements carry GetObject and PutObject in name order,
// while ListBucket stays on its own bucket-level statements and so keeps the prefix-bounded list
// guard. The layout otherwise matches kReadOnlyDocument.
inline constexpr std::string_view kReadWriteDocument =
    R"json({"Version":"2012-10-17","Statement":[{"Sid":"ListSelectedBuckets","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::data-bucket"]},{"Sid":"AccessSelectedBucketObjects","Effect":"Allow","Action":["s3:GetObject","s3:PutObject"],"Resource":["arn:aws:s3:::data-bucket/*"]},{"Sid":"ListPrefixedBucket1","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::logs-bucket"],"Condition":{"StringLike":{"s3:prefix":["app/*"]}}},{"Sid":"AccessPrefixedObjects1","Effect":"Allow","Action":["s3:GetObject","s3:PutObject"],"Resource":["arn:aws:s3:::logs-bucket/app/*"]},{"Sid":"DenyOutsideManagedScope","Effect":"Deny","Action":"s3:*","NotResource":["arn:aws:s3:::data-bucket","arn:aws:s3:::data-bucket/*","arn:aws:s3:::logs-bucket","arn:aws:s3:::logs-bucket/app/*"]},{"Sid":"DenyListOutsidePrefix1","Effect":"Deny","Action":["s3:ListBucket"],"Resource":"arn:aws:s3:::logs-bucket","Condition":{"StringNotLike":{"s3:prefix":["app/*"]}}}]})json";
// Adding delete shows that object actions come out sorted by name, DeleteObject before GetObject
// and PutObject. The structure is otherwise identical to kReadWriteDocument.
inline constexpr std::string_view kReadWriteDeleteDocument =
    R"json({"Version":"2012-10-17","Statement":[{"Sid":"ListSelectedBuckets","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::data-bucket"]},{"Sid":"AccessSelectedBucketObjects","Effect":"Allow","Action":["s3:DeleteObject","s3:GetObject","s3:PutObject"],"Resource":["arn:aws:s3:::data-bucket/*"]},{"Sid":"ListPrefixedBucket1","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::logs-bucket"],"Condition":{"StringLike":{"s3:prefix":["app/*"]}}},{"Sid":"AccessPrefixedObjects1","Effect":"Allow","Action":["s3:DeleteObject","s3:GetObject","s3:PutObject"],"Resource":["arn:aws:s3:::logs-bucket/app/*"]},{"Sid":"DenyOutsideManagedScope","Effect":"Deny","Action":"s3:*","NotResource":["arn:aws:s3:::data-bucket","arn:aws:s3:::data-bucket/*","arn:aws:s3:::logs-bucket","arn:aws:s3:::logs-bucket/app/*"]},{"Sid":"DenyListOutsidePrefix1","Effect":"Deny","Action":["s3:ListBucket"],"Resource":"arn:aws:s3:::logs-bucket","Condition":{"StringNotLike":{"s3:prefix":["app/*"]}}}]})json";

// Every statement row: a whole bucket, two prefixed buckets, all three action groups, TLS,
// a source IP and guardrails.
inline constexpr std::string_view kEveryRowDocument =
    R"json({"Version":"2012-10-17","Statement":[{"Sid":"ListSelectedBuckets","Effect":"Allow","Action":["s3:ListBucketVersions"],"Resource":["arn:aws:s3:::alpha-bucket"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["10.0.0.0/8"]}}},{"Sid":"ReadSelectedBucketMetadata","Effect":"Allow","Action":["s3:GetBucketLocation"],"Resource":["arn:aws:s3:::alpha-bucket"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["10.0.0.0/8"]}}},{"Sid":"AccessSelectedBucketObjects","Effect":"Allow","Action":["s3:GetObjectTagging"],"Resource":["arn:aws:s3:::alpha-bucket/*"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["10.0.0.0/8"]}}},{"Sid":"ListPrefixedBucket1","Effect":"Allow","Action":["s3:ListBucketVersions"],"Resource":["arn:aws:s3:::mid-bucket"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["10.0.0.0/8"]},"StringLike":{"s3:prefix":["x/*"]}}},{"Sid":"ReadPrefixedBucketMetadata1","Effect":"Allow","Action":["s3:GetBucketLocation"],"Resource":["arn:aws:s3:::mid-bucket"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["10.0.0.0/8"]}}},{"Sid":"AccessPrefixedObjects1","Effect":"Allow","Action":["s3:GetObjectTagging"],"Resource":["arn:aws:s3:::mid-bucket/x/*"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["10.0.0.0/8"]}}},{"Sid":"ListPrefixedBucket2","Effect":"Allow","Action":["s3:ListBucketVersions"],"Resource":["arn:aws:s3:::zeta-bucket"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["10.0.0.0/8"]},"StringLike":{"s3:prefix":["a/*","b/*"]}}},{"Sid":"ReadPrefixedBucketMetadata2","Effect":"Allow","Action":["s3:GetBucketLocation"],"Resource":["arn:aws:s3:::zeta-bucket"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["10.0.0.0/8"]}}},{"Sid":"AccessPrefixedObjects2","Effect":"Allow","Action":["s3:GetObjectTagging"],"Resource":["arn:aws:s3:::zeta-bucket/a/*","arn:aws:s3:::zeta-bucket/b/*"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["10.0.0.0/8"]}}},{"Sid":"DenyOutsideManagedScope","Effect":"Deny","Action":"s3:*","NotResource":["arn:aws:s3:::alpha-bucket","arn:aws:s3:::alpha-bucket/*","arn:aws:s3:::mid-bucket","arn:aws:s3:::mid-bucket/x/*","arn:aws:s3:::zeta-bucket","arn:aws:s3:::zeta-bucket/a/*","arn:aws:s3:::zeta-bucket/b/*"]},{"Sid":"DenyListOutsidePrefix1","Effect":"Deny","Action":["s3:ListBucketVersions"],"Resource":"arn:aws:s3:::mid-bucket","Condition":{"StringNotLike":{"s3:prefix":["x/*"]}}},{"Sid":"DenyListOutsidePrefix2","Effect":"Deny","Action":["s3:ListBucketVersions"],"Resource":"arn:aws:s3:::zeta-bucket","Condition":{"StringNotLike":{"s3:prefix":["a/*","b/*"]}}},{"Sid":"DenyInsecureTransport","Effect":"Deny","Action":"s3:*","Resource":"*","Condition":{"Bool":{"aws:SecureTransport":"false"}}},{"Sid":"DenyUnlistedSourceIps","Effect":"Deny","Action":"s3:*","Resource":"*","Condition":{"NotIpAddress":{"aws:SourceIp":["10.0.0.0/8"]}}}]})json";

}  // namespace orvane::testing_policy
