// Any bytes as a backup file or as the payload inside one: one of the reader's own refusals or
// a payload that writes and reads back unchanged, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "vault/backup_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto broken = orvane::testing_backup::exercise_backup_reader(input)) {
        std::fprintf(stderr, "%s\n", broken->c_str());
        __builtin_trap();
    }
    return 0;
}
