/*
 * Turns an account's stored auth method and vault-sealed secret into an aws::AccountSession
 * (region, credentials provider, optional expiry), keeps those sessions in a per-account cache,
 * and seals and writes account secrets. account_aws_config is the entry point: it requires an
 * unlocked vault and may return a fresh cached session. Otherwise it opens and parses the stored
 * secret, then resolve_aws_config dispatches on the method kind, with assume-role first resolving
 * its base method. Before returning, it caches the session and checks that the account still
 * exists. Secrets are sealed before the database lock is taken, then written only after their
 * account or workspace is checked under that lock.
 */
#include "accounts/account_session.hpp"

#include <algorithm>
#include <span>

#include "aws/aws_errors.hpp"
#include "aws/credentials.hpp"
#include "aws/shared_config.hpp"
#include "aws/sso.hpp"
#include "aws/sts.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "store/accounts_table.hpp"
#include "store/secrets_table.hpp"
#include "store/workspaces_table.hpp"
#include "vault/secrets.hpp"

namespace orvane::accounts {

namespace {

using Clock = std::chrono::system_clock;

// connect_failure_status maps this code to Expired.
constexpr std::string_view kSsoExpiredCode = "SsoSessionExpired";
constexpr std::string_view kSsoExpiredMessage =
    "The IAM Identity Center session has expired. Sign in again to reconnect.";

// A view over the text's bytes with no copy; it is valid only while the text is.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

aws::AccountSession fixed_session(const std::string& region,
                                  std::shared_ptr<aws::CredentialsProvider> provider,
                                  std::optional<Clock::time_point> expires_at) {
    aws::AccountSession session;
    session.region = region;
    session.provider = std::move(provider);
    session.expires_at = expires_at;
    return session;
}

Result<aws::AccountSession> resolve_sso(const store::AuthMethod::Sso& method,
                                        const store::AccountSecret* secret,
                                        const std::string& region) {
    // A missing secret, or a secret of another kind, is reported as a locked vault.
    const auto* token = secret ? std::get_if<store::AccountSecret::Sso>(&secret->secret) : nullptr;
    if (!token)
        return AppError::vault_locked();
    // Negative clock values clamp to zero. A token expiring exactly now counts as expired.
    const std::int64_t now = std::max<std::int64_t>(0, clock::unix_seconds(clock::now()));
    if (token->expires_at <= now)
        return AppError::aws(std::string(kSsoExpiredCode), std::string(kSsoExpiredMessage));

    // The client uses the SSO region rather than the account region, with no credentials of its
    // own.
    aws::SsoClient sso(region_config(method.sso_region));
    ORVANE_TRY_ASSIGN(auto answer,
                      aws::labelled("Fetching role credentials from IAM Identity Center",
                                    sso.get_role_credentials(token->access_token, method.account_id,
                                                             method.role_name)));
    if (!answer.role_credentials)
        return AppError::internal("IAM Identity Center returned no credentials");
    auto& role = *answer.role_credentials;
    // The expiration is in milliseconds since the epoch: for example, 1700000000123 becomes
    // 1700000000 s plus 123,000,000 ns. A missing value gives the epoch, which session_is_fresh
    // never treats as fresh, so such a session is never served from the cache.
    const std::int64_t ms = std::max<std::int64_t>(0, role.expiration.value_or(0));
    const Clock::time_point expiry{std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(ms / 1000) + std::chrono::nanoseconds((ms % 1000) * 1'000'000))};
    // A missing key id becomes empty, and a missing secret becomes an empty SecretString.
    auto provider = static_account_credentials(
        role.access_key_id.value_or(""),
        role.secret_access_key ? std::move(*role.secret_access_key) : SecretString(),
        std::move(role.session_token), expiry);
    return fixed_session(region, std::move(provider), expiry);
}

Result<aws::AccountSession> resolve_access_key(const store::AuthMethod::StaticKeys& method,
                                               const store::AccountSecret* secret,
                                               const std::string& region) {
    const auto* key =
        secret ? std::get_if<store::AccountSecret::StaticKeys>(&secret->secret) : nullptr;
    if (!key)
        return AppError::vault_locked();
    // The id is stored as typed; blanks around it were never part of it.
    auto provider =
        static_account_credentials(std::string(text::trim(method.access_key_id)),
                                   key->secret_access_key, key->session_token, std::nullopt);
    return fixed_session(region, std::move(provider), std::nullopt);
}

Result<std::string> role_session_name(const std::optional<std::string>& configured) {
    // A configured name is used unless it is blank; otherwise the name is orvane- followed by a
    // random UUID with its dashes removed.
    if (configured && !text::is_blank(*configured))
        return *configured;
    ORVANE_TRY_ASSIGN(std::string uuid, random::uuid_v4());
    std::erase(uuid, '-');
    return "orvane-" + uuid;
}

std::optional<std::string> usable_external_id(const std::optional<std::string>& external_id) {
    // A blank external id is treated as none, so it is not sent.
    if (external_id && !text::is_blank(*external_id))
        return external_id;
    return std::nullopt;
}

Result<aws::AccountSession> resolve_assume_role(const store::AuthMethod::AssumeRole& method,
                                                const store::AccountSecret* secret,
                                                const std::string& region,
                                                const std::optional<std::string>& mfa_code) {
    // The base method is resolved first, recursively, and may itself be any method kind; the MFA
    // code is passed down to it.
    ORVANE_TRY_ASSIGN(aws::AccountSession base,
                      resolve_aws_config(*method.base, secret, region, mfa_code));
    ORVANE_TRY_ASSIGN(std::string session_name, role_session_name(method.session_name));

    // With an MFA serial, the role is assumed once now and its credentials are fixed. Without one,
    // a provider built from the base session does the assuming.
    if (method.mfa_serial && !text::is_blank(*method.mfa_serial)) {
        // A missing or blank code asks the caller for confirmation instead of calling STS.
        if (!mfa_code || text::is_blank(*mfa_code))
            return AppError::confirmation_required("An MFA code is required to assume this role.");
        aws::StsClient sts(aws::session_config(base));
        aws::AssumeRoleRequest request;
        request.role_arn = method.role_arn;
        request.role_session_name = session_name;
        request.serial_number = method.mfa_serial;
        request.token_code = mfa_code;  // as typed: the code is not ours to trim
        request.external_id = usable_external_id(method.external_id);
        ORVANE_TRY_ASSIGN(auto answer, aws::labelled("Assuming role", sts.assume_role(request)));
        if (!answer.credentials)
            return AppError::internal("STS returned no credentials");
        auto& role = *answer.credentials;
        // A missing expiration gives the epoch, so the session is never fresh in the cache.
        const std::int64_t seconds =
            role.expiration ? std::max<std::int64_t>(0, role.expiration->seconds) : 0;
        const Clock::time_point expiry{std::chrono::seconds(seconds)};
        auto provider =
            static_account_credentials(role.access_key_id, std::move(role.secret_access_key),
                                       std::move(role.session_token), expiry);
        return fixed_session(region, std::move(provider), expiry);
    }

    aws::AssumeRoleSettings settings;
    settings.role_arn = method.role_arn;
    settings.session_name = std::move(session_name);
    settings.external_id = usable_external_id(method.external_id);
    auto provider = aws::assume_role_credentials(aws::session_config(base), std::move(settings));
    // Expiry comes from the base session, not from the assumed role's credentials.
    return fixed_session(region, std::move(provider), base.expires_at);
}

}  // namespace

