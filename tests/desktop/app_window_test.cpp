/*
 * Drives a real app window with WebKit in it and checks the page bridge from inside the page. Each
 * test starts from a fixture window whose call handler echoes, rejects or drops calls, and that
 * counts close, quit and destroy events. Scripts run through WebKit's async-function call, and the
 * test spins the GTK main loop until each one finishes. The tests cover call results and
 * rejections, event delivery and unsubscribing, the content security policy, asset responses and
 * refused navigation. They also cover closing, late calls after the window is gone, keyboard
 * shortcuts and the window class.
 */
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstring>
#include <fstream>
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

// Shared between run_in_page and the completion callback. `done` is set last, so a waiter that
// sees it true also sees the other fields.
struct ScriptResult {
    bool done = false;
    std::optional<std::string> json;  // the value as JSON, or none when the script threw
    std::string error;
};

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<ScriptResult*>(data);
    GError* error = nullptr;
    // A null value means the script threw. `error` then carries the message, and `json` stays
    // empty.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value) {
        char* text = jsc_value_to_json(value, 0);
        // jsc_value_to_json returns null for a value with no JSON form, such as undefined, so the
        // literal "undefined" is stored instead.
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
    // Gives up after 10 seconds and returns none. A thrown script is recorded as a test failure
    // and also yields none, because `json` was never set.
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
        // Skips the test when no display is available.
        ORVANE_REQUIRE_DISPLAY();
        window.emplace(AutomationMode::Off,
                       AppWindow::Hooks{
                           .on_call =
                               [this](PageCall call, std::shared_ptr<PageReply> reply) {
                                   // The page's own start-up calls are not counted.
                                   if (call.name == "echo" || call.name == "fail" ||
                                       call.name == "unknown" || call.name == "drop")
                                       calls.push_back(call.name);
                                   // "drop" falls through every branch and never answers, so its
                                   // reply is released unused; the page must still settle such a
                                   // call, as the "drop" case in the call test checks.
                                   if (call.name == "echo")
                                       reply->resolve(call.args);
                                   else if (call.name == "fail")
                                       reply->reject(json::Value::object(
                                           {{"code", "validation"}, {"message", "Bad input."}}));
                                   else if (call.name == "unknown")
                                       reply->reject("Command unknown not found");
                               },
                           .on_close_request = [this] { ++close_requests; },
                           .on_quit_request = [this] { ++quit_requests; },
                           .on_destroyed = [this] { destroyed = true; },
                       });
        window->show();
        // Two waits, 20 seconds each: first until loading has stopped and a URI is set, then until
        // the document itself reports "complete". Only after both can page scripts rely on the
        // bridge.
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

    // Held in an optional so a test can destroy the window and then reset it while the fixture
    // lives on.
    std::optional<AppWindow> window;
    std::vector<std::string> calls;
    int close_requests = 0;
    int quit_requests = 0;
    bool destroyed = false;
};

