// Any bytes through the AWS answer readers (XML, error answers, JSON, dates): a refusal of
// their own or values that hold together, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "aws/aws_answer_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto broken = orvane::testing_aws::exercise_aws_answers(input)) {
        std::fprintf(stderr, "%s\n", broken->c_str());
        __builtin_trap();
    }
    return 0;
}
