/*
 * Computes an AWS Signature Version 4 signature for an HttpRequest and writes it into the
 * request's headers. sign_request first stamps the date, session token, payload digest and Host
 * headers. It then builds the canonical request from the method, the path, the sorted query, the
 * lower-cased sorted headers and the body digest, and hashes that into the string to sign. Finally
 * it derives a signing key by chained HMAC-SHA256 and writes the Authorization header. The helpers
 * above it supply hex encoding, HMAC, whitespace folding and query sorting.
 */
#include "aws/sigv4.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <utility>
#include <vector>

#include "base/secret.hpp"

namespace orvane::aws {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Each byte becomes two lower-case hex digits, high nibble first, so 0x3f gives "3f" and the
// output is twice the input length.
std::string to_hex(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kHex[data[i] >> 4]);
        out.push_back(kHex[data[i] & 0x0f]);
    }
    return out;
}

using Mac = std::array<unsigned char, 32>;

// Returns the raw 32-byte HMAC-SHA256, which the key derivation in sign_request feeds back as the
// key of its next step.
Mac hmac(std::string_view key, std::string_view data) {
    Mac out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &length);
    return out;
}

// Borrows the digest's bytes as characters so one HMAC can key the next; the view is only valid
// while the Mac lives.
std::string_view view(const Mac& mac) {
    return {reinterpret_cast<const char*>(mac.data()), mac.size()};
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Header values are signed trimmed, with runs of blanks folded into one.
std::string canonical_value(std::string_view value) {
    std::string out;
    bool pending_space = false;
    for (char c : value) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A blank only marks a pending space once text has been emitted, and the space is
            // written only before the next non-blank character, so "  a \t b  " becomes "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space)
            out.push_back(' ');
        pending_space = false;
        out.push_back(c);
    }
    return out;
}

// Splits on '&' and then at each item's first '='. An item without '=' gets an empty value, and
// values are kept exactly as given. Pairs sort by key and then by value, so "b=2&a=1&a" becomes
// "a=&a=1&b=2".
std::string canonical_query(std::string_view query) {
    if (query.empty())
        return {};
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        auto item = query.substr(start, end - start);
        auto eq = item.find('=');
        if (eq == std::string_view::npos)
            pairs.emplace_back(std::string(item), std::string());
        else
            pairs.emplace_back(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
        start = end + 1;
    }
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty())
            out.push_back('&');
        out += key + "=" + value;
    }
    return out;
}

// Takes a name already lower-cased. Headers matched here appear in neither the canonical headers
// nor SignedHeaders.
bool is_unsigned_header(std::string_view lower_name) {
    return lower_name == "authorization" || lower_name == "user-agent" || lower_name == "expect" ||
           lower_name == "x-amzn-trace-id";
}

}  // namespace

// Produces 64 lower-case hex characters; an empty body is digested like any other input.
std::string sha256_hex(std::string_view data) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return to_hex(digest.data(), digest.size());
}

// Encodes each byte on its own with upper-case hex, so multi-byte UTF-8 yields several escapes. "a
// b/c" gives "a%20b/c" with Keep and "a%20b%2Fc" with Encode.
std::string uri_encode(std::string_view text, Slash slash) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
            (c == '/' && slash == Slash::Keep)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back("0123456789ABCDEF"[c >> 4]);
            out.push_back("0123456789ABCDEF"[c & 0x0f]);
        }
    }
    return out;
}

// Formats in UTC; sign_request takes the first eight characters as the date of the scope and key.
std::string amz_date(std::chrono::system_clock::time_point time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

SigningResult sign_request(HttpRequest& request, const SigningParams& params) {
    const std::string date_time = amz_date(params.time);
    const std::string date = date_time.substr(0, 8);

    // These headers are set before the header list is read below, so each of them is signed.
    if (!request.header("host"))
        request.set_header("Host", request.authority());
    request.set_header("X-Amz-Date", date_time);
    if (params.session_token)
        request.set_header("X-Amz-Security-Token", std::string(*params.session_token));
    std::string payload_hash = sha256_hex(request.body);
    if (params.flavor == SigningFlavor::S3)
        request.set_header("x-amz-content-sha256", payload_hash);

    std::vector<std::pair<std::string, std::string>> signed_headers;
    for (const auto& [name, value] : request.headers) {
        auto key = lower(name);
        if (is_unsigned_header(key))
            continue;
        signed_headers.emplace_back(std::move(key), canonical_value(value));
    }
    // Sorting by name only and stably keeps repeated headers in their sent order, which the comma
    // join below relies on.
    std::stable_sort(signed_headers.begin(), signed_headers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string canonical_headers;
    std::string signed_names;
    for (std::size_t i = 0; i < signed_headers.size(); ++i) {
        const auto& [name, value] = signed_headers[i];
        // Repeated headers are signed as one line with their values joined by commas.
        if (i > 0 && signed_headers[i - 1].first == name) {
            // Swaps the previous line's newline for a comma: "x-a:1\n" plus value "2" gives
            // "x-a:1,2\n". The name goes into SignedHeaders only once.
            canonical_headers.back() = ',';
            canonical_headers += value + "\n";
            continue;
        }
        canonical_headers += name + ":" + value + "\n";
        if (!signed_names.empty())
            signed_names.push_back(';');
        signed_names += name;
    }

    // An empty path is signed as "/".
    std::string canonical_path =
        params.flavor == SigningFlavor::S3 ? request.path : uri_encode(request.path, Slash::Keep);
    if (canonical_path.empty())
        canonical_path = "/";

    SigningResult result;
    // canonical_headers already ends in a newline, so the extra "\n" leaves the blank line the
    // format needs before the signed names.
    result.canonical_request = request.method + "\n" + canonical_path + "\n" +
                               canonical_query(request.query) + "\n" + canonical_headers + "\n" +
                               signed_names + "\n" + payload_hash;
    const std::string scope = date + "/" + std::string(params.region) + "/" +
                              std::string(params.service) + "/aws4_request";
    result.string_to_sign = "AWS4-HMAC-SHA256\n" + date_time + "\n" + scope + "\n" +
                            sha256_hex(result.canonical_request);

    // The seed lives in a SecretString and the derived key is zeroed after use; only the
    // 64-character hex signature leaves this function.
    SecretString seed("AWS4" + std::string(params.secret_access_key));
    Mac key = hmac(seed.view(), date);
    key = hmac(view(key), params.region);
    key = hmac(view(key), params.service);
    key = hmac(view(key), "aws4_request");
    Mac signature = hmac(view(key), result.string_to_sign);
    secure_zero(key.data(), key.size());
    result.signature = to_hex(signature.data(), signature.size());

    request.set_header("Authorization",
                       "AWS4-HMAC-SHA256 Credential=" + std::string(params.access_key_id) + "/" +
                           scope + ", SignedHeaders=" + signed_names +
                           ", Signature=" + result.signature);
    return result;
}

}  // namespace orvane::aws
