#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_scheme.hpp"
#include "desktop/app_window.hpp"
#include "desktop/assets.hpp"
#include "gtk_support.hpp"

namespace orvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::spin_until;

struct ScriptResult {
    bool done = false;
    std::optional<std::string> json;  // the value as JSON, or none when the script threw
    std::string error;
};

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<ScriptResult*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value) {
        char* text = jsc_value_to_json(value, 0);
        out->json = text ? std::string(text) : std::string("undefined");
        g_free(text);
        g_object_unref(value);
    }
    if (error) {
        out->error = error->message;
        g_error_free(error);
    }
    out->done = true;
}

// Runs an async function body in the page and returns its (awaited) result as JSON.
std::optional<std::string> run_in_page(WebKitWebView* view, const std::string& body) {
    ScriptResult result;
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_script_done, &result);
    if (!spin_until([&] { return result.done; }, 10000ms))
        return std::nullopt;
    if (!result.json)
        ADD_FAILURE() << "script failed: " << result.error;
    return result.json;
}

// The window with a page-call handler that answers the way the dispatcher can: a value, an
// error envelope, a plain text, or (for "drop") nothing at all.
class AppWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ORVANE_REQUIRE_DISPLAY();
        window.emplace(AutomationMode::Off,
                       AppWindow::Hooks{
                           .on_call =
                               [this](PageCall call, std::shared_ptr<PageReply> reply) {
                                   // The page's own start-up calls are not counted.
                                   if (call.name == "echo" || call.name == "fail" ||
                                       call.name == "unknown" || call.name == "drop")
                                       calls.push_back(call.name);
                                   if (call.name == "echo")
                                       reply->resolve(call.args);
                                   else if (call.name == "fail")
                                       reply->reject(json::Value::object(
                                           {{"code", "validation"}, {"message", "Bad input."}}));
                                   else if (call.name == "unknown")
                                       reply->reject("Command unknown not found");
                               },
                           .on_close_request = [this] { ++close_requests; },
                           .on_destroyed = [this] { destroyed = true; },
                       });
        window->show();
        ASSERT_TRUE(spin_until(
            [&] {
                return !webkit_web_view_is_loading(window->view()) &&
                       webkit_web_view_get_uri(window->view()) != nullptr;
            },
            20000ms));
        ASSERT_TRUE(spin_until(
            [&] {
                return run_in_page(window->view(), "return document.readyState;") == "\"complete\"";
            },
            20000ms));
    }

    std::optional<std::string> page(const std::string& body) {
        return run_in_page(window->view(), body);
    }

    std::optional<AppWindow> window;
    std::vector<std::string> calls;
    int close_requests = 0;
    bool destroyed = false;
};

TEST_F(AppWindowTest, CallsResolveAndRejectWithTheExactValues) {
    EXPECT_EQ(page("return typeof window.__ORVANE__.invoke;"), "\"function\"");
    // Members arrive in the order the program wrote them (the page renders some as JSON text).
    EXPECT_EQ(
        page(R"(const v = await window.__ORVANE__.invoke("echo", {b: 1, a: ["x"], m: {z: 1, y: 2}});
                      return JSON.stringify(v);)"),
        R"("{\"b\":1,\"a\":[\"x\"],\"m\":{\"z\":1,\"y\":2}}")");
    EXPECT_EQ(page(R"(return await window.__ORVANE__.invoke("echo");)"), "{}");

    const std::string catching = R"(
        try { await window.__ORVANE__.invoke(name, {}); return "resolved"; }
        catch (e) { return typeof e === "string" ? e : JSON.stringify(e); })";
    struct Case {
        const char* name;
        const char* rejection;
    };
    const Case cases[] = {
        {"fail", R"("{\"code\":\"validation\",\"message\":\"Bad input.\"}")"},
        {"unknown", R"("Command unknown not found")"},
        {"drop", R"("internal error: the call ended without an answer")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page("const name = \"" + std::string(c.name) + "\";" + catching), c.rejection)
            << c.name;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"echo", "echo", "fail", "unknown", "drop"}));
}

