#pragma once
// AWS time stamps: parsed from the ISO 8601 texts and epoch numbers AWS sends, and written
// as the client's RFC 3339 text (UTC, microseconds without trailing zeros, letter Z).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::aws {

struct DateTime {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;   // 0..999'999'999

    bool operator==(const DateTime&) const = default;
};

// "2024-05-01T12:34:56Z", "2024-05-01T12:34:56.123Z", "...+02:00"; nullopt when malformed.
std::optional<DateTime> parse_iso8601(std::string_view text);
// Epoch seconds with an optional fraction (JSON protocols).
DateTime from_epoch_seconds(double seconds);
// "2024-05-01T12:34:56Z" or "2024-05-01T12:34:56.5Z": a fraction only when at least one whole
// microsecond is set, at most six digits, no trailing zeros. nullopt outside years 1..9999.
std::optional<std::string> rfc3339_text(DateTime time);
// rfc3339_text, or the whole seconds since the epoch in decimal when the year is out of range.
std::string aws_date_text(DateTime time);

}  // namespace orvane::aws
