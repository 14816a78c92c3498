/*
 * Wraps the IAM Identity Center portal and OIDC operations over ServiceClient. Every SsoClient
 * call builds an unsigned GET through portal_get. Every SsoOidcClient call builds a JSON body and
 * sends it through the private post helper. Each answer goes through parse_json_answer and is then
 * read member by member with json_text/json_int, where any read error aborts the whole call. The
 * list_all_* methods loop over the single-page calls, passing each nextToken back in until the
 * service stops returning a new one.
 */
#include "aws/sso.hpp"

#include <set>

#include "aws/protocols.hpp"
#include "aws/sigv4.hpp"

namespace orvane::aws {

namespace {

// Appends one key=value pair, putting '&' before every pair except the first, with both key and
// value passed through uri_encode. Example: calling it on an empty query with ("role_name",
// "Admin") and then ("account_id", "123") gives "role_name=Admin&account_id=123".
void add_param(std::string& query, std::string_view key, std::string_view value) {
    if (!query.empty())
        query.push_back('&');
    query += uri_encode(key) + "=" + uri_encode(value);
}

// Evaluates expr once into var_read; on failure it returns that error from the enclosing function,
// so the function's return type must accept an AwsFailure. Otherwise it moves the value into var.
// It expands to several statements, so it must not be the body of an unbraced if, and each var may
// be used only once per scope because var_read is declared too.
#define ORVANE_AWS_TRY_MEMBER(var, expr)      \
    auto var##_read = (expr);                 \
    if (!var##_read.ok())                     \
        return std::move(var##_read).error(); \
    auto var = std::move(var##_read).value()

// Moves the text into a SecretString; a std::nullopt input stays std::nullopt, so an absent member
// is not turned into an empty secret.
std::optional<SecretString> secret(std::optional<std::string> text) {
    if (!text)
        return std::nullopt;
    SecretString out(std::move(*text));
    return out;
}

// Returns the member only when it exists and is an array; a missing member or one of another type
// yields nullptr, and callers then treat the list as empty rather than failing.
const json::Value* list_member(const json::Value& object, std::string_view key) {
    const auto* value = object.find(key);
    return value && value->is_array() ? value : nullptr;
}

}  // namespace

// Both SSO clients own one ServiceClient fixed to their service and the REST-JSON protocol; the
// config is moved in.
SsoClient::SsoClient(ClientConfig config)
    : m_client(Service::Sso, Protocol::RestJson, std::move(config)) {}

namespace {

// Every portal request is an unsigned GET. The access token travels only in the bearer token
// header, not in the query, and no resend policy is set, so send uses the request's default.
OperationRequest portal_get(std::string_view operation, std::string path, std::string query,
                            const SecretString& access_token) {
    OperationRequest request;
    request.operation = operation;
    request.method = "GET";
    request.path = std::move(path);
    request.query = std::move(query);
    request.signing = Signing::Unsigned;
    request.headers.emplace_back("x-amz-sso_bearer_token", access_token.str());
    return request;
}

}  // namespace

AwsResult<GetRoleCredentialsResponse> SsoClient::get_role_credentials(
    const SecretString& access_token, const std::string& account_id, const std::string& role_name) {
    // The query is built as role_name first, then account_id.
    std::string query;
    add_param(query, "role_name", role_name);
    add_param(query, "account_id", account_id);
    ORVANE_TRY_ASSIGN(auto response,
                      m_client.send(portal_get("GetRoleCredentials", "/federation/credentials",
                                               query, access_token)));
    // A non-200 or unparsable answer has already returned through the ORVANE_TRY_ASSIGN above, so
    // the code below only checks the answer's shape.
    ORVANE_TRY_ASSIGN(auto answer, parse_json_answer(response));
    GetRoleCredentialsResponse out;
    const auto* node = answer.find("roleCredentials");
    // A missing or JSON null roleCredentials is a success with role_credentials left empty, so
    // callers must check it before using the credentials.
    if (!node || node->is_null())
        return out;
    // The status 200 marks a reply that arrived but has the wrong shape, not an HTTP error.
    if (!node->is_object())
        return AwsFailure::response(200, "roleCredentials is not an object");
    // The four member reads run in order and the first error returns at once. Values that read
    // fine but are absent stay as empty optionals in RoleCredentials.
    ORVANE_AWS_TRY_MEMBER(key_id, json_text(*node, "accessKeyId"));
    ORVANE_AWS_TRY_MEMBER(secret_key, json_text(*node, "secretAccessKey"));
    ORVANE_AWS_TRY_MEMBER(token, json_text(*node, "sessionToken"));
    ORVANE_AWS_TRY_MEMBER(expiration, json_int(*node, "expiration"));
    RoleCredentials credentials;
    credentials.access_key_id = std::move(key_id);
    // The secret key and session token are moved straight into SecretString; only the key id stays
    // a plain string.
    credentials.secret_access_key = secret(std::move(secret_key));
    credentials.session_token = secret(std::move(token));
    credentials.expiration = expiration;
    out.role_credentials = std::move(credentials);
    return out;
}

AwsResult<ListAccountsResponse> SsoClient::list_accounts(
    const SecretString& access_token, const std::optional<std::string>& next_token) {
    std::string query;
    // The first page is requested without next_token; later pages pass the token returned by the
    // previous page.
    if (next_token)
        add_param(query, "next_token", *next_token);
    ORVANE_TRY_ASSIGN(
        auto response,
        m_client.send(portal_get("ListAccounts", "/assignment/accounts", query, access_token)));
    ORVANE_TRY_ASSIGN(auto answer, parse_json_answer(response));
    ListAccountsResponse out;
    // A missing or non-array accountList leaves account_list empty. One non-object entry fails the
    // whole page, and any accounts already collected from it are discarded.
    if (const auto* list = list_member(answer, "accountList")) {
        for (const auto& item : list->items()) {
            if (!item.is_object())
                return AwsFailure::response(200, "accountList entry is not an object");
            ORVANE_AWS_TRY_MEMBER(id, json_text(item, "accountId"));
            ORVANE_AWS_TRY_MEMBER(name, json_text(item, "accountName"));
            ORVANE_AWS_TRY_MEMBER(email, json_text(item, "emailAddress"));
            out.account_list.push_back({std::move(id), std::move(name), std::move(email)});
        }
    }
    // nextToken is read even when the list is absent, so a page may carry a token with no
    // accounts.
    ORVANE_AWS_TRY_MEMBER(token, json_text(answer, "nextToken"));
    out.next_token = std::move(token);
    return out;
}

AwsResult<ListAccountRolesResponse> SsoClient::list_account_roles(
    const SecretString& access_token, const std::string& account_id,
    const std::optional<std::string>& next_token) {
    std::string query;
    // Here next_token, when present, comes before account_id in the query, unlike the order used
    // in get_role_credentials.
    if (next_token)
        add_param(query, "next_token", *next_token);
    add_param(query, "account_id", account_id);
    ORVANE_TRY_ASSIGN(
        auto response,
        m_client.send(portal_get("ListAccountRoles", "/assignment/roles", query, access_token)));
    ORVANE_TRY_ASSIGN(auto answer, parse_json_answer(response));
    ListAccountRolesResponse out;
    // Same shape rules as accountList: missing or non-array means no roles, and a non-object entry
    // fails the call.
    if (const auto* list = list_member(answer, "roleList")) {
        for (const auto& item : list->items()) {
            if (!item.is_object())
                return AwsFailure::response(200, "roleList entry is not an object");
            ORVANE_AWS_TRY_MEMBER(role, json_text(item, "roleName"));
            ORVANE_AWS_TRY_MEMBER(account, json_text(item, "accountId"));
            out.role_list.push_back({std::move(role), std::move(account)});
        }
    }
    ORVANE_AWS_TRY_MEMBER(token, json_text(answer, "nextToken"));
    out.next_token = std::move(token);
    return out;
}

// Collects every page into one vector. A failure on any page returns that error and drops the
// accounts gathered so far.
AwsResult<std::vector<SsoAccount>> SsoClient::list_all_accounts(const SecretString& access_token) {
    std::vector<SsoAccount> all;
    std::set<std::string> seen;
    std::optional<std::string> token;
    for (;;) {
        ORVANE_TRY_ASSIGN(auto page, list_accounts(access_token, token));
        for (auto& account : page.account_list) all.push_back(std::move(account));
        // Stops on an absent or empty token, or on one already seen. The page carrying a repeated
        // token is still appended before stopping. Without the seen set, a service that kept
        // returning the same token would loop forever.
        if (!page.next_token || page.next_token->empty() || !seen.insert(*page.next_token).second)
            return all;
        // The token is copied rather than moved because seen already holds its own copy and page
        // is discarded at the end of the iteration.
        token = page.next_token;
    }
}

// Same paging loop as list_all_accounts, with account_id sent on every page.
AwsResult<std::vector<SsoRole>> SsoClient::list_all_account_roles(const SecretString& access_token,
                                                                  const std::string& account_id) {
    std::vector<SsoRole> all;
    std::set<std::string> seen;
    std::optional<std::string> token;
    for (;;) {
        ORVANE_TRY_ASSIGN(auto page, list_account_roles(access_token, account_id, token));
        for (auto& role : page.role_list) all.push_back(std::move(role));
        if (!page.next_token || page.next_token->empty() || !seen.insert(*page.next_token).second)
            return all;
        token = page.next_token;
    }
}

// The OIDC client uses the same unsigned REST-JSON ServiceClient setup, for the SsoOidc service.
SsoOidcClient::SsoOidcClient(ClientConfig config)
    : m_client(Service::SsoOidc, Protocol::RestJson, std::move(config)) {}

// Shared by all three OIDC operations: it sends the body as an unsigned JSON POST with the
// caller's resend policy and parses the JSON answer.
AwsResult<json::Value> SsoOidcClient::post(std::string_view operation, std::string path,
                                           const json::Value& body, Resend resend) {
    OperationRequest request;
    request.operation = operation;
    request.method = "POST";
    request.path = std::move(path);
    request.signing = Signing::Unsigned;
    request.resend = resend;
    request.headers.emplace_back("Content-Type", "application/json");
    // The serialized body can hold the client secret and device code in plain text.
    request.body = json::write(body);
    auto response = m_client.send(request);
    // The body is zeroed right after send and before the result is checked, so the plain-text
    // secrets are wiped on both the success path and the failure path.
    secure_zero(request.body.data(), request.body.size());
    if (!response.ok())
        return std::move(response).error();
    return parse_json_answer(*response);
}

AwsResult<RegisterClientResponse> SsoOidcClient::register_client(
    const RegisterClientRequest& request) {
    // clientName and clientType are always sent, even when empty.
    auto body = json::Value::object(
        {{"clientName", request.client_name}, {"clientType", request.client_type}});
    // An empty scopes vector omits the member entirely instead of sending an empty array.
    if (!request.scopes.empty()) {
        auto scopes = json::Value::array();
        for (const auto& scope : request.scopes) scopes.push_back(scope);
        body.add("scopes", std::move(scopes));
    }
    // All three OIDC calls pass Resend::Safe, marking them as safe to send again.
    ORVANE_TRY_ASSIGN(auto answer, post("RegisterClient", "/client/register", body, Resend::Safe));
    ORVANE_AWS_TRY_MEMBER(id, json_text(answer, "clientId"));
    ORVANE_AWS_TRY_MEMBER(client_secret, json_text(answer, "clientSecret"));
    ORVANE_AWS_TRY_MEMBER(issued, json_int(answer, "clientIdIssuedAt"));
    ORVANE_AWS_TRY_MEMBER(expires, json_int(answer, "clientSecretExpiresAt"));
    // Only clientSecret is wrapped as a secret. Absent members come back as empty optionals.
    return RegisterClientResponse{std::move(id), secret(std::move(client_secret)), issued, expires};
}

AwsResult<StartDeviceAuthorizationResponse> SsoOidcClient::start_device_authorization(
    const StartDeviceAuthorizationRequest& request) {
    // The client secret leaves SecretString through str() only to be serialized into the body,
    // which post wipes after sending.
    auto body = json::Value::object({{"clientId", request.client_id},
                                     {"clientSecret", request.client_secret.str()},
                                     {"startUrl", request.start_url}});
    ORVANE_TRY_ASSIGN(
        auto answer, post("StartDeviceAuthorization", "/device_authorization", body, Resend::Safe));
    ORVANE_AWS_TRY_MEMBER(device_code, json_text(answer, "deviceCode"));
    ORVANE_AWS_TRY_MEMBER(user_code, json_text(answer, "userCode"));
    ORVANE_AWS_TRY_MEMBER(uri, json_text(answer, "verificationUri"));
    ORVANE_AWS_TRY_MEMBER(uri_complete, json_text(answer, "verificationUriComplete"));
    ORVANE_AWS_TRY_MEMBER(expires_in, json_int(answer, "expiresIn"));
    ORVANE_AWS_TRY_MEMBER(interval, json_int(answer, "interval"));
    // The aggregate's order must match StartDeviceAuthorizationResponse's field order. Only the
    // device code is kept as a secret; the user code and URIs are meant to be shown.
    return StartDeviceAuthorizationResponse{
        secret(std::move(device_code)), std::move(user_code), std::move(uri),
        std::move(uri_complete),        expires_in,           interval};
}

AwsResult<CreateTokenResponse> SsoOidcClient::create_token(const CreateTokenRequest& request) {
    // The grant type is sent exactly as the caller sets it; nothing here checks it.
    auto body = json::Value::object({{"clientId", request.client_id},
                                     {"clientSecret", request.client_secret.str()},
                                     {"grantType", request.grant_type},
                                     {"deviceCode", request.device_code.str()}});
    ORVANE_TRY_ASSIGN(auto answer, post("CreateToken", "/token", body, Resend::Safe));
    ORVANE_AWS_TRY_MEMBER(access_token, json_text(answer, "accessToken"));
    ORVANE_AWS_TRY_MEMBER(token_type, json_text(answer, "tokenType"));
    ORVANE_AWS_TRY_MEMBER(expires_in, json_int(answer, "expiresIn"));
    ORVANE_AWS_TRY_MEMBER(refresh_token, json_text(answer, "refreshToken"));
    // Both the access token and the refresh token are wrapped as secrets, while token_type stays a
    // plain string.
    return CreateTokenResponse{secret(std::move(access_token)), std::move(token_type), expires_in,
                               secret(std::move(refresh_token))};
}

}  // namespace orvane::aws
