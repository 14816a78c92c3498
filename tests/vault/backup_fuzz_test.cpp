// Seeded mutations of a sound backup file and of a sound payload through the backup reader:
// every input ends in one of the reader's own refusals or a payload that reads back unchanged.

#include <gtest/gtest.h>

#include <random>

#include "backup_fixtures.hpp"
#include "vault/backup_fuzz_body.hpp"

namespace orvane::vault {
namespace {

std::string mutate(std::string text, std::mt19937& random) {
    std::uniform_int_distribution<int> edits(1, 4);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 3);
    const int count = edits(random);
    for (int i = 0; i < count && text.size() > 1; ++i) {
        // Never the first byte: it chooses what the rest is.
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
                text.resize(at);  // truncated
                break;
        }
    }
    return text;
}

TEST(BackupReaderFuzz, MutatedFilesAndPayloadsEndInARefusalOrASoundPayload) {
    const BackupPayload payload = backup_fixture::sample_payload("f", 2);
    BackupFile file;
    file.created_at = "2026-12-17T03:00:00+00:00";
    file.kdf = testing_backup::cheap_fuzz_params();
    auto sealed = seal_backup_payload(payload, file.kdf, as_bytes(testing_backup::kFuzzPassword));
    ASSERT_TRUE(sealed.ok());
    const std::string seeds[] = {
        std::string(1, '\0') + write_backup_file_bytes(sealed.value()),
        std::string(1, '\1') + serialize_backup_payload(payload).str(),
    };
    for (const auto& seed : seeds) {
        ASSERT_FALSE(testing_backup::exercise_backup_reader(seed).has_value());
    }
    std::mt19937 random(7);
    for (int i = 0; i < 600; ++i) {
        const std::string input = mutate(seeds[i % 2], random);
        auto broken = testing_backup::exercise_backup_reader(input);
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  input: " << input;
    }
}

}  // namespace
}  // namespace orvane::vault
