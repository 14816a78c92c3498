/*
 * Holds the field-level rules and helpers for a policy request. It validates S3 bucket names,
 * turns each source IP entry into canonical CIDR text, reads the template and bucket-scope JSON
 * parts, builds object ARNs and writes the plain summary lines. Address text goes through
 * inet_pton and is formatted again, so equal addresses always come out spelled the same way. The
 * document builder calls validate_bucket_name, normalize_source_ip, object_resource_arn and
 * summarize_policy_config.
 */
#include "credentials/policy_request.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "base/text.hpp"
#include "credentials/s3_actions.hpp"

namespace orvane::credentials {

namespace {

constexpr std::string_view kArnPrefix = "arn:aws:s3:::";

// An empty list gives an empty string, and one item gives that item with no separator.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += items[i];
    }
    return out;
}

bool is_lower_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Four dot-separated decimal numbers 0-255 (leading zeros allowed): S3 refuses such names.
bool looks_like_ipv4(std::string_view name) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = name.find('.', start);
        std::string_view part =
            name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty())
            return false;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255)
                return false;
        }
        ++parts;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts == 4;
}

std::string bucket_error(std::string_view name, std::string_view rest) {
    std::string out = "Bucket name '";
    out += name;
    out += "' ";
    out += rest;
    return out;
}

std::string format_ipv4(const std::array<std::uint8_t, 4>& bytes) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return buffer;
}

// RFC 5952 text: lower-case groups without leading zeros, the first longest run of two or
// more zero groups shortened to "::", and IPv4-mapped addresses in dotted form.
std::string format_ipv6(const std::array<std::uint8_t, 16>& bytes) {
    // Packs the 16 bytes into eight big-endian 16-bit groups.
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i)
        groups[i] = (static_cast<unsigned>(bytes[2 * i]) << 8) | bytes[2 * i + 1];

    // Groups 0–4 must be zero and group 5 must be ffff for the ::ffff:a.b.c.d form.
    bool mapped = groups[5] == 0xffff;
    for (std::size_t i = 0; i < 5; ++i) mapped = mapped && groups[i] == 0;
    if (mapped)
        return "::ffff:" + format_ipv4({bytes[12], bytes[13], bytes[14], bytes[15]});

    int best_start = -1;
    int best_length = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        // The strict comparison keeps the first of equally long zero runs. For example, groups
        // 2001:db8:0:0:1:0:0:1 become "2001:db8::1:0:0:1".
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    // A single zero group is written as "0", not "::".
    if (best_length < 2)
        best_start = -1;

    std::string out;
    char buffer[8];
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += "::";
            i += best_length - 1;
            continue;
        }
        // No colon is written at the very start or right after "::", so the all-zero address
        // prints as "::" and a run at the end leaves a trailing "::".
        if (!out.empty() && out.back() != ':')
            out += ':';
        std::snprintf(buffer, sizeof buffer, "%x", groups[i]);
        out += buffer;
    }
    return out;
}

enum class Family { V4, V6 };

struct Address {
    Family family;
    std::string text;
};

// inet_pton refuses zone ids, leading-zero octets and anything but the address itself.
std::optional<Address> parse_address(std::string_view text, bool try_v4) {
    // The C parser stops at a NUL byte, which would hide whatever follows it.
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // inet_pton needs a NUL-terminated string, which a string_view does not provide.
    std::string copy(text);
    if (try_v4) {
        std::array<std::uint8_t, 4> v4{};
        if (inet_pton(AF_INET, copy.c_str(), v4.data()) == 1)
            return Address{Family::V4, format_ipv4(v4)};
    }
    std::array<std::uint8_t, 16> v6{};
    if (inet_pton(AF_INET6, copy.c_str(), v6.data()) == 1)
        return Address{Family::V6, format_ipv6(v6)};
    return std::nullopt;
}

// Accepts digits only and rejects a value above max as soon as it passes, so the number cannot
// overflow. Leading zeros are accepted: "08" gives 8.
std::optional<unsigned> parse_prefix_length(std::string_view text, unsigned max) {
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > max)
            return std::nullopt;
    }
    return value;
}

}  // namespace

Expected<store::PolicyConfig, json::Error> parse_policy_config_json(const json::Value& v) {
    return store::read_policy_config(v);
}

Expected<std::optional<store::PolicyTemplate>, json::Error> read_policy_template(
    const json::Value& v) {
    std::optional<store::PolicyTemplate> out;
    if (auto e = json::read(v, out))
        return std::move(*e);
    return out;
}

Expected<std::vector<store::BucketScope>, json::Error> read_bucket_scope(const json::Value& v) {
    std::vector<store::BucketScope> out;
    if (auto e = json::read(v, out))
        return std::move(*e);
    return out;
}

