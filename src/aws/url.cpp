/*
 * Reduces a URL string to its scheme, host and port by following the URL standard's parsing steps
 * for those three parts. parse_url trims the input, drops tabs and newlines and reads the scheme,
 * then hands the remainder to parse_file for file URLs or parse_authority for other special
 * schemes and "//"-prefixed ones. parse_authority drops credentials, splits off the port and calls
 * parse_host. parse_host sends bracketed text to the IPv6 parser, non-special hosts to opaque-host
 * encoding, and all else through percent-decoding and domain_to_ascii, and then the IPv4 parser
 * when the domain ends in a number. The only shared state is the lazily created ICU UTS #46
 * object, and every failure yields std::nullopt.
 */
#include "aws/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

// Written by hand because no packaged C++ library follows the WHATWG standard (the packaged URI
// parsers follow RFC 3986, which refuses inputs browsers accept, such as "HTTPS:host"). Only the
// states that can fail or that decide scheme, host and port are kept; paths, queries and
// fragments never make parsing fail, so they are not parsed. ICU provides the UTS #46
// processing that the standard's domain-to-ASCII step asks for.

namespace orvane::aws {

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Only valid for a character that passed is_ascii_hex: OR-ing in 0x20 turns 'A'–'F' into 'a'–'f',
// so both 'F' and 'f' give 15.
int hex_value(char c) {
    if (is_ascii_digit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
std::string ascii_lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

// A character that is forbidden anywhere in a host, including the opaque hosts of non-special
// schemes.
bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00:
        case 0x09:
        case 0x0A:
        case 0x0D:
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}
// Domains also refuse every C0 control, '%' and DEL, on top of the host set.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// "file" is special but has no default port, which is why is_special checks it by name.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}
bool is_special(std::string_view scheme) {
    return scheme == "file" || default_port(scheme).has_value();
}

// ---- IPv6 ---------------------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// Takes the text between the brackets and fills eight 16-bit pieces; compress records the piece
// index where "::" stands, or -1 when there is none.
std::optional<Ipv6> parse_ipv6(std::string_view input) {
    Ipv6 address{};
    int piece_index = 0;
    int compress = -1;
    std::size_t p = 0;
    // Returns -1 at or past the end, so every lookahead past the input fails the character tests.
    auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    // A leading ':' must be the start of "::"; a lone ":1" is refused.
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        compress = ++piece_index;
    }
    while (at(p) != -1) {
        // A ninth piece is refused.
        if (piece_index == 8)
            return std::nullopt;
        // A second "::" is refused; a single ':' reaches here only right after another ':' has
        // been consumed.
        if (at(p) == ':') {
            if (compress != -1)
                return std::nullopt;
            ++p;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Reads at most four hex digits. A fifth digit is not consumed, so it fails the separator
        // check below.
        while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<char>(at(p)))) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return std::nullopt;
            // Rewinds over the hex digits just read so they can be read again as the first decimal
            // IPv4 number.
            p -= length;
            // The dotted IPv4 part needs two free pieces, so it must start at piece 6 or earlier.
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    // Numbers after the first must each follow a '.', and a fifth number is
                    // refused.
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p))))
                    return std::nullopt;
                while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
                    const int number = at(p) - '0';
                    // A number with a leading zero such as "01" is refused; a bare "0" is
                    // accepted.
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                // Two IPv4 numbers share one piece: "1.2" puts 0x0102 into it, and the index moves
                // on after the second and fourth numbers.
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        // A ':' may not end the input, so "1:" fails.
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1)
                return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces parsed after "::" to the end. Example "1::2": the pieces are [1,2],
    // compress=1 and piece_index=2, so swaps=1 and address[7] is swapped with address[1], giving
    // 1,0,0,0,0,0,0,2.
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

// Writes the address in brackets, in lowercase hex with leading zeros dropped.
std::string serialize_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero pieces is written as "::".
    int best_start = -1;
    // Starting at 1 with a strict '>' means a single zero piece is never compressed and the
    // earliest of equally long runs wins.
    int best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (i == best_start) {
            // The ':' after the previous piece is already written, so one more gives "::"; a run
            // at the start needs both characters. Example: 0,0,0,0,0,0,0,1 becomes "[::1]".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        // Builds the hex digits from the low end; a zero piece gives an empty string and is
        // written as "0".
        for (unsigned v = address[i]; v; v >>= 4) piece.insert(piece.begin(), kHex[v & 0xF]);
        out += piece.empty() ? "0" : piece;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// ---- IPv4 ---------------------------------------------------------------------------------

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix);
// values beyond 2^32 are kept saturated, which is enough to refuse them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // An empty part is refused here, but "0x" alone leaves an empty digit string and parses as 0.
    if (input.empty())
        return std::nullopt;
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = -1;
        if (radix == 16 && is_ascii_hex(c))
            digit = hex_value(c);
        else if (is_ascii_digit(c) && c - '0' < radix)
            digit = c - '0';
        if (digit < 0)
            return std::nullopt;
        // Caps at 2^40 so repeated digits cannot overflow; the cap still exceeds every value
        // parse_ipv4 accepts.
        value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
    }
    return value;
}

