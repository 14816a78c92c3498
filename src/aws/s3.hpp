#pragma once
// S3Client: Amazon S3 (REST-XML) bucket and object-metadata reads. Buckets are addressed in
// the host name when their names allow it, by path under an endpoint override.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aws/client.hpp"
#include "aws/date_time.hpp"
#include "aws/xml.hpp"

namespace orvane::aws {

struct ListBucketsRequest {
    std::optional<std::int32_t> max_buckets;
    std::optional<std::string> continuation_token;
};

struct BucketEntry {
    std::optional<std::string> name;
    std::optional<DateTime> creation_date;
    std::optional<std::string> bucket_region;
};

struct ListBucketsResponse {
    std::vector<BucketEntry> buckets;
    // Present, possibly empty, whenever the answer carries one.
    std::optional<std::string> continuation_token;
};

struct ListObjectsV2Request {
    std::string bucket;
    std::optional<std::string> prefix;
    std::optional<std::int32_t> max_keys;
    std::optional<std::string> continuation_token;
};

struct ObjectEntry {
    std::optional<std::string> key;
    std::optional<std::int64_t> size;
    std::optional<DateTime> last_modified;
};

struct ListObjectsV2Response {
    std::vector<ObjectEntry> contents;
    bool is_truncated = false;
    std::optional<std::string> next_continuation_token;
};

struct HeadBucketResponse {
    std::optional<std::string> bucket_region;  // x-amz-bucket-region
};

struct HeadObjectResponse {
    std::optional<std::int64_t> content_length;
    std::optional<std::string> server_side_encryption;
};

class S3Client {
  public:
    explicit S3Client(ClientConfig config);

    AwsResult<ListBucketsResponse> list_buckets(const ListBucketsRequest& request);
    // Every page of ListBuckets in order, `max_buckets` a page, following ContinuationToken;
    // `visit` returns false to stop early. A repeated token ends the listing.
    AwsStatus for_each_bucket_page(std::int32_t max_buckets,
                                   const std::function<bool(ListBucketsResponse&)>& visit);
    // LocationConstraint as returned: absent for an empty element (us-east-1 buckets).
    AwsResult<std::optional<std::string>> get_bucket_location(const std::string& bucket);
    AwsResult<HeadBucketResponse> head_bucket(const std::string& bucket);
    // Status as returned: absent when versioning was never enabled.
    AwsResult<std::optional<std::string>> get_bucket_versioning(const std::string& bucket);
    AwsResult<std::vector<Tag>> get_bucket_tagging(const std::string& bucket);
    // The policy document text; absent for an empty answer.
    AwsResult<std::optional<std::string>> get_bucket_policy(const std::string& bucket);
    AwsResult<ListObjectsV2Response> list_objects_v2(const ListObjectsV2Request& request);
    AwsResult<HeadObjectResponse> head_object(const std::string& bucket, const std::string& key);

  private:
    AwsResult<HttpResponse> get(std::string_view operation, const std::string& bucket,
                                std::string query, std::string method = "GET",
                                std::string path = "/");

    ServiceClient m_client;
};

}  // namespace orvane::aws
