/*
 * Builds the program's single window: an ephemeral WebKit context serving the app's scheme through
 * serve_app_request, a user content manager that injects the bridge script and receives the page's
 * calls, and a locked-down web view inside a GTK window. A call from the page passes through
 * Signals::on_message, which checks the page's origin and parses the call, then hands it to
 * Hooks::on_call with a shared PageReply. That reply may be answered on any thread, and its answer
 * is carried back to the main thread. Native code pushes events and progress the other way by
 * calling functions in the page. When the GTK window is destroyed, on_destroy cuts the call
 * channel and nulls the widget pointers, so the public methods then do nothing.
 */
#include "desktop/app_window.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>

#include "app/startup.hpp"
#include "desktop/app_context.hpp"
#include "desktop/app_scheme.hpp"
#include "desktop/main_thread.hpp"
#include "orvane_version.hpp"

namespace orvane::desktop {

// ---- PageReply -------------------------------------------------------------------------------

namespace {

// Built once on first use. It reuses a logger already registered as "orvane_bridge", since spdlog
// refuses a second logger of the same name.
spdlog::logger& bridge_log() {
    static const std::shared_ptr<spdlog::logger> logger = [] {
        if (auto existing = spdlog::get("orvane_bridge"))
            return existing;
        // Made by the factory, so it takes the level ORVANE_LOG gives its target.
        return spdlog::stdout_color_mt("orvane_bridge",
                                       app::log_colour_enabled(std::getenv("NO_COLOR"))
                                           ? spdlog::color_mode::automatic
                                           : spdlog::color_mode::never);
    }();
    return *logger;
}

}  // namespace

// Takes its own references to the reply and the script context. Both are released only inside
// answer()'s send step, so they stay alive until the answer reaches the page.
PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string name)
    : m_reply(webkit_script_message_reply_ref(reply)),
      m_context(JSC_CONTEXT(g_object_ref(context))),
      m_name(std::move(name)) {}

// A reply released without resolve or reject still answers, so the page's call never waits
// forever. After an earlier answer this does nothing, because m_answered is already set.
PageReply::~PageReply() {
    answer(tagged_err("internal error: the call ended without an answer"));
}

void PageReply::resolve(const json::Value& value) {
    answer(tagged_ok(value));
}

void PageReply::reject(const json::Value& value) {
    answer(tagged_err(value));
}

// exchange lets exactly one caller through even when two threads answer at once. Every later call,
// including the destructor's, returns here.
void PageReply::answer(std::string tagged) {
    if (m_answered.exchange(true))
        return;
    // The reply and the script context belong to the main thread: the answer is built and sent
    // there, and the references are dropped there; an answer given on the main thread itself
    // (a light command) goes out at once. Once the loop has ended the process is leaving and
    // the references are left to it.
    auto send = [reply = m_reply, context = m_context, text = std::move(tagged),
                 name = std::move(m_name)] {
        // The lambda owns copies of both pointers and the text, so it stays valid after this
        // PageReply is gone. m_name can be moved out because no second answer can follow.
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        // The clock is read only at trace level, after the value was handed to WebKit. The reading
        // is in steady-clock microseconds, so it compares with other steady-clock readings.
        if (bridge_log().should_log(spdlog::level::trace)) {
            const auto sent = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            bridge_log().trace("reply {} at {} us", name, sent.count());
        }
        // The string value was needed only to pass the answer. The two references taken in the
        // constructor are dropped here, on the main thread.
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    };
    if (main_thread::is_main_thread()) {
        send();
        return;
    }
    main_thread::post(std::move(send));
}

// ---- AppWindow -------------------------------------------------------------------------------

