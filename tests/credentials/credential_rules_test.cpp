// The pure rules of the credential commands: the numeric order of policy version ids, the
// credential name check, and which keys are still inside the window in which IAM may not list
// them yet.

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "credentials/credential_name.hpp"
#include "credentials/credential_refresh.hpp"
#include "credentials/policy_update.hpp"

namespace orvane::credentials {
namespace {

TEST(PolicyVersionNumber, ReadsTheDigitsAfterTheLeadingVs) {
    struct Case {
        const char* id;
        std::uint32_t number;
    };
    // Zero is also the answer for an unreadable id. Any number of lowercase v characters may lead,
    // then at most one plus sign, then decimal digits only, up to 4294967295. An uppercase V, a
    // second plus, a minus, a space, trailing letters or one past the 32-bit maximum all give 0.
    // Leading zeros still read normally, so "v00012" is 12.
    const Case cases[] = {
        {"v3", 3},
        {"v10", 10},
        {"vv7", 7},
        {"v+4", 4},
        {"7", 7},
        {"V2", 0},
        {"", 0},
        {"v", 0},
        {"v+", 0},
        {"v++4", 0},
        {"v-1", 0},
        {"v1a", 0},
        {"v 1", 0},
        {"v4294967295", 4294967295u},
        {"v4294967296", 0},
        {"v00012", 12},
    };
    // Streaming the id makes a failing row name its input.
    for (const auto& c : cases) EXPECT_EQ(policy_version_number(c.id), c.number) << c.id;
}

// Wraps each id as a version entry, sorts pointers to those entries in place and reads the ids
// back, so the test sees exactly the order sort_policy_versions leaves. The versions vector is
// fully built before any pointer is taken, because a later push_back could reallocate it and leave
// the pointers dangling.
std::vector<std::string> sorted_ids(const std::vector<std::string>& ids) {
    std::vector<iam::PolicyVersionInfo> versions;
    for (const auto& id : ids) versions.push_back({id, false});
    std::vector<const iam::PolicyVersionInfo*> refs;
    for (const auto& v : versions) refs.push_back(&v);
    sort_policy_versions(refs);
    std::vector<std::string> out;
    for (const auto* v : refs) out.push_back(v->version_id);
    return out;
}

// "v10" landing after "v3" shows that the comparison is numeric, not textual.
TEST(PolicyVersionNumber, SortsNumericallyAndKeepsListedOrderAmongEquals) {
    EXPECT_EQ(sorted_ids({"v10", "v2", "v11", "v3"}),
              (std::vector<std::string>{"v2", "v3", "v10", "v11"}));
    // "vx", "v" and "V9" all read as 0, so they sort ahead of v1 and keep their listed order among
    // themselves; the sort must therefore be stable.
    EXPECT_EQ(sorted_ids({"v5", "vx", "v1", "v", "V9"}),
              (std::vector<std::string>{"vx", "v", "V9", "v1", "v5"}));
}

// The length bound is applied after trimming, so " a " fails on length even though it has three
// characters. A single "!" is reported as too short rather than as a bad character, because length
// is checked first.
TEST(CredentialName, ChecksTheTrimmedNameLengthFirstThenItsCharacters) {
    const std::string too_short = "Credential name must be between 2 and 48 characters.";
    const std::string bad =
        "Credential name may only contain letters, digits, hyphens, underscores and dots.";
    struct Case {
        std::string name;
        std::string error;  // empty: accepted
        std::string trimmed;
    };
    // Trimming removes non-breaking and em spaces as well as plain spaces. 48 characters pass and
    // 49 fail. Accented letters and inner spaces fail the character check.
    const Case cases[] = {
        {"ab", "", "ab"},
        {" ab ", "", "ab"},
        {"\u00a0ab\u2003", "", "ab"},
        {" a ", too_short, ""},
        {std::string(48, 'x'), "", std::string(48, 'x')},
        {std::string(49, 'x'), too_short, ""},
        {"reports.v2_prod-1", "", "reports.v2_prod-1"},
        {"a b", bad, ""},
        {"d\u00e9j\u00e0", bad, ""},
        {"!", too_short, ""},
        {"", too_short, ""},
    };
    // An empty error column means the name is accepted, and the value returned is the trimmed name
    // rather than the input.
    for (const auto& c : cases) {
        auto result = validate_credential_name(c.name);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << c.name;
            EXPECT_EQ(result.value(), c.trimmed);
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error(), AppError::validation(c.error)) << c.name;
        }
    }
}

// Only keys this app created, and only recently, are treated as still settling. External keys
// never wait, whatever their age.
TEST(SettleWindow, OnlyOurOwnRecentKeysWait) {
    const auto now = clock::now();
    // Builds a key whose creation stamp is the clock minus the given age; a negative age places
    // the stamp in the future.
    auto key = [&](std::chrono::seconds age, bool external) {
        store::AccessKey k;
        k.created_at = clock::format_z(now - age);
        k.external = external;
        return k;
    };
    using std::chrono::minutes;
    using std::chrono::seconds;
    EXPECT_TRUE(key_is_settling(key(seconds(5), false), now));
    // Nine minutes old still settles while eleven does not, so the window's edge lies between
    // them.
    EXPECT_TRUE(key_is_settling(key(minutes(9), false), now));
    EXPECT_FALSE(key_is_settling(key(minutes(11), false), now));
    EXPECT_FALSE(key_is_settling(key(seconds(5), true), now));
    // A creation time ahead of the clock counts only within the window's width.
    EXPECT_TRUE(key_is_settling(key(-minutes(2), false), now));
    EXPECT_FALSE(key_is_settling(key(-minutes(30), false), now));
    store::AccessKey unreadable;
    unreadable.created_at = "yesterday";
    // A creation time that cannot be parsed never holds a key back.
    EXPECT_FALSE(key_is_settling(unreadable, now));
}

}  // namespace
}  // namespace orvane::credentials
