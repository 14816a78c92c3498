#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include "desktop/gtk_platform.hpp"
#include "desktop/keychain.hpp"
#include "gtk_support.hpp"
#include "private_bus.hpp"

namespace orvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::spin_until;

// Runs `work` on another thread, as commands do, while this thread turns the main loop.
template <typename F>
auto from_worker(F work) {
    auto future = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(
        spin_until([&] { return future.wait_for(0ms) == std::future_status::ready; }, 10000ms));
    return future.get();
}

TEST(GtkPlatformClipboard, WriteReadAndClearFromACommandThread) {
    ORVANE_REQUIRE_DISPLAY();
    GtkPlatform platform({"orvane"}, nullptr);

    const std::string secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    EXPECT_TRUE(from_worker([&] {
                    return platform.clipboard_write(secret, app::ClipboardText::Secret);
                }).ok());
    EXPECT_EQ(from_worker([&] { return platform.clipboard_read(); }), secret);

    // A second write replaces the first.
    EXPECT_TRUE(from_worker([&] {
                    return platform.clipboard_write("AKIAIOSFODNN7EXAMPLE",
                                                    app::ClipboardText::Plain);
                }).ok());
    EXPECT_EQ(from_worker([&] { return platform.clipboard_read(); }), "AKIAIOSFODNN7EXAMPLE");

    EXPECT_TRUE(from_worker([&] { return platform.clipboard_clear(); }).ok());
    EXPECT_EQ(from_worker([&] { return platform.clipboard_read(); }), std::nullopt);
}

// What another program reads from the clipboard: xclip's output for one target.
std::string xclip_output(const std::string& target) {
    const std::string command =
        "xclip -selection clipboard -o" + (target.empty() ? "" : " -t " + target) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "<no xclip>";
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

bool offers(const std::string& targets, const std::string& target) {
    std::size_t start = 0;
    for (std::size_t end; (end = targets.find('\n', start)) != std::string::npos; start = end + 1)
        if (targets.substr(start, end - start) == target)
            return true;
    return false;
}

TEST(GtkPlatformClipboard, SecretsAreOfferedWithThePasswordManagerHint) {
    ORVANE_REQUIRE_DISPLAY();
    ASSERT_EQ(std::system("command -v xclip >/dev/null"), 0) << "xclip is needed (scripts/deps.sh)";
    GtkPlatform platform({"orvane"}, nullptr);
    const std::string secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

    // xclip asks this process for the selection, so the main loop turns while it waits.
    ASSERT_TRUE(from_worker([&] {
                    return platform.clipboard_write(secret, app::ClipboardText::Secret);
                }).ok());
    const std::string targets = from_worker([] { return xclip_output("TARGETS"); });
    EXPECT_TRUE(offers(targets, "x-kde-passwordManagerHint")) << targets;
    EXPECT_TRUE(offers(targets, "UTF8_STRING")) << targets;
    EXPECT_TRUE(offers(targets, "text/plain;charset=utf-8")) << targets;
    EXPECT_EQ(from_worker([] { return xclip_output("x-kde-passwordManagerHint"); }), "secret");
    EXPECT_EQ(from_worker([] { return xclip_output(""); }), secret);

    // Plain text carries no hint.
    ASSERT_TRUE(from_worker([&] {
                    return platform.clipboard_write("hello", app::ClipboardText::Plain);
                }).ok());
    const std::string plain_targets = from_worker([] { return xclip_output("TARGETS"); });
    EXPECT_TRUE(offers(plain_targets, "UTF8_STRING")) << plain_targets;
    EXPECT_FALSE(offers(plain_targets, "x-kde-passwordManagerHint")) << plain_targets;
    EXPECT_EQ(from_worker([] { return xclip_output(""); }), "hello");

    EXPECT_TRUE(from_worker([&] { return platform.clipboard_clear(); }).ok());
    EXPECT_EQ(from_worker([] { return xclip_output(""); }), "");
}

TEST(GtkPlatformUrls, OnlyHttpsAddressesAreHandedToTheSystem) {
    GtkPlatform platform({"orvane"}, nullptr);
    for (auto url : {"file:///etc/passwd", "http://example.com", "javascript:alert(1)",
                     "HTTPS://example.com", "", "ssh://host"}) {
        auto opened = platform.open_url(url);
        ASSERT_FALSE(opened.ok()) << url;
        EXPECT_EQ(opened.error().kind(), ErrorKind::Validation) << url;
    }
}

// The keychain scenarios run in a child process each: libsecret keeps one session bus
// connection per process, and each scenario needs its own bus.
KeychainOutcome clear_and_wait(std::chrono::milliseconds limit) {
    std::optional<KeychainOutcome> outcome;
    keychain_clear("app.orvane.orvane", "biometric-unlock-key", limit,
                   [&](KeychainOutcome o) { outcome = o; });
    spin_until([&] { return outcome.has_value(); }, 30000ms);
    return outcome.value_or(KeychainOutcome::TimedOut);
}

int no_secret_service_scenario() {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-session", 1);
    return clear_and_wait(60s) == KeychainOutcome::Failed ? 0 : 1;
}

// A Secret Service that takes calls and never answers.
void never_answer(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer) {
    g_object_ref(invocation);  // held forever: no reply is ever sent
}

constexpr const char* secret_service_xml = R"(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
  </interface>
</node>)";

int silent_secret_service_scenario() {
    testing::PrivateBus bus;
    GDBusConnection* service = bus.running() ? bus.connect() : nullptr;
    if (!service)
        return 2;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(secret_service_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {never_answer, nullptr, nullptr, {}};
    g_dbus_connection_register_object(service, "/org/freedesktop/secrets", node->interfaces[0],
                                      &vtable, nullptr, nullptr, nullptr);
    if (!testing::own_name(service, "org.freedesktop.secrets"))
        return 3;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    return clear_and_wait(300ms) == KeychainOutcome::TimedOut ? 0 : 1;
    // The daemon stops as `bus` goes; the loop is not turned again, so nothing reacts to it.
}

TEST(KeychainDeathTest, NoSecretServiceFailsAtOnceWithoutWaitingForTheLimit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(no_secret_service_scenario()), ::testing::ExitedWithCode(0), "");
}

TEST(KeychainDeathTest, ASecretServiceThatNeverAnswersIsAbandonedAtTheTimeLimit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(silent_secret_service_scenario()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvane::desktop
