// The baseline for the desktop benchmarks: a bare WebKitGTK window serving the same embedded
// assets from memory through the same scheme, with the same page script, whose message handler
// answers every call at once on the main thread. It answers the calls named in the file given
// as --answers=<file> ({"command": result, ...}: what the application answers for the same
// vault, so both paint the same screen) and every other call with null. Like the application
// with ORVANE_LOG=orvane_bridge=trace, it prints each reply's send time in microseconds of the
// monotonic clock. Supports --automation like the application.
//
//   bare_window [--automation] [--answers=<file>]

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "desktop/app_scheme.hpp"
#include "desktop/page_bridge.hpp"

namespace {

using namespace orvane::desktop;

WebKitWebView* view = nullptr;
// The reply text for each answered command.
std::map<std::string, std::string> answers;

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const SchemeResponse served = serve_app_request(webkit_uri_scheme_request_get_uri(request));
    GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served.mime_type.c_str());
    for (const auto& [name, value] : served.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    std::string name;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        auto call = read_page_call(text);
        g_free(text);
        if (call)
            name = call->name;
    }
    const auto found = answers.find(name);
    const std::string tagged = found != answers.end() ? found->second : R"({"ok":null})";
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), tagged.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    const auto sent = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    std::printf("reply %s at %lld us\n", name.c_str(), static_cast<long long>(sent.count()));
    std::fflush(stdout);
    g_object_unref(answer);
    return TRUE;
}

// Reads {"command": result, ...}; false when the file is missing or malformed.
bool read_answers(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = orvane::json::parse(text.str());
    if (!in || !parsed || !parsed->is_object())
        return false;
    for (const auto& [command, result] : parsed->members()) answers[command] = tagged_ok(result);
    return true;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
    return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--automation") {
            automation = true;
        } else if (arg.starts_with("--answers=") &&
                   !read_answers(std::string(arg.substr(std::string_view("--answers=").size())))) {
            std::fprintf(stderr, "bare_window: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    if (!gtk_init_check(&argc, &argv))
        return 1;
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "orvane", on_scheme_request, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "orvane");
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script(page_bridge_script());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvane",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::orvane", G_CALLBACK(on_message),
                     nullptr);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", automation, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    webkit_web_view_load_uri(view, "orvane://app/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(content);
    g_object_unref(context);
    return 0;
}