struct AppWindow::Signals {
    // Turns the pure response from serve_app_request into a WebKit response: body as a memory
    // stream of exact length, then status, type and extra headers, then the request is finished.
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
        const SchemeResponse served = serve_app_request(webkit_uri_scheme_request_get_uri(request));
        // g_bytes_new copies the body, so the stream does not depend on served, which ends when
        // this returns.
        GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, served.mime_type.c_str());
        // The header set replaces what set_content_type recorded, so the type goes in again:
        // with nosniff, a style sheet without its type is refused.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", served.mime_type.c_str());
        for (const auto& [name, value] : served.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        // Only the local references are dropped here; the objects live on through the references
        // the request and response took.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // Every path returns TRUE and every path answers the reply. A refusal goes through a temporary
    // PageReply rejected at once. An accepted call goes through the shared PageReply passed to
    // on_call, which rejects with an internal error if dropped unanswered.
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        JSCContext* context = jsc_value_get_context(value);
        // The temporary is rejected and destroyed in one statement; its destructor finds
        // m_answered set and sends nothing more.
        auto refuse = [&](std::string_view text) {
            PageReply(reply, context, "refused").reject(std::string(text));
            return TRUE;
        };
        // Only the app's own page may call; anything else the view may have reached is refused.
        const char* page = webkit_web_view_get_uri(self->m_view);
        // The view's current address decides, so a null address (nothing loaded yet) is refused as
        // well.
        if (!page || !is_app_uri(page)) {
            spdlog::warn("refused a call from a page outside the application");
            return refuse("calls are accepted only from the application's own page");
        }
        if (!jsc_value_is_string(value))
            return refuse("malformed call: expected JSON text");
        // jsc_value_to_string returns a new allocation, freed right after parsing, so
        // read_page_call must not keep pointers into it.
        char* text = jsc_value_to_string(value);
        auto call = read_page_call(text);
        g_free(text);
        if (!call)
            return refuse(call.error());
        // The call's name travels with the reply for the trace log. Shared ownership lets on_call
        // pass the reply to another thread and answer it there.
        auto pending = std::make_shared<PageReply>(reply, context, call->name);
        self->m_hooks.on_call(std::move(call).value(), std::move(pending));
        return TRUE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Only navigation-type decisions reach this cast, since response decisions returned above.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && is_app_uri(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            spdlog::warn("refused a navigation away from the application");
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    // The page gets no native dialogs, file choosers or permissions of its own: those exist only
    // inside the program's commands.
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    static gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    // Returning no view refuses every window the page asks WebKit to create.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;
    }

    // The reason tells a crash from the memory limit when a log from a loaded machine is read.
    static void on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer) {
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                              ? "it exceeded its memory limit"
                              : "it was ended on request";
        spdlog::warn("the page's process ended ({}); reloading the interface", why);
        // Loads index.html directly rather than through load(), which returns early once m_loading
        // is set and so would never reload.
        webkit_web_view_load_uri(view, app_url("index.html").c_str());
    }

    // window.close() from the page, or the automation session ending, closes the app's window
    // like the user would.
    static void on_view_close(WebKitWebView*, gpointer data) {
        // destroy() leads to on_destroy, so the hooks run as close request first, then
        // on_destroyed.
        auto* self = static_cast<AppWindow*>(data);
        if (self->m_hooks.on_close_request)
            self->m_hooks.on_close_request();
        self->destroy();
    }

    // This is the same close request as on_view_close. GTK's default handling then destroys the
    // window, which reaches on_destroy.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        if (self->m_hooks.on_close_request)
            self->m_hooks.on_close_request();
        return FALSE;  // the close goes on
    }

    // Ctrl+W closes the window as its close button does; Ctrl+Q asks the program to end. Both
    // are the window's accelerators, so they act before the page sees the keys.
    static gboolean on_close_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
        // gtk_window_close sends a delete event, so Ctrl+W passes through on_delete and its close
        // request, just like the title bar's button.
        auto* self = static_cast<AppWindow*>(data);
        if (self->m_window)
            gtk_window_close(GTK_WINDOW(self->m_window));
        return TRUE;
    }

    // This only asks; ending the program is left to the hook.
    static gboolean on_quit_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        if (self->m_hooks.on_quit_request)
            self->m_hooks.on_quit_request();
        return TRUE;
    }

    // Runs while GTK destroys the window. The call channel is cut first, so no late message
    // reaches on_message. The null pointers then turn load, show, present, destroy and both
    // deliver methods into no-ops, and let the destructor skip destroying the widget a second
    // time.
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        self->disconnect_calls();
        self->m_window = nullptr;
        self->m_view = nullptr;
        if (self->m_hooks.on_destroyed)
            self->m_hooks.on_destroyed();
    }

    // Names the application and its version to the automation client. It connects create-web-view
    // so the session drives this window's existing view instead of a new one.
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer data) {
        const auto& identity = application_context().identity;
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(identity.display_name).c_str());
        webkit_application_info_set_version(info, ORVANE_VERSION_MAJOR, ORVANE_VERSION_MINOR,
                                            ORVANE_VERSION_PATCH);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
    }

    // Returns null once on_destroy has cleared m_view.
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
        return static_cast<AppWindow*>(data)->m_view;
    }

    // Completion for deliver_event and deliver_progress. The returned value is discarded, and a
    // failure is only logged at debug level before its error is freed.
    static void on_javascript_done(GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (value)
            g_object_unref(value);
        if (error) {
            spdlog::debug("event not delivered to the page: {}", error->message);
            g_error_free(error);
        }
    }
};

