// export_render, export_copy and export_save through the command driver: the texts, the save
// dialog's file (mode, content, audit; a symbolic link at the target; a folder that cannot be
// written) and the clipboard with its timed clearing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "insights_test_bed.hpp"

namespace orvane::insights_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Export : public InsightsBed {
  protected:
    void SetUp() override {
        InsightsBed::SetUp();
        if (HasFatalFailure())
            return;
        store::PolicyConfig config;
        config.buckets = {{"orvane-reports", {}}};
        config.actions = {"s3:GetObject"};
        Seeded s = credential_for("export", config);
        s.record.metadata.name = "Billing API (prod)";
        credentials_test::add_local_key(s, store::AwsKeyStatus::Active, true,
                                        credentials_test::ago(std::chrono::hours(1)));
        s.keys.back().secret = "wJalr'XUtn\"FEMI$K7";
        credentials_test::add_local_key(s, store::AwsKeyStatus::Active, false,
                                        credentials_test::ago(std::chrono::minutes(1)));
        Seeded orphan = credential_for("orphan", config);
        orphan.record.account_pk.clear();
        orphan.record.policy_config.buckets.clear();
        orphan.record.metadata.name = "";
        credentials_test::add_local_key(orphan, store::AwsKeyStatus::Inactive, true,
                                        credentials_test::ago(std::chrono::hours(1)));
        seed_with_buckets({&s, &orphan}, {});
        key = s.keys[0].row;
        keyless = s.keys[1].row;
        orphan_key = orphan.keys[0].row;
        orphan_secret = orphan.keys[0].secret;
    }

    Value args(const std::string& key_id, Value format) {
        return Value::object({{"keyId", key_id}, {"format", std::move(format)}});
    }
    Value render(const std::string& key_id, Value format) {
        return call("export_render", args(key_id, std::move(format)));
    }
    Value clipboard() { return ok_of(driver->request(Value::object({{"clipboard", nullptr}}))); }
    void set_clear_delay(int seconds) {
        Value settings = ok_of(call("settings_get"));
        *settings.find("clipboardClearSeconds") = Value(seconds);
        ok_of(call("settings_update", Value::object({{"settings", settings}})));
    }

    store::AccessKey key;
    store::AccessKey keyless;
    store::AccessKey orphan_key;
    std::string orphan_secret;
};

TEST_F(Export, RendersEachFormatFromTheStoredKey) {
    const std::string id = key.access_key_id;
    EXPECT_EQ(ok_of(render(key.id, "laravel_env")),
              Value("AWS_ACCESS_KEY_ID=\"" + id +
                    "\"\nAWS_SECRET_ACCESS_KEY=\"wJalr'XUtn\\\"FEMI$K7\"\n"
                    "AWS_DEFAULT_REGION=\"us-east-1\"\nAWS_BUCKET=\"orvane-reports\"\n"
                    "AWS_USE_PATH_STYLE_ENDPOINT=false\n"));
    EXPECT_EQ(ok_of(render(key.id, Value::object({{"aws_cli", nullptr}}))),
              Value("[Billing-API--prod-]\naws_access_key_id = " + id +
                    "\naws_secret_access_key = wJalr'XUtn\"FEMI$K7\nregion = us-east-1\n"));
    EXPECT_EQ(ok_of(render(key.id, "json")),
              Value("{\n  \"accessKeyId\": \"" + id +
                    "\",\n  \"secretAccessKey\": \"wJalr'XUtn\\\"FEMI$K7\",\n"
                    "  \"region\": \"us-east-1\",\n  \"bucket\": \"orvane-reports\"\n}\n"));
    EXPECT_EQ(ok_of(render(key.id, "shell")),
              Value("export AWS_ACCESS_KEY_ID='" + id +
                    "'\nexport AWS_SECRET_ACCESS_KEY='wJalr'\\''XUtn\"FEMI$K7'\n"
                    "export AWS_DEFAULT_REGION='us-east-1'\nexport AWS_BUCKET='orvane-reports'\n"));

    // The account's region as recorded; a credential without its account falls back.
    ok_of(call("account_update",
               Value::object({{"id", account_pk},
                              {"input", Value::object({{"displayName", "Prod"},
                                                       {"region", "eu-west-2"},
                                                       {"notes", nullptr},
                                                       {"workspaceId", workspace_id}})}})));
    EXPECT_NE(ok_of(render(key.id, "shell")).as_string().find("AWS_DEFAULT_REGION='eu-west-2'"),
              std::string::npos);
    EXPECT_EQ(ok_of(render(orphan_key.id, "aws_cli")),
              Value("[orvane]\naws_access_key_id = " + orphan_key.access_key_id +
                    "\naws_secret_access_key = " + orphan_secret + "\nregion = us-east-1\n"));

    EXPECT_EQ(message_of(render(keyless.id, "json")),
              "No secret is stored locally for this access key. AWS cannot reveal an existing "
              "secret; rotate the key to obtain a new one.");
    EXPECT_EQ(message_of(render("no-such-key", "json")), "Access key not found");
    const Value refused = render(key.id, "yaml");
    ASSERT_TRUE(refused.find("err") && refused.find("err")->is_string()) << json::write(refused);
    EXPECT_NE(refused.find("err")->as_string().find(
                  "expected one of `laravel_env`, `aws_cli`, `json`, `shell`"),
              std::string::npos)
        << json::write(refused);
    EXPECT_TRUE(audit("credential.exported_plaintext").empty());
    ok_of(call("vault_lock"));
    EXPECT_EQ(code_of(render(key.id, "json")), "vault_locked");
}

