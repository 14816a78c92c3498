#pragma once
// AWS Signature Version 4 over an HttpRequest (pure: no clock, no I/O), with the digests and
// percent-encoding it rests on.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "aws/http.hpp"

namespace orvane::aws {

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view data);
// RFC 3986 percent-encoding: unreserved characters stay, every other byte becomes %XX;
// '/' stays too when `keep_slash` says so.
enum class Slash { Encode, Keep };
std::string uri_encode(std::string_view text, Slash slash = Slash::Encode);
// "20150830T123600Z"
std::string amz_date(std::chrono::system_clock::time_point time);

// S3 signs the path as sent and carries the payload digest in x-amz-content-sha256; the other
// services sign the path encoded once more.
enum class SigningFlavor { Standard, S3 };

struct SigningParams {
    std::string_view access_key_id;
    std::string_view secret_access_key;
    std::optional<std::string_view> session_token;
    std::string_view region;
    std::string_view service;
    std::chrono::system_clock::time_point time;
    SigningFlavor flavor = SigningFlavor::Standard;
};

// The pieces of one signature, kept for tests and diagnostics (none of them is secret).
struct SigningResult {
    std::string canonical_request;
    std::string string_to_sign;
    std::string signature;
};

// Adds X-Amz-Date, X-Amz-Security-Token (with a session token), x-amz-content-sha256 (S3) and
// Host when missing, then the Authorization header signing every header present.
SigningResult sign_request(HttpRequest& request, const SigningParams& params);

}  // namespace orvane::aws
