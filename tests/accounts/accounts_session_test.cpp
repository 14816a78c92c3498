// Account sessions, the identity check and the IAM Identity Center sign-in method in process,
// where the session cache and the record can be watched between commands: moto and the fake
// answer, and the fake's log counts what was sent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "accounts/account_session.hpp"
#include "accounts/accounts_commands.hpp"
#include "accounts/identity.hpp"
#include "accounts_test_bed.hpp"
#include "app/workspaces.hpp"
#include "base/clock.hpp"
#include "store/accounts_table.hpp"
#include "support/test_db.hpp"
#include "vault/secrets.hpp"

namespace orvane::accounts_test {
namespace {

using namespace std::chrono_literals;

app::DataKey test_key() {
    app::DataKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return key;
}

class AccountSessions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(MotoServer::instance().running()) << MotoServer::instance().error();
        ASSERT_TRUE(AwsFake::instance().running()) << AwsFake::instance().error();
        AwsFake::instance().reset();
        ::setenv("AWS_ENDPOINT_URL", AwsFake::instance().endpoint().c_str(), 1);
        ::setenv("AWS_MAX_ATTEMPTS", "1", 1);
        ::setenv("AWS_CONFIG_FILE", (m_home.path() / "config").c_str(), 1);
        ::setenv("AWS_SHARED_CREDENTIALS_FILE", (m_home.path() / "credentials").c_str(), 1);
        state = orvane::testing::memory_state();
        ASSERT_TRUE(app::install_data_key(state->vault, test_key()).ok());
        auto workspace = app::workspace_create(*state, {"Ops", std::nullopt, std::nullopt});
        ASSERT_TRUE(workspace.ok());
        workspace_id = workspace->id;
    }

    store::AwsAccount load(const std::string& id) {
        auto conn = state->db.lock();
        auto account = store::get_account(**conn, id);
        EXPECT_TRUE(account.ok());
        return account.ok() ? *account : store::AwsAccount{};
    }

    accounts::CreateAccountInput key_input(const MotoUser& user) {
        accounts::CreateAccountInput input;
        input.workspace_id = workspace_id;
        input.display_name = "Prod";
        input.region = "us-east-1";
        input.auth_method.method = store::AuthMethod::StaticKeys{user.key_id, false};
        input.secret = accounts::SecretInput{SecretString(user.secret), std::nullopt};
        return input;
    }

    std::string insert(const store::AuthMethod& method) {
        auto conn = state->db.lock();
        auto account = store::insert_account(**conn, workspace_id, "Portal", "us-east-1",
                                             std::nullopt, method);
        EXPECT_TRUE(account.ok());
        return account.ok() ? account->id : "";
    }

    Status rename(const std::string& id, const std::string& name, const std::string& region) {
        accounts::UpdateAccountInput input{name, region, std::string("n"), workspace_id};
        auto updated = accounts::account_update(*state, id, input);
        return updated.ok() ? Status() : Status(updated.error());
    }

    orvane::testing::TempDir m_home;
    std::unique_ptr<app::AppState> state;
    std::string workspace_id;
};