TEST_F(Export, SavesOwnerOnlyThroughTheDialogAndAuditsIt) {
    const fs::path folder = m_home.path() / "exports";
    fs::create_directory(folder);
    auto save = [&](const std::optional<fs::path>& answer, const std::string& format) {
        driver->request(
            Value::object({{"dialog", answer ? Value(answer->string()) : Value(nullptr)}}));
        return call("export_save", args(key.id, format));
    };

    // Cancelled: nothing written, nothing recorded.
    EXPECT_TRUE(ok_of(save(std::nullopt, "shell")).is_null());
    EXPECT_TRUE(audit("credential.exported_plaintext").empty());

    const fs::path target = folder / "aws-credentials.sh";
    EXPECT_EQ(ok_of(save(target, "shell")), Value(target.string()));
    EXPECT_EQ(Value(orvane::testing::read_file(target)), ok_of(render(key.id, "shell")));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto events = audit("credential.exported_plaintext");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(text_of(events[0], "target"), key.id);
    EXPECT_EQ(json::write(*events[0].find("details")), R"({"format":"shell"})");
    EXPECT_EQ(text_of(events[0], "workspaceId"), "<null>");
    EXPECT_EQ(text_of(events[0], "awsAccountId"), "<null>");
    EXPECT_EQ(json::write(*events[0].find("success")), "true");

    // A symbolic link at the target is replaced by the file; where it pointed is untouched.
    const fs::path elsewhere = m_home.path() / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep me\n";
    ::chmod(elsewhere.c_str(), 0644);
    const fs::path link = folder / "aws-credentials.json";
    fs::create_symlink(elsewhere, link);
    EXPECT_EQ(ok_of(save(link, "json")), Value(link.string()));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(Value(orvane::testing::read_file(link)), ok_of(render(key.id, "json")));
    EXPECT_EQ(orvane::testing::read_file(elsewhere), "keep me\n");
    ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // A folder that cannot be written: the command fails and nothing is recorded. (Even root
    // cannot create files in /sys.)
    const fs::path unwritable =
        ::geteuid() == 0 ? fs::path("/sys/aws-credentials.env") : fs::path("/aws-credentials.env");
    EXPECT_EQ(message_of(save(unwritable, "laravel_env")),
              "could not write file: Permission denied (os error 13)");
    EXPECT_EQ(audit("credential.exported_plaintext").size(), 2u);

    // A key without a secret fails before any dialog: the queued answer stays unused.
    driver->request(Value::object({{"dialog", (folder / "never.env").string()}}));
    EXPECT_EQ(code_of(call("export_save", args(keyless.id, "laravel_env"))), "not_found");
    EXPECT_EQ(ok_of(save(std::nullopt, "laravel_env")), Value((folder / "never.env").string()));
}

TEST_F(Export, CopiesAsASecretAndClearsOnlyWhatItCopied) {
    set_clear_delay(1);
    ok_of(call("export_copy", args(key.id, "laravel_env")));
    EXPECT_EQ(clipboard(), ok_of(render(key.id, "laravel_env")));
    EXPECT_EQ(ok_of(driver->request(Value::object({{"clipboard_secret", nullptr}}))), Value(true));
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(clipboard().is_null());

    // Something copied meanwhile is left alone.
    ok_of(call("export_copy", args(key.id, "shell")));
    driver->request(Value::object({{"clipboard_copy", "the user's own text"}}));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(clipboard(), Value("the user's own text"));

    // A delay of 0 never clears.
    set_clear_delay(0);
    ok_of(call("export_copy", args(key.id, "json")));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(clipboard(), ok_of(render(key.id, "json")));

    EXPECT_EQ(code_of(call("export_copy", args(keyless.id, "json"))), "not_found");
    EXPECT_EQ(clipboard(), ok_of(render(key.id, "json")));
    EXPECT_TRUE(audit("credential.exported_plaintext").empty());
}

}  // namespace
}  // namespace orvane::insights_test
