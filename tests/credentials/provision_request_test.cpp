/*
 * Checks the pure helpers behind provisioning, one table row at a time. It covers reading a
 * provision request from parsed JSON in object or positional array form, accepting IAM policy
 * ARNs, and deriving user and policy names from a credential name plus a suffix. It also covers
 * random hex, timestamp text and rotation due dates, blank-text detection, tag value sanitising,
 * and the ordered IAM tag list built from a credential record. parse_or_die turns JSON text into
 * the parsed value that read consumes. The tests share no state; tagged_record and tags_text serve
 * only the tag test.
 */
#include "credentials/provision_request.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "base/clock.hpp"
#include "credentials/policy_fixtures.hpp"

namespace orvane::credentials {
namespace {

using testing_policy::parse_or_die;

struct RequestCase {
    std::string_view input;
    // The start of the reader's message; empty when the request reads.
    std::string_view error = {};
};

// Every input goes into a fresh ProvisionRequest. A refusal is checked only against the start of
// the reader's message, so text the reader appends after it can change without breaking the test.
TEST(ProvisionRequestReader, ReadsObjectAndArrayFormsOrRefusesWithTheReadersMessage) {
    const std::string metadata = R"({"name":"n","environment":"staging"})";
    const std::string config = R"({"buckets":[{"name":"b"}],"actions":["s3:GetObject"]})";
    // Holds only the four required fields; the last block uses it to show that the two optional
    // fields stay empty when absent.
    const std::string object_form = R"({"workspaceId":"w","accountPk":"a","metadata":)" + metadata +
                                    R"(,"policyConfig":)" + config + "}";
    // Shows what the reader tolerates: an unknown "extra" key, enums written as single-key objects
    // with a null value, a null owner, empty bucket and action arrays, and a blank boundary ARN.
    // The reader keeps that ARN as given, since blankness is judged later in provisioning.
    const std::string full_form =
        R"({"extra":1,"workspaceId":"w","accountPk":"a","metadata":{"name":"n","environment":{"production":null},"owner":null},"policyConfig":{"template":{"read_only":null},"buckets":[],"actions":[]},"permissionBoundaryArn":" ","rotationDays":90})";
    // Positional form: workspaceId, accountPk, metadata, policyConfig, permissionBoundaryArn,
    // rotationDays, in that order.
    const std::string array_form =
        R"(["w","a",)" + metadata + "," + config + R"(,"arn:aws:iam::aws:policy/X",7])";
    // Rows four to nine each break one rule: a missing field, a repeated key, an environment
    // outside the three variants, a policyConfig without actions, a negative rotationDays for an
    // unsigned field, and a bare string where an object or array is expected.
    const std::string cases_text[] = {
        object_form,
        full_form,
        array_form,
        R"({"accountPk":"a","metadata":)" + metadata + R"(,"policyConfig":)" + config + "}",
        R"({"workspaceId":"w","workspaceId":"w","accountPk":"a","metadata":)" + metadata +
            R"(,"policyConfig":)" + config + "}",
        R"({"workspaceId":"w","accountPk":"a","metadata":{"name":"n","environment":"test"},"policyConfig":)" +
            config + "}",
        R"({"workspaceId":"w","accountPk":"a","metadata":)" + metadata +
            R"(,"policyConfig":{"buckets":[]}})",
        R"({"workspaceId":"w","accountPk":"a","metadata":)" + metadata + R"(,"policyConfig":)" +
            config + R"(,"rotationDays":-1})",
        R"("request")",
    };
    // errors[i] belongs to cases_text[i]; an empty entry means the row must read without error.
    const std::string_view errors[] = {
        "",
        "",
        "",
        "missing field `workspaceId`",
        "duplicate field `workspaceId`",
        "unknown variant `test`, expected one of `development`, `staging`, `production`",
        "missing field `actions`",
        "invalid value: integer `-1`",
        "invalid type: string \"request\", expected struct ProvisionRequest",
    };
    // Keeps the two tables in step, so a row added to one without the other fails to compile.
    static_assert(std::size(cases_text) == std::size(errors));
    for (std::size_t i = 0; i < std::size(cases_text); ++i) {
        SCOPED_TRACE(cases_text[i]);
        ProvisionRequest request;
        auto e = read(parse_or_die(cases_text[i]), request);
        if (errors[i].empty()) {
            ASSERT_FALSE(e) << e->message;
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message.substr(0, errors[i].size()), errors[i]) << e->message;
    }

    // Reads the full form again to check its values, not just its acceptance: the enum objects map
    // to Production and ReadOnly, and the blank ARN survives unchanged.
    ProvisionRequest full;
    ASSERT_FALSE(read(parse_or_die(full_form), full));
    EXPECT_EQ(full.metadata.environment, store::Environment::Production);
    EXPECT_EQ(full.policy_config.template_, store::PolicyTemplate::ReadOnly);
    EXPECT_EQ(full.permission_boundary_arn, " ");
    EXPECT_EQ(full.rotation_days, 90u);
    // Positional fields land by index: the first element is the workspace, the fourth the policy
    // config, the sixth the rotation period.
    ProvisionRequest array;
    ASSERT_FALSE(read(parse_or_die(array_form), array));
    EXPECT_EQ(array.workspace_id, "w");
    EXPECT_EQ(array.policy_config.buckets.at(0).name, "b");
    EXPECT_EQ(array.rotation_days, 7u);
    ProvisionRequest minimal;
    ASSERT_FALSE(read(parse_or_die(object_form), minimal));
    EXPECT_FALSE(minimal.permission_boundary_arn);
    EXPECT_FALSE(minimal.rotation_days);
}

// Accepted ARNs have the arn prefix, any partition, the iam service and a resource starting with
// "policy/". The account may be empty or "aws", and what follows "policy/" may be empty, hold path
// segments or contain colons.
TEST(PolicyArn, AcceptsOnlyIamPolicyArns) {
    const std::pair<std::string_view, bool> cases[] = {
        {"arn:aws:iam::123456789012:policy/Boundary", true},
        {"arn:aws:iam::aws:policy/PowerUserAccess", true},
        {"arn:aws:iam::123456789012:policy/path/to/p", true},
        {"arn:aws:iam:::policy/", true},
        {"arn:aws-cn:iam::123456789012:policy/p:with:colons", true},
        {"arn:aws:iam::123456789012:role/Admin", false},
        {"arn:aws:s3::123456789012:policy/p", false},
        {"aws:iam::123456789012:policy/p", false},
        {"arn:aws:iam::123456789012", false},
        {"", false},
    };
    for (const auto& [arn, accepted] : cases) {
        SCOPED_TRACE(arn);
        const Status status = parse_policy_arn(arn);
        EXPECT_EQ(status.ok(), accepted);
        if (!accepted) {
            // A refusal is a validation error that quotes the input back in single quotes.
            EXPECT_EQ(status.error(),
                      validation_error("'" + std::string(arn) + "' is not an IAM policy ARN."));
        }
    }
}

// The user name is "cvn-", the slug, a hyphen and the suffix, and the policy name adds "-policy".
// The slug lower-cases letters and keeps digits, dots, underscores and hyphens.
TEST(IamNames, SlugKeepsSafeCharactersLowerCasesLettersAndFitsIamLimits) {
    struct Case {
        std::string_view name;
        std::string_view user;
    };
    const Case cases[] = {
        {"Billing.Export_1", "cvn-billing.export_1-a1b2c3"},
        {"a-b", "cvn-a-b-a1b2c3"},
        // Characters outside the kept set become one hyphen each, never merged or trimmed.
        {"x y\xc3\xa9!", "cvn-x-y---a1b2c3"},
        {"ALLCAPS", "cvn-allcaps-a1b2c3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IamNames names = iam_names_with_suffix(c.name, "a1b2c3");
        EXPECT_EQ(names.user_name, c.user);
        EXPECT_EQ(names.policy_name, std::string(c.user) + "-policy");
    }
    // Forty-eight is the longest name the provision validation accepts: 4 + 48 + 1 + 6 gives a
    // 59-character user name, and the policy name adds seven for 66.
    const std::string longest(48, 'N');
    IamNames longest_names = iam_names_with_suffix(longest, "a1b2c3");
    EXPECT_EQ(longest_names.user_name.size(), 59u);
    EXPECT_EQ(longest_names.policy_name.size(), 66u);
    // Longer input than the rule allows is cut, so IAM's 64-character limit always holds.
    EXPECT_EQ(iam_names_with_suffix(std::string(80, 'n'), "a1b2c3").user_name.size(), 64u);

    // make_iam_names draws its own suffix, so two calls with one name differ except by chance;
    // with six hex digits that chance is one in 16,777,216.
    auto first = make_iam_names("Reports");
    auto second = make_iam_names("Reports");
    ASSERT_TRUE(first.ok() && second.ok());
    // regex_match must cover the whole name, so nothing may come before the prefix or after the
    // suffix.
    const std::regex pattern("cvn-reports-[0-9a-f]{6}");
    EXPECT_TRUE(std::regex_match(first->user_name, pattern)) << first->user_name;
    EXPECT_NE(first->user_name, second->user_name);
}

TEST(RandomHex, GivesTwoLowerCaseDigitsPerByte) {
    // Zero bytes still succeeds and gives an empty string.
    for (std::size_t n : {0u, 3u, 8u, 300u}) {
        auto hex = random_hex(n);
        ASSERT_TRUE(hex.ok());
        EXPECT_EQ(hex->size(), 2 * n);
        EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(TimeStamps, WholeSecondsWithNumericOffsetAndDueDatesWithinFourDigitYears) {
    // rfc3339 drops the fraction rather than rounding it, so .750 still prints second 30, and it
    // writes UTC as "+00:00" rather than "Z".
    const auto at = clock::parse_rfc3339("2026-03-01T10:20:30.750Z").value();
    EXPECT_EQ(rfc3339(at), "2026-03-01T10:20:30+00:00");
    // Ninety days adds 90 × 86,400 = 7,776,000 seconds; zero days returns the same instant.
    EXPECT_EQ(rotation_due_at(at, 90), "2026-05-30T10:20:30+00:00");
    EXPECT_EQ(rotation_due_at(at, 0), "2026-03-01T10:20:30+00:00");
    // Beyond 2262, where the wall clock's nanosecond ticks end.
    EXPECT_EQ(rotation_due_at(at, 100'000), "2299-12-15T10:20:30+00:00");
    EXPECT_EQ(rotation_due_at(at, 2'900'000), "9966-02-04T10:20:30+00:00");
    // The largest 32-bit day count lands past any four-digit year, so no text is produced.
    EXPECT_FALSE(rotation_due_at(at, 4'294'967'295u));
    // Twenty-five characters: nineteen for date and time plus six for "+00:00", with no fraction.
    EXPECT_EQ(now_rfc3339().size(), 25u);
}

TEST(NonBlank, KeepsTextWithAnythingButWhiteSpace) {
    // Text with any non-white character comes back unchanged, surrounding spaces included.
    EXPECT_EQ(non_blank(std::string(" a ")), " a ");
    EXPECT_FALSE(non_blank(std::string(" \t\xe2\x80\x83")));  // EM SPACE is white space too
    EXPECT_FALSE(non_blank(std::string()));
    EXPECT_FALSE(non_blank(std::nullopt));
}

// Kept are letters and digits of any script, the space and the eight marks _ . : / = + - @.
// Everything else is dropped rather than replaced, tab and newline included, so a value made only
// of dropped characters becomes empty.
TEST(TagValues, KeepUnicodeLettersNumbersAndTheNineSafeCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"Team A_1.x:/=+-@", "Team A_1.x:/=+-@"},
        {"ops<script>&;\"'", "opsscript"},
        {"\xc3\xa9quipe \xd9\xa3 \xe2\x85\xab \xc2\xbd",
         "\xc3\xa9quipe \xd9\xa3 \xe2\x85\xab \xc2\xbd"},
        {"!!!***", ""},
        {"tab\there\nnewline", "tabherenewline"},
        {"broken\xff", "broken"},
    };
    for (const auto& [input, kept] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(sanitize_tag_value(input), kept);
    }
    // Values are cut to 256 characters.
    EXPECT_EQ(sanitize_tag_value(std::string(300, 'a')), std::string(256, 'a'));
    // The limit counts characters, not bytes.
    std::string letters;
    // 300 two-byte pieces make 600 bytes, and the cut at 256 characters keeps 512 bytes.
    for (int i = 0; i < 300; ++i) letters += "\xc3\xa9";
    EXPECT_EQ(sanitize_tag_value(letters).size(), 512u);
}

// Fills every field that becomes a fixed tag; purpose and description are set so the test shows
// they never become tags.
store::CredentialRecord tagged_record() {
    store::CredentialRecord r;
    r.id = "11111111-2222-4333-8444-555555555555";
    r.workspace_id = "ws-1";
    r.ownership_marker = "0123456789abcdef";
    r.metadata.name = "Billing.Export";
    r.metadata.environment = store::Environment::Production;
    r.metadata.purpose = "never tagged";
    r.metadata.description = "never tagged";
    return r;
}

// Joins the tags in list order, so one string comparison checks both content and order.
std::string tags_text(const iam::TagList& tags) {
    std::string out;
    for (const auto& [key, value] : tags) out += key + "=" + value + ";";
    return out;
}

// Six tags always come first, in a fixed order. Bucket, owner and application follow only when
// their sanitised value holds more than white space.
TEST(IamTags, FixedOrderOptionalTagsOnlyWhenTheyHoldSomething) {
    const std::string always =
        "orvane:managed=true;orvane:credential-id=11111111-2222-4333-8444-555555555555;"
        "orvane:workspace-id=ws-1;orvane:marker=0123456789abcdef;orvane:name=Billing.Export;"
        "orvane:environment=production;";
    store::CredentialRecord bare = tagged_record();
    EXPECT_EQ(tags_text(build_iam_tags(bare)), always);

    store::CredentialRecord full = tagged_record();
    // Only the first bucket becomes a tag.
    full.policy_config.buckets = {{"first-bucket", {}}, {"second-bucket", {}}};
    // The owner is sanitised, so its angle brackets vanish, and the application is cut to 256
    // characters.
    full.metadata.owner = "Data <team>";
    full.metadata.application = std::string(300, 'x');
    EXPECT_EQ(tags_text(build_iam_tags(full)),
              always + "orvane:bucket=first-bucket;orvane:owner=Data team;orvane:application=" +
                  std::string(256, 'x') + ";");

    store::CredentialRecord empty_values = tagged_record();
    // A blank owner and an application that sanitises to nothing both leave their tag out.
    empty_values.metadata.owner = "  ";
    empty_values.metadata.application = "***";
    EXPECT_EQ(tags_text(build_iam_tags(empty_values)), always);

    // The policy description quotes the credential name.
    EXPECT_EQ(managed_policy_description("Billing.Export"),
              "Managed by Orvane for credential 'Billing.Export'");
}

}  // namespace
}  // namespace orvane::credentials