TEST_F(AppWindowTest, CallsResolveAndRejectWithTheExactValues) {
    EXPECT_EQ(page("return typeof window.__ORVANE__.invoke;"), "\"function\"");
    // Members arrive in the order the program wrote them (the page renders some as JSON text).
    EXPECT_EQ(
        page(R"(const v = await window.__ORVANE__.invoke("echo", {b: 1, a: ["x"], m: {z: 1, y: 2}});
                      return JSON.stringify(v);)"),
        R"("{\"b\":1,\"a\":[\"x\"],\"m\":{\"z\":1,\"y\":2}}")");
    // A call without arguments is echoed as an empty object.
    EXPECT_EQ(page(R"(return await window.__ORVANE__.invoke("echo");)"), "{}");

    // `name` is defined by the text put in front of this body. A string rejection is returned as
    // it is, and anything else as JSON text, so the three kinds of rejection can be compared as
    // strings.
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
    // "echo" shows twice because of the two echo calls at the top of this test; the "invoke"
    // typeof check makes no call.
    EXPECT_EQ(calls, (std::vector<std::string>{"echo", "echo", "fail", "unknown", "drop"}));
}

TEST_F(AppWindowTest, EventsReachListenersAsDataAndUnsubscribingStopsThem) {
    ASSERT_TRUE(page(R"(
        window.__seen = [];
        window.__stop = await window.__ORVANE__.listen("vault-locked", (p) => __seen.push(p));
        await window.__ORVANE__.listen("reconcile-complete", (p) => __seen.push(p));
        return true;)"));

    // Payloads are JSON text. "not-listened" has no listener and must neither arrive nor raise an
    // error.
    window->deliver_event("vault-locked", R"("sleep")");
    // Text that would break out of a script if it were spliced in arrives as plain data.
    window->deliver_event("reconcile-complete", R"({"changed":["\");alert(1);//</script>"]})");
    window->deliver_event("not-listened", "null");
    ASSERT_TRUE(spin_until([&] { return page("return __seen.length;") == "2"; }, 5000ms));
    EXPECT_EQ(page("return __seen;"), R"(["sleep",{"changed":["\");alert(1);//</script>"]}])");

    // __stop only removes the "vault-locked" listener. Of the next two events, only
    // "reconcile-complete" arrives, bringing the count from 2 to 3.
    ASSERT_TRUE(page("__stop(); return true;"));
    window->deliver_event("vault-locked", R"("inactivity")");
    window->deliver_event("reconcile-complete", R"({"changed":[]})");
    ASSERT_TRUE(spin_until([&] { return page("return __seen.length;") == "3"; }, 5000ms));
    EXPECT_EQ(page("return __seen[2];"), R"({"changed":[]})");
}

TEST_F(AppWindowTest, ThePolicyRefusesInlineScriptsEvalAndOtherOrigins) {
    // The added script element gets 50 ms to run; the inline script passes only if the global is
    // still undefined after that.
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
        // The expected text is the MIME type and the decoded byte count, joined by a space and
        // quoted as a JSON string, since the page returns that string.
        const std::string expected =
            "\"" + std::string(asset.mime_type) + " " + std::to_string(asset.decoded_size) + "\"";
        // The asset path is given as a relative fetch, so it goes through the page's own origin
        // and the scheme handler.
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
    // The condition never holds, so this just runs the main loop for 300 ms to let any navigation
    // or new window take effect before the URI is checked.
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
    // The close is deferred with setTimeout so the script can return its result before the page
    // goes away.
    page("setTimeout(() => window.close(), 0); return true;");
    ASSERT_TRUE(spin_until([&] { return destroyed; }, 5000ms));
    // Exactly one close request must come before the window is destroyed, and afterwards no GTK
    // window is left.
    EXPECT_EQ(close_requests, 1);
    EXPECT_EQ(window->gtk_window(), nullptr);
}

// Sends a call the way WebKit delivers one, straight to the content manager's signal (with no
// page behind it and no reply to answer); true when some handler took it.
bool send_call_to(WebKitUserContentManager* content) {
    // The message is a JSON string in the form of a page command call. The null reply argument
    // stands for the missing page.
    JSCContext* context = jsc_context_new();
    JSCValue* value =
        jsc_value_new_string(context, R"({"kind":"command","name":"echo","args":{}})");
    gboolean handled = FALSE;
    // The signal detail "orvane" selects the message handler name, and `handled` receives whatever
    // the connected handlers return.
    g_signal_emit_by_name(content, "script-message-with-reply-received::orvane", value, nullptr,
                          &handled);
    g_object_unref(value);
    g_object_unref(context);
    return handled;
}

