#include "aws/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace orvane::aws {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int default_port(std::string_view scheme) {
    return scheme == "http" ? 80 : 443;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlSlist {
    curl_slist* list = nullptr;
    ~CurlSlist() { curl_slist_free_all(list); }
    bool append(const std::string& line) {
        auto* next = curl_slist_append(list, line.c_str());
        if (!next)
            return false;
        list = next;
        return true;
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<HttpResponse*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line (after 100 Continue, say) starts the header block again.
        response->headers.clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    response->headers.emplace_back(std::move(name), std::string(value));
    return size * count;
}

TransportError classify(CURLcode code, CURL* easy, const char* detail) {
    TransportError error;
    error.description = curl_easy_strerror(code);
    if (detail && *detail)
        error.description += std::string(": ") + detail;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            error.kind = TransportErrorKind::ConnectFailed;
            break;
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
            error.kind =
                connected > 0 ? TransportErrorKind::Timeout : TransportErrorKind::ConnectTimeout;
            break;
        }
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            error.kind = TransportErrorKind::Io;
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            error.kind = TransportErrorKind::BadRequest;
            break;
        default:
            error.kind = TransportErrorKind::Other;
            break;
    }
    return error;
}

}  // namespace

std::string HttpRequest::authority() const {
    if (port == 0 || port == default_port(scheme))
        return host;
    return host + ":" + std::to_string(port);
}

std::string HttpRequest::url() const {
    std::string out = scheme + "://" + authority() + path;
    if (!query.empty())
        out += "?" + query;
    return out;
}

const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name))
            return &value;
    return nullptr;
}

void HttpRequest::set_header(std::string name, std::string value) {
    for (auto& [key, existing] : headers) {
        if (iequals(key, name)) {
            existing = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

struct HttpClient::Handle {
    CURL* easy = nullptr;
    Handle() : easy(curl_easy_init()) {}
    ~Handle() {
        if (easy)
            curl_easy_cleanup(easy);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

HttpClient::HttpClient(HttpOptions options) : m_options(options) {
    global_init();
}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient::Handle> HttpClient::borrow() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            auto handle = std::move(m_idle.back());
            m_idle.pop_back();
            return handle;
        }
    }
    return std::make_unique<Handle>();
}

void HttpClient::give_back(std::unique_ptr<Handle> handle) {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(handle));
}

Expected<HttpResponse, TransportError> HttpClient::send(const HttpRequest& request) {
    if (request.scheme != "https" &&
        !(request.scheme == "http" && m_options.plain_http == PlainHttp::Allowed))
        return TransportError{TransportErrorKind::BadRequest,
                              "refused to send a request over " + request.scheme};
    auto handle = borrow();
    if (!handle->easy)
        return TransportError{TransportErrorKind::Other, "could not create a connection handle"};
    CURL* easy = handle->easy;
    // Options of the previous request must not leak into this one; the connection cache
    // of the handle survives the reset.
    curl_easy_reset(easy);

    HttpResponse response;
    CurlSlist headers;
    bool headers_ok = true;
    for (const auto& [name, value] : request.headers)
        headers_ok = headers_ok && headers.append(name + ": " + value);
    // No "Expect: 100-continue" round trip, and no form content type that curl would add to a
    // body on its own (servers would read the body as a form).
    headers_ok = headers_ok && headers.append("Expect:");
    if (!request.header("content-type"))
        headers_ok = headers_ok && headers.append("Content-Type:");
    if (!headers_ok)
        return TransportError{TransportErrorKind::Other, "out of memory building headers"};

    const std::string url = request.url();
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR,
                     m_options.plain_http == PlainHttp::Allowed ? "http,https" : "https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(m_options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(m_options.attempt_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    if (request.connection == HttpRequest::Connection::Fresh)
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response);

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode code = curl_easy_perform(easy);
    // Nothing of this request may stay reachable from the idle handle.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    if (code != CURLE_OK) {
        auto error = classify(code, easy, error_buffer);
        give_back(std::move(handle));
        return error;
    }
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    give_back(std::move(handle));
    return response;
}

}  // namespace orvane::aws
