/*
 * Judges a key's CloudTrail events against an optional source-IP allowlist and against the IPs and
 * regions seen in earlier fetches. known_values builds the seen sets from stored observation rows.
 * flag_anomalies then walks the events in vector order, clearing and refilling each event's
 * anomaly list while growing those sets. As a result, a new IP or region is flagged only at its
 * first occurrence, and only when a baseline existed. Allowlist matching parses text with
 * inet_pton into a 16-byte buffer and compares leading bits per IP version.
 */
#include "insights/anomalies.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <optional>

namespace orvane::insights {

namespace {

// CloudTrail names an AWS service calling on the key's behalf by its endpoint name, such as
// "s3.amazonaws.com".
constexpr std::string_view kAwsServiceSuffix = ".amazonaws.com";
constexpr std::string_view kAwsInternal = "AWS Internal";

// An IPv4 address fills only the first four bytes; the rest stay zero.
struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
    unsigned bits() const { return v6 ? 128 : 32; }
};

// The whole text as one IPv4 address, failing that as one IPv6 address: no port, brackets,
// zone or prefix. inet_pton refuses all of those, and leading-zero IPv4 octets.
std::optional<IpAddress> parse_address(std::string_view text) {
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // inet_pton needs a NUL-terminated string, which a string_view does not guarantee.
    const std::string copy(text);
    IpAddress address;
    if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1)
        return address;
    address.v6 = true;
    if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1)
        return address;
    return std::nullopt;
}

struct CidrBlock {
    IpAddress network;
    unsigned length = 0;
};

std::optional<CidrBlock> parse_cidr(std::string_view entry) {
    const std::size_t slash = entry.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto network = parse_address(entry.substr(0, slash));
    const std::string_view digits = entry.substr(slash + 1);
    if (!network || digits.empty() || digits.size() > 3)
        return std::nullopt;
    unsigned length = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        length = length * 10 + static_cast<unsigned>(c - '0');
    }
    if (length > network->bits())
        return std::nullopt;
    return CidrBlock{*network, length};
}

// For length 20: whole is 2 and rest is 4, so bytes 0 and 1 are compared, then the top four bits
// of byte 2 under mask 0xF0. Length 0 matches any address.
bool first_bits_equal(const IpAddress& a, const IpAddress& b, unsigned length) {
    const unsigned whole = length / 8;
    for (unsigned i = 0; i < whole; ++i)
        if (a.bytes[i] != b.bytes[i])
            return false;
    const unsigned rest = length % 8;
    if (rest == 0)
        return true;
    // With rest 4, 0xFF << 4 is 0xFF0, and the cast keeps 0xF0.
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

}  // namespace

KnownValues known_values(const std::vector<store::KeyObservation>& rows) {
    KnownValues known;
    // The baseline is set by any row, even one of neither kind listed below.
    known.baseline = !rows.empty();
    for (const auto& row : rows) {
        if (row.kind == store::kObservedIp)
            known.ips.insert(row.value);
        else if (row.kind == store::kObservedRegion)
            known.regions.insert(row.value);
    }
    return known;
}

bool is_recordable_source_ip(std::string_view source_ip) {
    return !source_ip.empty() && source_ip != kAwsInternal &&
           !source_ip.ends_with(kAwsServiceSuffix);
}

// Returns true at the first matching entry; entries that fail to parse are skipped, not reported.
std::optional<bool> address_in_allowlist(std::string_view address,
                                         const std::vector<std::string>& entries) {
    const auto parsed = parse_address(address);
    if (!parsed)
        return std::nullopt;
    for (const auto& entry : entries) {
        const auto block = parse_cidr(entry);
        if (block && block->network.v6 == parsed->v6 &&
            first_bits_equal(*parsed, block->network, block->length))
            return true;
    }
    return false;
}

void flag_anomalies(std::vector<TrailEvent>& events, const std::vector<std::string>& source_ips,
                    KnownValues& known) {
    for (auto& event : events) {
        event.anomalies.clear();
        // Gives, for example, "Failed call (AccessDenied)".
        if (event.error_code)
            event.anomalies.push_back(std::string(kFailedCallPrefix) + *event.error_code + ")");
        if (event.source_ip && is_recordable_source_ip(*event.source_ip)) {
            const std::string& ip = *event.source_ip;
            // An empty allowlist turns the rule off. An address that does not parse gives none,
            // which is not == false, so it is not flagged.
            if (!source_ips.empty() && address_in_allowlist(ip, source_ips) == false)
                event.anomalies.emplace_back(kOutsideAllowlist);
            // The insert runs before the baseline test, so a fetch with no baseline records every
            // value but flags none. Within one fetch, a repeated IP is flagged only the first
            // time.
            if (known.ips.insert(ip).second && known.baseline)
                event.anomalies.emplace_back(kFirstIp);
        }
        // An empty region never enters the set and is never flagged.
        if (!event.region.empty() && known.regions.insert(event.region).second && known.baseline)
            event.anomalies.emplace_back(kFirstRegion);
    }
}

}  // namespace orvane::insights
