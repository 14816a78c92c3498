/*
 * Turns a PolicyConfig into an IAM policy document and everything shown with it.
 * build_policy_document first normalises the buckets, actions and source IPs in place, rejecting
 * the first fault it finds. It then sorts the actions into three groups by catalogue level.
 * render_document emits Allow statements for whole buckets together and for each prefixed bucket
 * on its own, plus Deny guardrails on request. The compact text is then size-checked, hashed and
 * returned with pretty text, a summary and warnings. Grouping and rendering rely on the
 * normalised, deduplicated and sorted lists that the earlier steps leave behind.
 */
#include "credentials/policy_document.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/text.hpp"
#include "credentials/policy_hash.hpp"
#include "credentials/policy_request.hpp"
#include "credentials/s3_actions.hpp"

namespace orvane::credentials {

namespace {

constexpr std::string_view kArnPrefix = "arn:aws:s3:::";

std::string bucket_arn(const store::BucketScope& scope) {
    return std::string(kArnPrefix) + scope.name;
}

// Keeps the input order, so callers that pass sorted lists get sorted JSON arrays.
json::Value string_array(std::span<const std::string> items) {
    std::vector<json::Value> values;
    values.reserve(items.size());
    for (const auto& item : items) values.emplace_back(item);
    return json::Value::array(std::move(values));
}

// Builds the one-member object that IAM condition operators take, for example {"aws:SourceIp":
// [...]}, so the caller can add it under an operator name such as "IpAddress".
json::Value condition_entry(std::string_view key, json::Value value) {
    json::Value inner = json::Value::object();
    inner.add(std::string(key), std::move(value));
    return inner;
}

std::vector<std::string> prefix_patterns(const store::BucketScope& scope) {
    std::vector<std::string> out;
    out.reserve(scope.prefixes.size());
    for (const auto& prefix : scope.prefixes) out.push_back(prefix + "*");
    return out;
}

// Decodes one UTF-8 sequence at `i` by bit pattern, so that an overlong spelling of a control
// character is still one; an invalid byte counts as one character of its own.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    char32_t cp = 0;
    const std::size_t length = text::decode_utf8(s.substr(i), cp, text::Utf8Rule::BitPattern);
    // A zero length marks a byte that starts no valid sequence. Stepping one byte still makes
    // progress, and U+FFFD lies outside the control ranges, so a stray byte is counted but not
    // flagged as a control.
    if (length == 0) {
        i += 1;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

bool has_control_character(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = next_code_point(s, i);
        // Covers the C0 controls 0x00–0x1F, DEL 0x7F and the C1 controls 0x80–0x9F.
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))
            return true;
    }
    return false;
}

// Returns the first fault of one trimmed prefix, in the order the checks are listed.
std::optional<std::string_view> prefix_fault(std::string_view prefix) {
    // The empty check comes first so that the front() call below always has a character to read.
    if (prefix.empty())
        return "Prefix restrictions cannot be empty. Remove the prefix to allow the whole bucket.";
    if (prefix.front() == '/')
        return "Prefixes must not start with '/'. S3 keys have no leading slash.";
    if (prefix.find_first_of("*?") != std::string_view::npos)
        return "Prefixes must not contain wildcard characters ('*' or '?').";
    if (prefix.find("${") != std::string_view::npos)
        return "Prefixes must not contain policy variables.";
    // The limit counts code points, not bytes, so a prefix of 300 two-byte characters (600 bytes)
    // passes.
    if (text::code_point_count(prefix) > kMaxPrefixChars)
        return "Prefixes must be at most 512 characters.";
    if (has_control_character(prefix))
        return "Prefixes must not contain control characters.";
    return std::nullopt;
}

// Byte-wise lexical order, so the same set of names gives the same output whatever order the
// request listed them in.
void sort_texts(std::vector<std::string>& texts) {
    std::stable_sort(texts.begin(), texts.end());
}

// Works on the caller's vector in place and leaves trimmed names and prefixes behind. A repeated
// bucket name is an error, but a repeated prefix within one bucket is silently dropped.
Status normalize_buckets(std::vector<store::BucketScope>& buckets) {
    if (buckets.empty())
        return validation_error("Select at least one bucket.");
    std::unordered_set<std::string> seen;
    for (auto& bucket : buckets) {
        bucket.name = std::string(text::trim(bucket.name));
        ORVANE_TRY(validate_bucket_name(bucket.name));
        // Names are compared after trimming, so " data " and "data" count as the same bucket.
        if (!seen.insert(bucket.name).second)
            return validation_error("Bucket '" + bucket.name + "' is listed more than once.");

        std::vector<std::string> kept;
        std::unordered_set<std::string> kept_set;
        kept.reserve(bucket.prefixes.size());
        for (const auto& raw : bucket.prefixes) {
            const std::string_view prefix = text::trim(raw);
            if (auto fault = prefix_fault(prefix))
                return validation_error(std::string(*fault));
            // The first spelling is kept; later repeats after trimming are dropped without an
            // error.
            if (kept_set.emplace(prefix).second)
                kept.emplace_back(prefix);
        }
        sort_texts(kept);
        bucket.prefixes = std::move(kept);
    }
    // Ordering buckets by name makes the statement numbering and the hash independent of the
    // request's bucket order.
    std::stable_sort(
        buckets.begin(), buckets.end(),
        [](const store::BucketScope& a, const store::BucketScope& b) { return a.name < b.name; });
    return {};
}

