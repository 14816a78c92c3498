/*
 * Checks the wall-clock helpers that turn Unix seconds into WallTime and back, write an instant as
 * RFC 3339 text and read such text back. format_z writes whole seconds with a Z suffix, while
 * format_offset keeps the sub-second part and ends in +00:00. The parsing test lists the spellings
 * that are accepted and the malformed ones that must fail, then feeds each written form back into
 * the parser.
 */
#include "base/clock.hpp"

#include <gtest/gtest.h>

namespace orvane::clock {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::int64_t kSample = 1797278606;  // 2026-12-14T20:03:26Z

TEST(Clock, FormatsBothForms) {
    const WallTime t = from_unix_seconds(kSample);
    EXPECT_EQ(format_z(t), "2026-12-14T20:03:26Z");
    // Adding 999 ms still prints the same second, so format_z truncates the fraction rather than
    // rounding it.
    EXPECT_EQ(format_z(t + milliseconds(999)), "2026-12-14T20:03:26Z");

    struct Case {
        nanoseconds offset;
        std::string_view expected;
    };
    // The fraction is written in groups of three digits: 500 ms gives .500, 123450 µs keeps its
    // trailing zero as .123450, and 1 ns needs all nine digits.
    const Case cases[] = {
        {nanoseconds(0), "2026-12-14T20:03:26+00:00"},
        {milliseconds(500), "2026-12-14T20:03:26.500+00:00"},
        {microseconds(1), "2026-12-14T20:03:26.000001+00:00"},
        {microseconds(123450), "2026-12-14T20:03:26.123450+00:00"},
        {nanoseconds(1), "2026-12-14T20:03:26.000000001+00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_offset(t + std::chrono::duration_cast<WallTime::duration>(c.offset)),
                  c.expected);

    // Before the epoch, seconds are floored: half a second before zero prints 23:59:59.500 and
    // unix_seconds gives -1, not 0.
    EXPECT_EQ(format_z(from_unix_seconds(-1)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(format_offset(from_unix_seconds(0) - milliseconds(500)),
              "1969-12-31T23:59:59.500+00:00");
    EXPECT_EQ(unix_seconds(from_unix_seconds(0) - milliseconds(500)), -1);
    // Twenty characters is the length of the whole-second Z form, so the live clock is checked
    // only by shape.
    EXPECT_EQ(format_z(now()).size(), 20u);
}

TEST(Clock, ParsesRfc3339) {
    const WallTime t = from_unix_seconds(kSample);
    struct Case {
        std::string_view text;
        WallTime expected;
    };
    // A lower-case t or z and a space separator are accepted, and numeric offsets are subtracted,
    // so 22:33:26+02:30 lands on 20:03:26. Digits past the ninth are dropped, not rounded:
    // .123456789999 reads as 123456789 ns.
    const Case cases[] = {
        {"2026-12-14T20:03:26Z", t},
        {"2026-12-14t20:03:26z", t},
        {"2026-12-14 20:03:26Z", t},
        {"2026-12-14T20:03:26+00:00", t},
        {"2026-12-14T22:33:26+02:30", t},
        {"2026-12-14T15:03:26-05:00", t},
        {"2026-12-14T20:03:26.5Z", t + milliseconds(500)},
        {"2026-12-14T20:03:26.500+00:00", t + milliseconds(500)},
        {"2026-12-14T20:03:26.000001Z", t + microseconds(1)},
        {"2026-12-14T20:03:26.123456789999Z",
         t + std::chrono::duration_cast<WallTime::duration>(nanoseconds(123456789))},
        {"2024-02-29T00:00:00Z", from_unix_seconds(1709164800)},
        {"1969-12-31T23:59:59Z", from_unix_seconds(-1)},
    };
    for (const auto& c : cases) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
    // Rejected: a missing time or offset, an offset without a colon, missing seconds, February 29
    // in a non-leap year, fields out of range, an empty fraction, surrounding spaces, a +24:00
    // offset, a wrong separator and a two-digit year.
    for (std::string_view bad :
         {"", "2026-12-14", "2026-12-14T20:03:26", "2026-12-14T20:03:26+0200", "2026-12-14T20:03Z",
          "2026-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-12-14T24:00:00Z",
          "2026-12-14T20:60:00Z", "2026-12-14T20:03:26.Z", "2026-12-14T20:03:26Z ",
          " 2026-12-14T20:03:26Z", "2026-12-14T20:03:26+24:00", "2026-12-14X20:03:26Z",
          "26-12-14T20:03:26Z"})
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;

    // Both written forms read back.
    const WallTime precise = t + std::chrono::duration_cast<WallTime::duration>(nanoseconds(7));
    // format_offset keeps nanoseconds, so its text reads back exactly, while format_z drops them
    // and reads back as the whole second t.
    EXPECT_EQ(parse_rfc3339(format_offset(precise)), precise);
    EXPECT_EQ(parse_rfc3339(format_z(precise)), t);
}

}  // namespace
}  // namespace orvane::clock
