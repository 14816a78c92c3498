#include "moto_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "aws/client.hpp"
#include "aws/http.hpp"
#include "aws/iam.hpp"
#include "aws/xml.hpp"

extern char** environ;

namespace orvane::testing {

bool port_answers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_env, bool capture_stdout,
                         std::string& error) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    for (const auto& entry : extra_env) env_strings.push_back(entry);
    std::vector<char*> env_ptrs;
    for (auto& s : env_strings) env_ptrs.push_back(s.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (auto& s : args) arg_ptrs.push_back(s.data());
    arg_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (capture_stdout) {
        if (::pipe(pipe_fds) != 0) {
            error = "pipe failed";
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // ORVANE_TEST_CHILD_LOG names a file that collects the children's diagnostics.
    const char* log = std::getenv("ORVANE_TEST_CHILD_LOG");
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log && *log ? log : "/dev/null",
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    int rc =
        posix_spawnp(&m_pid, arg_ptrs[0], &actions, &attributes, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (capture_stdout)
        ::close(pipe_fds[1]);
    if (rc != 0) {
        m_pid = -1;
        if (capture_stdout)
            ::close(pipe_fds[0]);
        error = argv[0] + ": " + std::strerror(rc);
        return false;
    }
    m_stdout = capture_stdout ? pipe_fds[0] : -1;
    return true;
}

std::string ChildProcess::read_line(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (m_stdout >= 0) {
        auto newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return {};
        pollfd fd{m_stdout, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0)
            return {};
        char buffer[512];
        auto n = ::read(m_stdout, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
    return {};
}

bool ChildProcess::alive() {
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop() {
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    if (m_stdout >= 0) {
        ::close(m_stdout);
        m_stdout = -1;
    }
}

int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

aws::ClientConfig test_config(const std::string& endpoint,
                              std::optional<aws::AwsCredentials> credentials, std::string region) {
    aws::ClientConfig config;
    config.region = std::move(region);
    if (credentials)
        config.credentials = aws::static_credentials("Orvane", std::move(*credentials));
    config.env = [endpoint](std::string_view name) -> std::optional<std::string> {
        if (name == "AWS_ENDPOINT_URL")
            return endpoint;
        return std::nullopt;
    };
    config.retry.base_delay = std::chrono::milliseconds(5);
    config.retry.max_backoff = std::chrono::milliseconds(20);
    config.timeouts.connect = std::chrono::milliseconds(1000);
    config.timeouts.attempt = std::chrono::milliseconds(4000);
    return config;
}

// ---- moto ------------------------------------------------------------------------------------

// The first requests moto serves without authentication create the admin user, its policy and
// its key; from then on moto checks every signature and every permission.
constexpr int kBootstrapRequests = 3;

MotoServer& MotoServer::instance() {
    static MotoServer server;
    return server;
}

MotoServer::MotoServer() {
    // Parallel test processes may pick the same free port; a moto that cannot bind it exits,
    // and then another port is tried, so that no two binaries ever share one moto.
    for (int tries = 0; tries < 5 && !m_running; ++tries) {
        const int port = free_loopback_port();
        m_process.stop();
        if (!m_process.start({"moto_server", "-H", "127.0.0.1", "-p", std::to_string(port)},
                             {"INITIAL_NO_AUTH_ACTION_COUNT=" + std::to_string(kBootstrapRequests),
                              "AWS_ACCESS_KEY_ID=", "AWS_SECRET_ACCESS_KEY="},
                             false, m_error)) {
            m_error = "moto_server could not be started (is it on PATH?): " + m_error;
            return;
        }
        bool up = false;
        // Generous: under a parallel test run several moto servers start at once.
        for (int i = 0; i < 2400 && !up && m_process.alive(); ++i) {
            up = port_answers(port);
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!up || !m_process.alive()) {
            m_error = "moto_server did not come up on port " + std::to_string(port);
            continue;
        }
        m_endpoint = "http://127.0.0.1:" + std::to_string(port);
        m_running = bootstrap();
    }
    if (!m_running)
        m_process.stop();
}

bool MotoServer::bootstrap() {
    aws::AwsCredentials anyone{"AKIDBOOTSTRAP", SecretString(std::string("bootstrap")), {}, {}};
    auto config = test_config(m_endpoint, anyone);
    config.timeouts = aws::TimeoutConfig{};  // a loaded machine may answer slowly
    aws::ServiceClient client(aws::Service::Iam, aws::Protocol::Query, config);
    auto send = [&](const aws::QueryBody& body) -> Expected<aws::XmlAnswer, std::string> {
        aws::OperationRequest request;
        request.operation = "bootstrap";
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        request.body = body.text();
        request.resend = aws::Resend::OnlyIfNotReceived;
        auto response = client.send(request);
        if (!response.ok())
            return "bootstrap request failed: " + response.error().description;
        auto answer = aws::XmlAnswer::parse(response->body, 200);
        if (!answer.ok())
            return std::string("bootstrap answer unreadable");
        return std::move(answer).value();
    };
    const std::string version = "2010-05-08";
    auto user = send(aws::QueryBody("CreateUser", version).add("UserName", "orvane-test-admin"));
    auto policy =
        send(aws::QueryBody("PutUserPolicy", version)
                 .add("UserName", "orvane-test-admin")
                 .add("PolicyName", "everything")
                 .add("PolicyDocument", R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow",)"
                                        R"("Action":"*","Resource":"*"}]})"));
    auto key =
        send(aws::QueryBody("CreateAccessKey", version).add("UserName", "orvane-test-admin"));
    for (auto* step : {&user, &policy, &key}) {
        if (!step->ok()) {
            m_error = step->error();
            return false;
        }
    }
    auto node = aws::xml_child(key->result(), "AccessKey");
    m_admin.access_key_id = aws::xml_text(node, "AccessKeyId").value_or("");
    m_admin.secret_access_key = SecretString(aws::xml_text(node, "SecretAccessKey").value_or(""));
    if (m_admin.access_key_id.empty()) {
        m_error = "moto returned no access key";
        return false;
    }
    return true;
}

// ---- the fake --------------------------------------------------------------------------------

AwsFake& AwsFake::instance() {
    static AwsFake fake;
    return fake;
}

AwsFake::AwsFake() {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(ORVANE_SOURCE_DIR) + "/tests/support/aws_fake.py"};
    auto& moto = MotoServer::instance();
    if (moto.running()) {
        argv.push_back("--moto");
        argv.push_back(moto.endpoint());
    }
    if (!m_process.start(argv, {}, true, m_error)) {
        m_error = "the AWS fake could not be started: " + m_error;
        return;
    }
    std::string line = m_process.read_line(60000);
    if (!line.starts_with("PORT ")) {
        m_error = "the AWS fake did not report its port";
        m_process.stop();
        return;
    }
    m_endpoint = "http://127.0.0.1:" + line.substr(5);
    m_running = true;
}

json::Value AwsFake::call(const std::string& method, const std::string& path,
                          const std::string& body) {
    static aws::HttpClient http(aws::HttpOptions{std::chrono::milliseconds(2000),
                                                 std::chrono::milliseconds(10000),
                                                 aws::PlainHttp::Allowed});
    aws::HttpRequest request;
    request.method = method;
    request.scheme = "http";
    request.host = "127.0.0.1";
    request.port = std::stoi(m_endpoint.substr(m_endpoint.rfind(':') + 1));
    request.path = path;
    request.body = body;
    request.set_header("Content-Type", "application/json");
    auto response = http.send(request);
    if (!response.ok())
        return {};
    auto parsed = json::parse(response->body);
    return parsed.ok() ? std::move(parsed).value() : json::Value();
}

void AwsFake::control(const json::Value& settings) {
    call("POST", "/__control", json::write(settings));
}

void AwsFake::reset() {
    call("POST", "/__reset", "");
}

json::Value AwsFake::log() {
    return call("GET", "/__log", "");
}

json::Value AwsFake::stats() {
    return call("GET", "/__stats", "");
}

}  // namespace orvane::testing
