#include "aws/shared_config.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "aws/credentials.hpp"
#include "aws/date_time.hpp"
#include "aws/sso.hpp"
#include "aws/sts.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"

extern char** environ;

namespace orvane::aws {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool is_comment(std::string_view line) {
    auto t = trim(line);
    return t.empty() || t.front() == '#' || t.front() == ';';
}

// "[profile x] ; note" -> "profile x"
std::optional<std::string> section_name(std::string_view line) {
    auto t = trim(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    auto close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    auto rest = trim(t.substr(close + 1));
    if (!rest.empty() && rest.front() != '#' && rest.front() != ';')
        return std::nullopt;
    return std::string(trim(t.substr(1, close - 1)));
}

std::optional<std::string> home_path(const EnvLookup& env, std::string_view relative) {
    auto home = env("HOME");
    if (!home)
        return std::nullopt;
    return *home + "/" + std::string(relative);
}

std::string expand_home(const std::string& path, const EnvLookup& env) {
    if (path.starts_with("~/"))
        if (auto home = env("HOME"))
            return *home + path.substr(1);
    return path;
}

const std::string* property(const ProfileProperties& p, std::string_view key) {
    auto it = p.find(std::string(key));
    return it == p.end() ? nullptr : &it->second;
}

AwsFailure config_failure(std::string text) {
    return AwsFailure::construction(std::move(text));
}

std::string sha1_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

std::optional<std::chrono::system_clock::time_point> parse_expiry(const std::string& text) {
    auto parsed = parse_iso8601(text);
    if (!parsed)
        return std::nullopt;
    // The clock counts nanoseconds in 64 bits: years past 2262 do not fit.
    constexpr std::int64_t kLatest = 9'000'000'000;
    if (parsed->seconds > kLatest)
        return std::chrono::system_clock::time_point::max();
    return std::chrono::system_clock::time_point(std::chrono::seconds(parsed->seconds));
}

// ---- credential_process ---------------------------------------------------------------------

constexpr auto kProcessTimeLimit = std::chrono::seconds(60);

AwsResult<AwsCredentials> run_credential_process(const std::string& command) {
    auto argv = split_command_line(command);
    if (!argv || argv->empty())
        return config_failure("credential_process is not a usable command line");
    std::vector<char*> args;
    for (auto& a : *argv) args.push_back(a.data());
    args.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0)
        return config_failure("credential_process: no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return config_failure("credential_process could not be started: " +
                              std::string(std::strerror(rc)));
    }
    SecretString output;
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + kProcessTimeLimit;
    bool timed_out = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd fd{fds[0], POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0) {
            timed_out = true;
            break;
        }
        char chunk[1024];
        auto n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        secure_zero(chunk, sizeof chunk);
        if (buffer.size() > (1 << 20))
            break;
    }
    ::close(fds[0]);
    output = SecretString(std::move(buffer));
    int status = 0;
    if (timed_out)
        ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    if (timed_out)
        return config_failure("credential_process did not finish in time");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return config_failure("credential_process failed");

    auto parsed = json::parse(output.view());
    if (!parsed.ok() || !parsed->is_object())
        return config_failure("credential_process printed no JSON object");
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        const auto* v = parsed->find(key);
        return v && v->is_string() ? std::optional<std::string>(v->as_string()) : std::nullopt;
    };
    const auto* version = parsed->find("Version");
    if (!version || !version->is_number() || version->as_double() != 1)
        return config_failure("credential_process output has no Version 1");
    auto key_id = text("AccessKeyId");
    auto secret = text("SecretAccessKey");
    if (!key_id || !secret)
        return config_failure("credential_process output lacks the access key");
    AwsCredentials credentials;
    credentials.access_key_id = *key_id;
    credentials.secret_access_key = SecretString(std::move(*secret));
    if (auto token = text("SessionToken"))
        credentials.session_token = SecretString(std::move(*token));
    if (auto expiry = text("Expiration")) {
        credentials.expiration = parse_expiry(*expiry);
        if (!credentials.expiration)
            return config_failure("credential_process output has an unreadable Expiration");
    }
    return credentials;
}

// ---- IAM Identity Center profiles -----------------------------------------------------------

