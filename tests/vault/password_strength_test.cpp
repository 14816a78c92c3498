/*
 * Table-checks evaluate_password_strength. For each password it checks the score from 0 to 4, the
 * label indexed by that score, the exact feedback texts in order, and whether the password is
 * acceptable. It then checks the JSON form of the result. The cases pin the rule at its edges: the
 * 12-character minimum, the count of character classes, common words found in any case and at any
 * position, too few distinct characters, and how Unicode text is classed per code point.
 */
#include "vault/password_strength.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace orvane::vault {
namespace {

// The four possible feedback texts. A result lists them in this order, as the empty-password and
// "password" cases show.
constexpr std::string_view kLength =
    "Use at least 12 characters (a passphrase of several words works well).";
constexpr std::string_view kMix = "Mix letters, digits and symbols, or make it longer.";
constexpr std::string_view kCommon = "Avoid common words like 'password' or 'qwerty'.";
constexpr std::string_view kRepeat = "Avoid repeating the same character.";

// One table row. The score selects the expected label from labels, and feedback holds the expected
// texts in order.
struct Case {
    std::string name;
    std::string password;
    int score;
    std::vector<std::string_view> feedback;
    bool acceptable;
};

TEST(PasswordStrength, JudgesByTheRule) {
    const std::string labels[] = {"Very weak", "Weak", "Fair", "Good", "Strong"};
    // Twelve characters of three classes score 2 and are acceptable, while 11 characters of four
    // classes score only 1. A common word costs enough to clamp a short password at 0. Twenty
    // letters of one class reach 2 without kMix, while 19 still draw kMix yet are acceptable. Two
    // or fewer distinct characters, counted case-sensitively, draw kRepeat and score 0. In every
    // row, acceptable holds exactly when the score is 2 or more.
    const Case cases[] = {
        {"empty", "", 0, {kLength, kMix}, false},
        {"eleven characters of four classes", "aB3$eF6&hJ9", 1, {kLength}, false},
        {"twelve lower-case letters", "abcdefghijkm", 1, {kMix}, false},
        {"twelve of three classes", "abcDEF123ghj", 2, {}, true},
        {"common word in mixed case", "xyAdmin12345", 1, {kCommon}, false},
        {"common word found at any place", "Password1234!", 1, {kCommon}, false},
        {"short with a common word goes below zero",
         "password",
         0,
         {kLength, kMix, kCommon},
         false},
        {"twenty of one class", "abcdefghijklmnopqrst", 2, {}, true},
        {"nineteen of one class", "abcdefghijklmnopqrs", 2, {kMix}, true},
        {"twenty-four of three classes", "Correct7Horse8Battery9Stap", 4, {}, true},
        {"thirty with two distinct characters",
         std::string(15, 'a') + std::string(15, 'b'),
         0,
         {kRepeat},
         false},
        {"case counts for distinct characters", "aAaAaAaAaAaA", 0, {kMix, kRepeat}, false},
        {"three distinct characters are enough", "aAbaAbaAbaAb", 1, {kMix}, false},
        {"three of one character", "aaa", 0, {kLength, kMix, kRepeat}, false},
        {"passphrase: lower case and blanks", "correct horse battery staple", 3, {}, true},
        {"character outside the BMP counts once", "abcDEF123gh\U0001F600", 2, {}, true},
        // Full lower-casing maps U+0130 to "i" + U+0307, so "ADMİN" holds no "admin"; a
        // per-character mapping would find it.
        {"dotted capital I", "xyADM\u0130N12345", 2, {}, true},
        // Ideographs are alphabetic but neither lower nor upper case: no class at all.
        {"CJK only",
         "\u6211\u7684\u5bc6\u7801\u975e\u5e38\u5b89\u5168\u4e0d\u4f1a\u88ab\u731c",
         1,
         {kMix},
         false},
        // Arabic-Indic digits are neither digits nor symbols.
        {"Arabic-Indic digits", "abcDEFgh\u0661\u0662\u0663\u0664", 1, {kMix}, false},
        {"emoji is a symbol", "abcdefghijk\U0001F511", 1, {kMix}, false},
        {"emoji with two more classes", "abcdefghiJK\U0001F511", 2, {}, true},
        {"common word with accents around", "\u00e9SECRET\u00e9\u00e91234", 1, {kCommon}, false},
    };
    // Feedback is compared as a whole vector, so a missing text, an extra text or a change of
    // order all fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PasswordStrength result = evaluate_password_strength(c.password);
        EXPECT_EQ(result.score, c.score);
        EXPECT_EQ(result.label, labels[c.score]);
        EXPECT_EQ(result.feedback, std::vector<std::string>(c.feedback.begin(), c.feedback.end()));
        EXPECT_EQ(result.acceptable, c.acceptable);
    }
}

// The JSON keys appear as score, label, feedback and acceptable, in that order, and an empty
// feedback list is written as [] rather than left out.
TEST(PasswordStrength, WritesItsJsonForm) {
    EXPECT_EQ(
        json::write(json::to_json(evaluate_password_strength("abcdefghijkm"))),
        R"({"score":1,"label":"Weak","feedback":["Mix letters, digits and symbols, or make it longer."],"acceptable":false})");
    EXPECT_EQ(json::write(json::to_json(evaluate_password_strength("abcDEF123ghj"))),
              R"({"score":2,"label":"Fair","feedback":[],"acceptable":true})");
}

}  // namespace
}  // namespace orvane::vault
