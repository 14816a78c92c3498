#include "vault/password_strength.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/secret.hpp"

namespace orvane::vault {
namespace {

constexpr std::array<std::string_view, 5> kLabels = {"Very weak", "Weak", "Fair", "Good", "Strong"};
constexpr std::array<std::u16string_view, 8> kCommonWords = {
    u"password", u"123456", u"qwerty", u"letmein", u"admin", u"welcome", u"aws", u"secret"};

constexpr std::string_view kLengthAdvice =
    "Use at least 12 characters (a passphrase of several words works well).";
constexpr std::string_view kMixAdvice = "Mix letters, digits and symbols, or make it longer.";
constexpr std::string_view kCommonWordAdvice = "Avoid common words like 'password' or 'qwerty'.";
constexpr std::string_view kRepeatAdvice = "Avoid repeating the same character.";

// UTF-16 text that is wiped when released: the lower-cased password is as secret as the
// password itself.
struct WipedU16 {
    std::u16string buffer;
    std::size_t used = 0;  // the buffer is never shrunk, so no copy hides in spare capacity
    WipedU16() = default;
    WipedU16(const WipedU16&) = delete;  // a moved short string would leave its bytes behind
    WipedU16& operator=(const WipedU16&) = delete;
    ~WipedU16() { secure_zero(buffer.data(), buffer.size() * sizeof(char16_t)); }
    std::u16string_view view() const { return {buffer.data(), used}; }
};

bool is_symbol(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return false;
    const auto category = u_charType(c);
    return category != U_DECIMAL_DIGIT_NUMBER && category != U_LETTER_NUMBER &&
           category != U_OTHER_NUMBER;
}

// The password in lower case with the full, context-sensitive Unicode mapping of the root
// locale (so "İ" becomes "i" + U+0307 and never matches a plain "i"), as UTF-16.
// An empty result when ICU cannot convert the text.
void full_lower_case(std::string_view password, WipedU16& lower) {
    WipedU16 utf16;
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    u_strFromUTF8WithSub(nullptr, 0, &size, password.data(), static_cast<int32_t>(password.size()),
                         0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return;
    status = U_ZERO_ERROR;
    utf16.buffer.resize(static_cast<std::size_t>(size));
    utf16.used = utf16.buffer.size();
    u_strFromUTF8WithSub(utf16.buffer.data(), size, nullptr, password.data(),
                         static_cast<int32_t>(password.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return;

    // Full case mapping can grow the text (at most three units per unit); sizing the buffer
    // up front avoids a retry that would leave a second copy behind.
    lower.buffer.resize(utf16.used * 3 + 1);
    status = U_ZERO_ERROR;
    const int32_t lower_size =
        u_strToLower(lower.buffer.data(), static_cast<int32_t>(lower.buffer.size()),
                     utf16.buffer.data(), static_cast<int32_t>(utf16.used), "", &status);
    if (U_FAILURE(status))
        return;
    lower.used = static_cast<std::size_t>(lower_size);
}

}  // namespace

PasswordStrength evaluate_password_strength(std::string_view password) {
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool symbol = false;
    std::size_t n = 0;
    // Only whether there are fewer than three distinct characters matters, so three slots do.
    std::array<UChar32, 3> seen{};
    std::size_t distinct = 0;

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(password.data());
    const auto length = static_cast<int32_t>(password.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            c = 0xFFFD;  // an ill-formed byte counts as one replacement character
        ++n;
        if (distinct < seen.size() &&
            std::find(seen.begin(), seen.begin() + distinct, c) == seen.begin() + distinct)
            seen[distinct++] = c;
        lower = lower || u_hasBinaryProperty(c, UCHAR_LOWERCASE);
        upper = upper || u_hasBinaryProperty(c, UCHAR_UPPERCASE);
        // Only ASCII digits count: other scripts' digits are neither digits nor symbols.
        digit = digit || (c >= '0' && c <= '9');
        symbol = symbol || is_symbol(c);
    }
    const int classes = int{lower} + int{upper} + int{digit} + int{symbol};

    PasswordStrength result;
    int score = 0;
    if (n >= 24)
        score = 3;
    else if (n >= 16)
        score = 2;
    else if (n >= 12)
        score = 1;
    if (classes >= 3)
        score += 1;

    if (n < 12)
        result.feedback.emplace_back(kLengthAdvice);
    if (n <= 19 && classes < 3)
        result.feedback.emplace_back(kMixAdvice);

    WipedU16 lowered;
    full_lower_case(password, lowered);
    const std::u16string_view haystack = lowered.view();
    for (const auto word : kCommonWords) {
        if (haystack.find(word) != std::u16string_view::npos) {
            result.feedback.emplace_back(kCommonWordAdvice);
            score -= 1;
            break;
        }
    }

    secure_zero(seen.data(), sizeof(seen));
    if (n > 0 && distinct < 3) {
        result.feedback.emplace_back(kRepeatAdvice);
        score = 0;
    }

    result.score = static_cast<std::uint8_t>(score < 0 ? 0 : score);
    result.label = kLabels[result.score];
    result.acceptable = n >= 12 && score >= 2;
    return result;
}

}  // namespace orvane::vault
