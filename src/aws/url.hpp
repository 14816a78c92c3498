#pragma once
// parse_url: absolute-URL parsing by the WHATWG URL Standard, as far as deciding whether a text
// is a URL and what its scheme, host and port are (no base URL, no path or query output).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::aws {

struct ParsedUrl {
    // Lower case, without the ":".
    std::string scheme;
    // The serialised host: a lower-case ASCII domain, a dotted IPv4 address, a bracketed
    // compressed IPv6 address or a percent-encoded opaque host. Empty for file URLs without a
    // host and for non-special URLs with an empty authority; absent when the URL has no
    // authority at all ("mailto:x").
    std::optional<std::string> host;
    // Absent when none was given or it is the scheme's default port.
    std::optional<std::uint16_t> port;
};

// The parsed URL, or nullopt where the standard's parser reports failure. Leading and trailing
// C0 controls and spaces are ignored and tabs and newlines are removed, as the standard does.
std::optional<ParsedUrl> parse_url(std::string_view input);

}  // namespace orvane::aws