// The scheme, the bridge script and the message handler are all set up before the view is created
// from them. The view is created before the window that holds it.
AppWindow::AppWindow(AutomationMode automation, Hooks hooks) : m_hooks(std::move(hooks)) {
    const ApplicationContext& context = application_context();
    const std::string identifier(context.identity.identifier);
    // The window's class names the desktop entry (its StartupWMClass), so docks and menus
    // match the running window to the installed application.
    gdk_set_program_class(identifier.c_str());

    // Ephemeral: nothing the page stores (cookies, caches, local storage) reaches the disk.
    m_context = webkit_web_context_new_ephemeral();
    // No user data is passed, because the handler depends only on the URI it is given.
    webkit_web_context_register_uri_scheme(m_context, std::string(app_scheme).c_str(),
                                           Signals::on_scheme_request, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(m_context), std::string(app_scheme).c_str());
    if (automation == AutomationMode::On) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started",
                         G_CALLBACK(Signals::on_automation_started), this);
    }

    m_content = webkit_user_content_manager_new();
    WebKitUserContentManager* content = m_content;
    const std::string script_text(page_bridge_script());
    // Injected at document start in the top frame only, so the bridge exists before the page's own
    // scripts run and no subframe receives it.
    WebKitUserScript* script =
        webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string handler(message_handler_name);
    // A null world name registers the handler in the default script world. Its messages arrive
    // through the detailed signal connected next.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                           nullptr);
    // The detail after "::" limits this connection to messages for this handler's name.
    g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(Signals::on_message), this);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-access-clipboard", FALSE,
        "javascript-can-open-windows-automatically", FALSE,
        "enable-write-console-messages-to-stdout", FALSE, "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE, nullptr);

    // The view takes its own references to context, content manager and settings, so the settings
    // are released just below. The context and content manager stay in members for the destructor.
    m_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                     content, "settings", settings, "is-controlled-by-automation",
                     automation == AutomationMode::On ? TRUE : FALSE, nullptr));
    g_object_unref(settings);

    g_signal_connect(m_view, "decide-policy", G_CALLBACK(Signals::on_decide_policy), this);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(Signals::on_script_dialog), this);
    g_signal_connect(m_view, "permission-request", G_CALLBACK(Signals::on_permission_request),
                     this);
    g_signal_connect(m_view, "run-file-chooser", G_CALLBACK(Signals::on_file_chooser), this);
    g_signal_connect(m_view, "create", G_CALLBACK(Signals::on_create), this);
    g_signal_connect(m_view, "web-process-terminated",
                     G_CALLBACK(Signals::on_web_process_terminated), this);
    g_signal_connect(m_view, "close", G_CALLBACK(Signals::on_view_close), this);

    // Plain decorations: the system's own title bar stands in for the overlay title bar.
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, std::string(context.identity.display_name).c_str());
    gtk_window_set_role(window, std::string(context.window.label).c_str());
    gtk_window_set_default_size(window, context.window.width, context.window.height);
    // Zeroed first; GDK reads only the fields named by GDK_HINT_MIN_SIZE.
    GdkGeometry geometry{};
    geometry.min_width = context.window.min_width;
    geometry.min_height = context.window.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (context.window.centred)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (context.window.dark_theme)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE,
                     nullptr);
    const IconPixels& icon = window_icon();
    // Icon data is 8-bit RGBA with a row stride of icon_size * 4, borrowed without a destroy
    // function. The icon's bytes must therefore outlive every copy of the icon the window keeps.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon_size, icon_size,
                                 icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    // The window holds the accelerator group once it is added, so the local reference can go. Both
    // closures carry this as their data.
    GtkAccelGroup* keys = gtk_accel_group_new();
    gtk_accel_group_connect(keys, GDK_KEY_w, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(Signals::on_close_key), this, nullptr));
    gtk_accel_group_connect(keys, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(Signals::on_quit_key), this, nullptr));
    gtk_window_add_accel_group(window, keys);
    g_object_unref(keys);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(Signals::on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(Signals::on_destroy), this);
}