TEST_F(AppWindowTest, EventsReachListenersAsDataAndUnsubscribingStopsThem) {
    ASSERT_TRUE(page(R"(
        window.__seen = [];
        window.__stop = await window.__ORVANE__.listen("vault-locked", (p) => __seen.push(p));
        await window.__ORVANE__.listen("reconcile-complete", (p) => __seen.push(p));
        return true;)"));

    window->deliver_event("vault-locked", R"("sleep")");
    // Text that would break out of a script if it were spliced in arrives as plain data.
    window->deliver_event("reconcile-complete", R"({"changed":["\");alert(1);//</script>"]})");
    window->deliver_event("not-listened", "null");
    ASSERT_TRUE(spin_until([&] { return page("return __seen.length;") == "2"; }, 5000ms));
    EXPECT_EQ(page("return __seen;"), R"(["sleep",{"changed":["\");alert(1);//</script>"]}])");

    ASSERT_TRUE(page("__stop(); return true;"));
    window->deliver_event("vault-locked", R"("inactivity")");
    window->deliver_event("reconcile-complete", R"({"changed":[]})");
    ASSERT_TRUE(spin_until([&] { return page("return __seen.length;") == "3"; }, 5000ms));
    EXPECT_EQ(page("return __seen[2];"), R"({"changed":[]})");
}

TEST_F(AppWindowTest, ThePolicyRefusesInlineScriptsEvalAndOtherOrigins) {
    EXPECT_EQ(page(R"(
        const s = document.createElement("script");
        s.textContent = "window.__inline = 1;";
        document.head.append(s);
        await new Promise((r) => setTimeout(r, 50));
        return window.__inline === undefined;)"),
              "true");
    EXPECT_EQ(page(R"(
        try { window.eval("1 + 1"); return "evaluated"; } catch (e) { return e.name; })"),
              "\"EvalError\"");
    EXPECT_EQ(page(R"(
        try { await fetch("https://example.com/"); return "fetched"; }
        catch (e) { return e.name; })"),
              "\"TypeError\"");
}

TEST_F(AppWindowTest, AssetsArriveWithTheirTypesAndThePageWithItsPolicy) {
    for (const auto& asset : asset_table()) {
        const std::string expected =
            "\"" + std::string(asset.mime_type) + " " + std::to_string(asset.decoded_size) + "\"";
        EXPECT_EQ(page("const r = await fetch(\"" + std::string(asset.path) +
                       "\"); const body = await r.arrayBuffer();"
                       "return r.headers.get(\"content-type\") + \" \" + body.byteLength;"),
                  expected)
            << asset.path;
    }
    EXPECT_EQ(page(R"(const r = await fetch("/index.html");
                      return r.headers.get("content-security-policy");)"),
              "\"" + page_content_security_policy() + "\"");
}

TEST_F(AppWindowTest, NavigationAwayAndNewWindowsAreRefused) {
    const std::string before = webkit_web_view_get_uri(window->view());
    EXPECT_TRUE(is_app_uri(before));
    page(R"(window.location.href = "https://example.com/"; return true;)");
    page(R"(window.open("https://example.com/"); return true;)");
    spin_until([] { return false; }, 300ms);
    EXPECT_EQ(webkit_web_view_get_uri(window->view()), before);
    EXPECT_EQ(page("return typeof window.__ORVANE__;"), "\"object\"");

    // In-app navigation is allowed and the bridge is there again on the new page.
    page(R"(window.location.href = "orvane://app/settings"; return true;)");
    ASSERT_TRUE(spin_until(
        [&] {
            return std::string(webkit_web_view_get_uri(window->view())) == "orvane://app/settings";
        },
        5000ms));
    ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(window->view()); }, 5000ms));
    EXPECT_EQ(page(R"(return await window.__ORVANE__.invoke("echo", {x: 2});)"), R"({"x":2})");
}

TEST_F(AppWindowTest, ClosingThePageClosesTheWindowAfterTheCloseRequest) {
    page("setTimeout(() => window.close(), 0); return true;");
    ASSERT_TRUE(spin_until([&] { return destroyed; }, 5000ms));
    EXPECT_EQ(close_requests, 1);
    EXPECT_EQ(window->gtk_window(), nullptr);
}

}  // namespace
}  // namespace orvane::desktop
