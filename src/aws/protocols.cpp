#include "aws/protocols.hpp"

#include <cmath>

#include "base/secret.hpp"

namespace orvane::aws {

AwsResult<XmlAnswer> call_query(ServiceClient& client, std::string_view operation,
                                const QueryBody& body, Resend resend) {
    OperationRequest request;
    request.operation = operation;
    request.method = "POST";
    request.headers.emplace_back("Content-Type",
                                 "application/x-www-form-urlencoded; charset=utf-8");
    request.body = body.text();
    request.resend = resend;
    ORVANE_TRY_ASSIGN(auto response, client.send(request));
    return XmlAnswer::parse(std::move(response.body), static_cast<int>(response.status));
}

AwsResult<json::Value> parse_json_answer(HttpResponse& response) {
    if (response.body.empty())
        return json::Value::object();
    auto parsed = json::parse(response.body);
    // Answers of the sign-in services carry tokens and keys.
    secure_zero(response.body.data(), response.body.size());
    if (!parsed.ok())
        return AwsFailure::response(static_cast<int>(response.status),
                                    "unreadable JSON answer: " + parsed.error().describe());
    if (!parsed->is_object())
        return AwsFailure::response(static_cast<int>(response.status),
                                    "JSON answer is not an object");
    return std::move(parsed).value();
}

AwsResult<std::optional<std::string>> json_text(const json::Value& object, std::string_view key) {
    const auto* value = object.find(key);
    if (!value || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return AwsFailure::response(200, "member " + std::string(key) + " is not a string");
    return std::optional<std::string>(value->as_string());
}

AwsResult<std::optional<std::int64_t>> json_int(const json::Value& object, std::string_view key) {
    const auto* value = object.find(key);
    if (!value || value->is_null())
        return std::optional<std::int64_t>();
    if (value->type() == json::Value::Type::Int)
        return std::optional<std::int64_t>(value->as_int());
    if (value->type() == json::Value::Type::UInt && value->as_uint() <= INT64_MAX)
        return std::optional<std::int64_t>(static_cast<std::int64_t>(value->as_uint()));
    if (value->type() == json::Value::Type::Double && std::isfinite(value->as_double()) &&
        std::fabs(value->as_double()) < 9.2e18)
        return std::optional<std::int64_t>(static_cast<std::int64_t>(value->as_double()));
    return AwsFailure::response(200, "member " + std::string(key) + " is not an integer");
}

AwsResult<std::optional<double>> json_number(const json::Value& object, std::string_view key) {
    const auto* value = object.find(key);
    if (!value || value->is_null())
        return std::optional<double>();
    if (!value->is_number())
        return AwsFailure::response(200, "member " + std::string(key) + " is not a number");
    return std::optional<double>(value->as_double());
}

}  // namespace orvane::aws
