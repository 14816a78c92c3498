#include "aws/s3.hpp"

#include "base/text.hpp"

#include <charconv>
#include <set>

#include "aws/sigv4.hpp"

namespace orvane::aws {

namespace {

std::optional<std::int64_t> parse_int(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    return text::parse_int64(*value);
}

void add_param(std::string& query, std::string_view key, std::string_view value) {
    if (!query.empty())
        query.push_back('&');
    query += uri_encode(key) + "=" + uri_encode(value);
}

AwsFailure missing_bucket() {
    return AwsFailure::construction("a bucket name is required");
}

}  // namespace

S3Client::S3Client(ClientConfig config)
    : m_client(Service::S3, Protocol::RestXml, std::move(config)) {}

AwsResult<HttpResponse> S3Client::get(std::string_view operation, const std::string& bucket,
                                      std::string query, std::string method, std::string path) {
    OperationRequest request;
    request.operation = operation;
    request.method = std::move(method);
    request.bucket = bucket;
    request.path = std::move(path);
    request.query = std::move(query);
    return m_client.send(request);
}

AwsResult<ListBucketsResponse> S3Client::list_buckets(const ListBucketsRequest& request) {
    std::string query;
    if (request.continuation_token)
        add_param(query, "continuation-token", *request.continuation_token);
    if (request.max_buckets)
        add_param(query, "max-buckets", std::to_string(*request.max_buckets));
    ORVANE_TRY_ASSIGN(auto response, get("ListBuckets", "", query));
    ORVANE_TRY_ASSIGN(
        auto answer, XmlAnswer::parse(std::move(response.body), static_cast<int>(response.status)));
    ListBucketsResponse out;
    for (auto node : xml_list(answer.root(), "Buckets", "Bucket"))
        out.buckets.push_back({xml_text(node, "Name"), xml_time(node, "CreationDate"),
                               xml_text(node, "BucketRegion")});
    // An empty token is still a token: the caller asks once more and stops when it repeats.
    out.continuation_token = xml_text(answer.root(), "ContinuationToken");
    return out;
}

AwsStatus S3Client::for_each_bucket_page(std::int32_t max_buckets,
                                         const std::function<bool(ListBucketsResponse&)>& visit) {
    std::set<std::string> seen;
    ListBucketsRequest request{max_buckets, std::nullopt};
    for (;;) {
        ORVANE_TRY_ASSIGN(auto page, list_buckets(request));
        if (!visit(page) || !page.continuation_token)
            return {};
        if (!seen.insert(*page.continuation_token).second)
            return {};
        request.continuation_token = page.continuation_token;
    }
}

AwsResult<std::optional<std::string>> S3Client::get_bucket_location(const std::string& bucket) {
    if (bucket.empty())
        return missing_bucket();
    ORVANE_TRY_ASSIGN(auto response, get("GetBucketLocation", bucket, "location"));
    ORVANE_TRY_ASSIGN(
        auto answer, XmlAnswer::parse(std::move(response.body), static_cast<int>(response.status)));
    std::string text = answer.root().child_value();
    if (text.empty())
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
}

AwsResult<HeadBucketResponse> S3Client::head_bucket(const std::string& bucket) {
    if (bucket.empty())
        return missing_bucket();
    ORVANE_TRY_ASSIGN(auto response, get("HeadBucket", bucket, "", "HEAD"));
    ORVANE_TRY_ASSIGN(auto region, answer_header(response, "x-amz-bucket-region"));
    return HeadBucketResponse{std::move(region)};
}

AwsResult<std::optional<std::string>> S3Client::get_bucket_versioning(const std::string& bucket) {
    if (bucket.empty())
        return missing_bucket();
    ORVANE_TRY_ASSIGN(auto response, get("GetBucketVersioning", bucket, "versioning"));
    ORVANE_TRY_ASSIGN(
        auto answer, XmlAnswer::parse(std::move(response.body), static_cast<int>(response.status)));
    return xml_text(answer.root(), "Status");
}

AwsResult<std::vector<Tag>> S3Client::get_bucket_tagging(const std::string& bucket) {
    if (bucket.empty())
        return missing_bucket();
    ORVANE_TRY_ASSIGN(auto response, get("GetBucketTagging", bucket, "tagging"));
    ORVANE_TRY_ASSIGN(
        auto answer, XmlAnswer::parse(std::move(response.body), static_cast<int>(response.status)));
    return xml_tags(answer.root(), "TagSet", "Tag");
}

AwsResult<std::optional<std::string>> S3Client::get_bucket_policy(const std::string& bucket) {
    if (bucket.empty())
        return missing_bucket();
    ORVANE_TRY_ASSIGN(auto response, get("GetBucketPolicy", bucket, "policy"));
    if (response.body.empty())
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(response.body));
}

AwsResult<ListObjectsV2Response> S3Client::list_objects_v2(const ListObjectsV2Request& request) {
    if (request.bucket.empty())
        return missing_bucket();
    std::string query = "list-type=2";
    if (request.continuation_token)
        add_param(query, "continuation-token", *request.continuation_token);
    if (request.max_keys)
        add_param(query, "max-keys", std::to_string(*request.max_keys));
    if (request.prefix)
        add_param(query, "prefix", *request.prefix);
    ORVANE_TRY_ASSIGN(auto response, get("ListObjectsV2", request.bucket, query));
    ORVANE_TRY_ASSIGN(
        auto answer, XmlAnswer::parse(std::move(response.body), static_cast<int>(response.status)));
    ListObjectsV2Response out;
    auto root = answer.root();
    for (auto node : root.children()) {
        if (std::string_view(node.name()) != "Contents")
            continue;
        out.contents.push_back(
            {xml_text(node, "Key"), xml_int(node, "Size"), xml_time(node, "LastModified")});
    }
    out.is_truncated = xml_bool(root, "IsTruncated").value_or(false);
    out.next_continuation_token = xml_text(root, "NextContinuationToken");
    return out;
}

AwsResult<HeadObjectResponse> S3Client::head_object(const std::string& bucket,
                                                    const std::string& key) {
    if (bucket.empty() || key.empty())
        return AwsFailure::construction("a bucket name and an object key are required");
    std::string path(1, '/');
    path.append(uri_encode(key, Slash::Keep));
    ORVANE_TRY_ASSIGN(auto response, get("HeadObject", bucket, "", "HEAD", std::move(path)));
    ORVANE_TRY_ASSIGN(auto length, answer_header(response, "content-length"));
    ORVANE_TRY_ASSIGN(auto encryption, answer_header(response, "x-amz-server-side-encryption"));
    return HeadObjectResponse{parse_int(length), std::move(encryption)};
}

}  // namespace orvane::aws