// Cuts the call channel first. If the window still exists, this object's handlers are then removed
// from window and view before the widget is destroyed, so on_destroy and the hooks do not run from
// here. Only after that are the content manager and context released.
AppWindow::~AppWindow() {
    disconnect_calls();
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        if (m_view)
            g_signal_handlers_disconnect_by_data(m_view, this);
        gtk_widget_destroy(m_window);
    }
    g_object_unref(m_content);
    // Drops the automation-started connection, if one was made, before the context is released.
    g_signal_handlers_disconnect_by_data(m_context, this);
    g_object_unref(m_context);
}

// A second call, for example from the destructor after on_destroy, finds no handlers left and does
// nothing.
void AppWindow::disconnect_calls() {
    g_signal_handlers_disconnect_by_data(m_content, this);
}

// m_loading is never cleared, so show() after an earlier load() starts no second load.
void AppWindow::load() {
    if (!m_view || m_loading)
        return;
    m_loading = true;
    // The start path comes from the application context and is given without its leading slash,
    // which app_url adds.
    webkit_web_view_load_uri(m_view, app_url(application_context().window.content).c_str());
}

void AppWindow::show() {
    if (!m_window)
        return;
    // The page is requested before the window appears.
    load();
    gtk_widget_show_all(m_window);
}

void AppWindow::present() {
    if (m_window)
        gtk_window_present(GTK_WINDOW(m_window));
}

void AppWindow::destroy() {
    if (m_window)
        gtk_widget_destroy(m_window);
}

GtkWindow* AppWindow::gtk_window() const {
    return m_window ? GTK_WINDOW(m_window) : nullptr;
}

// The body from event_delivery_body() runs as a function with two string arguments, name and
// payload, the payload still as JSON text. This does nothing once the view is gone.
void AppWindow::deliver_event(std::string_view name, const std::string& payload_json) {
    if (!m_view)
        return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", std::string(name).c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    const std::string body(event_delivery_body());
    // -1 marks the body as null-terminated. The three nulls are the world name, source URI and
    // cancellable.
    webkit_web_view_call_async_javascript_function(m_view, body.c_str(), -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, Signals::on_javascript_done, nullptr);
}

void AppWindow::deliver_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!m_view)
        return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "downloaded", "d", static_cast<double>(downloaded));
    // A negative total stands for "unknown" (the page sees null).
    g_variant_dict_insert(&arguments, "total", "d", total ? static_cast<double>(*total) : -1.0);
    const std::string body(progress_delivery_body());
    webkit_web_view_call_async_javascript_function(m_view, body.c_str(), -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, Signals::on_javascript_done, nullptr);
}

}  // namespace orvane::desktop
