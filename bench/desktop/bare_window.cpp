// The floor for the desktop benchmarks: a bare WebKitGTK 4.1 window doing only what any such
// window must to show the same interface. It links nothing of the application: it serves bytes
// it holds in memory (the decoded interface, its headers and the page script, written out by
// the benchmark from the application's own tables) through the same scheme, injects the same
// page script, and answers every call in its message handler on the main thread: the calls
// named in the site's answers with the text given there, every other with null. It decodes
// nothing, parses no JSON (the call's name is found by its key) and logs nothing.
//
//   bare_window [--automation] --site=<folder>
//
// The folder holds routes.tsv ("<path>\t<status>\t<mime type>\t<body file>" per line, each body
// file with "<body file>.headers", one "Name: value" a line), bridge.js and answers.tsv
// ("<command>\t<reply text>" per line).

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Route {
    guint status = 200;
    std::string mime_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

constexpr std::string_view origin = "orvane://app";

WebKitWebView* view = nullptr;
std::map<std::string, Route, std::less<>> routes;
std::string bridge_script;
std::map<std::string, std::string, std::less<>> answers;
const std::string null_answer = R"({"ok":null})";

std::string read_file(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ok = ok && static_cast<bool>(in);
    return text.str();
}

bool read_site(const std::string& folder) {
    bool ok = true;
    std::istringstream table(read_file(folder + "/routes.tsv", ok));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string path, status, mime, file;
        std::getline(fields, path, '\t');
        std::getline(fields, status, '\t');
        std::getline(fields, mime, '\t');
        std::getline(fields, file, '\t');
        Route route{
            static_cast<guint>(std::stoi(status)), mime, read_file(folder + "/" + file, ok), {}};
        std::istringstream headers(read_file(folder + "/" + file + ".headers", ok));
        for (std::string header; std::getline(headers, header);) {
            const auto colon = header.find(": ");
            if (colon != std::string::npos)
                route.headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
        }
        routes[path] = std::move(route);
    }
    bridge_script = read_file(folder + "/bridge.js", ok);
    std::istringstream lines(read_file(folder + "/answers.tsv", ok));
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            answers[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return ok && !routes.empty();
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    std::string_view path(webkit_uri_scheme_request_get_uri(request));
    path.remove_prefix(std::min(path.size(), origin.size()));
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path == "/")
        path = "/index.html";
    auto found = routes.find(path);
    if (found == routes.end())
        found = routes.find(std::string_view("/index.html"));
    const Route& route = found->second;
    GBytes* bytes = g_bytes_new_static(route.body.data(), route.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(route.body.size()));
    webkit_uri_scheme_response_set_status(response, route.status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", route.mime_type.c_str());
    for (const auto& [name, value] : route.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The call's name: the text after its "name" key (the page script writes it with no spaces).
std::string_view call_name(std::string_view message) {
    constexpr std::string_view key = R"("name":")";
    const auto at = message.find(key);
    if (at == std::string_view::npos)
        return {};
    const auto start = at + key.size();
    return message.substr(start, message.find('"', start) - start);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    char* text = jsc_value_to_string(value);
    const std::string_view name = call_name(text);
    const auto found = answers.find(name);
    const std::string& answer = found != answers.end() ? found->second : null_answer;
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    g_free(text);
    return TRUE;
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
        } else if (arg.starts_with("--site=") && !read_site(std::string(arg.substr(7)))) {
            std::fprintf(stderr, "bare_window: cannot read the site in %s\n", argv[i] + 7);
            return 2;
        }
    }
    if (routes.empty()) {
        std::fprintf(stderr, "usage: bare_window [--automation] --site=<folder>\n");
        return 2;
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
    WebKitUserScript* user_script =
        webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