// Checks run in a fixed order and the first failure is returned. The length counts code points,
// but any non-ASCII byte then fails the character check anyway.
Status validate_bucket_name(std::string_view name) {
    const std::size_t length = text::code_point_count(name);
    if (length < 3 || length > 63)
        return validation_error(bucket_error(name, "must be between 3 and 63 characters."));
    for (char c : name)
        if (!is_lower_or_digit(c) && c != '.' && c != '-')
            return validation_error(bucket_error(
                name, "may only contain lowercase letters, digits, hyphens and dots."));
    // Reading front() and back() is safe here because the length check already required at least
    // three characters.
    if (!is_lower_or_digit(name.front()) || !is_lower_or_digit(name.back()))
        return validation_error(bucket_error(name, "must start and end with a letter or digit."));
    // Rejects "..", ".-" and "-." anywhere in the name.
    for (std::string_view pair : {"..", ".-", "-."})
        if (name.find(pair) != std::string_view::npos)
            return validation_error(bucket_error(name, "contains an invalid dot/hyphen sequence."));
    if (looks_like_ipv4(name))
        return validation_error("Bucket names must not look like IP addresses.");
    for (std::string_view prefix : {"xn--", "sthree-", "amzn-s3-demo-"})
        if (name.starts_with(prefix))
            return validation_error(bucket_error(name, "uses a reserved prefix."));
    for (std::string_view suffix : {"-s3alias", "--ol-s3", ".mrap", "--x-s3"})
        if (name.ends_with(suffix))
            return validation_error(bucket_error(name, "uses a reserved suffix."));
    return {};
}

Result<std::string> normalize_source_ip(std::string_view entry) {
    const std::string_view trimmed = text::trim(entry);
    if (trimmed.empty())
        return validation_error("Source IP entries cannot be empty.");

    const std::size_t slash = trimmed.find('/');
    if (slash != std::string_view::npos) {
        auto address = parse_address(trimmed.substr(0, slash), true);
        std::optional<unsigned> length;
        // The length limit depends on the family parsed: 32 for IPv4 and 128 for IPv6.
        if (address)
            length = parse_prefix_length(trimmed.substr(slash + 1),
                                         address->family == Family::V4 ? 32 : 128);
        if (!address || !length)
            return validation_error("'" + std::string(trimmed) + "' is not a valid CIDR block.");
        return address->text + "/" + std::to_string(*length);
    }

    // A bare address gets a full-length prefix so that it compares equal to its explicit /32 or
    // /128 form.
    auto address = parse_address(trimmed, true);
    if (!address)
        return validation_error("'" + std::string(trimmed) + "' is not a valid IP address.");
    return address->text + (address->family == Family::V4 ? "/32" : "/128");
}

std::vector<std::string> object_resource_arn(const store::BucketScope& scope) {
    std::string bucket_arn = std::string(kArnPrefix) + scope.name;
    if (scope.prefixes.empty())
        return {bucket_arn + "/*"};
    std::vector<std::string> out;
    out.reserve(scope.prefixes.size());
    for (const auto& prefix : scope.prefixes) out.push_back(bucket_arn + "/" + prefix + "*");
    return out;
}

// Every bucket line repeats the same action text, which uses the catalogue descriptions, or the
// raw action name when the catalogue has no entry. The TLS, source-IP and guardrail lines follow
// only when those options are set.
std::vector<std::string> summarize_policy_config(const store::PolicyConfig& config) {
    std::vector<std::string> descriptions;
    descriptions.reserve(config.actions.size());
    for (const auto& action : config.actions) {
        const S3ActionInfo* info = find_s3_action(action);
        descriptions.push_back(info ? std::string(info->description) : action);
    }
    const std::string action_text = join(descriptions, ", ");

    std::vector<std::string> lines;
    for (const auto& bucket : config.buckets) {
        std::string scope;
        if (bucket.prefixes.empty()) {
            scope = "the whole bucket '" + bucket.name + "'";
        } else {
            std::vector<std::string> quoted;
            for (const auto& prefix : bucket.prefixes) quoted.push_back("'" + prefix + "'");
            scope = "bucket '" + bucket.name + "' under prefix(es) " + join(quoted, ", ");
        }
        lines.push_back("In " + scope + ": " + action_text + ".");
    }
    if (config.require_tls)
        lines.emplace_back("Requests must use TLS (aws:SecureTransport).");
    if (!config.source_ips.empty())
        lines.push_back("Requests must originate from: " + join(config.source_ips, ", ") + ".");
    if (config.deny_guardrails)
        lines.emplace_back(
            "Explicit Deny guardrails block S3 access outside this scope regardless of other "
            "policies.");
    // Appended in every case, even when no bucket line was written.
    lines.emplace_back(
        "Effective access can still be reduced by bucket policies, SCPs, permission boundaries "
        "or KMS key policies, and expanded by other policies attached to the IAM user.");
    return lines;
}

}  // namespace orvane::credentials
