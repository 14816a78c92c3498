// Copies from the real executable's window under Xvfb, read from outside with xclip: the text,
// the password-manager hint next to the text targets, clearing after the delay, and a text
// copied by someone else in between that survives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/startup.hpp"
#include "app/state.hpp"
#include "store/credentials_table.hpp"
#include "store/secrets_table.hpp"
#include "store/workspaces_table.hpp"
#include "support/temp_dir.hpp"
#include "vault/secrets.hpp"
#include "vault/vault_service.hpp"
#include "webdriver_session.hpp"

namespace orvane::desktop {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPassword = "correct horse battery staple 42";
constexpr std::string_view kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr std::string_view kKeyRow = "5b0e9c1e-8f0a-4e55-9d7e-000000000001";

std::string xclip(const std::string& arguments) {
    FILE* pipe = ::popen(("xclip -selection clipboard " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return "<no xclip>";
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// A vault with one credential (no account) and one key whose secret is stored.
void seed_vault(const std::filesystem::path& data_dir) {
    auto state = app::setup_state(data_dir);
    ASSERT_TRUE(state.ok()) << state.error().text();
    app::AppState& s = *state.value();
    ASSERT_TRUE(vault::initialize_vault(s, SecretString(std::string(kPassword))).ok());
    auto conn = s.db.lock();
    ASSERT_TRUE(conn);
    auto workspace = store::insert_workspace(**conn, {"Ops", std::nullopt, std::nullopt});
    ASSERT_TRUE(workspace.ok());
    store::CredentialRecord credential;
    credential.id = "5b0e9c1e-8f0a-4e55-9d7e-0000000000c1";
    credential.workspace_id = workspace->id;
    credential.aws_account_id = "123456789012";
    credential.metadata.name = "Reports";
    credential.user_name = "orvane-reports";
    credential.policy_name = "orvane-reports-s3";
    credential.policy_config.buckets = {{"orvane-reports", {}}};
    credential.policy_config.actions = {"s3:GetObject"};
    credential.provision_state = store::ProvisionState::Complete;
    credential.ownership_marker = "marker";
    credential.created_at = credential.updated_at = "2026-01-01T00:00:00Z";
    store::AccessKey key;
    key.id = std::string(kKeyRow);
    key.credential_id = credential.id;
    key.access_key_id = "AKIAIOSFODNN7EXAMPLE";
    key.aws_status = store::AwsKeyStatus::Active;
    key.secret_available = true;
    key.created_at = "2026-01-01T00:00:00Z";
    credential.keys = {key};
    ASSERT_TRUE(store::insert_credential_row(**conn, credential).ok());
    const std::string row_id = "5b0e9c1e-8f0a-4e55-9d7e-0000000000s1";
    auto blob =
        vault::seal_secret(s.vault, row_id, store::kAwsSecretAccessKey, vault::as_bytes(kSecret));
    ASSERT_TRUE(blob.ok());
    ASSERT_TRUE(
        store::upsert_secret_row(**conn, row_id, store::kAwsSecretAccessKey, key.id, *blob).ok());
}

std::string invoke(std::string_view name, std::string_view args_js) {
    return "window.__ORVANE__.invoke(\"" + std::string(name) + "\", " + std::string(args_js) +
           ").then((v) => done({ok: v}), (e) => done({err: e}));";
}

class RealWindowClipboard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        ASSERT_EQ(std::system("command -v xclip >/dev/null"), 0)
            << "xclip is needed (scripts/deps.sh)";
        seed_vault(data.path() / "data" / "app.orvane.orvane");
        if (HasFatalFailure())
            return;
        auto started = testing::WebDriverSession::start(ORVANE_APP_PATH, data.path() / "data");
        if (!started && started.error().kind() == ErrorKind::Unsupported)
            GTEST_SKIP() << started.error().text();
        ASSERT_TRUE(started.ok()) << started.error().text();
        session = std::move(started).value();
    }

    std::string call(std::string_view name, std::string_view args_js) {
        auto answer = session->run_async(invoke(name, args_js));
        EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().text());
        return answer.ok() ? json::write(answer.value()) : "";
    }
    void set_clear_delay(int seconds) {
        auto answer = session->run_async(
            "window.__ORVANE__.invoke(\"settings_get\", {}).then((s) => { s.clipboardClearSeconds "
            "= " +
            std::to_string(seconds) +
            "; return window.__ORVANE__.invoke(\"settings_update\", {settings: s}); })"
            ".then((v) => done({ok: v}), (e) => done({err: e}));");
        ASSERT_TRUE(answer.ok());
        ASSERT_TRUE(answer->find("ok")) << json::write(answer.value());
    }

    orvane::testing::TempDir data;
    std::unique_ptr<testing::WebDriverSession> session;
};

TEST_F(RealWindowClipboard, SecretsCarryTheHintAndAreClearedUnlessReplaced) {
    ASSERT_NE(call("vault_unlock", R"({password: "correct horse battery staple 42"})"), "");
    set_clear_delay(2);
    const std::string key_args = "{keyId: \"" + std::string(kKeyRow) + "\"";

    ASSERT_EQ(call("export_copy", key_args + ", format: \"shell\"}"), R"({"ok":null})");
    const std::string targets = xclip("-o -t TARGETS");
    EXPECT_NE(targets.find("x-kde-passwordManagerHint\n"), std::string::npos) << targets;
    EXPECT_NE(targets.find("UTF8_STRING\n"), std::string::npos) << targets;
    EXPECT_EQ(xclip("-o -t x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(xclip("-o"),
              "export AWS_ACCESS_KEY_ID='AKIAIOSFODNN7EXAMPLE'\n"
              "export AWS_SECRET_ACCESS_KEY='" +
                  std::string(kSecret) +
                  "'\nexport AWS_DEFAULT_REGION='us-east-1'\n"
                  "export AWS_BUCKET='orvane-reports'\n");
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(xclip("-o"), "");

    // The user copies something else before the delay ends: it stays.
    ASSERT_EQ(call("key_copy", key_args + ", field: \"secret_access_key\"}"), R"({"ok":null})");
    EXPECT_EQ(xclip("-o"), kSecret);
    ASSERT_EQ(std::system("printf 'mine' | xclip -selection clipboard -i"), 0);
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(xclip("-o"), "mine");

    // With the delay 0 nothing is cleared; the app taking the clipboard back ends xclip.
    set_clear_delay(0);
    ASSERT_EQ(call("key_copy", key_args + ", field: \"access_key_id\"}"), R"({"ok":null})");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(xclip("-o"), "AKIAIOSFODNN7EXAMPLE");
}

}  // namespace
}  // namespace orvane::desktop
