#include "base/random.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace orvane::random {

namespace {

// getentropy refuses requests above this size.
constexpr std::size_t kMaxRequest = 256;

}  // namespace

Status fill(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t chunk = std::min(kMaxRequest, out.size() - done);
        if (getentropy(out.data() + done, chunk) != 0) {
            char buf[256];
            const char* reason = strerror_r(errno, buf, sizeof buf);
            return AppError::crypto(std::string("random generator unavailable: ") + reason);
        }
        done += chunk;
    }
    return {};
}

Result<std::string> uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    ORVANE_TRY(fill(bytes));
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace orvane::random
