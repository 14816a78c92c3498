#pragma once
// The operating system's random source (getentropy) and version-4 UUIDs drawn from it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

namespace orvane::random {

// Fills the buffer from getentropy in requests of at most 256 bytes. A failure of the source is
// kind crypto "random generator unavailable: " + the source's description.
Status fill(std::span<std::uint8_t> out);
// A random version-4 UUID as 36 lower-case hyphenated characters.
Result<std::string> uuid_v4();

}  // namespace orvane::random
