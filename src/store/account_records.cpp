/*
 * Converts account records between memory and their stored forms: status words, the AuthMethod
 * variant with its nested assume-role chain, and the AccountSecret holding secret texts.
 * AuthMethod is written as a json::Value with a "type" tag, and read back with split_tagged plus
 * one StructReader per variant. The secret is written directly into a pre-sized string wrapped in
 * SecretString. It is read back by parsing, and the parsed strings are wiped whether the read
 * succeeds or fails.
 */
#include "store/account_records.hpp"

#include <utility>

#include "store/enum_words.hpp"
#include "store/tagged.hpp"

namespace orvane::store {

std::string_view account_status_word(AccountStatus status) {
    return enum_word(k_account_status_words, status);
}

// A word outside the table yields AccountStatus::Unknown.
AccountStatus parse_account_status(std::string_view word) {
    return enum_from_word(k_account_status_words, word, AccountStatus::Unknown);
}

const AuthMethod& innermost_auth_method(const AuthMethod& method) {
    const AuthMethod* current = &method;
    // Follows the base of each AssumeRole until it reaches a method that is not a role; a role
    // over a role over SSO returns the SSO method. The result refers into method and lives only as
    // long as it does.
    while (const auto* role = std::get_if<AuthMethod::AssumeRole>(&current->method))
        current = &*role->base;
    return *current;
}

AuthMethod clone_auth_method(const AuthMethod& method) {
    return method;  // Boxed copies its content, so the copy shares nothing
}

// ---- Writers -----------------------------------------------------------------------------------

namespace {

// A missing optional is written as JSON null rather than left out.
json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

// The members of each variant after its "type" tag.
struct AuthMethodWriter {
    json::Value& out;
    void operator()(const AuthMethod::Sso& m) const {
        out.add("type", "sso");
        out.add("startUrl", m.start_url);
        out.add("ssoRegion", m.sso_region);
        out.add("accountId", m.account_id);
        out.add("roleName", m.role_name);
    }
    void operator()(const AuthMethod::Profile& m) const {
        out.add("type", "profile");
        out.add("profileName", m.profile_name);
    }
    void operator()(const AuthMethod::StaticKeys& m) const {
        out.add("type", "access_key");
        out.add("accessKeyId", m.access_key_id);
        out.add("hasSessionToken", m.has_session_token);
    }
    void operator()(const AuthMethod::AssumeRole& m) const {
        out.add("type", "assume_role");
        // The base is written recursively as a nested object, one level for each role in the
        // chain.
        out.add("base", to_json(*m.base));
        out.add("roleArn", m.role_arn);
        out.add("externalId", optional_text(m.external_id));
        out.add("sessionName", optional_text(m.session_name));
        out.add("mfaSerial", optional_text(m.mfa_serial));
    }
};

}  // namespace

json::Value to_json(const AuthMethod& method) {
    json::Value out = json::Value::object();
    std::visit(AuthMethodWriter{out}, method.method);
    return out;
}

namespace {

// Appends "\"name\":" and the quoted text.
void append_text_member(std::string& out, std::string_view name, std::string_view text) {
    json::write_quoted(out, name);
    out += ':';
    json::write_quoted(out, text);
}

void append_raw_member(std::string& out, std::string_view name, std::string_view raw) {
    json::write_quoted(out, name);
    out += ':';
    out += raw;
}

// Enough room for the escaped form of every text, so the buffer never moves (a move would
// leave a copy of the secret behind in the released block).
std::size_t secret_text_bound(const AccountSecret& secret) {
    // The 256 covers member names, punctuation and the two numbers, and each secret character is
    // allowed six output characters. For example, a 40-character secret key with no token reserves
    // 256 + 240 = 496.
    std::size_t bound = 256;
    if (const auto* key = std::get_if<AccountSecret::StaticKeys>(&secret.secret)) {
        bound += 6 * key->secret_access_key.size();
        if (key->session_token)
            bound += 6 * key->session_token->size();
    } else {
        const auto& sso = std::get<AccountSecret::Sso>(secret.secret);
        bound += 6 * (sso.access_token.size() + sso.client_id.size() + sso.client_secret.size());
    }
    return bound;
}

}  // namespace

SecretString serialize_account_secret(const AccountSecret& secret) {
    std::string out;
    out.reserve(secret_text_bound(secret));
    out += '{';
    if (const auto* key = std::get_if<AccountSecret::StaticKeys>(&secret.secret)) {
        append_text_member(out, "type", "access_key");
        out += ',';
        append_text_member(out, "secret_access_key", key->secret_access_key.view());
        out += ',';
        if (key->session_token)
            append_text_member(out, "session_token", key->session_token->view());
        else
            append_raw_member(out, "session_token", "null");
    } else {
        const auto& sso = std::get<AccountSecret::Sso>(secret.secret);
        append_text_member(out, "type", "sso");
        out += ',';
        append_text_member(out, "access_token", sso.access_token.view());
        out += ',';
        // The expiry times are written as bare numbers, not quoted.
        append_raw_member(out, "expires_at", std::to_string(sso.expires_at));
        out += ',';
        append_text_member(out, "client_id", sso.client_id);
        out += ',';
        append_text_member(out, "client_secret", sso.client_secret.view());
        out += ',';
        append_raw_member(out, "client_secret_expires_at",
                          std::to_string(sso.client_secret_expires_at));
    }
    out += '}';
    return SecretString(std::move(out));
}

// ---- Readers -----------------------------------------------------------------------------------

namespace {

constexpr auto k_variant_array_form = json::StructReader::ArrayForm::Rejected;

std::optional<json::Error> deserialize_auth_sso(const json::Value& members, AuthMethod& out) {
    AuthMethod::Sso m;
    // finish returns the first error gathered by the reads, if any; the variant is moved into out
    // only after finish succeeds.
    json::StructReader r(members, "variant AuthMethod::Sso",
                         {"startUrl", "ssoRegion", "accountId", "roleName"}, k_variant_array_form);
    r.required("startUrl", m.start_url);
    r.required("ssoRegion", m.sso_region);
    r.required("accountId", m.account_id);
    r.required("roleName", m.role_name);
    if (auto e = r.finish())
        return e;
    out.method = std::move(m);
    return std::nullopt;
}

std::optional<json::Error> deserialize_auth_profile(const json::Value& members, AuthMethod& out) {
    AuthMethod::Profile m;
    json::StructReader r(members, "variant AuthMethod::Profile", {"profileName"},
                         k_variant_array_form);
    r.required("profileName", m.profile_name);
    if (auto e = r.finish())
        return e;
    out.method = std::move(m);
    return std::nullopt;
}

std::optional<json::Error> deserialize_auth_access_key(const json::Value& members,
                                                       AuthMethod& out) {
    AuthMethod::StaticKeys m;
    json::StructReader r(members, "variant AuthMethod::AccessKey",
                         {"accessKeyId", "hasSessionToken"}, k_variant_array_form);
    r.required("accessKeyId", m.access_key_id);
    r.required("hasSessionToken", m.has_session_token);
    if (auto e = r.finish())
        return e;
    out.method = std::move(m);
    return std::nullopt;
}

std::optional<json::Error> deserialize_auth_assume_role(const json::Value& members,
                                                        AuthMethod& out) {
    AuthMethod::AssumeRole m;
    json::StructReader r(members, "variant AuthMethod::AssumeRole",
                         {"base", "roleArn", "externalId", "sessionName", "mfaSerial"},
                         k_variant_array_form);
    // The base is required and is read recursively into the boxed base, so nested roles are read
    // from the outermost inward.
    r.custom("base", true, [&](const json::Value& base) { return read(base, *m.base); });
    r.required("roleArn", m.role_arn);
    r.optional("externalId", m.external_id);
    r.optional("sessionName", m.session_name);
    r.optional("mfaSerial", m.mfa_serial);
    if (auto e = r.finish())
        return e;
    out.method = std::move(m);
    return std::nullopt;
}

}  // namespace

std::optional<json::Error> read(const json::Value& v, AuthMethod& out) {
    TaggedObject tagged;
    if (auto e = split_tagged(v, "AuthMethod", k_auth_method_tags, tagged))
        return e;
    // The method is built in a local and assigned to out only on success, so out is left unchanged
    // on any error.
    AuthMethod method;
    std::optional<json::Error> error;
    // The variant index from split_tagged picks the reader; any index past 2 goes to the
    // assume-role reader.
    switch (tagged.variant) {
        case 0:
            error = deserialize_auth_sso(tagged.rest, method);
            break;
        case 1:
            error = deserialize_auth_profile(tagged.rest, method);
            break;
        case 2:
            error = deserialize_auth_access_key(tagged.rest, method);
            break;
        default:
            error = deserialize_auth_assume_role(tagged.rest, method);
            break;
    }
    if (error)
        return error;
    out = std::move(method);
    return std::nullopt;
}

namespace {

std::optional<json::Error> read_account_secret(const json::Value& v, AccountSecret& out) {
    TaggedObject tagged;
    if (auto e = split_tagged(v, "AccountSecret", k_account_secret_tags, tagged))
        return e;
    // The buffered members hold copies of the secret texts: wipe them on every path.
    struct Wiper {
        json::Value& v;
        ~Wiper() { wipe_strings(v); }
    } wiper{tagged.rest};

    if (tagged.variant == 0) {
        AccountSecret::StaticKeys key;
        json::StructReader r(tagged.rest, "variant AccountSecret::AccessKey",
                             {"secret_access_key", "session_token"}, k_variant_array_form);
        r.required("secret_access_key", key.secret_access_key);
        r.optional("session_token", key.session_token);
        if (auto e = r.finish())
            return e;
        out.secret = std::move(key);
        return std::nullopt;
    }
    AccountSecret::Sso sso;
    json::StructReader r(
        tagged.rest, "variant AccountSecret::Sso",
        {"access_token", "expires_at", "client_id", "client_secret", "client_secret_expires_at"},
        k_variant_array_form);
    r.required("access_token", sso.access_token);
    r.required("expires_at", sso.expires_at);
    r.required("client_id", sso.client_id);
    r.required("client_secret", sso.client_secret);
    r.required("client_secret_expires_at", sso.client_secret_expires_at);
    if (auto e = r.finish())
        return e;
    out.secret = std::move(sso);
    return std::nullopt;
}

}  // namespace

Expected<AccountSecret, json::Error> deserialize_account_secret(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed)
        return std::move(parsed).error();
    json::Value& value = parsed.value();
    AccountSecret secret;
    auto error = read_account_secret(value, secret);
    // The whole parsed tree is wiped after reading, whether reading succeeded or not, separately
    // from the wipe of tagged.rest inside read_account_secret.
    wipe_strings(value);
    if (error)
        return std::move(*error);
    return secret;
}

}  // namespace orvane::store