TEST_F(AccountSessions, CacheIsReusedUntilRegionChangeDisconnectOrLock) {
    const MotoUser base = make_moto_user("cache-base", true);
    make_assumable_role("Cached");
    accounts::CreateAccountInput input = key_input(base);
    store::AuthMethod::AssumeRole role;
    role.base = input.auth_method;
    role.role_arn = "arn:aws:iam::123456789012:role/Cached";
    role.session_name = "named-session";
    input.auth_method.method = role;
    auto created = accounts::account_create(*state, input);
    ASSERT_TRUE(created.ok()) << app_error_display(created.error());
    const std::string id = created->id;
    ASSERT_EQ(logged_count("AssumeRole"), 1u);
    EXPECT_NE(text_of(logged("AssumeRole")[0], "body").find("RoleSessionName=named-session"),
              std::string::npos);

    struct Step {
        const char* what;
        std::function<void()> before;
        std::size_t assume_role_after;
    };
    const std::vector<Step> steps = {
        {"connect's session reused", [] {}, 1},
        {"reused again", [] {}, 1},
        {"same region kept", [&] { ASSERT_TRUE(rename(id, "Same", "us-east-1").ok()); }, 1},
        {"region change resolves", [&] { ASSERT_TRUE(rename(id, "Moved", "eu-west-1").ok()); }, 2},
        {"disconnect resolves", [&] { ASSERT_TRUE(accounts::account_disconnect(*state, id).ok()); },
         3},
    };
    std::size_t identities = logged_count("GetCallerIdentity");
    for (const auto& step : steps) {
        step.before();
        auto opened = accounts::open_account_session(*state, id);
        ASSERT_TRUE(opened.ok()) << step.what << ": " << app_error_display(opened.error());
        EXPECT_EQ(logged_count("AssumeRole"), step.assume_role_after) << step.what;
        EXPECT_EQ(logged_count("GetCallerIdentity"), ++identities) << step.what;
        EXPECT_TRUE(
            opened->identity.arn.starts_with("arn:aws:sts::123456789012:assumed-role/Cached/"));
    }

    app::lock_vault(*state, app::LockReason::Manual);
    auto locked = accounts::open_account_session(*state, id);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().kind(), ErrorKind::VaultLocked);
    EXPECT_EQ(logged_count("GetCallerIdentity"), identities);
    EXPECT_EQ(load(id).status, store::AccountStatus::Disconnected);

    ASSERT_TRUE(app::install_data_key(state->vault, test_key()).ok());
    ASSERT_TRUE(accounts::open_account_session(*state, id).ok());
    EXPECT_EQ(logged_count("AssumeRole"), 4u);
}

TEST_F(AccountSessions, VaultLockRefusesEvenAFreshCachedSession) {
    const MotoUser user = make_moto_user("cached-key", true);
    auto created = accounts::account_create(*state, key_input(user));
    ASSERT_TRUE(created.ok());
    ASSERT_TRUE(accounts::cached_session(state->sessions, created->id).has_value());
    {
        auto key = state->vault.data_key.lock();
        (*key)->reset();
    }
    EXPECT_TRUE(accounts::cached_session(state->sessions, created->id).has_value());
    auto session = accounts::account_aws_config(*state, *created, std::nullopt,
                                                accounts::SessionLookup::UseCache);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().kind(), ErrorKind::VaultLocked);
}

// The failure is recorded as status and message only: a rename made while STS was being asked
// survives it.
TEST_F(AccountSessions, IdentityFailureRecordsOnlyTheStatus) {
    const MotoUser user = make_moto_user("identity-user", true);
    auto created = accounts::account_create(*state, key_input(user));
    ASSERT_TRUE(created.ok());
    const std::string id = created->id;
    AwsFake::instance().control(Value::object(
        {{"faults",
          Value::array({Value::object(
              {{"op", "GetCallerIdentity"},
               {"kind", "error"},
               {"status", 403},
               {"code", "ExpiredToken"},
               {"delay", 1.5},
               {"message", "The security token included in the request is expired"}})})}}));
    std::optional<Result<accounts::VerifiedAccount>> opened;
    std::thread check([&] { opened = accounts::open_account_session(*state, id); });
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(rename(id, "Renamed meanwhile", "us-east-1").ok());
    check.join();

    ASSERT_TRUE(opened && !opened->ok());
    EXPECT_EQ(opened->error(),
              AppError::aws_access_denied("ExpiredToken",
                                          "Verifying identity with STS: The security token "
                                          "included in the request is expired"));
    const auto after = load(id);
    EXPECT_EQ(after.display_name, "Renamed meanwhile");
    EXPECT_EQ(after.notes, std::optional<std::string>("n"));
    EXPECT_EQ(after.status, store::AccountStatus::Error);  // never "expired" here
    EXPECT_EQ(after.status_message, app_error_display(opened->error()));
    EXPECT_EQ(after.permission_checks, created->permission_checks);
    EXPECT_FALSE(accounts::cached_session(state->sessions, id).has_value());

    // The next command resolves afresh and passes; only a connect restores "connected".
    ASSERT_TRUE(accounts::open_account_session(*state, id).ok());
    EXPECT_EQ(load(id).status, store::AccountStatus::Error);
}

