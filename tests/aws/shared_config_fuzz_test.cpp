// Seeded mutations of AWS configuration and credentials files through the file reader and the
// source_profile chains: each file is refused naming its line, or reads into profiles whose
// chains end or are refused by name.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "aws/shared_config_fuzz_body.hpp"
#include "support/fuzz_mutate.hpp"

namespace orvane::aws {
namespace {

// The first byte chooses the file: even the configuration file, odd the credentials file.
std::vector<std::string> seeds() {
    return {
        std::string(1, '\0') +
            "[default]\nregion = eu-west-1\ns3 =\n  max_concurrent_requests = 4\n"
            "[profile a]\nrole_arn = arn:aws:iam::1:role/r\nsource_profile = b\n"
            "[profile b]\nrole_arn = arn:aws:iam::1:role/r\nsource_profile = a\n"
            "[profile self]\nrole_arn = arn:aws:iam::1:role/r\nsource_profile = self\n"
            "[profile sso]\nsso_session = corp\nsso_account_id = 1\nsso_role_name = R\n"
            "[sso-session corp]\nsso_start_url = https://x.awsapps.com/start\nsso_region = "
            "us-east-1\n"
            "[profile proc]\ncredential_process = /usr/bin/tool --name \"two words\" 'x y'\n"
            "[services s]\nsts =\n  endpoint_url = http://localhost\n",
        std::string("\x01", 1) +
            "[base]\naws_access_key_id = AKIAEXAMPLE\naws_secret_access_key = s\n"
            "# comment\n; comment\n[c]\naws_session_token = t\n  continued\n",
    };
}

TEST(SharedConfigFuzz, MutatedFilesAreRefusedByLineOrReadSoundly) {
    const auto sound = seeds();
    for (const auto& seed : sound) {
        auto broken = testing_aws::exercise_shared_config(seed);
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  seed: " << seed;
    }
    std::mt19937 random(31);
    for (int i = 0; i < 3000; ++i) {
        const std::string input = orvane::testing::mutate(sound[i % sound.size()], random);
        auto broken = testing_aws::exercise_shared_config(input);
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  input: " << input;
    }
}

}  // namespace
}  // namespace orvane::aws
