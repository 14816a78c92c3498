// Any bytes as a policy request argument: a clear error or a sound document, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "credentials/policy_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto broken = orvane::testing_policy::exercise_policy_request(input)) {
        std::fprintf(stderr, "%s\n", broken->c_str());
        __builtin_trap();
    }
    return 0;
}
