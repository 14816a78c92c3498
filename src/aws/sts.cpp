/*
 * Implements the two STS calls over the query protocol. Each call builds a QueryBody tagged with
 * the fixed API version, sends it through call_query and reads the answer's result element with
 * the xml_* helpers. Missing elements become empty optionals or empty strings instead of failures.
 */
#include "aws/sts.hpp"

#include "aws/protocols.hpp"

namespace orvane::aws {

namespace {
// Sent as the API version on every STS request.
constexpr std::string_view kVersion = "2011-06-15";
}

StsClient::StsClient(ClientConfig config)
    : m_client(Service::Sts, Protocol::Query, std::move(config)) {}

AwsResult<GetCallerIdentityResponse> StsClient::get_caller_identity() {
    ORVANE_TRY_ASSIGN(auto answer, call_query(m_client, "GetCallerIdentity",
                                              QueryBody("GetCallerIdentity", kVersion)));
    // Missing UserId, Account or Arn elements leave the matching optional empty; no field is
    // required.
    auto result = answer.result();
    return GetCallerIdentityResponse{xml_text(result, "UserId"), xml_text(result, "Account"),
                                     xml_text(result, "Arn")};
}

AwsResult<AssumeRoleResponse> StsClient::assume_role(const AssumeRoleRequest& request) {
    QueryBody body("AssumeRole", kVersion);
    // The role ARN and session name are always sent; the three optional members go through add_if.
    body.add("RoleArn", request.role_arn)
        .add("RoleSessionName", request.role_session_name)
        .add_if("ExternalId", request.external_id)
        .add_if("SerialNumber", request.serial_number)
        .add_if("TokenCode", request.token_code);
    // Sent only when set, written in decimal by std::to_string, so the range check is left to the
    // service.
    if (request.duration_seconds)
        body.add("DurationSeconds", std::to_string(*request.duration_seconds));
    ORVANE_TRY_ASSIGN(auto answer, call_query(m_client, "AssumeRole", body));
    auto result = answer.result();
    AssumeRoleResponse response;
    // credentials is set only when a Credentials element exists. Inside it, a missing child
    // becomes an empty string, so an existing Credentials element never causes a failure.
    if (auto node = xml_child(result, "Credentials")) {
        StsCredentials credentials;
        credentials.access_key_id = xml_text(node, "AccessKeyId").value_or("");
        credentials.secret_access_key =
            SecretString(xml_text(node, "SecretAccessKey").value_or(""));
        credentials.session_token = SecretString(xml_text(node, "SessionToken").value_or(""));
        // Kept as the optional that xml_time returns, so an Expiration that is missing or
        // unreadable by that helper leaves expiration empty.
        credentials.expiration = xml_time(node, "Expiration");
        response.credentials = std::move(credentials);
    }
    // Looked up as the Arn child of AssumedRoleUser, with no presence check on AssumedRoleUser
    // first.
    response.assumed_role_arn = xml_text(xml_child(result, "AssumedRoleUser"), "Arn");
    return response;
}

}  // namespace orvane::aws
