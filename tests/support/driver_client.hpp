#pragma once
// Runs build/orvane-driver as a child process with its own data directory and talks to it in
// JSON lines: the integration tests' way through start-up and the real dispatcher.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"

namespace orvane::testing {

struct DriverOptions {
    // XDG_DATA_HOME for the child; the data directory is <data_home>/app.orvane.orvane.
    std::filesystem::path data_home;
    std::vector<std::pair<std::string, std::string>> env;
};

class DriverClient {
  public:
    explicit DriverClient(DriverOptions options);
    ~DriverClient();
    DriverClient(const DriverClient&) = delete;
    DriverClient& operator=(const DriverClient&) = delete;

    // Sends {"id", "cmd", "args"} and waits for the answer ({"id", "ok"} or {"id", "err"}).
    json::Value call(const std::string& cmd, const json::Value& args = json::Value::object());
    // Sends a request as it is, adding a fresh id, and waits for the answer.
    json::Value request(json::Value request);
    // Sends a raw line without waiting.
    void send_line(const std::string& line);
    // Waits for the answer with this id.
    json::Value wait_answer(std::int64_t id);
    // Whether the answer with this id has arrived (it stays there for wait_answer).
    bool answered(std::int64_t id);

    // Every {"event", "payload"} line so far (and {"opened"} lines).
    std::vector<json::Value> notices();
    // Waits until a notice satisfies the predicate's name match.
    std::optional<json::Value> wait_event(const std::string& name,
                                          std::chrono::milliseconds timeout);

    // Closes the driver's standard input and returns its exit status.
    int close();
    // Kills the driver with SIGKILL at once and reaps it (crash tests).
    void kill_now();
    // What the driver wrote to standard error (complete once it has exited).
    std::string stderr_text();

    std::int64_t next_id() { return ++m_next_id; }

  private:
    void read_loop();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    std::thread m_reader;
    std::thread m_stderr_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::int64_t, json::Value> m_answers;
    std::vector<json::Value> m_notices;
    bool m_eof = false;
    std::optional<int> m_status;
    std::string m_stderr_text;
    std::int64_t m_next_id = 0;
};

// Reads a file's text (test helper).
std::string read_file(const std::filesystem::path& path);

}  // namespace orvane::testing
