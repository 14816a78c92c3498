// Seeded mutations of AWS answers (XML, error answers of each protocol, JSON, dates) through
// the answer readers: each input ends in a reader's refusal or in values that hold together.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "aws/aws_answer_fuzz_body.hpp"
#include "support/fuzz_mutate.hpp"

namespace orvane::aws {
namespace {

// The first byte chooses the reader (see the body), the second the status of error answers.
std::vector<std::string> seeds() {
    return {
        std::string("\x00\x00", 2) +
            "<GetUserResponse xmlns=\"https://iam.amazonaws.com/doc/2010-05-08/\"><GetUserResult>"
            "<User><Path>/</Path><UserName>u</UserName><UserId>AIDA</UserId>"
            "<Arn>arn:aws:iam::1:user/u</Arn><CreateDate>2024-05-01T12:34:56.123456789Z"
            "</CreateDate><Tags><member><Key>k</Key><Value>v</Value></member></Tags></User>"
            "</GetUserResult></GetUserResponse>",
        std::string("\x01\x67", 2) +
            "<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code>"
            "<Message>no</Message></Error></ErrorResponse>",
        std::string("\x02\x68", 2) +
            "<Error><Code>NoSuchBucket</Code><Message>gone</Message>"
            "</Error>",
        std::string("\x0a\x68", 2),
        std::string("\x03\x67", 2) + R"({"message":"Session token not found"})",
        std::string("\x04\x64", 2) +
            R"({"__type":"com.amazonaws#ThrottlingException","message":"x"})",
        std::string("\x05\x00", 2) +
            R"({"Events":[{"EventTime":1714566896.5}],"expiresIn":28800,"accessToken":"t"})",
        std::string("\x06\x00", 2) + "2024-02-29T23:59:60.999999999+14:00",
    };
}

TEST(AwsAnswerFuzz, MutatedAnswersEndInARefusalOrSoundValues) {
    const auto sound = seeds();
    for (const auto& seed : sound) {
        auto broken = testing_aws::exercise_aws_answers(seed);
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  seed: " << seed;
    }
    std::mt19937 random(23);
    for (int i = 0; i < 3000; ++i) {
        const std::string input = orvane::testing::mutate(sound[i % sound.size()], random);
        auto broken = testing_aws::exercise_aws_answers(input);
        ASSERT_FALSE(broken.has_value()) << *broken << "\n  input: " << input;
    }
}

// Epoch numbers far outside any date reach the date reader from CloudTrail's answers.
TEST(AwsAnswerFuzz, EpochNumbersOfAnySizeGiveADate) {
    for (const char* number : {"1e300", "-1e300", "9.3e18", "-9.3e18", "1e20", "0.9999999999",
                               "-0.5", "253402300800", "-62135596801"}) {
        const std::string input = std::string("\x05\x00", 2) + "{\"t\":" + number + "}";
        auto broken = testing_aws::exercise_aws_answers(input);
        EXPECT_FALSE(broken.has_value()) << number << ": " << *broken;
    }
}

}  // namespace
}  // namespace orvane::aws