// The list is trimmed, checked against the catalogue, deduplicated and sorted in place. An empty
// list is rejected before any entry is read.
Status normalize_actions(std::vector<std::string>& actions) {
    if (actions.empty())
        return validation_error("Select at least one S3 action.");
    std::vector<std::string> kept;
    kept.reserve(actions.size());
    for (const auto& raw : actions) {
        const std::string_view action = text::trim(raw);
        if (!find_s3_action(action))
            return validation_error("'" + std::string(action) + "' is not a supported S3 action.");
        if (std::find(kept.begin(), kept.end(), action) == kept.end())
            kept.emplace_back(action);
    }
    sort_texts(kept);
    actions = std::move(kept);
    return {};
}

Status normalize_source_ips(std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> kept_set;
    kept.reserve(entries.size());
    for (const auto& entry : entries) {
        ORVANE_TRY_ASSIGN(std::string normalized, normalize_source_ip(entry));
        if (kept_set.insert(normalized).second)
            kept.push_back(std::move(normalized));
    }
    // Counted after every entry was read, so a malformed entry is reported first.
    if (kept.size() > kMaxSourceIps)
        return validation_error("At most 50 source IP entries are supported.");
    entries = std::move(kept);
    return {};
}

// Each list keeps the sorted order of config.actions. An empty list means the statements for that
// group are not rendered at all.
struct ActionGroups {
    std::vector<std::string> list;      // bucket level, prefix-conditionable
    std::vector<std::string> metadata;  // bucket level, not prefix-conditionable
    std::vector<std::string> object;    // object level
};

// An action goes to the object group if its catalogue level is Object, otherwise to list or
// metadata depending on whether an s3:prefix condition can narrow it.
ActionGroups group_actions(const std::vector<std::string>& actions) {
    ActionGroups groups;
    for (const auto& action : actions) {
        const S3ActionInfo* info = find_s3_action(action);
        if (!info)
            continue;  // normalised requests hold catalogue actions only
        if (info->level == S3ActionLevel::Object)
            groups.object.push_back(action);
        else if (info->prefix_conditionable)
            groups.list.push_back(action);
        else
            groups.metadata.push_back(action);
    }
    return groups;
}

// resource_key lets the caller choose "Resource" or "NotResource". An empty condition object, as
// DenyOutsideManagedScope passes, leaves the Condition member out.
json::Value deny_statement(std::string_view sid, json::Value action, std::string_view resource_key,
                           json::Value resource, json::Value condition) {
    json::Value statement = json::Value::object();
    statement.add("Sid", json::Value(sid));
    statement.add("Effect", json::Value("Deny"));
    statement.add("Action", std::move(action));
    statement.add(std::string(resource_key), std::move(resource));
    if (condition.is_object() && !condition.members().empty())
        statement.add("Condition", std::move(condition));
    return statement;
}

// Warnings are appended in a fixed order: guardrails, source IPs, prefixed listing, then reading
// without listing.
std::vector<std::string> collect_warnings(const store::PolicyConfig& config,
                                          const ActionGroups& groups, bool has_prefixed_scope) {
    std::vector<std::string> warnings;
    if (config.deny_guardrails)
        warnings.emplace_back(
            "Deny guardrails block every S3 action outside the selected buckets/prefixes for this "
            "IAM user, including s3:ListAllMyBuckets, even if another policy allows it.");
    if (!config.source_ips.empty())
        warnings.emplace_back(
            "Source IP restrictions apply to the address AWS observes (NAT or proxy egress "
            "address). Requests through VPC endpoints do not carry a public source IP and will be "
            "denied unless aws:SourceVpce conditions are added manually.");
    if (!groups.list.empty() && has_prefixed_scope)
        warnings.emplace_back(
            "Prefix-restricted listing requires clients to pass the prefix parameter; listing the "
            "bucket root will be denied.");
    // Fires only when no list-group action was chosen but s3:GetObject was.
    if (groups.list.empty() && std::find(groups.object.begin(), groups.object.end(),
                                         "s3:GetObject") != groups.object.end())
        warnings.emplace_back(
            "Without s3:ListBucket the credential can read objects by exact key but cannot list "
            "the bucket; some SDK helpers (exists checks, directory listings) will fail.");
    return warnings;
}