TEST_F(AppWindowTest, ALateCallAfterTheWindowHasGoneReachesNothing) {
    // The content manager can outlive the view (the page's process may still hold on to it).
    WebKitUserContentManager* content = WEBKIT_USER_CONTENT_MANAGER(
        g_object_ref(webkit_web_view_get_user_content_manager(window->view())));
    window->destroy();
    ASSERT_TRUE(spin_until([&] { return destroyed; }, 5000ms));
    // The signal is tried twice: once after the window is destroyed and once after the AppWindow
    // object itself is gone. Neither time may a handler take it.
    EXPECT_FALSE(send_call_to(content));

    window.reset();
    EXPECT_FALSE(send_call_to(content));
    // Any work queued by either signal runs during this loop, and the check after it shows that it
    // reached no hook.
    spin_until([] { return false; }, 100ms);  // anything posted to the loop runs now
    EXPECT_TRUE(calls.empty());
    g_object_unref(content);
}

// A key press as the window system delivers it: to the toplevel, which offers it to its
// accelerators before the focused view.
void press_key(GtkWindow* window, guint keyval, GdkModifierType state) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event takes its own reference to the GDK window, which gdk_event_free releases along
    // with the event.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Uses the first keycode the keymap lists for the key value, and leaves the hardware keycode
    // unset when the keymap has none.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &count) &&
        count > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    // Dispatches the event as if it came from the window system, so the toplevel's shortcuts see
    // it before the web view does.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

TEST_F(AppWindowTest, CtrlWClosesAsTheCloseButtonDoesAndCtrlQAsksToQuit) {
    // Ctrl+Q only counts as a quit request here and must not close the window.
    press_key(window->gtk_window(), GDK_KEY_q, GDK_CONTROL_MASK);
    EXPECT_EQ(quit_requests, 1);
    EXPECT_EQ(close_requests, 0);
    // Without Control the keys are the page's.
    press_key(window->gtk_window(), GDK_KEY_w, GdkModifierType(0));
    press_key(window->gtk_window(), GDK_KEY_q, GdkModifierType(0));
    // Runs the loop for 100 ms so that any late reaction to the plain key presses would show in
    // the counters.
    spin_until([] { return false; }, 100ms);
    EXPECT_EQ(quit_requests, 1);
    EXPECT_EQ(close_requests, 0);
    EXPECT_FALSE(destroyed);

    // Ctrl+W must take the same path as the close button, with one close request followed by
    // destruction.
    press_key(window->gtk_window(), GDK_KEY_w, GDK_CONTROL_MASK);
    ASSERT_TRUE(spin_until([&] { return destroyed; }, 5000ms));
    EXPECT_EQ(close_requests, 1);
    EXPECT_EQ(quit_requests, 1);
}

// The value of `key` in the installed desktop entry.
std::string desktop_entry_value(const std::string& key) {
    // Reads the desktop entry from the source tree. The value comes from the first line that
    // starts with "key=", and it is empty when no line matches or the file cannot be opened.
    std::ifstream entry(std::string(ORVANE_SOURCE_DIR) + "/data/app.orvane.orvane.desktop");
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return {};
}

TEST_F(AppWindowTest, TheWindowsClassIsTheDesktopEntrysStartupWmClass) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->gtk_window()));
    GdkAtom type = nullptr;
    gint format = 0;
    gint length = 0;
    guchar* data = nullptr;
    ASSERT_TRUE(gdk_property_get(native, gdk_atom_intern_static_string("WM_CLASS"),
                                 gdk_atom_intern_static_string("STRING"), 0, 1024, FALSE, &type,
                                 &format, &length, &data));
    // WM_CLASS holds the instance name and the class, each ended by a NUL.
    const std::string both(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    g_free(data);
    // For example, "inst\0app.orvane.orvane\0" gives "app.orvane.orvane\0" after the first NUL.
    const std::string window_class = both.substr(both.find('\0') + 1);
    // c_str() stops at the trailing NUL, so the comparison sees the class name without it.
    EXPECT_EQ(window_class.c_str(), desktop_entry_value("StartupWMClass"));
    EXPECT_EQ(desktop_entry_value("StartupWMClass"), "app.orvane.orvane");
}

}  // namespace
}  // namespace orvane::desktop
