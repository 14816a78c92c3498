#pragma once
// The request/answer plumbing shared by the typed service clients: a query-protocol call that
// yields its XML result, a JSON call that yields its parsed object.

#include <string_view>

#include "aws/client.hpp"
#include "aws/xml.hpp"
#include "base/json.hpp"

namespace orvane::aws {

// POSTs a query-protocol body and parses the XML answer (unreadable answers are response
// failures).
AwsResult<XmlAnswer> call_query(ServiceClient& client, std::string_view operation,
                                const QueryBody& body, Resend resend = Resend::Safe);
// Parses a JSON answer body, then overwrites the body with zeros; an empty body reads as an
// empty object. Anything but an object is a response failure.
AwsResult<json::Value> parse_json_answer(HttpResponse& response);
// Optional members of a JSON answer object: absent or null give nullopt; a member of the
// wrong type is a response failure.
AwsResult<std::optional<std::string>> json_text(const json::Value& object, std::string_view key);
AwsResult<std::optional<std::int64_t>> json_int(const json::Value& object, std::string_view key);
AwsResult<std::optional<double>> json_number(const json::Value& object, std::string_view key);

}  // namespace orvane::aws
