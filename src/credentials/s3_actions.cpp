#include "credentials/s3_actions.hpp"

#include <array>

namespace orvane::credentials {

namespace {

using enum S3ActionLevel;

constexpr std::array<S3ActionInfo, 18> kCatalogue = {{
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
}};

constexpr std::array<std::string_view, 2> kReadOnly = {"s3:GetObject", "s3:ListBucket"};
constexpr std::array<std::string_view, 1> kUploadOnly = {"s3:PutObject"};
constexpr std::array<std::string_view, 3> kReadWrite = {"s3:GetObject", "s3:PutObject",
                                                        "s3:ListBucket"};
constexpr std::array<std::string_view, 4> kReadWriteDelete = {"s3:GetObject", "s3:PutObject",
                                                              "s3:DeleteObject", "s3:ListBucket"};

const std::array<PolicyTemplateInfo, 5> kTemplates = {{
    {store::PolicyTemplate::ReadOnly, "Read Only", kReadOnly},
    {store::PolicyTemplate::UploadOnly, "Upload Only", kUploadOnly},
    {store::PolicyTemplate::ReadWrite, "Read/Write", kReadWrite},
    {store::PolicyTemplate::ReadWriteDelete, "Read/Write/Delete", kReadWriteDelete},
    {store::PolicyTemplate::Custom, "Custom", {}},
}};

}  // namespace

std::span<const S3ActionInfo> s3_action_catalogue() {
    return kCatalogue;
}

const S3ActionInfo* find_s3_action(std::string_view action) {
    for (const auto& row : kCatalogue)
        if (row.action == action)
            return &row;
    return nullptr;
}

std::string_view s3_action_level_name(S3ActionLevel level) {
    return level == S3ActionLevel::Bucket ? "bucket" : "object";
}

std::span<const std::string_view> template_actions(store::PolicyTemplate t) {
    return kTemplates[static_cast<std::size_t>(t)].actions;
}

std::span<const PolicyTemplateInfo> policy_template_infos() {
    return kTemplates;
}

json::Value write_s3_action_catalogue() {
    json::Value out = json::Value::array();
    for (const auto& row : kCatalogue) {
        json::Value item = json::Value::object();
        item.add("action", json::Value(row.action));
        item.add("level", json::Value(s3_action_level_name(row.level)));
        item.add("description", json::Value(row.description));
        item.add("prefixConditionable", json::Value(row.prefix_conditionable));
        out.push_back(std::move(item));
    }
    return out;
}

json::Value write_policy_templates() {
    json::Value out = json::Value::array();
    for (const auto& info : kTemplates) {
        json::Value actions = json::Value::array();
        for (auto action : info.actions) actions.push_back(json::Value(action));
        json::Value item = json::Value::object();
        item.add("id", json::Value(store::policy_template_name(info.id)));
        item.add("label", json::Value(info.label));
        item.add("actions", std::move(actions));
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace orvane::credentials
