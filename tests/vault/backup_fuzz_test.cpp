// Seeded mutations of a sound backup file and of a sound payload through the backup reader:
// every input ends in one of the reader's own refusals or a payload that reads back unchanged.

#include <gtest/gtest.h>

#include <random>

#include "backup_fixtures.hpp"
#include "support/fuzz_mutate.hpp"
#include "vault/backup_fuzz_body.hpp"

namespace orvane::vault {
namespace {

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
        const std::string input = orvane::testing::mutate(seeds[i % 2], random);
        auto broken = testing_backup::exercise_backup_reader(input);
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  input: " << input;
    }
}

}  // namespace
}  // namespace orvane::vault