AwsResult<AwsCredentials> sso_profile_credentials(const ProfileSet& set, const ProfileProperties& p,
                                                  const EnvLookup& env) {
    std::string start_url, region, cache_key;
    if (const auto* session_name = property(p, "sso_session")) {
        auto it = set.sso_sessions.find(*session_name);
        if (it == set.sso_sessions.end())
            return config_failure("sso-session " + *session_name + " is not defined");
        const auto* url = property(it->second, "sso_start_url");
        const auto* sso_region = property(it->second, "sso_region");
        if (!url || !sso_region)
            return config_failure("sso-session " + *session_name +
                                  " lacks its start URL or region");
        start_url = *url;
        region = *sso_region;
        cache_key = *session_name;
    } else {
        const auto* url = property(p, "sso_start_url");
        const auto* sso_region = property(p, "sso_region");
        if (!url || !sso_region)
            return config_failure("the profile lacks sso_start_url or sso_region");
        start_url = *url;
        region = *sso_region;
        cache_key = start_url;
    }
    const auto* account = property(p, "sso_account_id");
    const auto* role = property(p, "sso_role_name");
    if (!account || !role)
        return config_failure("the profile lacks sso_account_id or sso_role_name");

    auto path = home_path(env, ".aws/sso/cache/" + sha1_hex(cache_key) + ".json");
    if (!path)
        return config_failure("no home directory for the IAM Identity Center token cache");
    std::ifstream file(*path, std::ios::binary);
    if (!file)
        return config_failure("no cached IAM Identity Center token; sign in with the AWS CLI");
    std::stringstream content;
    content << file.rdbuf();
    SecretString text(content.str());
    auto parsed = json::parse(text.view());
    if (!parsed.ok() || !parsed->is_object())
        return config_failure("the IAM Identity Center token cache is unreadable");
    const auto* token = parsed->find("accessToken");
    const auto* expires = parsed->find("expiresAt");
    if (!token || !token->is_string() || !expires || !expires->is_string())
        return config_failure("the IAM Identity Center token cache lacks its token");
    auto expiry = parse_expiry(expires->as_string());
    if (!expiry || *expiry <= std::chrono::system_clock::now())
        return config_failure("the cached IAM Identity Center token has expired");
    SecretString access_token(token->as_string());

    auto config = ClientConfig::make(region);
    config.env = env;
    SsoClient sso(config);
    ORVANE_TRY_ASSIGN(auto answer, sso.get_role_credentials(access_token, *account, *role));
    if (!answer.role_credentials)
        return AwsFailure::response(200, "IAM Identity Center returned no credentials");
    auto& role_credentials = *answer.role_credentials;
    AwsCredentials credentials;
    credentials.access_key_id = role_credentials.access_key_id.value_or("");
    if (role_credentials.secret_access_key)
        credentials.secret_access_key = *role_credentials.secret_access_key;
    credentials.session_token = role_credentials.session_token;
    if (role_credentials.expiration)
        credentials.expiration = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(std::max<std::int64_t>(0, *role_credentials.expiration)));
    return credentials;
}

// ---- the chain ------------------------------------------------------------------------------

std::optional<AwsCredentials> static_keys(const ProfileProperties& p) {
    const auto* id = property(p, "aws_access_key_id");
    const auto* secret = property(p, "aws_secret_access_key");
    if (!id || !secret)
        return std::nullopt;
    AwsCredentials credentials;
    credentials.access_key_id = *id;
    credentials.secret_access_key = SecretString(*secret);
    if (const auto* token = property(p, "aws_session_token"))
        credentials.session_token = SecretString(*token);
    return credentials;
}

// The credentials a chain starts from: those of its last profile, which is undefined, a role
// profile that is its own source or names no source, or a profile with credentials of its own.
AwsResult<AwsCredentials> chain_base(const ProfileSet& set, const std::string& name,
                                     const EnvLookup& env) {
    const auto* p = set.profile(name);
    if (!p)
        return config_failure("profile " + name + " is not defined");
    if (property(*p, "role_arn")) {
        const auto* source = property(*p, "source_profile");
        if (!source) {
            if (property(*p, "credential_source"))
                return config_failure("credential_source is not supported; use source_profile");
            return config_failure("profile " + name + " names a role but no source_profile");
        }
        auto own = static_keys(*p);
        if (!own)
            return config_failure("profile " + name + " is its own source without keys");
        return std::move(*own);
    }
    if (property(*p, "sso_session") || property(*p, "sso_start_url"))
        return sso_profile_credentials(set, *p, env);
    if (const auto* command = property(*p, "credential_process"))
        return run_credential_process(*command);
    if (auto keys = static_keys(*p))
        return std::move(*keys);
    return config_failure("profile " + name + " holds no credentials");
}

