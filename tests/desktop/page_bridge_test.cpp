#include <gtest/gtest.h>

#include "desktop/page_bridge.hpp"

namespace orvane::desktop {
namespace {

TEST(PageCall, ReadsCommandsAndHostOperations) {
    auto command =
        read_page_call(R"({"kind":"command","name":"vault_unlock","args":{"password":"p"}})");
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(command->kind, CallKind::Command);
    EXPECT_EQ(command->name, "vault_unlock");
    EXPECT_EQ(json::write(command->args), R"({"password":"p"})");

    auto host = read_page_call(R"({"kind":"host","name":"app_version"})");
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host->kind, CallKind::Host);
    EXPECT_TRUE(host->args.is_object());
    EXPECT_TRUE(host->args.members().empty());

    auto null_args = read_page_call(R"({"kind":"command","name":"vault_status","args":null})");
    ASSERT_TRUE(null_args.ok());
    EXPECT_TRUE(null_args->args.is_object());
}

TEST(PageCall, RejectsMalformedMessagesWithText) {
    struct Case {
        std::string_view message;
        std::string_view rejection;
    };
    const Case cases[] = {
        {"", "malformed call: expected a JSON object"},
        {"[1]", "malformed call: expected a JSON object"},
        {R"({"kind":"command","name":"x")", "malformed call: expected a JSON object"},
        {R"({"name":"vault_status"})", "malformed call: unknown kind"},
        {R"({"kind":"plugin","name":"vault_status"})", "malformed call: unknown kind"},
        {R"({"kind":"command"})", "malformed call: missing name"},
        {R"({"kind":"command","name":""})", "malformed call: missing name"},
        {R"({"kind":"command","name":7})", "malformed call: missing name"},
        {R"({"kind":"command","name":"vault_status","args":[1]})",
         "malformed call: arguments must be an object"},
        {R"({"kind":"command","name":"vault_status","args":"x"})",
         "malformed call: arguments must be an object"},
    };
    for (const auto& c : cases) {
        auto call = read_page_call(c.message);
        ASSERT_FALSE(call.ok()) << c.message;
        EXPECT_EQ(call.error(), c.rejection) << c.message;
    }
}

TEST(PageCall, TaggedRepliesCarryTheValueUnchanged) {
    EXPECT_EQ(tagged_ok(json::Value()), R"({"ok":null})");
    EXPECT_EQ(tagged_ok(json::Value::object({{"a", 1}})), R"({"ok":{"a":1}})");
    EXPECT_EQ(tagged_err(json::Value("Command nope not found")),
              R"({"err":"Command nope not found"})");
    EXPECT_EQ(tagged_err(json::Value::object({{"code", "vault_locked"}, {"message", "m"}})),
              R"({"err":{"code":"vault_locked","message":"m"}})");
}

TEST(HostOps, OnlyTheGrantedOperationsAreKnown) {
    for (auto name : {"app_version", "restart", "updater_check", "updater_download_and_install"}) {
        auto op = host_op_named(name);
        ASSERT_TRUE(op.has_value()) << name;
        EXPECT_TRUE(host_op_granted(*op)) << name;
    }
    for (auto name : {"clipboard_write", "open_url", "dialog_open", "exit", ""})
        EXPECT_FALSE(host_op_named(name).has_value()) << name;
}

}  // namespace
}  // namespace orvane::desktop
