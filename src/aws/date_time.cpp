#include "aws/date_time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvane::aws {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<DateTime> parse_iso8601(std::string_view text) {
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
        !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
        !digits(text, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t pos = 19;
    std::uint32_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::uint32_t scale = 100'000'000;
        std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            nanos += static_cast<std::uint32_t>(text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }
    std::int64_t offset = 0;
    if (pos == text.size()) {
        // AWS sometimes leaves the zone out; its times are UTC.
    } else if (text[pos] == 'Z' || text[pos] == 'z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        int oh, om;
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, om))
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (text[pos] == '+' ? 1 : -1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    DateTime out;
    out.seconds =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second - offset;
    out.nanos = nanos;
    return out;
}

DateTime from_epoch_seconds(double seconds) {
    // The number comes from an answer: one beyond every date would overflow the conversion
    // below, so it is held to about 292 billion years either side.
    constexpr double kLimit = 9.2e18;
    if (std::isnan(seconds))
        return DateTime{};
    seconds = std::clamp(seconds, -kLimit, kLimit);
    double whole = std::floor(seconds);
    DateTime out;
    out.seconds = static_cast<std::int64_t>(whole);
    auto nanos = std::llround((seconds - whole) * 1e9);
    if (nanos >= 1'000'000'000) {
        out.seconds += 1;
        nanos -= 1'000'000'000;
    }
    out.nanos = static_cast<std::uint32_t>(nanos);
    return out;
}

std::optional<std::string> rfc3339_text(DateTime time) {
    std::int64_t days = time.seconds >= 0 ? time.seconds / 86400 : (time.seconds - 86399) / 86400;
    std::int64_t rest = time.seconds - days * 86400;
    Civil date = civil_from_days(days);
    if (date.year < 1 || date.year > 9999)
        return std::nullopt;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    std::string out = buffer;
    std::uint32_t micros = time.nanos / 1000;
    if (micros > 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, "%06u", micros);
        std::string digits_text = fraction;
        while (digits_text.back() == '0') digits_text.pop_back();
        out += "." + digits_text;
    }
    out += "Z";
    return out;
}

std::string aws_date_text(DateTime time) {
    if (auto text = rfc3339_text(time))
        return *text;
    return std::to_string(time.seconds);
}

}  // namespace orvane::aws
