#pragma once
// HttpClient: the AWS client's HTTPS transport over libcurl. One client keeps its connections
// for reuse; TLS peer and host verification are always on, and plain http is allowed only
// when the caller says the endpoint names it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace orvane::aws {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string scheme = "https";
    std::string host;
    int port = 0;            // 0: the scheme's default port
    std::string path = "/";  // already percent-encoded
    std::string query;       // already percent-encoded, without the leading '?'
    Headers headers;         // added in order; names are sent as given
    std::string body;
    // Fresh: never on a reused connection. curl silently sends a request again when a reused
    // connection turns out dead, which must not happen to a request that creates something.
    enum class Connection { Reuse, Fresh } connection = Connection::Reuse;

    // host, or host:port when the port is not the scheme's default (the Host header's form).
    std::string authority() const;
    std::string url() const;
    // The first header of that name (case-insensitive), or nullptr.
    const std::string* header(std::string_view name) const;
    void set_header(std::string name, std::string value);
};

// An answer as it arrived. Its header values are bytes, not yet text: the client reads them
// through answer_header (client.hpp), which refuses a value that is not UTF-8.
struct HttpResponse {
    long status = 0;
    Headers headers;  // names in lower case
    std::string body;
};

// Why the transport produced no response.
enum class TransportErrorKind {
    ConnectFailed,   // nothing reached the server: refused, unresolved host
    ConnectTimeout,  // the connection was not established in time; nothing was sent
    Timeout,         // connected, but the attempt did not finish in time
    Io,              // the connection failed after it was made (reset, dropped, closed early)
    BadRequest,      // the request itself was unusable (malformed address, refused scheme)
    Other,           // TLS failures and anything else
};

struct TransportError {
    TransportErrorKind kind = TransportErrorKind::Other;
    std::string description;
    // Whether the request may have reached the server.
    bool may_have_been_sent() const {
        return kind != TransportErrorKind::ConnectFailed &&
               kind != TransportErrorKind::ConnectTimeout && kind != TransportErrorKind::BadRequest;
    }
};

enum class PlainHttp { Refused, Allowed };

struct HttpOptions {
    std::chrono::milliseconds connect_timeout{3000};
    std::chrono::milliseconds attempt_timeout{30000};
    PlainHttp plain_http = PlainHttp::Refused;
};

class HttpClient {
  public:
    explicit HttpClient(HttpOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends one request and waits for the whole answer. Safe to call from several threads:
    // each call borrows an idle connection handle or opens a new one.
    Expected<HttpResponse, TransportError> send(const HttpRequest& request);

  private:
    struct Handle;
    std::unique_ptr<Handle> borrow();
    void give_back(std::unique_ptr<Handle> handle);

    HttpOptions m_options;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Handle>> m_idle;
};

}  // namespace orvane::aws