// The credentials of the profile's role, assumed with the credentials of its source.
AwsResult<AwsCredentials> assume_profile_role(const std::string& name, const ProfileProperties& p,
                                              AwsCredentials base, const EnvLookup& env) {
    if (property(p, "mfa_serial"))
        return config_failure("profile " + name + " needs an MFA code, which cannot be asked here");
    const auto* region = property(p, "region");
    auto config = ClientConfig::make(region ? *region : "us-east-1",
                                     static_credentials("ProfileFile", std::move(base)));
    config.env = env;
    StsClient sts(config);
    AssumeRoleRequest request;
    request.role_arn = *property(p, "role_arn");
    const auto* session = property(p, "role_session_name");
    request.role_session_name =
        session
            ? *session
            : "orvane-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    if (const auto* external = property(p, "external_id"))
        request.external_id = *external;
    if (const auto* duration = property(p, "duration_seconds"))
        request.duration_seconds = std::atoi(duration->c_str());
    ORVANE_TRY_ASSIGN(auto answer, sts.assume_role(request));
    if (!answer.credentials)
        return AwsFailure::response(200, "STS returned no credentials");
    AwsCredentials out;
    out.access_key_id = answer.credentials->access_key_id;
    out.secret_access_key = answer.credentials->secret_access_key;
    out.session_token = answer.credentials->session_token;
    if (answer.credentials->expiration)
        out.expiration = std::chrono::system_clock::time_point(
            std::chrono::seconds(answer.credentials->expiration->seconds));
    return out;
}

// Walks the chain down to its base and assumes its roles back up, one after another: a loop
// (the file is the user's, and may say anything) never recurses.
AwsResult<AwsCredentials> resolve(const ProfileSet& set, const std::string& name,
                                  const EnvLookup& env) {
    auto chain = source_profile_chain(set, name);
    if (!chain.ok())
        return config_failure(chain.error().text());
    auto credentials = chain_base(set, chain->back(), env);
    for (auto link = chain->rbegin(); link != chain->rend() && credentials.ok(); ++link) {
        const auto* p = set.profile(*link);
        if (!p || !property(*p, "role_arn"))
            continue;  // the base itself, which holds credentials of its own
        credentials = assume_profile_role(*link, *p, std::move(credentials).value(), env);
    }
    return credentials;
}

}  // namespace

const ProfileProperties* ProfileSet::profile(std::string_view name) const {
    auto it = profiles.find(std::string(name));
    return it == profiles.end() ? nullptr : &it->second;
}

Status parse_profile_file(std::string_view text, ProfileFileKind kind, std::string_view source,
                          ProfileSet& set) {
    ProfileProperties* current = nullptr;
    std::string last_key;
    bool last_empty = false;
    bool in_ignored_section = false;
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        auto where = [&] { return std::string(source) + " line " + std::to_string(line_number); };
        if (is_comment(line))
            continue;
        if (auto section = section_name(line)) {
            current = nullptr;
            last_key.clear();
            in_ignored_section = false;
            std::string name = *section;
            if (kind == ProfileFileKind::Config) {
                if (name.starts_with("profile ") || name.starts_with("profile\t")) {
                    name = std::string(trim(std::string_view(name).substr(8)));
                } else if (name.starts_with("sso-session ")) {
                    current =
                        &set.sso_sessions[std::string(trim(std::string_view(name).substr(12)))];
                    continue;
                } else if (name != "default") {
                    // Sections of other kinds (services, ...) are not ours to read.
                    in_ignored_section = true;
                    continue;
                }
            }
            if (name.empty())
                return AppError::validation("empty profile name at " + where());
            if (!set.profiles.contains(name))
                set.order.push_back(name);
            current = &set.profiles[name];
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (in_ignored_section)
                continue;
            // An indented line continues the last property, or is one of its sub-properties.
            if (!current || last_key.empty())
                return AppError::validation("continuation without a property at " + where());
            auto t = trim(line);
            auto eq = t.find('=');
            if (last_empty && eq != std::string_view::npos) {
                (*current)[last_key + "." + std::string(trim(t.substr(0, eq)))] =
                    std::string(trim(t.substr(eq + 1)));
            } else {
                auto& value = (*current)[last_key];
                value.push_back('\n');
                value.append(t);
            }
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            return AppError::validation("expected 'name = value' at " + where());
        if (in_ignored_section)
            continue;
        if (!current)
            return AppError::validation("property outside any profile at " + where());
        std::string key(trim(line.substr(0, eq)));
        if (key.empty())
            return AppError::validation("property without a name at " + where());
        std::string value(trim(line.substr(eq + 1)));
        last_key = key;
        last_empty = value.empty();
        (*current)[key] = std::move(value);
    }
    return {};
}