TEST_F(AccountSessions, IdentityOfAnotherAccountChangesNothing) {
    const MotoUser user = make_moto_user("owner-user", true);
    auto created = accounts::account_create(*state, key_input(user));
    ASSERT_TRUE(created.ok());
    AwsFake::instance().control(
        Value::object({{"identity", Value::object({{"arn", "arn:aws:iam::210987654321:user/x"},
                                                   {"userId", "AIDAX"},
                                                   {"account", "210987654321"}})}}));
    auto opened = accounts::open_account_session(*state, created->id);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(
        opened.error(),
        AppError::ownership("The connected identity belongs to account 210987654321, but this "
                            "record targets account 123456789012. Refusing to continue."));
    EXPECT_EQ(load(created->id).status, store::AccountStatus::Connected);
    EXPECT_TRUE(accounts::cached_session(state->sessions, created->id).has_value());
}

TEST_F(AccountSessions, IamIdentityCenterTokens) {
    store::AuthMethod method;
    method.method =
        store::AuthMethod::Sso{"https://x.awsapps.com/start", "eu-west-1", "111122223333", "Admin"};
    const std::string id = insert(method);
    auto store_token = [&](std::int64_t expires_at) {
        store::AccountSecret::Sso token;
        token.access_token = SecretString(std::string("portal-token"));
        token.expires_at = expires_at;
        token.client_id = "client";
        token.client_secret = SecretString(std::string("client-secret"));
        ASSERT_TRUE(
            accounts::store_account_secret(*state, id, store::AccountSecret{std::move(token)})
                .ok());
    };

    // No token stored: the vault cannot supply it.
    auto missing = accounts::verify_account_identity(*state, id, std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), ErrorKind::VaultLocked);
    EXPECT_EQ(load(id).status, store::AccountStatus::Error);

    // A token expiring this very second is expired, and nothing is sent.
    store_token(clock::unix_seconds(clock::now()));
    auto expired = accounts::verify_account_identity(*state, id, std::nullopt);
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error(), AppError::aws("SsoSessionExpired",
                                             "The IAM Identity Center session has expired. Sign in "
                                             "again to reconnect."));
    EXPECT_EQ(load(id).status, store::AccountStatus::Expired);
    EXPECT_EQ(load(id).status_message,
              "AWS error (SsoSessionExpired): The IAM Identity Center session has expired. Sign in "
              "again to reconnect.");
    EXPECT_EQ(log_size(), 0u);

    store_token(clock::unix_seconds(clock::now()) + 3600);
    {
        auto conn = state->db.lock();
        auto rows = (*conn)->prepare("SELECT COUNT(*) AS n FROM secrets WHERE ref_id = ?1");
        ASSERT_TRUE(rows.ok());
        rows->bind(1, id);
        ASSERT_TRUE(*rows->step());
        EXPECT_EQ(*rows->row().integer("n"), 1);
    }
    auto session = accounts::account_aws_config(*state, load(id), std::nullopt,
                                                accounts::SessionLookup::Fresh);
    ASSERT_TRUE(session.ok()) << app_error_display(session.error());
    ASSERT_TRUE(session->expires_at.has_value());
    EXPECT_EQ(*session->expires_at, std::chrono::system_clock::time_point(1700000000s + 123ms));
    EXPECT_EQ(session->region, "us-east-1");
    auto fetched = logged("GetRoleCredentials");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(text_of(*fetched[0].find("headers"), "x-amz-sso_bearer_token"), "portal-token");
    EXPECT_NE(text_of(fetched[0], "path").find("account_id=111122223333"), std::string::npos);
    EXPECT_NE(text_of(*fetched[0].find("headers"), "host"), "");

    AwsFake::instance().control(Value::object(
        {{"identity", Value::object({{"arn", "arn:aws:sts::210987654321:assumed-role/Admin/me"},
                                     {"userId", "AROAX:me"},
                                     {"account", "210987654321"}})}}));
    auto wrong = accounts::verify_account_identity(*state, id, std::nullopt);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), AppError::ownership("IAM Identity Center returned credentials for "
                                                 "account 210987654321, expected 111122223333."));

    AwsFake::instance().control(Value::object(
        {{"identity", Value::object({{"arn", "arn:aws:sts::111122223333:assumed-role/Admin/me"},
                                     {"userId", "AROAX:me"},
                                     {"account", "111122223333"}})}}));
    auto connected = accounts::verify_account_identity(*state, id, std::nullopt);
    ASSERT_TRUE(connected.ok()) << app_error_display(connected.error());
    EXPECT_EQ(connected->status, store::AccountStatus::Connected);
    EXPECT_EQ(connected->account_id, std::optional<std::string>("111122223333"));
    auto simulated = logged("SimulatePrincipalPolicy");
    ASSERT_EQ(simulated.size(), 1u);
    EXPECT_NE(text_of(simulated[0], "body")
                  .find("PolicySourceArn=arn%3Aaws%3Aiam%3A%3A111122223333%3Arole%2FAdmin&"),
              std::string::npos);
}

