// The three policy commands through a real dispatcher without any application state: they
// need neither the vault nor the store.

#include "credentials/policy_commands.hpp"
#include "support/null_platform.hpp"

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/platform.hpp"
#include "app/tasks.hpp"
#include "credentials/policy_expected_documents.hpp"
#include "credentials/policy_fixtures.hpp"

namespace orvane::credentials {
namespace {

using testing_policy::parse_or_die;

// resolved is true when the success callback ran and false when the error callback ran. value
// holds what that callback was given.
struct Answer {
    bool resolved = false;
    json::Value value;
};

class PolicyCommands : public ::testing::Test {
  protected:
    // Registering in the constructor gives every test a dispatcher that already knows the three
    // policy commands.
    PolicyCommands() { register_policy_commands(dispatcher); }

    // Parses args as JSON, invokes the named command and returns whichever callback answered. The
    // answers counter catches a command that answers twice or never.
    Answer call(std::string_view name, std::string_view args) {
        Answer answer;
        int answers = 0;
        app::Responder responder{
            [&](const json::Value& v) {
                answer = {true, v};
                ++answers;
            },
            [&](const json::Value& v) {
                answer = {false, v};
                ++answers;
            },
        };
        // Both checks run right after invoke returns, so the command must have answered by then,
        // even though the dispatcher was given a task pool.
        EXPECT_TRUE(dispatcher.invoke(name, parse_or_die(args), false, std::move(responder)));
        EXPECT_EQ(answers, 1);
        return answer;
    }

    testing::NullPlatform platform;
    app::TaskPool pool{1};
    app::Dispatcher dispatcher{platform, pool};
};

TEST_F(PolicyCommands, PreviewAnswersTheWholePreview) {
    const Answer answer = call("policy_preview", R"({"config":{
        "template":"read_only",
        "buckets":[{"name":" reports-prod ","prefixes":["2024/","2023/","2024/"]},{"name":"assets-cdn"}],
        "actions":["s3:ListBucket"," s3:GetObject"],
        "requireTls":true}})");
    ASSERT_TRUE(answer.resolved) << json::write(answer.value);
    const json::Value& v = answer.value;
    std::vector<std::string> names;
    // Names are collected in iteration order, so the expectation pins the order of the object's
    // members and not just which ones are present.
    for (const auto& [name, member] : v.members()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"documentPretty", "document", "hash", "capabilities",
                                               "warnings", "config", "sizeChars"}));
    EXPECT_EQ(v.find("document")->as_string(), testing_policy::kExampleCompact);
    EXPECT_EQ(v.find("documentPretty")->as_string(), testing_policy::kExamplePretty);
    EXPECT_EQ(v.find("hash")->as_string(),
              "eebcb059cd571e6915eeb276c2c8dc301729931066c20de7c0e36350d9a00d2e");
    EXPECT_EQ(json::write(*v.find("sizeChars")), "802");
    // The echoed config is normalised. Names and actions are trimmed, buckets and actions sorted,
    // the repeated prefix dropped, and the absent sourceIps and denyGuardrails filled in as [] and
    // false.
    EXPECT_EQ(
        json::write(*v.find("config")),
        R"({"template":"read_only","buckets":[{"name":"assets-cdn","prefixes":[]},{"name":"reports-prod","prefixes":["2023/","2024/"]}],"actions":["s3:GetObject","s3:ListBucket"],"requireTls":true,"sourceIps":[],"denyGuardrails":false})");
    EXPECT_EQ(v.find("capabilities")->items().size(), 4u);
    EXPECT_EQ(v.find("warnings")->items().size(), 1u);
}

// A config that reads but fails validation is rejected with an object holding code and message.
// The unreadable configs below are rejected with a bare string instead.
TEST_F(PolicyCommands, PreviewRefusalsAreTheErrorEnvelope) {
    const Answer answer = call("policy_preview", R"({"config":{"buckets":[],"actions":[]}})");
    ASSERT_FALSE(answer.resolved);
    EXPECT_EQ(json::write(answer.value),
              R"({"code":"validation","message":"Select at least one bucket."})");
}

TEST_F(PolicyCommands, UnreadableConfigIsThePlainTextArgumentRejection) {
    struct Case {
        std::string_view args;
        std::string_view text;
    };
    // Three ways a config fails to read: a field missing inside it, no config key at all, and null
    // where a boolean is expected.
    const Case cases[] = {
        {R"({"config":{"buckets":[]}})",
         "invalid args `config` for command `policy_preview`: missing field `actions`"},
        {R"({})",
         "invalid args `config` for command `policy_preview`: command policy_preview missing "
         "required key config"},
        {R"({"config":{"buckets":[],"actions":[],"requireTls":null}})",
         "invalid args `config` for command `policy_preview`: invalid type: null, expected a "
         "boolean"},
    };
    for (const auto& c : cases) {
        const Answer answer = call("policy_preview", c.args);
        ASSERT_FALSE(answer.resolved) << c.args;
        // The rejection value must be a JSON string, not the code-and-message envelope.
        ASSERT_TRUE(answer.value.is_string()) << json::write(answer.value);
        EXPECT_EQ(answer.value.as_string(), c.text);
    }
}

TEST_F(PolicyCommands, CatalogueAndTemplatesNeedNoArguments) {
    const Answer actions = call("policy_actions", "{}");
    ASSERT_TRUE(actions.resolved);
    // The catalogue has 18 entries; each has action, level, description and prefixConditionable.
    ASSERT_EQ(actions.value.items().size(), 18u);
    EXPECT_EQ(
        json::write(actions.value.items().front()),
        R"({"action":"s3:ListBucket","level":"bucket","description":"List objects in the bucket","prefixConditionable":true})");

    const Answer templates = call("policy_templates", "{}");
    ASSERT_TRUE(templates.resolved);
    // Five templates, the last being custom with an empty action list.
    ASSERT_EQ(templates.value.items().size(), 5u);
    EXPECT_EQ(json::write(templates.value.items().back()),
              R"({"id":"custom","label":"Custom","actions":[]})");
}

}  // namespace
}  // namespace orvane::credentials
