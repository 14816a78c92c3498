// Any bytes through the AWS configuration and credentials file reader: a refusal of
// their own or values that hold together, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "aws/shared_config_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto broken = orvane::testing_aws::exercise_shared_config(input)) {
        std::fprintf(stderr, "%s\n", broken->c_str());
        __builtin_trap();
    }
    return 0;
}
