#pragma once
// The AWS test bed: moto_server (IAM, STS, S3, verifying SigV4) and our fake for what moto
// lacks (tests/support/aws_fake.py), each started once per test binary on a free loopback port
// and stopped at exit; plus client configurations aimed at them.

#include <sys/types.h>

#include <string>

#include "aws/config.hpp"
#include "aws/session.hpp"
#include "base/json.hpp"

namespace orvane::testing {

// A child process in its own process group, ended (the group, by id) on release.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up on PATH) with extra environment entries "K=V". With
    // `capture_stdout`, the child's standard output is readable through read_line().
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
               bool capture_stdout, std::string& error);
    // One line of the child's output, waiting up to the time limit; empty on failure.
    std::string read_line(int timeout_ms);
    void stop();
    // Whether the child is still running (reaps it when it has ended).
    bool alive();
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_pending;
};

// A port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();
// Whether something accepts connections on that port of 127.0.0.1.
bool port_answers(int port);

class MotoServer {
  public:
    // Starts moto on first use. A missing moto_server is an error the tests report, never a skip.
    static MotoServer& instance();
    bool running() const { return m_running; }
    const std::string& error() const { return m_error; }
    // "http://127.0.0.1:PORT"
    const std::string& endpoint() const { return m_endpoint; }
    // An IAM user of moto allowed everything; requests signed with anything else are refused.
    const aws::AwsCredentials& admin() const { return m_admin; }

  private:
    MotoServer();
    bool bootstrap();

    ChildProcess m_process;
    bool m_running = false;
    std::string m_error;
    std::string m_endpoint;
    aws::AwsCredentials m_admin;
};

class AwsFake {
  public:
    // Starts the fake on first use, forwarding other IAM/STS requests to moto when it runs.
    static AwsFake& instance();
    bool running() const { return m_running; }
    const std::string& error() const { return m_error; }
    const std::string& endpoint() const { return m_endpoint; }

    // Merges the object into the fake's state (decisions, events, device, faults, ...).
    void control(const json::Value& settings);
    // Clears the state and the request log.
    void reset();
    // The requests received since the last reset: [{"op","method","path","headers","body"}].
    json::Value log();
    // Load peaks since the last reset: {"s3_peak", "connections_peak", ...}.
    json::Value stats();

  private:
    AwsFake();
    json::Value call(const std::string& method, const std::string& path, const std::string& body);

    ChildProcess m_process;
    bool m_running = false;
    std::string m_error;
    std::string m_endpoint;
};

// A client configuration whose every service goes to `endpoint`, signing with `credentials`
// (none: unsigned), with short back-off and time-outs so fault tests stay quick.
aws::ClientConfig test_config(const std::string& endpoint,
                              std::optional<aws::AwsCredentials> credentials,
                              std::string region = "us-east-1");

}  // namespace orvane::testing