// Always returns at least one part, and keeps empty parts: "a." gives ["a", ""].
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// Decides whether the domain must be parsed as IPv4. One trailing dot is ignored, and the last
// label counts as a number when it is all decimal digits or reads as a hex/octal IPv4 number, as
// in "example.0x1f".
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, dropping one trailing empty part. Any part that is not a number
// refuses the whole host.
std::optional<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
    }
    // Every part but the last must fit in one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return std::nullopt;
    const std::size_t n = numbers.size();
    // The last part fills the remaining bytes, so it must be below 2^(8*(5-n)): with three parts
    // it must be under 65536.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n))))
        return std::nullopt;
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < n; ++i) ipv4 += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((ipv4 >> shift) & 0xFF);
        if (shift)
            out += '.';
    }
    return out;
}

// ---- domains ------------------------------------------------------------------------------

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A '%' not followed by two hex digits is copied as is.
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex(input[i + 1]) &&
            is_ascii_hex(input[i + 2])) {
            out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

// unique_ptr deleter, so the process-wide UIDNA object is closed with uidna_close at exit.
struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 with the standard's options: CheckBidi and CheckJoiners on, non-transitional,
// UseSTD3ASCIIRules, CheckHyphens and VerifyDnsLength off. Used read-only after creation.
const UIDNA* uts46() {
    // Created once on first use. If ICU refuses to open it, nullptr is stored and every later call
    // sees the same nullptr.
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* created =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? created : nullptr);
    }();
    return idna.get();
}

// Turns a percent-decoded domain into its ASCII form, or std::nullopt when ICU reports an error
// that is not ignored.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    const bool ascii = std::all_of(domain.begin(), domain.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Pure ASCII with no "xn--" label needs only lowercasing, so ICU is skipped. Punycode labels
    // still go through ICU to be validated.
    if (ascii) {
        const std::string lower = ascii_lowercase(domain);
        const auto labels = split_dots(lower);
        if (std::none_of(labels.begin(), labels.end(),
                         [](std::string_view l) { return l.starts_with("xn--"); }))
            return lower;
    }
    const UIDNA* idna = uts46();
    // Without the ICU object, only the ASCII fast path works, and all other domains are refused.
    if (!idna)
        return std::nullopt;
    // Errors that the standard's options switch off (hyphen rules, DNS lengths).
    constexpr std::uint32_t kIgnored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Initial guess at the output size; one overflow triggers a second attempt with the exact
    // length ICU reported, plus one byte.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        // On overflow, length is the size needed, so the retry buffer always fits unless the
        // second call overflows too, which ends in std::nullopt.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        // An empty result is refused as well, so a domain that maps to nothing is not an empty
        // host.
        if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length == 0)
            return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

