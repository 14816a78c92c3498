/*
 * Builds what a new credential starts with. It reads the provisioning request, checks the shape of
 * a policy ARN, derives the IAM user and policy names from the credential name plus a random hex
 * suffix, writes UTC time stamps and rotation due dates, and produces the ownership tags. Tag
 * values go through sanitize_tag_value, which keeps or drops whole UTF-8 characters judged by ICU
 * properties. Times pass through plain epoch seconds, so rotation dates far in the future still
 * format.
 */
#include "credentials/provision_request.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "base/random.hpp"
#include "base/text.hpp"
#include "credentials/policy_request.hpp"

namespace orvane::credentials {

namespace {

// IAM user names hold at most 64 characters: "cvn-" + slug + "-" + suffix must fit.
constexpr std::size_t kSlugAndSuffixChars = 59;
// Three bytes give the six hex digits of the name suffix.
constexpr std::size_t kSuffixBytes = 3;
// This limit counts kept characters, not bytes.
constexpr std::size_t kMaxTagValueChars = 256;
// 9999-12-31T23:59:59Z: the last second a four-digit year can write.
constexpr std::int64_t kLastWritableSecond = 253402300799;
constexpr std::int64_t kSecondsPerDay = 86400;

// Letters (the Alphabetic property) and numbers (Nd, Nl, No), as a Unicode-aware
// "alphanumeric" test reads them.
bool is_unicode_alnum(UChar32 cp) {
    // Alphabetic covers letters and also other characters that carry the property.
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC))
        return true;
    return (U_GET_GC_MASK(cp) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

// Seconds rather than a clock time point: the wall clock's nanosecond ticks end in 2262, and a
// rotation period may reach much further.
std::string rfc3339_from_unix(std::int64_t seconds) {
    using namespace std::chrono;
    // floor<days> rounds toward the earlier day, so a negative second count still gives a time of
    // day from 0 to 23:59:59.
    const sys_seconds at{std::chrono::seconds(seconds)};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::seconds> time{at - day};
    char buf[40];
    // The year is zero-padded to four digits. rotation_due_at keeps its own results at or below
    // 9999.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d+00:00", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return buf;
}

}  // namespace

// The request is read into a local and copied to out only when finish reports no error, so a
// failed read leaves out unchanged. An error from parse_policy_config_json becomes the reader's
// error for policyConfig.
std::optional<json::Error> read(const json::Value& v, ProvisionRequest& out) {
    ProvisionRequest request;
    json::StructReader r(v, "ProvisionRequest",
                         {"workspaceId", "accountPk", "metadata", "policyConfig",
                          "permissionBoundaryArn", "rotationDays"});
    r.required("workspaceId", request.workspace_id);
    r.required("accountPk", request.account_pk);
    r.required("metadata", request.metadata);
    r.custom("policyConfig", true, [&](const json::Value& member) -> std::optional<json::Error> {
        auto parsed = parse_policy_config_json(member);
        if (!parsed)
            return std::move(parsed).error();
        request.policy_config = std::move(parsed).value();
        return std::nullopt;
    });
    r.optional("permissionBoundaryArn", request.permission_boundary_arn);
    r.optional("rotationDays", request.rotation_days);
    if (auto e = r.finish())
        return e;
    out = std::move(request);
    return std::nullopt;
}

// The text is split at every colon, and empty parts are kept. "arn:aws:iam::123456789012:policy/x"
// gives six parts and passes. The region and account parts are not checked.
Status parse_policy_arn(std::string_view arn) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = arn.find(':', start);
        // On the last part, colon is npos and substr clamps the count, so the rest of the text is
        // taken.
        parts.push_back(arn.substr(start, colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() >= 6 && parts[0] == "arn" && parts[2] == "iam" &&
        parts[5].starts_with("policy/"))
        return {};
    std::string message = "'";
    message.append(arn).append("' is not an IAM policy ARN.");
    return validation_error(std::move(message));
}

IamNames iam_names_with_suffix(std::string_view name, std::string_view suffix) {
    std::string slug;
    slug.reserve(name.size());
    // ASCII capitals are lowered, and [a-z0-9-._] is kept. Any other ASCII byte or UTF-8 lead byte
    // becomes one hyphen, and continuation bytes are dropped, so "Café" becomes "caf-".
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z')
            slug += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_')
            slug += static_cast<char>(c);
        else if (c < 0x80 || c >= 0xC0)
            slug += '-';  // one hyphen per character: continuation bytes add nothing
    }
    // With a 6-digit suffix the slug keeps at most 53 bytes, and 4 + 53 + 1 + 6 = 64. A suffix of
    // 59 or more leaves an empty slug.
    const std::size_t keep =
        suffix.size() < kSlugAndSuffixChars ? kSlugAndSuffixChars - suffix.size() : 0;
    if (slug.size() > keep)
        slug.resize(keep);
    IamNames names;
    names.user_name = "cvn-" + slug + "-" + std::string(suffix);
    names.policy_name = names.user_name + "-policy";
    return names;
}