Result<ProfileSet> load_profile_files(const EnvLookup& env) {
    ProfileSet set;
    struct Source {
        const char* variable;
        const char* fallback;
        ProfileFileKind kind;
    };
    for (const auto& s : {Source{"AWS_CONFIG_FILE", ".aws/config", ProfileFileKind::Config},
                          Source{"AWS_SHARED_CREDENTIALS_FILE", ".aws/credentials",
                                 ProfileFileKind::Credentials}}) {
        std::optional<std::string> path = env(s.variable);
        if (path)
            path = expand_home(*path, env);
        else
            path = home_path(env, s.fallback);
        if (!path)
            continue;
        if (::access(path->c_str(), F_OK) != 0)
            continue;  // a missing file holds no profiles
        std::ifstream file(*path, std::ios::binary);
        if (!file)
            return AppError::validation(*path + ": " + std::strerror(errno));
        std::stringstream content;
        content << file.rdbuf();
        if (file.bad())
            return AppError::validation(*path + ": read failed");
        SecretString text(content.str());
        if (auto status = parse_profile_file(text.view(), s.kind, *path, set); !status.ok())
            return std::move(status).error();
    }
    return set;
}

Result<std::vector<std::string>> source_profile_chain(const ProfileSet& set,
                                                      std::string_view name) {
    std::vector<std::string> chain{std::string(name)};
    std::set<std::string, std::less<>> seen{std::string(name)};
    for (;;) {
        const auto* p = set.profile(chain.back());
        if (!p || !property(*p, "role_arn"))
            return chain;
        const auto* source = property(*p, "source_profile");
        if (!source || *source == chain.back())
            return chain;
        if (seen.contains(*source))
            return AppError::validation("The source_profile chain of profile '" +
                                        std::string(name) + "' loops back to profile '" + *source +
                                        "'.");
        if (chain.size() >= kMaxSourceProfileChain)
            return AppError::validation("The source_profile chain of profile '" +
                                        std::string(name) + "' is longer than " +
                                        std::to_string(kMaxSourceProfileChain) + " profiles.");
        seen.insert(*source);
        chain.push_back(*source);
    }
}

Status check_source_profile_chain(std::string_view profile_name, const EnvLookup& env) {
    auto set = load_profile_files(env);
    if (!set.ok())
        return {};  // the first request reports it, as for every other trouble with the files
    ORVANE_TRY(source_profile_chain(*set, profile_name));
    return {};
}

std::shared_ptr<CredentialsProvider> profile_credentials(std::string profile_name, EnvLookup env) {
    return std::make_shared<RefreshingProvider>(
        "ProfileFile", [name = std::move(profile_name), env]() -> AwsResult<AwsCredentials> {
            auto set = load_profile_files(env);
            if (!set.ok())
                return config_failure(app_error_display(set.error()));
            return resolve(*set, name, env);
        });
}

std::optional<std::vector<std::string>> split_command_line(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word.push_back(c);
            continue;
        }
        if (c == '\\' && i + 1 < command.size() &&
            (quote == 0 || command[i + 1] == '"' || command[i + 1] == '\\')) {
            word.push_back(command[++i]);
            in_word = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                word.push_back(c);
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word)
                words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word.push_back(c);
            in_word = true;
        }
    }
    if (quote)
        return std::nullopt;
    if (in_word)
        words.push_back(std::move(word));
    return words;
}

}  // namespace orvane::aws