// Hosts of non-special schemes are not decoded: forbidden characters fail, and controls and bytes
// above 0x7E are percent-encoded in uppercase hex, so byte 0x80 becomes "%80".
std::optional<std::string> parse_opaque_host(std::string_view input) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : input) {
        if (is_forbidden_host_code_point(c))
            return std::nullopt;
        // The C0 control percent-encode set.
        if (c <= 0x1F || c > 0x7E) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// opaque is true for non-special schemes. A '[' start always means IPv6, whatever the scheme.
std::optional<std::string> parse_host(std::string_view input, bool opaque) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']'))
            return std::nullopt;
        // The brackets are stripped before parsing and added back by serialize_ipv6.
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (opaque)
        return parse_opaque_host(input);
    // Percent-decoding comes before IDNA, so "%41.com" is handled as "A.com" and ends up as
    // "a.com".
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii)
        return std::nullopt;
    // Checked after IDNA, because decoding or mapping can produce characters that are forbidden.
    if (std::any_of(ascii->begin(), ascii->end(), [](char c) {
            return is_forbidden_domain_code_point(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

// ---- authority ----------------------------------------------------------------------------

// The authority after "scheme://" (special URLs: after any slashes), up to its end.
std::optional<ParsedUrl> parse_authority(std::string scheme, std::string_view rest) {
    // For special schemes a backslash also ends the authority.
    const bool special = is_special(scheme);
    const std::size_t end = rest.find_first_of(special ? "/?#\\" : "/?#");
    std::string_view authority = rest.substr(0, end);
    // Credentials run up to the last "@"; they never make parsing fail.
    const std::size_t at_sign = authority.rfind('@');
    if (at_sign != std::string_view::npos) {
        authority.remove_prefix(at_sign + 1);
        if (authority.empty())
            return std::nullopt;
    }
    std::string_view host_text = authority;
    std::optional<std::string_view> port_text;
    bool inside_brackets = false;
    // A ':' inside brackets belongs to an IPv6 address, so only the first ':' outside them starts
    // the port.
    for (std::size_t i = 0; i < authority.size(); ++i) {
        const char c = authority[i];
        if (c == '[')
            inside_brackets = true;
        else if (c == ']')
            inside_brackets = false;
        else if (c == ':' && !inside_brackets) {
            host_text = authority.substr(0, i);
            port_text = authority.substr(i + 1);
            break;
        }
    }
    if (host_text.empty() && (special || port_text))
        return std::nullopt;
    // The host is parsed as opaque exactly when the scheme is not special.
    auto host = parse_host(host_text, !special);
    if (!host)
        return std::nullopt;
    ParsedUrl url{std::move(scheme), std::move(host), std::nullopt};
    if (port_text && !port_text->empty()) {
        std::uint32_t port = 0;
        for (char c : *port_text) {
            if (!is_ascii_digit(c))
                return std::nullopt;
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535)
                return std::nullopt;
        }
        if (port != default_port(url.scheme))
            url.port = static_cast<std::uint16_t>(port);
    }
    return url;
}

// File URLs always get a host value, the empty string when none is given, unlike non-special URLs
// without an authority.
std::optional<ParsedUrl> parse_file(std::string_view rest) {
    ParsedUrl url{"file", std::string(), std::nullopt};
    auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    // Without two leading slashes or backslashes, the rest is only a path.
    if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1]))
        return url;  // a path without a host
    rest.remove_prefix(2);
    const std::string_view buffer = rest.substr(0, rest.find_first_of("/\\?#"));
    // "C:" or "C|" right after the slashes is a drive letter, not a host.
    const bool drive_letter =
        buffer.size() == 2 && is_ascii_alpha(buffer[0]) && (buffer[1] == ':' || buffer[1] == '|');
    if (buffer.empty() || drive_letter)
        return url;
    auto host = parse_host(buffer, false);
    if (!host)
        return std::nullopt;
    // "localhost" is normalized to the empty host.
    if (*host != "localhost")
        url.host = std::move(host);
    return url;
}

}  // namespace

// Public entry point; everything it returns owns its strings, so nothing refers back to input or
// to the local text buffer.
std::optional<ParsedUrl> parse_url(std::string_view input) {
    // Strips leading and trailing C0 controls and spaces, then removes every tab, LF and CR
    // inside.
    auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && c0_or_space(input.back())) input.remove_suffix(1);
    std::string text;
    text.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;

    // The scheme must start with a letter and may go on with letters, digits, '+', '-' and '.'.
    if (text.empty() || !is_ascii_alpha(text[0]))
        return std::nullopt;
    std::size_t colon = 1;
    while (colon < text.size() && (is_ascii_alpha(text[colon]) || is_ascii_digit(text[colon]) ||
                                   text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
        ++colon;
    // No ':' after the scheme characters means there is no scheme, and the input is refused.
    if (colon == text.size() || text[colon] != ':')
        return std::nullopt;
    // Example "HTTPS:host": scheme "https", rest "host", which has no slashes and goes straight to
    // parse_authority.
    std::string scheme = ascii_lowercase(std::string_view(text).substr(0, colon));
    std::string_view rest = std::string_view(text).substr(colon + 1);

    if (scheme == "file")
        return parse_file(rest);
    if (is_special(scheme)) {
        // Any run of slashes and backslashes, or none, leads to the authority.
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
            rest.remove_prefix(1);
        return parse_authority(std::move(scheme), rest);
    }
    // A non-special scheme has an authority only after exactly "//".
    if (rest.starts_with("//"))
        return parse_authority(std::move(scheme), rest.substr(2));
    // A path, or an opaque path: neither can fail.
    return ParsedUrl{std::move(scheme), std::nullopt, std::nullopt};
}

}  // namespace orvane::aws