TEST_F(AccountSessions, AccessKeyWithoutItsSecretReadsAsLocked) {
    store::AuthMethod method;
    method.method = store::AuthMethod::StaticKeys{"AKIAIOSFODNN7EXAMPLE", false};
    const std::string id = insert(method);
    auto session = accounts::account_aws_config(*state, load(id), std::nullopt,
                                                accounts::SessionLookup::Fresh);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().kind(), ErrorKind::VaultLocked);
    EXPECT_FALSE(accounts::cached_session(state->sessions, id).has_value());
}

std::int64_t orphaned_account_secrets(app::AppState& state) {
    auto conn = state.db.lock();
    auto statement = (*conn)->prepare(
        "SELECT COUNT(*) AS n FROM secrets WHERE kind = 'account_secret' AND ref_id NOT IN "
        "(SELECT id FROM aws_accounts)");
    EXPECT_TRUE(statement.ok());
    auto has_row = statement->step();
    EXPECT_TRUE(has_row.ok() && *has_row);
    auto count = statement->row().integer("n");
    return count.ok() ? *count : -1;
}

// A workspace deleted while an account is being created in it, a few hundred times over with
// the delete landing at every moment of the create: whoever wins, no account secret outlives
// its account, and the create answers an error the user can read, never a database one.
TEST_F(AccountSessions, WorkspaceDeletedDuringCreateLeavesNoSecretBehind) {
    // The identity check fails at once: the race is about the rows, not about AWS.
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(orvane::testing::free_loopback_port());
    ::setenv("AWS_ENDPOINT_URL", closed.c_str(), 1);
    std::mt19937 random(26);
    std::uniform_int_distribution<int> delay_us(0, 400);
    for (int i = 0; i < 400; ++i) {
        auto workspace = app::workspace_create(
            *state, {"Race " + std::to_string(i), std::nullopt, std::nullopt});
        ASSERT_TRUE(workspace.ok());
        accounts::CreateAccountInput input;
        input.workspace_id = workspace->id;
        input.display_name = "Racing";
        input.region = "us-east-1";
        input.auth_method.method = store::AuthMethod::StaticKeys{"AKIAIOSFODNN7EXAMPLE", false};
        input.secret = accounts::SecretInput{
            SecretString(std::string("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")), std::nullopt};
        const int delay = delay_us(random);
        Result<store::AwsAccount> created = AppError::internal("not run");
        std::thread creator([&] { created = accounts::account_create(*state, input); });
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        const Status deleted = app::workspace_delete(*state, workspace->id);
        creator.join();
        ASSERT_TRUE(deleted.ok()) << app_error_display(deleted.error());
        if (!created.ok()) {
            const AppError& error = created.error();
            EXPECT_TRUE(error.kind() == ErrorKind::NotFound || error.kind() == ErrorKind::Aws)
                << "try " << i << ": " << app_error_display(error);
        }
        ASSERT_EQ(orphaned_account_secrets(*state), 0) << "try " << i << ", delay " << delay;
    }
}