Result<IamNames> make_iam_names(std::string_view name) {
    ORVANE_TRY_ASSIGN(std::string suffix, random_hex(kSuffixBytes));
    return iam_names_with_suffix(name, suffix);
}

Result<std::string> random_hex(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    ORVANE_TRY(random::fill(bytes));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::uint8_t b : bytes) {
        // The high nibble comes first: byte 0xA7 gives "a7".
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

std::string rfc3339(clock::WallTime t) {
    return rfc3339_from_unix(clock::unix_seconds(t));
}

std::string now_rfc3339() {
    return rfc3339(clock::now());
}

std::optional<std::string> rotation_due_at(clock::WallTime from, std::uint32_t days) {
    const std::int64_t start = clock::unix_seconds(from);
    // The largest span is about 3.7e14 seconds and fits in int64. The check is written as a
    // subtraction so the sum is never formed when it would pass the limit.
    const std::int64_t span = static_cast<std::int64_t>(days) * kSecondsPerDay;
    if (start > kLastWritableSecond - span)
        return std::nullopt;
    return rfc3339_from_unix(start + span);
}

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
    if (!text || text::is_blank(*text))
        return std::nullopt;
    return text;
}

std::string sanitize_tag_value(std::string_view text) {
    static constexpr std::string_view kKept = " _.:/=+-@";
    std::string out;
    std::size_t kept = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    // Dropped characters do not count toward the 256, and the loop stops at the end of the text or
    // at 256 kept.
    while (i < length && kept < kMaxTagValueChars) {
        const std::int32_t begin = i;
        UChar32 cp = 0;
        // U8_NEXT moves i past one sequence and gives a negative cp when the sequence is
        // ill-formed. Bytes begin to i are copied unchanged, so a kept character keeps its exact
        // encoding.
        U8_NEXT(bytes, i, length, cp);
        if (cp < 0)
            continue;  // an ill-formed sequence is no character at all
        // Only ASCII code points are looked up in the kept list.
        const bool listed =
            cp < 0x80 && kKept.find(static_cast<char>(cp)) != std::string_view::npos;
        if (!listed && !is_unicode_alnum(cp))
            continue;
        out.append(
            text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin)));
        ++kept;
    }
    return out;
}

iam::TagList build_iam_tags(const store::CredentialRecord& credential) {
    iam::TagList tags{
        {"orvane:managed", "true"},
        {"orvane:credential-id", credential.id},
        {"orvane:workspace-id", credential.workspace_id},
        {"orvane:marker", credential.ownership_marker},
        {"orvane:name", sanitize_tag_value(credential.metadata.name)},
        {"orvane:environment",
         std::string(store::environment_word(credential.metadata.environment))},
    };
    // Only the first bucket's name becomes a tag.
    if (!credential.policy_config.buckets.empty())
        tags.emplace_back("orvane:bucket",
                          sanitize_tag_value(credential.policy_config.buckets.front().name));
    if (non_blank(credential.metadata.owner))
        tags.emplace_back("orvane:owner", sanitize_tag_value(*credential.metadata.owner));
    if (non_blank(credential.metadata.application))
        tags.emplace_back("orvane:application",
                          sanitize_tag_value(*credential.metadata.application));
    // Values that are empty, such as a name that sanitises to nothing, are removed; the remaining
    // tags keep the order built above.
    std::erase_if(tags, [](const aws::Tag& tag) { return tag.second.empty(); });
    return tags;
}

std::string managed_policy_description(std::string_view credential_name) {
    return "Managed by Orvane for credential '" + std::string(credential_name) + "'";
}

}  // namespace orvane::credentials
