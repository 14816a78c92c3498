// The shared configuration and credentials files, and the providers of named profiles.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

#include "aws/aws_errors.hpp"
#include "aws/iam.hpp"
#include "aws/protocols.hpp"
#include "aws/shared_config.hpp"
#include "aws/sts.hpp"
#include "support/moto_server.hpp"
#include "support/temp_dir.hpp"

namespace orvane::aws {
namespace {

TEST(ProfileFiles, SectionsCommentsSubPropertiesAndPrecedence) {
    ProfileSet set;
    const char* config =
        "# a comment\n"
        "[default]\n"
        "region = eu-west-1\n"
        "\n"
        "[profile dev]   ; trailing note\n"
        "region=us-east-2\n"
        "role_arn = arn:aws:iam::111122223333:role/dev\n"
        "source_profile = default\n"
        "s3 =\n"
        "  max_concurrent_requests = 20\n"
        "  addressing_style = path\n"
        "[sso-session corp]\n"
        "sso_start_url = https://corp.awsapps.com/start\n"
        "sso_region = us-east-1\n"
        "[services local]\n"
        "s3 =\n"
        "  endpoint_url = http://localhost\n"
        "[plain]\n"
        "region = ignored-because-config-needs-the-profile-prefix\n";
    ASSERT_TRUE(parse_profile_file(config, ProfileFileKind::Config, "config", set).ok());
    const char* credentials =
        "[default]\n"
        "aws_access_key_id = AKIADEFAULT\n"
        "aws_secret_access_key = secret\n"
        "; another comment\n"
        "[dev]\n"
        "region = ap-south-1\n";
    ASSERT_TRUE(
        parse_profile_file(credentials, ProfileFileKind::Credentials, "credentials", set).ok());

    EXPECT_EQ(set.order, (std::vector<std::string>{"default", "dev"}));
    ASSERT_TRUE(set.profile("dev"));
    EXPECT_EQ(set.profile("dev")->at("region"), "ap-south-1");  // the credentials file wins
    EXPECT_EQ(set.profile("dev")->at("s3.addressing_style"), "path");
    EXPECT_EQ(set.profile("default")->at("aws_access_key_id"), "AKIADEFAULT");
    EXPECT_EQ(set.profile("default")->at("region"), "eu-west-1");
    EXPECT_FALSE(set.profile("plain"));
    EXPECT_FALSE(set.profile("local"));
    EXPECT_EQ(set.sso_sessions.at("corp").at("sso_region"), "us-east-1");
}

TEST(ProfileFiles, MalformedLinesAreErrorsNamingTheLine) {
    const char* cases[] = {"region = x\n", "[default]\nthis is not a property\n",
                           "[default]\n= value\n", "  indented = first\n"};
    for (auto text : cases) {
        ProfileSet set;
        auto status = parse_profile_file(text, ProfileFileKind::Config, "cfg", set);
        ASSERT_FALSE(status.ok()) << text;
        EXPECT_NE(status.error().text().find("cfg line"), std::string::npos) << text;
    }
}

TEST(ProfileFiles, MissingFilesGiveNoProfiles) {
    testing::TempDir dir;
    auto env = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME")
            return dir.path().string();
        return std::nullopt;
    };
    auto set = load_profile_files(env);
    ASSERT_TRUE(set.ok());
    EXPECT_TRUE(set->profiles.empty());
}

TEST(CommandLine, SplitLikeAShellWithoutOne) {
    EXPECT_EQ(split_command_line(R"(/usr/bin/tool --name "two words" 'x y' a\ b)"),
              (std::vector<std::string>{"/usr/bin/tool", "--name", "two words", "x y", "a b"}));
    EXPECT_EQ(split_command_line("echo ; rm -rf /"),
              (std::vector<std::string>{"echo", ";", "rm", "-rf", "/"}));
    EXPECT_FALSE(split_command_line("\"unclosed"));
}

// ---- providers against moto and the fake -----------------------------------------------------

class ProfileProviderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing::MotoServer::instance().running())
            << testing::MotoServer::instance().error();
        std::filesystem::create_directories(m_home.path() / ".aws");
    }
    void write(const std::string& relative, const std::string& text) {
        auto path = m_home.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    EnvLookup env(const std::string& endpoint) {
        auto home = m_home.path().string();
        return [home, endpoint](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME")
                return home;
            if (name == "AWS_ENDPOINT_URL")
                return endpoint;
            // A key in the environment must never stand in for the named profile's own.
            if (name == "AWS_ACCESS_KEY_ID")
                return std::string("AKIAFROMENVIRONMENT");
            if (name == "AWS_SECRET_ACCESS_KEY")
                return std::string("from-environment");
            return std::nullopt;
        };
    }
    ClientConfig config_for(const std::string& profile, const std::string& endpoint) {
        auto config = testing::test_config(endpoint, std::nullopt);
        config.env = env(endpoint);
        config.credentials = profile_credentials(profile, config.env);
        return config;
    }
    std::string admin_keys() {
        const auto& admin = testing::MotoServer::instance().admin();
        return "aws_access_key_id = " + admin.access_key_id +
               "\naws_secret_access_key = " + admin.secret_access_key.str() + "\n";
    }

    testing::TempDir m_home;
};

