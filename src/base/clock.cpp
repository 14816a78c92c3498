/*
 * Converts between system_clock time points and RFC 3339 text. split turns a time point into floor
 * seconds plus a non-negative nanosecond part, and format_z, format_offset and unix_seconds all
 * build on it, so times before the epoch round downwards rather than towards zero. parse_rfc3339
 * walks one position index through the text with read_digits and expect, checks each field's
 * range, then turns the fields into epoch seconds with timegm and removes the zone offset.
 */
#include "base/clock.hpp"

#include <time.h>

#include <cstdio>

namespace orvane::clock {

namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Whole seconds (rounded down) and the nanoseconds past them.
std::pair<std::int64_t, std::int64_t> split(WallTime t) {
    const std::int64_t ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    // C++ division truncates towards zero, so for -1.5 s this gives secs -1 and frac -500000000;
    // the fix-up below turns that into -2 and 500000000, keeping frac in [0, 1e9).
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t frac = ns % 1'000'000'000;
    if (frac < 0) {
        frac += 1'000'000'000;
        --secs;
    }
    return {secs, frac};
}

// "YYYY-MM-DDTHH:MM:SS" in UTC.
std::string format_seconds(std::int64_t secs) {
    const time_t tt = static_cast<time_t>(secs);
    struct tm parts {};
    // gmtime_r reads the seconds as UTC, so the output ignores the process's local time zone.
    gmtime_r(&tt, &parts);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buf;
}

// Reads exactly `count` ASCII digits with no sign, advancing pos past them; on failure pos may be
// left part-way, which is harmless because every caller abandons the parse.
bool read_digits(std::string_view text, std::size_t& pos, int count, int& out) {
    if (pos + static_cast<std::size_t>(count) > text.size())
        return false;
    out = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos++];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// Gregorian leap rule: 2000 is leap, 1900 is not. month must be 1..12 to index kDays;
// parse_rfc3339 tests the month range before it calls this.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

WallTime now() {
    return std::chrono::system_clock::now();
}

std::string format_z(WallTime t) {
    return format_seconds(split(t).first) + "Z";
}

std::string now_z() {
    return format_z(now());
}

std::string format_offset(WallTime t) {
    const auto [secs, frac] = split(t);
    std::string out = format_seconds(secs);
    char buf[32];
    if (frac == 0) {
        // whole seconds: no fraction
    } else if (frac % 1'000'000 == 0) {
        // Milliseconds suffice when the rest is zero: frac 500000000 gives ".500".
        std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(frac / 1'000'000));
        out += buf;
    } else if (frac % 1'000 == 0) {
        std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(frac / 1'000));
        out += buf;
    } else {
        // Any other fraction takes all nine digits, e.g. 123456789 gives ".123456789".
        std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac));
        out += buf;
    }
    return out + "+00:00";
}

std::optional<WallTime> parse_rfc3339(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!read_digits(text, pos, 4, year) || !expect(text, pos, '-') ||
        !read_digits(text, pos, 2, month) || !expect(text, pos, '-') ||
        !read_digits(text, pos, 2, day))
        return std::nullopt;
    // The date and time may be separated by 'T', 't' or a space.
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' '))
        return std::nullopt;
    ++pos;
    if (!read_digits(text, pos, 2, hour) || !expect(text, pos, ':') ||
        !read_digits(text, pos, 2, minute) || !expect(text, pos, ':') ||
        !read_digits(text, pos, 2, second))
        return std::nullopt;
    // A leap second (60) is accepted and counts as the following second.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;

    std::int64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int digits = 0;
        // Digits past the ninth are consumed but dropped, so extra precision is truncated, not
        // rounded.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 9)
                nanos = nanos * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
        }
        // A '.' with no digits after it does not parse.
        if (digits == 0)
            return std::nullopt;
        // Scales a short fraction up to nanoseconds: ".5" gives 5, then 500000000.
        for (int i = digits; i < 9; ++i) nanos *= 10;
    }

    // A zone designator is required; a time without Z or an offset is rejected.
    if (pos >= text.size())
        return std::nullopt;
    int offset_seconds = 0;
    const char zone = text[pos++];
    if (zone == 'Z' || zone == 'z') {
        offset_seconds = 0;
    } else if (zone == '+' || zone == '-') {
        int off_hour = 0, off_minute = 0;
        if (!read_digits(text, pos, 2, off_hour) || !expect(text, pos, ':') ||
            !read_digits(text, pos, 2, off_minute) || off_hour > 23 || off_minute > 59)
            return std::nullopt;
        // "+05:30" gives 19800 and "-01:00" gives -3600.
        offset_seconds = (off_hour * 60 + off_minute) * 60 * (zone == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Any text after the zone makes the whole value invalid.
    if (pos != text.size())
        return std::nullopt;

    struct tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the fields as UTC and normalises them, which is how second 60 rolls into the
    // next minute.
    const std::int64_t local = static_cast<std::int64_t>(timegm(&parts));
    // The fields show local time, i.e. UTC plus the offset, so the offset is subtracted:
    // 12:00+02:00 becomes 10:00 UTC.
    const std::int64_t utc = local - offset_seconds;
    return WallTime(duration_cast<WallTime::duration>(seconds(utc) + nanoseconds(nanos)));
}

std::int64_t unix_seconds(WallTime t) {
    // Floor seconds: half a second before the epoch gives -1.
    return split(t).first;
}

WallTime from_unix_seconds(std::int64_t secs) {
    return WallTime(duration_cast<WallTime::duration>(seconds(secs)));
}

}  // namespace orvane::clock
