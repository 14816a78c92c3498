#include "credentials/provisioning_chain.hpp"

#include <gtest/gtest.h>

namespace orvane::credentials {
namespace {

// IAM writes whole seconds with "Z" (sometimes a fraction); the credential's creation is stored
// with "+00:00". A key made in the very second the credential was created counts as made since.
TEST(InterruptedKeyDates, CompareWholeSecondsWhateverTheFormOfEitherSide) {
    struct Case {
        std::optional<std::string> iam_date;
        std::string since;
        bool expected;
    };
    const Case cases[] = {
        {"2026-03-01T10:00:05Z", "2026-03-01T10:00:05+00:00", true},
        {"2026-03-01T10:00:05Z", "2026-03-01T10:00:05.900+00:00", true},
        {"2026-03-01T10:00:05.100Z", "2026-03-01T10:00:05+00:00", true},
        {"2026-03-01T10:00:06Z", "2026-03-01T10:00:05.999999+00:00", true},
        {"2026-03-01T12:00:05+02:00", "2026-03-01T10:00:05+00:00", true},
        {"2026-03-01T10:00:04.999Z", "2026-03-01T10:00:05+00:00", false},
        {"2026-03-01T10:00:05Z", "2026-03-01T10:00:06+00:00", false},
        {"2026-03-01T10:00:05Z", "2026-03-01T12:00:05+02:00", true},
        {"2026-03-01T10:00:00Z", "2026-03-01T12:00:00+02:00", true},
        {"2026-03-01T09:59:59Z", "2026-03-01T12:00:00+02:00", false},
        {std::nullopt, "2026-03-01T10:00:05+00:00", false},
        {"", "2026-03-01T10:00:05+00:00", false},
        {"not a date", "2026-03-01T10:00:05+00:00", false},
        {"2026-03-01T10:00:05Z", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iam_date.value_or("<none>") + " since " + c.since);
        EXPECT_EQ(created_in_or_after(c.iam_date, c.since), c.expected);
    }
}

}  // namespace
}  // namespace orvane::credentials