// An account moved into a workspace that is being deleted, a thousand times over with the
// delete landing at every moment of the update (the gap it can fall into is narrow): the update
// answers that the workspace (or the account, which went with it) is not found, never a database
// error.
TEST_F(AccountSessions, AccountMovedIntoADeletedWorkspaceAnswersNotFound) {
    store::AuthMethod method;
    method.method = store::AuthMethod::StaticKeys{"AKIAIOSFODNN7EXAMPLE", false};
    std::mt19937 random(29);
    std::uniform_int_distribution<int> delay_us(0, 300);
    for (int i = 0; i < 1000; ++i) {
        auto target = app::workspace_create(
            *state, {"Target " + std::to_string(i), std::nullopt, std::nullopt});
        ASSERT_TRUE(target.ok());
        const std::string id = insert(method);
        const accounts::UpdateAccountInput input{"Moved", "us-east-1", std::nullopt, target->id};
        const int delay = delay_us(random);
        Result<store::AwsAccount> updated = AppError::internal("not run");
        std::thread updater([&] { updated = accounts::account_update(*state, id, input); });
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        const Status deleted = app::workspace_delete(*state, target->id);
        updater.join();
        ASSERT_TRUE(deleted.ok()) << app_error_display(deleted.error());
        if (updated.ok())
            continue;
        (void)accounts::account_remove(*state,
                                       id);  // left in the first workspace: keeps each try small
        const AppError& error = updated.error();
        EXPECT_EQ(error.kind(), ErrorKind::NotFound)
            << "try " << i << ", delay " << delay << ": " << app_error_display(error);
        EXPECT_TRUE(error.text() == "Workspace not found" ||
                    error.text() == "AWS account not found")
            << "try " << i << ": " << error.text();
    }
}

// An account removed while it is being connected, six hundred times over with the removal
// landing at every moment of the connect: whoever wins, no session stays cached for the account
// that no longer exists.
TEST_F(AccountSessions, AccountRemovedDuringAConnectKeepsNoSession) {
    const MotoUser user = make_moto_user("race-remove", true);
    store::AuthMethod method;
    method.method = store::AuthMethod::StaticKeys{user.key_id, false};
    std::mt19937 random(29);
    std::uniform_int_distribution<int> delay_us(0, 250);
    for (int i = 0; i < 600; ++i) {
        const std::string id = insert(method);
        store::AccountSecret::StaticKeys key;
        key.secret_access_key = SecretString(user.secret);
        ASSERT_TRUE(
            accounts::store_account_secret(*state, id, store::AccountSecret{std::move(key)}).ok());
        const int delay = delay_us(random);
        Result<store::AwsAccount> connected = AppError::internal("not run");
        std::thread connector(
            [&] { connected = accounts::verify_account_identity(*state, id, std::nullopt); });
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        const Status removed = accounts::account_remove(*state, id);
        connector.join();
        ASSERT_TRUE(removed.ok()) << app_error_display(removed.error());
        if (!connected.ok()) {
            EXPECT_EQ(connected.error().kind(), ErrorKind::NotFound)
                << "try " << i << ": " << app_error_display(connected.error());
        }
        ASSERT_FALSE(accounts::cached_session(state->sessions, id).has_value())
            << "try " << i << ", delay " << delay;
    }
}

}  // namespace
}  // namespace orvane::accounts_test
