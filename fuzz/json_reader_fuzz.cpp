// Any bytes through the strict JSON reader and the record readers: a refusal of
// their own or values that hold together, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "store/json_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto broken = orvane::testing_json::exercise_json_reader(input)) {
        std::fprintf(stderr, "%s\n", broken->c_str());
        __builtin_trap();
    }
    return 0;
}
