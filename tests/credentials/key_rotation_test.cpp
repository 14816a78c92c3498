/*
 * Checks next_rotation_due, which moves a credential's rotation period onto a key that was just
 * made. The period runs from the newest earlier key this program made, skipping external keys, or
 * from the credential's creation when there is no such key. It ends at the stored due date, is
 * rounded to the nearest whole day and is counted again from the rotation moment. A missing or
 * unreadable stamp gives no due date, and so does a period that rounds to zero days.
 */
#include "credentials/key_rotation.hpp"

#include <gtest/gtest.h>

#include "credentials/provision_request.hpp"

namespace orvane::credentials {
namespace {

constexpr std::int64_t kDay = 86400;
// The moment of the rotation in every case.
const std::int64_t kNow = clock::unix_seconds(*clock::parse_rfc3339("2026-06-01T12:00:00Z"));

// Expected results use the form rfc3339 writes, while key rows use format_z, so the function must
// read both forms.
std::string at(std::int64_t seconds_from_now) {
    return rfc3339(clock::from_unix_seconds(kNow + seconds_from_now));
}

// Here `created` is an offset in seconds from kNow, and `external` marks a key this program did
// not make, which the period must ignore.
store::AccessKey key(std::string id, std::int64_t created, bool external = false) {
    store::AccessKey k;
    k.id = std::move(id);
    k.access_key_id = "AKIA" + k.id;
    k.created_at = clock::format_z(clock::from_unix_seconds(kNow + created));  // IAM's form
    k.external = external;
    return k;
}

TEST(RotationDueDate, KeepsThePeriodMeasuredFromTheNewestKeyThisProgramMade) {
    struct Case {
        std::string name;
        std::string created_at;
        std::optional<std::string> due;
        std::vector<store::AccessKey> keys;
        std::optional<std::string> expected;
    };
    // First case traced: the newest earlier key of ours is "old" at -80 d + 5 s, so the period is
    // 10 d - (-80 d + 5 s) = 90 d - 5 s, which rounds to 90 d. In the "nearest day" case, 20.5 d +
    // 10 d = 30.5 d rounds up to 31 d.
    const Case cases[] = {
        // Provisioned 80 days ago with a 90-day period; its key came 5 s after the due date was
        // set, which truncation would turn into 89 days.
        {"first rotation",
         at(-80 * kDay),
         at(10 * kDay),
         {key("old", -80 * kDay + 5), key("new", -1)},
         at(90 * kDay)},
        // Right after that rotation: the period is still 90 days, not 170.
        {"second rotation",
         at(-80 * kDay),
         at(90 * kDay - 30),
         {key("old", -80 * kDay + 5), key("first", -40), key("new", -1)},
         at(90 * kDay)},
        {"external keys do not count",
         at(-80 * kDay),
         at(10 * kDay),
         {key("old", -80 * kDay + 5), key("outside", -2 * kDay, true), key("new", -1)},
         at(90 * kDay)},
        {"no earlier key of ours: from the credential's creation",
         at(-30 * kDay),
         at(15 * kDay),
         {key("outside", -kDay, true), key("new", -1)},
         at(45 * kDay)},
        {"nearest day, not truncated",
         at(-10 * kDay),
         at(20 * kDay + 12 * 3600),
         {key("new", -1)},
         at(31 * kDay)},
        {"period under a day", at(-3600), at(0), {key("new", -1)}, std::nullopt},
        {"no due date", at(-kDay), std::nullopt, {key("new", -1)}, std::nullopt},
        {"due date that does not read",
         at(-kDay),
         std::string("next spring"),
         {key("new", -1)},
         std::nullopt},
        {"creation that does not read, no earlier key",
         "yesterday",
         at(kDay),
         {key("new", -1)},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store::CredentialRecord credential;
        credential.created_at = c.created_at;
        credential.rotation_due_at = c.due;
        credential.keys = c.keys;
        // "new" names the key just created, which is why it never counts as an earlier key even
        // though it is the newest.
        EXPECT_EQ(next_rotation_due(credential, "new", clock::from_unix_seconds(kNow)), c.expected);
    }
}

}  // namespace
}  // namespace orvane::credentials
