/*
 * Decides whether an IAM user or policy may be changed on behalf of a local credential record.
 * verify_managed_resource checks the ARN's account field first, then the managed tag, then the
 * credential-id tag, then the marker tag. It returns an ownership error at the first mismatch and
 * an empty status when all four pass. Every tag lookup uses only the first tag with a given key.
 */
#include "iam/ownership.hpp"

#include <algorithm>
#include <vector>

namespace orvane::iam {

namespace {

// Only the first occurrence of a key counts: a later duplicate cannot override it.
const std::string* first_tag(const TagList& tags, std::string_view key) {
    // The pointer it returns points into `tags`, so it is valid only while that list lives
    // unchanged.
    auto it = std::find_if(tags.begin(), tags.end(),
                           [&](const aws::Tag& tag) { return tag.first == key; });
    return it == tags.end() ? nullptr : &it->second;
}

// Empty fields are kept, and n separators give n + 1 fields. For example,
// "arn:aws:iam::123456789012:user/x" splits into six fields with an empty region at index 3.
std::vector<std::string_view> split_fields(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto at = text.find(separator);
        fields.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return fields;
        text.remove_prefix(at + 1);
    }
}

// For example: IAM user 'arn:...' is not tagged as managed by Orvane.
AppError refused(std::string_view kind, std::string_view arn, std::string_view rest) {
    std::string text;
    text.append(kind).append(" '").append(arn).append("' ").append(rest);
    return AppError::ownership(std::move(text));
}

}  // namespace

std::optional<std::string> arn_account_id(std::string_view arn) {
    const auto fields = split_fields(arn, ':');
    // Colons inside the resource part only add fields, which is why the check is "at least six".
    if (fields.size() < 6 || fields[0] != "arn")
        return std::nullopt;
    const std::string_view account = fields[4];
    // Exactly 12 ASCII digits are required, so an 11-digit field or an alias yields none.
    if (account.size() != 12 ||
        !std::all_of(account.begin(), account.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(account);
}

std::optional<std::string> marker_tag_value(const TagList& tags) {
    if (const auto* value = first_tag(tags, kMarkerTag))
        return *value;
    return std::nullopt;
}

Status verify_managed_resource(std::string_view kind, std::string_view arn, const TagList& tags,
                               const OwnershipExpectation& expectation) {
    // The account comes first, so a foreign resource is named as such whatever its tags.
    const auto account = arn_account_id(arn);
    if (!account) {
        std::string text;
        text.append(kind).append(" ARN '").append(arn).append("' does not contain an account ID");
        return AppError::ownership(std::move(text));
    }
    if (*account != expectation.aws_account_id) {
        std::string text;
        text.append(kind)
            .append(" belongs to account ")
            .append(*account)
            .append(", but this credential is recorded for account ")
            .append(expectation.aws_account_id);
        return AppError::ownership(std::move(text));
    }
    const auto* managed = first_tag(tags, kManagedTag);
    // Only the exact value "true" counts; "True" or an empty value is refused.
    if (!managed || *managed != "true")
        return refused(kind, arn, "is not tagged as managed by Orvane. Refusing to modify it.");
    const auto* credential = first_tag(tags, kCredentialIdTag);
    // An empty expected id matches only a tag whose value is also empty.
    if (!credential || *credential != expectation.credential_id)
        return refused(kind, arn,
                       "is managed by Orvane but belongs to a different credential record.");
    const auto marker = marker_tag_value(tags);
    if (!marker || *marker != expectation.ownership_marker)
        return refused(kind, arn, "ownership marker does not match the local record.");
    return {};
}

}  // namespace orvane::iam
