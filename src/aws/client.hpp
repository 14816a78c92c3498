#pragma once
// ServiceClient: one AWS service endpoint with its transport, signing, retries and the error
// parsing of the service's protocol. The typed service clients (iam.hpp, sts.hpp, ...) build
// their requests and read their answers on top of it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "aws/config.hpp"
#include "aws/endpoints.hpp"
#include "aws/failure.hpp"
#include "aws/http.hpp"

namespace orvane::aws {

enum class Protocol { Query, RestXml, RestJson, Json };

// Whether an operation may be sent again once it may have reached the service. Operations
// that create something are resent only after a failure to connect or an explicit throttling
// answer, so that a lost answer can never create a second user, policy or access key.
enum class Resend { Safe, OnlyIfNotReceived };

enum class Signing { SigV4, Unsigned };

struct OperationRequest {
    std::string_view operation;  // for the debug log only
    std::string method = "POST";
    std::string path = "/";  // percent-encoded, relative to the endpoint
    std::string query;       // percent-encoded
    Headers headers;
    std::string body;
    Resend resend = Resend::Safe;
    Signing signing = Signing::SigV4;
    // S3 only: the bucket, addressed in the host name when possible.
    std::string bucket;
};

class ServiceClient {
  public:
    ServiceClient(Service service, Protocol protocol, ClientConfig config);

    // Sends the operation with retries. A 2xx answer is returned as is; any other answer
    // becomes a service failure with the code and message read from it.
    AwsResult<HttpResponse> send(const OperationRequest& operation);

    Service service() const { return m_service; }
    const ClientConfig& config() const { return m_config; }

  private:
    AwsResult<HttpRequest> build(const OperationRequest& operation, const Endpoint& endpoint);

    Service m_service;
    Protocol m_protocol;
    ClientConfig m_config;
    std::shared_ptr<HttpClient> m_http;  // created on first use, for the endpoint's scheme
    AwsResult<Endpoint> m_endpoint;
};

// The value of an answer's header (name in lower case), absent when the answer has none; the
// one way the client reads a header. What it reads there is kept, stored or shown like any
// other text of the answer, so a value that is not UTF-8 makes the answer unreadable (a
// response failure), as a body that is not UTF-8 does.
AwsResult<std::optional<std::string>> answer_header(const HttpResponse& response,
                                                    std::string_view lower_name);

// Reads the code and message of an error answer in the service's protocol (exposed for tests).
AwsFailure parse_error_response(Protocol protocol, const HttpResponse& response,
                                std::string_view method);
// Whether a code names throttling (exact, case-sensitive).
bool is_throttling_code(std::string_view code);

}  // namespace orvane::aws
