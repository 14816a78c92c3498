#include "credentials/s3_actions.hpp"

#include <cstddef>

namespace orvane::credentials {

namespace {

using enum S3ActionLevel;

// Built on first use, so a lookup from another file's static initialiser still finds them.
const std::vector<S3ActionInfo>& catalogue() {
    static const std::vector<S3ActionInfo> rows = {
        {"s3:ListBucket", "List objects in the bucket", Bucket, true},
        {"s3:ListBucketVersions", "List object versions", Bucket, true},
        {"s3:ListBucketMultipartUploads", "List in-progress multipart uploads", Bucket, false},
        {"s3:GetBucketLocation", "Read the bucket region", Bucket, false},
        {"s3:GetBucketVersioning", "Read bucket versioning status", Bucket, false},
        {"s3:GetObject", "Download objects", Object, false},
        {"s3:GetObjectVersion", "Download specific object versions", Object, false},
        {"s3:GetObjectAttributes", "Read object metadata attributes", Object, false},
        {"s3:GetObjectTagging", "Read object tags", Object, false},
        {"s3:GetObjectAcl", "Read object ACLs", Object, false},
        {"s3:PutObject", "Upload or overwrite objects", Object, false},
        {"s3:PutObjectTagging", "Write object tags", Object, false},
        {"s3:PutObjectAcl", "Write object ACLs", Object, false},
        {"s3:DeleteObject", "Delete objects", Object, false},
        {"s3:DeleteObjectVersion", "Delete specific object versions", Object, false},
        {"s3:AbortMultipartUpload", "Abort multipart uploads", Object, false},
        {"s3:ListMultipartUploadParts", "List parts of a multipart upload", Object, false},
        {"s3:RestoreObject", "Restore archived objects", Object, false},
    };
    return rows;
}

const std::vector<PolicyTemplateInfo>& templates() {
    static const std::vector<PolicyTemplateInfo> rows = {
        {store::PolicyTemplate::ReadOnly, "Read Only", {"s3:GetObject", "s3:ListBucket"}},
        {store::PolicyTemplate::UploadOnly, "Upload Only", {"s3:PutObject"}},
        {store::PolicyTemplate::ReadWrite,
         "Read/Write",
         {"s3:GetObject", "s3:PutObject", "s3:ListBucket"}},
        {store::PolicyTemplate::ReadWriteDelete,
         "Read/Write/Delete",
         {"s3:GetObject", "s3:PutObject", "s3:DeleteObject", "s3:ListBucket"}},
        {store::PolicyTemplate::Custom, "Custom", {}},
    };
    return rows;
}

}  // namespace

const std::vector<S3ActionInfo>& s3_action_catalogue() {
    return catalogue();
}

const S3ActionInfo* find_s3_action(std::string_view action) {
    for (const auto& row : catalogue())
        if (row.action == action)
            return &row;
    return nullptr;
}

const std::vector<std::string>& template_actions(store::PolicyTemplate t) {
    return templates()[static_cast<std::size_t>(t)].actions;
}

const std::vector<PolicyTemplateInfo>& policy_template_infos() {
    return templates();
}

}  // namespace orvane::credentials
