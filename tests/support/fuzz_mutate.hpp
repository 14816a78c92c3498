#pragma once
// Seeded mutations for the unit tests that run a fuzz body without libFuzzer: a few byte
// edits (erase, insert, replace, truncate) anywhere but the first byte, which the bodies read
// as the choice of what the rest is.

#include <random>
#include <string>

namespace orvane::testing {

inline std::string mutate(std::string text, std::mt19937& random) {
    std::uniform_int_distribution<int> edits(1, 4);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 3);
    const int count = edits(random);
    for (int i = 0; i < count && text.size() > 1; ++i) {
        const std::size_t at =
            std::uniform_int_distribution<std::size_t>(1, text.size() - 1)(random);
        switch (kind(random)) {
            case 0:
                text.erase(at, 1);
                break;
            case 1:
                text.insert(at, 1, static_cast<char>(byte(random)));
                break;
            case 2:
                text[at] = static_cast<char>(byte(random));
                break;
            default:
                text.resize(at);
                break;
        }
    }
    return text;
}

}  // namespace orvane::testing