// The TLS and source-IP conditions are built once and shared by every Allow statement. A null
// pointer stands for "none", so those statements get no Condition member.
json::Value render_document(const store::PolicyConfig& config, const ActionGroups& groups) {
    json::Value shared = json::Value::object();
    if (config.require_tls)
        shared.add("Bool", condition_entry("aws:SecureTransport", json::Value("true")));
    if (!config.source_ips.empty())
        shared.add("IpAddress", condition_entry("aws:SourceIp", string_array(config.source_ips)));
    const json::Value* shared_condition = shared.members().empty() ? nullptr : &shared;

    // Whole-bucket scopes share one statement per action group listing all their ARNs. Prefixed
    // buckets need their own s3:prefix condition, so each gets separate statements numbered from 1
    // in sorted-name order. For example, buckets a (whole) and b (prefix "x/") with one list and
    // one object action give ListSelectedBuckets and AccessSelectedBucketObjects for a, then
    // ListPrefixedBucket1 and AccessPrefixedObjects1 for b.
    std::vector<store::BucketScope> whole;
    std::vector<const store::BucketScope*> prefixed;
    for (const auto& bucket : config.buckets) {
        if (bucket.prefixes.empty())
            whole.push_back(bucket);
        else
            prefixed.push_back(&bucket);
    }

    json::Value statements = json::Value::array();
    if (!whole.empty()) {
        std::vector<std::string> bucket_arns;
        for (const auto& bucket : whole) bucket_arns.push_back(bucket_arn(bucket));
        if (!groups.list.empty())
            statements.push_back(build_allow_statement("ListSelectedBuckets", groups.list,
                                                       bucket_arns, nullptr, shared_condition));
        if (!groups.metadata.empty())
            statements.push_back(build_allow_statement("ReadSelectedBucketMetadata",
                                                       groups.metadata, bucket_arns, nullptr,
                                                       shared_condition));
        if (!groups.object.empty())
            statements.push_back(build_allow_statement("AccessSelectedBucketObjects", groups.object,
                                                       scope_resources(whole), nullptr,
                                                       shared_condition));
    }

    for (std::size_t i = 0; i < prefixed.size(); ++i) {
        const store::BucketScope& scope = *prefixed[i];
        const std::string n = std::to_string(i + 1);
        const std::vector<std::string> arn = {bucket_arn(scope)};
        if (!groups.list.empty()) {
            json::Value extra = json::Value::object();
            // "StringLike" does not clash with the shared "Bool" or "IpAddress" keys, so the
            // merged condition keeps all of them.
            extra.add("StringLike",
                      condition_entry("s3:prefix", string_array(prefix_patterns(scope))));
            statements.push_back(build_allow_statement("ListPrefixedBucket" + n, groups.list, arn,
                                                       &extra, shared_condition));
        }
        if (!groups.metadata.empty())
            statements.push_back(build_allow_statement(
                "ReadPrefixedBucketMetadata" + n, groups.metadata, arn, nullptr, shared_condition));
        if (!groups.object.empty())
            statements.push_back(build_allow_statement("AccessPrefixedObjects" + n, groups.object,
                                                       object_resource_arn(scope), nullptr,
                                                       shared_condition));
    }

    // The Deny statements stand on their own: they never carry the shared condition.
    if (config.deny_guardrails) {
        // For each bucket, collects the bucket ARN and its object ARNs. Through NotResource, every
        // S3 action on any other resource is denied.
        std::vector<std::string> in_scope;
        for (const auto& bucket : config.buckets) {
            in_scope.push_back(bucket_arn(bucket));
            for (auto& arn : object_resource_arn(bucket)) in_scope.push_back(std::move(arn));
        }
        statements.push_back(deny_statement("DenyOutsideManagedScope", json::Value("s3:*"),
                                            "NotResource", string_array(in_scope),
                                            json::Value::object()));
        // Rendered only for prefixed buckets and only when list actions were chosen. It denies
        // listing with an s3:prefix outside that bucket's own patterns.
        if (!groups.list.empty()) {
            for (std::size_t i = 0; i < prefixed.size(); ++i) {
                const store::BucketScope& scope = *prefixed[i];
                json::Value condition = json::Value::object();
                condition.add("StringNotLike",
                              condition_entry("s3:prefix", string_array(prefix_patterns(scope))));
                statements.push_back(deny_statement(
                    "DenyListOutsidePrefix" + std::to_string(i + 1), string_array(groups.list),
                    "Resource", json::Value(bucket_arn(scope)), std::move(condition)));
            }
        }
        // These two Deny statements exist only with guardrails. Without guardrails, TLS and source
        // IPs only narrow the Allow statements through the shared condition.
        if (config.require_tls) {
            json::Value condition = json::Value::object();
            condition.add("Bool", condition_entry("aws:SecureTransport", json::Value("false")));
            statements.push_back(deny_statement("DenyInsecureTransport", json::Value("s3:*"),
                                                "Resource", json::Value("*"),
                                                std::move(condition)));
        }
        if (!config.source_ips.empty()) {
            json::Value condition = json::Value::object();
            condition.add("NotIpAddress",
                          condition_entry("aws:SourceIp", string_array(config.source_ips)));
            statements.push_back(deny_statement("DenyUnlistedSourceIps", json::Value("s3:*"),
                                                "Resource", json::Value("*"),
                                                std::move(condition)));
        }
    }

    // Version is added before Statement, so the compact and pretty texts show the members in this
    // order.
    json::Value document = json::Value::object();
    document.add("Version", json::Value("2012-10-17"));
    document.add("Statement", std::move(statements));
    return document;
}

}  // namespace