Result<aws::AccountSession> resolve_aws_config(const store::AuthMethod& method,
                                               const store::AccountSecret* secret,
                                               const std::string& region,
                                               const std::optional<std::string>& mfa_code) {
    using M = store::AuthMethod;
    // Anything that is not SSO, a profile or static keys is handled as assume-role.
    if (const auto* sso = std::get_if<M::Sso>(&method.method))
        return resolve_sso(*sso, secret, region);
    if (const auto* profile = std::get_if<M::Profile>(&method.method)) {
        // The source-profile chain is checked before a provider is built; a bad chain returns its
        // error.
        ORVANE_TRY(aws::check_source_profile_chain(profile->profile_name, aws::process_env()));
        // The profile's own region never wins over the account's.
        return fixed_session(region,
                             aws::profile_credentials(profile->profile_name, aws::process_env()),
                             std::nullopt);
    }
    if (const auto* key = std::get_if<M::StaticKeys>(&method.method))
        return resolve_access_key(*key, secret, region);
    return resolve_assume_role(std::get<M::AssumeRole>(method.method), secret, region, mfa_code);
}

Result<aws::AccountSession> account_aws_config(app::AppState& state,
                                               const store::AwsAccount& account,
                                               const std::optional<std::string>& mfa_code,
                                               SessionLookup lookup) {
    // Checked even before the cache, so a locked vault never hands out a cached session.
    if (!app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    if (lookup == SessionLookup::UseCache) {
        if (auto cached = cached_session(state.sessions, account.id))
            return std::move(*cached);
    }

    // With no stored secret, resolution gets a null secret; the profile method needs none, while
    // the SSO and static-key methods report a locked vault.
    ORVANE_TRY_ASSIGN(std::optional<store::StoredSecret> stored,
                      app::with_db(state, [&](store::Connection& conn) {
                          return store::read_secret(conn, store::kAccountSecret, account.id);
                      }));
    std::optional<store::AccountSecret> secret;
    if (stored) {
        ORVANE_TRY_ASSIGN(
            SecretBytes plain,
            vault::open_secret(state.vault, stored->id, store::kAccountSecret, stored->blob));
        auto parsed = store::deserialize_account_secret(
            std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
        // The plaintext is wiped right after parsing, before a parse failure is returned.
        plain.wipe();
        if (!parsed.ok())
            return json_error(parsed.error().describe());
        secret = std::move(parsed).value();
    }

    ORVANE_TRY_ASSIGN(aws::AccountSession session,
                      resolve_aws_config(account.auth_method, secret ? &*secret : nullptr,
                                         account.region, mfa_code));
    secret.reset();  // the opened secret goes as soon as the session holds what it needs
    cache_session(state.sessions, account.id, session);
    // A removal of the account may have run since the record was loaded, its own drop of the
    // cached session included: the account is looked up once the session is cached, and the
    // entry dropped when it is gone. (The removal drops the session after its delete, so a
    // session cached before the delete goes with it.)
    auto still_there = app::with_db(state, [&](store::Connection& conn) -> Status {
        ORVANE_TRY(store::get_account(conn, account.id));
        return {};
    });
    // Any failed lookup, a database error included, forgets the just-cached session and returns
    // that error.
    if (!still_there) {
        app::forget_session(state.sessions, account.id);
        return std::move(still_there).error();
    }
    return session;
}

bool session_is_fresh(const aws::AccountSession& session,
                      std::chrono::system_clock::time_point now) {
    // A session with no expiry is always fresh; otherwise it must outlast now by
    // kSessionExpiryMargin.
    return !session.expires_at || *session.expires_at > now + kSessionExpiryMargin;
}

std::optional<aws::AccountSession> cached_session(Guarded<app::SessionCache>& cache,
                                                  std::string_view account_id) {
    // A failed lock is treated as a cache miss.
    auto sessions = cache.lock();
    if (!sessions)
        return std::nullopt;
    auto found = (*sessions)->find(std::string(account_id));
    // Missing entries, null entries and stale sessions all count as misses; a hit returns a copy.
    if (found == (*sessions)->end() || !found->second ||
        !session_is_fresh(*found->second, Clock::now()))
        return std::nullopt;
    return *found->second;
}

void cache_session(Guarded<app::SessionCache>& cache, std::string_view account_id,
                   const aws::AccountSession& session) {
    // A failed lock skips caching without an error; an existing entry for the account is replaced.
    if (auto sessions = cache.lock())
        (**sessions)[std::string(account_id)] = std::make_unique<aws::AccountSession>(session);
}

aws::ClientConfig region_config(std::string region) {
    return aws::ClientConfig::make(std::move(region));
}

std::shared_ptr<aws::CredentialsProvider> static_account_credentials(
    std::string access_key_id, SecretString secret_access_key,
    std::optional<SecretString> session_token, std::optional<Clock::time_point> expiry) {
    aws::AwsCredentials credentials;
    credentials.access_key_id = std::move(access_key_id);
    credentials.secret_access_key = std::move(secret_access_key);
    credentials.session_token = std::move(session_token);
    credentials.expiration = expiry;
    return aws::static_credentials("Orvane", std::move(credentials));
}

aws::ClientConfig credentials_config(std::string region,
                                     std::shared_ptr<aws::CredentialsProvider> provider) {
    return aws::ClientConfig::make(std::move(region), std::move(provider));
}

aws::ClientConfig key_test_client(std::string access_key_id, SecretString secret_access_key,
                                  std::string region) {
    // Only an id and secret, with no session token or expiry, under their own provider label.
    aws::AwsCredentials credentials;
    credentials.access_key_id = std::move(access_key_id);
    credentials.secret_access_key = std::move(secret_access_key);
    return credentials_config(std::move(region),
                              aws::static_credentials("OrvaneKeyTest", std::move(credentials)));
}

namespace {

struct SealedAccountSecret {
    std::string row_id;
    vault::EncryptedBlob blob;
};

// Sealed before the database lock is taken: the vault key lock is never held inside it.
Result<SealedAccountSecret> seal_account_secret(app::AppState& state,
                                                const store::AccountSecret& secret) {
    // A new row id on every seal; the blob is sealed with that id and the secret kind, and both
    // are later written together.
    ORVANE_TRY_ASSIGN(std::string row_id, random::uuid_v4());
    SecretString text = store::serialize_account_secret(secret);
    ORVANE_TRY_ASSIGN(
        vault::EncryptedBlob blob,
        vault::seal_secret(state.vault, row_id, store::kAccountSecret, bytes_of(text.view())));
    text.wipe();
    return SealedAccountSecret{std::move(row_id), std::move(blob)};
}

Status write_account_secret(store::Connection& conn, std::string_view account_id,
                            const SealedAccountSecret& sealed) {
    return store::upsert_secret_row(conn, sealed.row_id, store::kAccountSecret, account_id,
                                    sealed.blob);
}

}  // namespace

Status store_account_secret(app::AppState& state, std::string_view account_id,
                            const store::AccountSecret& secret) {
    // The account lookup and the write share one database lock, so they cannot be split by a
    // removal.
    ORVANE_TRY_ASSIGN(const SealedAccountSecret sealed, seal_account_secret(state, secret));
    // The secrets row has no foreign key to its account, so the account is looked up under the
    // same lock: a secret written for an account removed a moment before would outlive it.
    return app::with_db(state, [&](store::Connection& conn) -> Status {
        ORVANE_TRY(store::get_account(conn, account_id));
        return write_account_secret(conn, account_id, sealed);
    });
}

Result<store::AwsAccount> insert_account_with_secret(app::AppState& state,
                                                     const NewAccount& account,
                                                     const store::AccountSecret* secret) {
    std::optional<SealedAccountSecret> sealed;
    // Sealed before the transaction and database lock, like every seal in this file.
    if (secret) {
        ORVANE_TRY_ASSIGN(sealed, seal_account_secret(state, *secret));
    }
    return app::with_db(state, [&](store::Connection& conn) -> Result<store::AwsAccount> {
        // The workspace check, the account insert and the secret row all happen in one
        // transaction; commit is reached only when all of them succeed.
        ORVANE_TRY_ASSIGN(store::Transaction transaction, store::Transaction::begin(conn));
        // Checked again here: the workspace may have been deleted since the caller looked.
        ORVANE_TRY(store::get_workspace(conn, account.workspace_id));
        ORVANE_TRY_ASSIGN(
            store::AwsAccount created,
            store::insert_account(conn, account.workspace_id, account.display_name, account.region,
                                  account.notes, account.auth_method));
        if (sealed)
            ORVANE_TRY(write_account_secret(conn, created.id, *sealed));
        ORVANE_TRY(transaction.commit());
        return created;
    });
}

}  // namespace orvane::accounts
