// The shared configuration and credentials files, and the providers of named profiles.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <thread>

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

// Profiles p0 .. p<links-1>, each a role whose source is the next; the last one's source is
// `last_source`, and a profile "keys" holds static keys.
std::string role_chain(std::size_t links, const std::string& last_source) {
    std::string text =
        "[profile keys]\naws_access_key_id = AKIAEXAMPLE\n"
        "aws_secret_access_key = secret\n";
    for (std::size_t i = 0; i < links; ++i) {
        text += "[profile p" + std::to_string(i) + "]\nrole_arn = arn:aws:iam::1:role/r\n";
        text += "source_profile = " + (i + 1 < links ? "p" + std::to_string(i + 1) : last_source) +
                "\n";
    }
    return text;
}

TEST(SourceProfileChains, LoopsAndOverlongChainsAreRefusedByName) {
    struct Case {
        const char* name;
        std::string config;
        std::size_t length;  // 0: refused
        std::string message;
    };
    const Case cases[] = {
        {"its own source", "[profile p0]\nrole_arn = arn:aws:iam::1:role/r\nsource_profile = p0\n",
         1, ""},
        {"two links to keys", role_chain(2, "keys"), 3, ""},
        {"undefined source ends the chain", role_chain(1, "missing"), 2, ""},
        {"longest allowed", role_chain(kMaxSourceProfileChain - 1, "keys"), kMaxSourceProfileChain,
         ""},
        {"one too long", role_chain(kMaxSourceProfileChain, "keys"), 0,
         "The source_profile chain of profile 'p0' is longer than 32 profiles."},
        {"loop to the start", role_chain(2, "p0"), 0,
         "The source_profile chain of profile 'p0' loops back to profile 'p0'."},
        {"loop further down", role_chain(4, "p2"), 0,
         "The source_profile chain of profile 'p0' loops back to profile 'p2'."},
    };
    for (const auto& c : cases) {
        ProfileSet set;
        ASSERT_TRUE(parse_profile_file(c.config, ProfileFileKind::Config, "cfg", set).ok());
        auto chain = source_profile_chain(set, "p0");
        if (c.length) {
            ASSERT_TRUE(chain.ok()) << c.name << ": " << chain.error().text();
            EXPECT_EQ(chain->size(), c.length) << c.name;
            EXPECT_EQ(chain->front(), "p0") << c.name;
            continue;
        }
        ASSERT_FALSE(chain.ok()) << c.name;
        EXPECT_EQ(chain.error().kind(), ErrorKind::Validation) << c.name;
        EXPECT_EQ(chain.error().text(), c.message) << c.name;
    }
}

// A chain of thousands of links once overflowed the stack of the thread resolving it.
TEST(SourceProfileChains, AChainOfThousandsIsRefusedBeforeAnythingIsSent) {
    testing::TempDir dir;
    const auto config = dir.path() / "config";
    std::ofstream(config) << role_chain(20000, "keys");
    auto env = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "AWS_CONFIG_FILE")
            return config.string();
        if (name == "HOME")
            return dir.path().string();
        // Nothing may be sent: an endpoint that answers nothing.
        if (name == "AWS_ENDPOINT_URL")
            return std::string("http://127.0.0.1:9");
        return std::nullopt;
    };
    const std::string message =
        "The source_profile chain of profile 'p0' is longer than 32 profiles.";
    auto checked = check_source_profile_chain("p0", env);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().kind(), ErrorKind::Validation);
    EXPECT_EQ(checked.error().text(), message);

    // The provider itself refuses the chain too, on a thread as the commands run it.
    AwsResult<AwsCredentials> credentials = AwsFailure::construction("not run");
    std::thread worker([&] { credentials = profile_credentials("p0", env)->credentials(); });
    worker.join();
    ASSERT_FALSE(credentials.ok());
    EXPECT_EQ(credentials.error().failure_class, FailureClass::Construction);
    EXPECT_NE(credentials.error().description.find(message), std::string::npos)
        << credentials.error().description;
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
        EXPECT_EQ(map_aws_failure("Verifying identity with STS", failed.error()).text(),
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
