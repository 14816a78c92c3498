// Transport behaviour that needs no AWS: connection time-outs, and that no secret reaches
// the log at any level.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "aws/aws_errors.hpp"
#include "aws/credentials.hpp"
#include "aws/iam.hpp"
#include "aws/sso.hpp"
#include "aws/sts.hpp"
#include "support/moto_server.hpp"

namespace orvane::aws {
namespace {

// A listener whose accept queue is full, so that a new connection is never established.
class SaturatedListener {
  public:
    // Binding to port 0 on loopback, as the zeroed address does, lets the kernel choose a free
    // port, which getsockname reads back.
    SaturatedListener() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // With a backlog of 0 and nobody calling accept, these eight non-blocking connects fill
        // the accept queue, so a later connect to this port stays pending.
        for (int i = 0; i < 8; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(fd);
        }
        // A short pause lets the filler handshakes settle before the test dials.
        usleep(100000);
    }
    // Closing the fillers and the listener releases the port and descriptors after the test.
    ~SaturatedListener() {
        for (int fd : m_fillers) ::close(fd);
        ::close(m_listener);
    }
    int port() const { return m_port; }

  private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

// One attempt with a 300 ms connect limit makes the pending connect fail quickly. map_aws_failure
// then turns the transport failure into DispatchFailure, with the context prefixed to the message.
TEST(Transport, ConnectionThatIsNeverEstablishedIsADispatchTimeout) {
    SaturatedListener listener;
    auto config =
        testing::test_config("http://127.0.0.1:" + std::to_string(listener.port()),
                             AwsCredentials{"AKIDEXAMPLE", SecretString(std::string("s")), {}, {}});
    config.retry.max_attempts = 1;
    config.timeouts.connect = std::chrono::milliseconds(300);
    StsClient sts(config);
    auto answer = sts.get_caller_identity();
    ASSERT_FALSE(answer.ok());
    auto error = map_aws_failure("Verifying identity with STS", answer.error());
    EXPECT_EQ(error.text(), "DispatchFailure");
    EXPECT_EQ(error.aws_message(),
              "Verifying identity with STS: connection timed out. Check your network connection.");
}

// A client built from default HttpOptions answers a request whose scheme is http with a BadRequest
// error.
TEST(Transport, PlainHttpOnlyWhenTheEndpointNamesIt) {
    HttpClient https_only(HttpOptions{});
    HttpRequest request;
    request.scheme = "http";
    request.host = "127.0.0.1";
    auto refused = https_only.send(request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, TransportErrorKind::BadRequest);
}

// Runs IAM calls against moto and STS, SSO and SSO-OIDC calls against the fake, with a trace-level
// capture logger installed. It then searches the captured text for each secret involved and for
// signature text.
TEST(Transport, NoSecretReachesTheLogAtAnyLevel) {
    ASSERT_TRUE(testing::MotoServer::instance().running())
        << testing::MotoServer::instance().error();
    auto& fake = testing::AwsFake::instance();
    ASSERT_TRUE(fake.running()) << fake.error();
    // Clears the fake's state so that earlier tests don't change what gets logged here.
    fake.reset();

    std::ostringstream captured;
    auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>(
        "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
    // Trace is the lowest level, so whatever the clients log at any level reaches the capture.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);

    const auto& admin = testing::MotoServer::instance().admin();
    AwsCredentials with_token = admin;
    // A distinctive token string makes any logged session token easy to find.
    with_token.session_token = SecretString(std::string("SESSION-TOKEN-MARKER"));
    {
        iam::IamClient iam(testing::test_config(testing::MotoServer::instance().endpoint(), admin));
        ASSERT_TRUE(iam.create_user({"orvane-log-user", "/", {}, std::nullopt}).ok());
        auto key = iam.create_access_key("orvane-log-user");
        ASSERT_TRUE(key.ok() && key->has_value());
        std::string new_secret = (*key)->secret_access_key.str();

        StsClient sts(testing::test_config(fake.endpoint(), with_token));
        (void)sts.get_caller_identity();
        SsoClient sso(testing::test_config(fake.endpoint(), std::nullopt));
        auto role = sso.get_role_credentials(SecretString(std::string("portal-token")),
                                             "111122223333", "Admin");
        ASSERT_TRUE(role.ok());
        SsoOidcClient oidc(testing::test_config(fake.endpoint(), std::nullopt));
        (void)oidc.create_token({"fake-client-id", SecretString(std::string("fake-client-secret")),
                                 "urn:ietf:params:oauth:grant-type:device_code",
                                 SecretString(std::string("fake-device-code"))});
        // Restored before the log is read, so nothing else writes into the capture while it is
        // searched.
        spdlog::set_default_logger(previous);

        const std::string log = captured.str();
        // An empty log would pass the search trivially, so the test first checks that something
        // was logged.
        EXPECT_FALSE(log.empty());  // the calls were logged
        // The list holds strings the test set itself and strings served by the fakes. "Signature="
        // and "AWS4-HMAC-SHA256" are banned too, so the Authorization header must not appear
        // either.
        for (const std::string& secret :
             {admin.secret_access_key.str(), new_secret, std::string("SESSION-TOKEN-MARKER"),
              std::string("portal-token"), std::string("fake-role-secret"),
              std::string("fake-client-secret"), std::string("fake-device-code"),
              std::string("Signature="), std::string("AWS4-HMAC-SHA256")})
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // Restores the logger again at the end of the test; setting the same logger twice leaves it as
    // it was.
    spdlog::set_default_logger(previous);
}

// The provider is built from the base config, and the StsClient is signed with the provider's
// credentials. The caller identity is then the assumed role with session name orvane-s.
TEST(AssumeRoleProvider, FetchesOnceAndSignsAsTheRole) {
    ASSERT_TRUE(testing::MotoServer::instance().running())
        << testing::MotoServer::instance().error();
    const auto& moto = testing::MotoServer::instance();
    auto base = testing::test_config(moto.endpoint(), moto.admin());
    auto provider = assume_role_credentials(
        base, {"arn:aws:iam::123456789012:role/any-role", "orvane-s", "ext", std::nullopt});
    auto config = base;
    config.credentials = provider;
    StsClient sts(config);
    auto identity = sts.get_caller_identity();
    ASSERT_TRUE(identity.ok()) << identity.error().description;
    EXPECT_NE(identity->arn->find("assumed-role/any-role/orvane-s"), std::string::npos)
        << *identity->arn;
    // Two calls in a row must give the same key id, showing that the provider reuses its
    // credentials rather than assuming the role again.
    auto first = provider->credentials();
    auto second = provider->credentials();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->access_key_id, second->access_key_id);  // cached until near expiry
    EXPECT_TRUE(first->expiration.has_value());
}

}  // namespace
}  // namespace orvane::aws