TEST_F(ProfileProviderTest, StaticKeysAndRoleChains) {
    const auto& moto = testing::MotoServer::instance().endpoint();
    write(".aws/credentials", "[base]\n" + admin_keys());
    write(".aws/config",
          "[profile role]\nrole_arn = arn:aws:iam::123456789012:role/orvane-reader\n"
          "source_profile = base\nrole_session_name = chained\n"
          "[profile twice]\nrole_arn = arn:aws:iam::123456789012:role/orvane-reader\n"
          "source_profile = role\n"
          "[profile loop-a]\nrole_arn = arn:aws:iam::123456789012:role/x\nsource_profile = loop-b\n"
          "[profile loop-b]\nrole_arn = arn:aws:iam::123456789012:role/x\nsource_profile = loop-a\n"
          "[profile empty]\nregion = eu-west-1\n");
    {
        ServiceClient iam(Service::Iam, Protocol::Query,
                          testing::test_config(moto, testing::MotoServer::instance().admin()));
        ASSERT_TRUE(
            call_query(
                iam, "setup",
                QueryBody("CreateRole", "2010-05-08")
                    .add("RoleName", "orvane-reader")
                    .add(
                        "AssumeRolePolicyDocument",
                        R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Principal":{"AWS":"*"},"Action":"sts:AssumeRole"}]})"))
                .ok());
        // The role may assume itself again, for the two-level chain.
        ASSERT_TRUE(
            call_query(
                iam, "setup",
                QueryBody("PutRolePolicy", "2010-05-08")
                    .add("RoleName", "orvane-reader")
                    .add("PolicyName", "chain")
                    .add(
                        "PolicyDocument",
                        R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"*","Resource":"*"}]})"))
                .ok());
    }

    auto base = StsClient(config_for("base", moto)).get_caller_identity();
    ASSERT_TRUE(base.ok()) << base.error().description;
    EXPECT_TRUE(base->arn->ends_with("user/orvane-test-admin")) << *base->arn;

    for (auto name : {"role", "twice"}) {
        auto assumed = StsClient(config_for(name, moto)).get_caller_identity();
        ASSERT_TRUE(assumed.ok()) << name << ": " << assumed.error().description;
        EXPECT_NE(assumed->arn->find("assumed-role/orvane-reader/"), std::string::npos)
            << *assumed->arn;
    }

    for (auto name : {"loop-a", "empty", "no-such-profile"}) {
        auto failed = StsClient(config_for(name, moto)).get_caller_identity();
        ASSERT_FALSE(failed.ok()) << name;
        EXPECT_EQ(map_sdk_error("Verifying identity with STS", failed.error()).text(),
                  "ConstructionFailure")
            << name;
    }
}

TEST_F(ProfileProviderTest, CredentialProcessRunsWithoutAShell) {
    const auto& moto = testing::MotoServer::instance().endpoint();
    const auto& admin = testing::MotoServer::instance().admin();
    const auto marker = m_home.path() / "shell-ran";
    write(".aws/config",
          "[profile process]\ncredential_process = /bin/echo "
          "'{\"Version\": 1, \"AccessKeyId\": \"" +
              admin.access_key_id + "\", \"SecretAccessKey\": \"" + admin.secret_access_key.str() +
              "\"}'\n"
              "[profile injected]\ncredential_process = /bin/echo {} ; /usr/bin/touch " +
              marker.string() + "\n");
    auto identity = StsClient(config_for("process", moto)).get_caller_identity();
    ASSERT_TRUE(identity.ok()) << identity.error().description;
    EXPECT_TRUE(identity->arn->ends_with("user/orvane-test-admin"));

    auto injected = StsClient(config_for("injected", moto)).get_caller_identity();
    ASSERT_FALSE(injected.ok());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProfileProviderTest, IdentityCenterProfileUsesTheTokenCache) {
    auto& fake = testing::AwsFake::instance();
    ASSERT_TRUE(fake.running()) << fake.error();
    fake.reset();
    write(".aws/config",
          "[profile corp]\nsso_session = corp\nsso_account_id = 111122223333\n"
          "sso_role_name = Admin\n"
          "[sso-session corp]\nsso_start_url = https://corp.awsapps.com/start\n"
          "sso_region = eu-west-1\n");
    unsigned char digest[20];
    unsigned int length = 0;
    EVP_Digest("corp", 4, digest, &length, EVP_sha1(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    write(".aws/sso/cache/" + hex + ".json",
          R"({"accessToken": "portal-token", "expiresAt": "2999-01-01T00:00:00Z"})");
    auto provider = profile_credentials("corp", env(fake.endpoint()));
    auto credentials = provider->credentials();
    ASSERT_TRUE(credentials.ok()) << credentials.error().description;
    EXPECT_EQ(credentials->access_key_id, "ASIAFAKEROLEKEY");
    EXPECT_EQ(credentials->session_token->str(), "fake-role-token");

    write(".aws/sso/cache/" + hex + ".json",
          R"({"accessToken": "portal-token", "expiresAt": "2001-01-01T00:00:00Z"})");
    auto expired = profile_credentials("corp", env(fake.endpoint()))->credentials();
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error().failure_class, FailureClass::Construction);
}

}  // namespace
}  // namespace orvane::aws
