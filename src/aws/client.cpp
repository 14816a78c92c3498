#include "aws/client.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <thread>

#include "aws/sigv4.hpp"
#include "aws/xml.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"
#include "base/text.hpp"
#include "orvane_version.hpp"

namespace orvane::aws {

namespace {

bool is_virtual_hostable(std::string_view bucket) {
    if (bucket.size() < 3 || bucket.size() > 63)
        return false;
    for (unsigned char c : bucket)
        if (!(std::islower(c) || std::isdigit(c) || c == '-'))
            return false;
    return bucket.front() != '-' && bucket.back() != '-';
}

bool is_transient_code(std::string_view code) {
    return code == "RequestTimeout" || code == "RequestTimeoutException" ||
           code == "PriorRequestNotComplete";
}

bool is_retryable_status(long status) {
    return status == 500 || status == 502 || status == 503 || status == 504;
}

AwsFailure transport_failure(const TransportError& error) {
    switch (error.kind) {
        case TransportErrorKind::ConnectTimeout:
            return AwsFailure::dispatch(ConnectorKind::Timeout, error.description);
        case TransportErrorKind::Timeout:
            return AwsFailure::timeout(error.description);
        case TransportErrorKind::ConnectFailed:
        case TransportErrorKind::Io:
            return AwsFailure::dispatch(ConnectorKind::Io, error.description);
        case TransportErrorKind::BadRequest:
            return AwsFailure::dispatch(ConnectorKind::User, error.description);
        case TransportErrorKind::Other:
            break;
    }
    return AwsFailure::dispatch(ConnectorKind::Other, error.description);
}

std::optional<std::string> json_string(const json::Value& object, std::string_view key) {
    const auto* value = object.find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->as_string();
}

// "aws.protocoltests#FooError:http://..." -> "FooError"
std::string sanitize_code(std::string_view code) {
    auto colon = code.find(':');
    if (colon != std::string_view::npos)
        code = code.substr(0, colon);
    auto hash = code.rfind('#');
    if (hash != std::string_view::npos)
        code = code.substr(hash + 1);
    return std::string(code);
}

std::optional<std::string> code_from_status(long status) {
    switch (status) {
        case 301:
            return "PermanentRedirect";
        case 304:
            return "NotModified";
        case 400:
            return "BadRequest";
        case 403:
            return "Forbidden";
        case 404:
            return "NotFound";
        case 412:
            return "PreconditionFailed";
        default:
            return std::nullopt;
    }
}

std::chrono::milliseconds backoff(const RetryConfig& retry, int attempt) {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_real_distribution<double> share(0.0, 1.0);
    double ceiling = static_cast<double>(retry.base_delay.count()) *
                     static_cast<double>(1ULL << std::min(attempt - 1, 30));
    ceiling = std::min(ceiling, static_cast<double>(retry.max_backoff.count()));
    return std::chrono::milliseconds(static_cast<std::int64_t>(share(engine) * ceiling));
}

}  // namespace

bool is_throttling_code(std::string_view code) {
    static constexpr std::array<std::string_view, 14> kThrottling = {
        "Throttling",
        "ThrottlingException",
        "ThrottledException",
        "RequestThrottledException",
        "TooManyRequestsException",
        "ProvisionedThroughputExceededException",
        "TransactionInProgressException",
        "RequestLimitExceeded",
        "BandwidthLimitExceeded",
        "LimitExceededException",
        "RequestThrottled",
        "SlowDown",
        "PriorRequestNotComplete",
        "EC2ThrottledException",
    };
    return std::find(kThrottling.begin(), kThrottling.end(), code) != kThrottling.end();
}

AwsResult<std::optional<std::string>> answer_header(const HttpResponse& response,
                                                    std::string_view lower_name) {
    for (const auto& [name, value] : response.headers) {
        if (name != lower_name)
            continue;
        if (!text::is_valid_utf8(value))
            return AwsFailure::response(
                static_cast<int>(response.status),
                "unreadable answer: header " + std::string(lower_name) + " is not UTF-8");
        return std::optional<std::string>(value);
    }
    return std::optional<std::string>();
}

AwsFailure parse_error_response(Protocol protocol, const HttpResponse& response,
                                std::string_view method) {
    const int status = static_cast<int>(response.status);
    // An answer without a body (HEAD above all) is not unreadable: it says what happened only
    // through its status and headers. A body that is not the service's error form is.
    const bool bodiless = response.body.empty() || method == "HEAD";
    std::optional<std::string> code;
    std::optional<std::string> message;
    switch (protocol) {
        case Protocol::Query:
        case Protocol::RestXml: {
            if (bodiless)
                break;
            auto answer = XmlAnswer::parse(response.body, status);
            if (!answer.ok())
                return AwsFailure::response(
                    status, "unreadable error answer (HTTP status " + std::to_string(status) + ")");
            auto root = answer->root();
            // <ErrorResponse><Error>..</Error></ErrorResponse>, <Response><Errors><Error>, or
            // S3's bare <Error>.
            pugi::xml_node error =
                std::string_view(root.name()) == "Error" ? root : pugi::xml_node();
            if (!error)
                error = xml_child(root, "Error");
            if (!error)
                error = xml_child(xml_child(root, "Errors"), "Error");
            if (!error)
                return AwsFailure::response(status, "error answer without an error (HTTP status " +
                                                        std::to_string(status) + ")");
            code = xml_text(error, "Code");
            message = xml_text(error, "Message");
            break;
        }
        case Protocol::RestJson:
        case Protocol::Json: {
            auto error_type = answer_header(response, "x-amzn-errortype");
            if (!error_type.ok())
                return std::move(error_type).error();
            if (*error_type && !(*error_type)->empty())
                code = sanitize_code(**error_type);
            if (bodiless)
                break;
            auto parsed = json::parse(response.body);
            if (!parsed.ok() || !parsed->is_object())
                return AwsFailure::response(
                    status, "unreadable error answer (HTTP status " + std::to_string(status) + ")");
            if (!code) {
                if (auto type = json_string(*parsed, "__type"))
                    code = sanitize_code(*type);
                else if (auto c = json_string(*parsed, "code"))
                    code = sanitize_code(*c);
            }
            for (auto key : {"message", "Message", "errorMessage", "error_description"}) {
                if (auto text = json_string(*parsed, key)) {
                    message = std::move(text);
                    break;
                }
            }
            break;
        }
    }
    if (code && code->empty())
        code.reset();
    // Bodiless answers (HEAD above all) say what happened only through their status.
    if (!code && protocol == Protocol::RestXml && (bodiless || status == 404 || status == 403))
        code = code_from_status(status);
    return AwsFailure::service(status, std::move(code), std::move(message));
}

ServiceClient::ServiceClient(Service service, Protocol protocol, ClientConfig config)
    : m_service(service),
      m_protocol(protocol),
      m_config(std::move(config)),
      m_endpoint(AwsFailure::construction("endpoint not resolved")) {
    if (!m_config.env)
        m_config.env = process_env();
    m_endpoint = resolve_endpoint(service, m_config.region, m_config.env);
    HttpOptions options;
    options.connect_timeout = m_config.timeouts.connect;
    options.attempt_timeout = m_config.timeouts.attempt;
    options.plain_http =
        m_endpoint.ok() && m_endpoint->scheme == "http" ? PlainHttp::Allowed : PlainHttp::Refused;
    m_http = std::make_shared<HttpClient>(options);
}

AwsResult<HttpRequest> ServiceClient::build(const OperationRequest& operation,
                                            const Endpoint& endpoint) {
    HttpRequest request;
    request.method = operation.method;
    request.scheme = endpoint.scheme;
    request.host = endpoint.host;
    request.port = endpoint.port;
    std::string path = operation.path.empty() ? "/" : operation.path;
    if (!operation.bucket.empty()) {
        if (!endpoint.overridden && is_virtual_hostable(operation.bucket)) {
            request.host = operation.bucket + "." + endpoint.host;
        } else {
            std::string bucket_path(1, '/');
            bucket_path.append(uri_encode(operation.bucket));
            if (path != "/")
                bucket_path.append(path);
            path = std::move(bucket_path);
        }
    }
    request.path = endpoint.base_path + path;
    request.query = operation.query;
    request.headers = operation.headers;
    request.body = operation.body;
    if (operation.resend == Resend::OnlyIfNotReceived)
        request.connection = HttpRequest::Connection::Fresh;
    request.set_header("Host", request.authority());
    request.set_header("User-Agent", "orvane/" ORVANE_VERSION);

    if (operation.signing == Signing::Unsigned)
        return request;
    if (!m_config.credentials)
        return AwsFailure::construction("no credentials are configured");
    auto credentials = m_config.credentials->credentials();
    if (!credentials.ok()) {
        // Whatever went wrong fetching credentials, this request could not be built.
        const auto& failure = credentials.error();
        std::string detail = failure.description;
        if (failure.code)
            detail += ": " + *failure.code;
        return AwsFailure::construction("credentials of " +
                                        std::string(m_config.credentials->name()) +
                                        " unavailable (" + detail + ")");
    }
    std::optional<std::string_view> token;
    if (credentials->session_token)
        token = credentials->session_token->view();
    SigningParams params{credentials->access_key_id,
                         credentials->secret_access_key.view(),
                         token,
                         endpoint.signing_region,
                         signing_name(m_service),
                         std::chrono::system_clock::now(),
                         m_service == Service::S3 ? SigningFlavor::S3 : SigningFlavor::Standard};
    sign_request(request, params);
    return request;
}

AwsResult<HttpResponse> ServiceClient::send(const OperationRequest& operation) {
    if (!m_endpoint.ok())
        return m_endpoint.error();
    const int max_attempts = std::max(1, m_config.retry.max_attempts);
    for (int attempt = 1;; ++attempt) {
        auto request = build(operation, *m_endpoint);
        if (!request.ok())
            return std::move(request).error();
        auto answer = m_http->send(*request);
        // Bodies may carry secrets (client secrets, device codes); no copy outlives the attempt.
        secure_zero(request->body.data(), request->body.size());
        bool retry = false;
        std::optional<AwsFailure> failure;
        if (!answer.ok()) {
            const auto& error = answer.error();
            failure = transport_failure(error);
            retry = !error.may_have_been_sent() || operation.resend == Resend::Safe;
            retry = retry && error.kind != TransportErrorKind::BadRequest &&
                    error.kind != TransportErrorKind::Other;
            spdlog::debug("aws {} {} attempt {}: no answer ({})", signing_name(m_service),
                          operation.operation, attempt, error.description);
        } else if (answer->status >= 200 && answer->status < 300) {
            spdlog::debug("aws {} {} attempt {}: HTTP {}", signing_name(m_service),
                          operation.operation, attempt, answer->status);
            return std::move(answer).value();
        } else {
            failure = parse_error_response(m_protocol, *answer, operation.method);
            const auto& code = failure->service_code();
            retry = is_throttling_code(code) ||
                    (operation.resend == Resend::Safe &&
                     (is_transient_code(code) || is_retryable_status(answer->status)));
            spdlog::debug("aws {} {} attempt {}: HTTP {} {}", signing_name(m_service),
                          operation.operation, attempt, answer->status, code);
        }
        if (!retry || attempt >= max_attempts)
            return std::move(*failure);
        std::this_thread::sleep_for(backoff(m_config.retry, attempt));
    }
}

}  // namespace orvane::aws