// The condition starts as a copy of the shared map. An extra entry whose operator name already
// exists replaces that operator's whole object rather than merging keys; for example, an extra
// "Bool" drops the shared aws:SecureTransport entry.
json::Value build_allow_statement(std::string_view sid, std::span<const std::string> actions,
                                  std::span<const std::string> resources,
                                  const json::Value* extra_condition,
                                  const json::Value* shared_condition) {
    json::Value condition = shared_condition ? *shared_condition : json::Value::object();
    if (extra_condition) {
        for (const auto& [key, value] : extra_condition->members()) {
            if (json::Value* existing = condition.find(key))
                *existing = value;
            else
                condition.add(key, value);
        }
    }
    json::Value statement = json::Value::object();
    statement.add("Sid", json::Value(sid));
    statement.add("Effect", json::Value("Allow"));
    statement.add("Action", string_array(actions));
    statement.add("Resource", string_array(resources));
    if (!condition.members().empty())
        statement.add("Condition", std::move(condition));
    return statement;
}

std::vector<std::string> scope_resources(std::span<const store::BucketScope> scopes) {
    std::vector<std::string> out;
    for (const auto& scope : scopes)
        for (auto& arn : object_resource_arn(scope)) out.push_back(std::move(arn));
    return out;
}

// Counts every non-white-space code point. For example, {"a": 1} counts 7, because only the space
// is skipped. A byte that starts no valid UTF-8 sequence counts as one character.
std::size_t count_policy_chars(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // ASCII fast path: the White_Space members below 0x80 are TAB..CR and SPACE.
            ++i;
            if (byte != ' ' && (byte < 0x09 || byte > 0x0D))
                ++count;
            continue;
        }
        if (!text::is_white_space(next_code_point(text, i)))
            ++count;
    }
    return count;
}

// The config arrives by value, so normalisation changes only this copy, which is returned as
// preview.config.
Result<PolicyPreview> build_policy_document(store::PolicyConfig config) {
    ORVANE_TRY(normalize_buckets(config.buckets));
    ORVANE_TRY(normalize_actions(config.actions));
    ORVANE_TRY(normalize_source_ips(config.source_ips));

    const ActionGroups groups = group_actions(config.actions);
    const json::Value document = render_document(config, groups);

    PolicyPreview preview;
    preview.document = json::write(document);
    preview.size_chars = count_policy_chars(preview.document);
    // The size is measured on the compact text, and the check runs before the pretty text and hash
    // are built, so an oversized request fails without that work.
    if (preview.size_chars > kPolicySizeLimit)
        return validation_error("The generated policy is " + std::to_string(preview.size_chars) +
                                " characters, above the IAM managed policy limit of " +
                                std::to_string(kPolicySizeLimit) +
                                ". Reduce the number of buckets, prefixes or restrictions.");
    preview.document_pretty = json::write_pretty(document);
    // The compact text reads back to exactly this value, so hashing the value skips a parse
    // and gives policy_hash(document).
    preview.hash = sha256_hex(json::write(normalize_policy_value(document)));
    preview.capabilities = summarize_policy_config(config);
    // Read from the normalised buckets, so a prefix list that was only duplicates still counts as
    // prefixed.
    const bool has_prefixed_scope =
        std::any_of(config.buckets.begin(), config.buckets.end(),
                    [](const store::BucketScope& b) { return !b.prefixes.empty(); });
    preview.warnings = collect_warnings(config, groups, has_prefixed_scope);
    preview.config = std::move(config);
    return preview;
}

}  // namespace orvane::credentials
