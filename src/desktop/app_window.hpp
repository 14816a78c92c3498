#pragma once
// AppWindow: the one GTK window with its locked-down web view serving the embedded interface
// from the app's own scheme, the page's call channel and event delivery. Main thread only,
// except PageReply, which may be answered from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "desktop/page_bridge.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace orvane::desktop {

// The pending answer to one call from the page. Exactly one answer reaches the page: the first
// of resolve/reject wins, and a reply dropped unanswered rejects with an internal error. With
// the log target "orvane_bridge" at trace level, each answer's send time is logged with its
// call's name, in microseconds of the monotonic clock (round trips measured natively).
class PageReply {
  public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string name);
    ~PageReply();
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    void resolve(const json::Value& value);
    void reject(const json::Value& value);

  private:
    void answer(std::string tagged);

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::string m_name;
    std::atomic<bool> m_answered{false};
};

using PageCallHandler = std::function<void(PageCall, std::shared_ptr<PageReply>)>;

enum class AutomationMode { Off, On };

class AppWindow {
  public:
    struct Hooks {
        PageCallHandler on_call;
        std::function<void()> on_close_request;  // before the window closes
        std::function<void()> on_quit_request;   // Ctrl+Q: the user asks the program to end
        std::function<void()> on_destroyed;      // the window is gone
    };

    AppWindow(AutomationMode automation, Hooks hooks);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Starts loading the page; the window stays hidden. Once is enough: later calls do nothing.
    void load();
    // Loads the page unless load() already did, and presents the window.
    void show();
    // Brings the shown window to the front (a second start of the program asks for it).
    void present();
    // Destroys the window (as a close would, without the close request).
    void destroy();

    void deliver_event(std::string_view name, const std::string& payload_json);
    void deliver_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total);

    GtkWindow* gtk_window() const;
    WebKitWebView* view() const { return m_view; }

  private:
    struct Signals;
    // Cuts the page's call channel: no message reaches this object any more.
    void disconnect_calls();

    Hooks m_hooks;
    WebKitWebContext* m_context = nullptr;
    // Held apart from the view: late messages can arrive after the view is gone, and the
    // handler's connection must be cut before this object goes.
    WebKitUserContentManager* m_content = nullptr;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    bool m_loading = false;
};

}  // namespace orvane::desktop
