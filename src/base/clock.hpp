#pragma once
// Wall-clock time stamps in the program's two RFC 3339 forms, and the monotonic clock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::clock {

using WallTime = std::chrono::system_clock::time_point;
using Monotonic = std::chrono::steady_clock;

WallTime now();
// "2026-12-14T20:03:26Z": UTC, whole seconds, letter Z (20 characters). Stored rows use it.
std::string format_z(WallTime t);
std::string now_z();
// "2026-12-14T20:03:26.500+00:00": the fraction written only as far as needed (none, 3, 6 or 9
// digits) and the numeric offset. The vault header and backup files use it.
std::string format_offset(WallTime t);
// Parses RFC 3339 (any offset, optional fraction); nullopt when it does not parse.
std::optional<WallTime> parse_rfc3339(std::string_view text);
// Seconds since the Unix epoch (negative before it).
std::int64_t unix_seconds(WallTime t);
WallTime from_unix_seconds(std::int64_t seconds);

}  // namespace orvane::clock
