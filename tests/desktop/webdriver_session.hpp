#pragma once
// Real-window test harness: WebKitWebDriver driving the `orvane` executable in automation mode
// on the current display. One object starts the driver on a free loopback port, opens a session
// on the application (its data under the given directory) and tears both down.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace orvane::desktop::testing {

class WebDriverSession {
  public:
    // Fails with the reason when the driver is missing, cannot start, or the session does not
    // open within its time limit.
    static Result<std::unique_ptr<WebDriverSession>> start(const std::filesystem::path& app,
                                                           const std::filesystem::path& data_home);
    // What the started program gets besides its data directory: more environment, and a file
    // for the driver's output and the program's (which inherits it) instead of this process's.
    struct LaunchOptions {
        std::vector<std::pair<std::string, std::string>> env;
        std::filesystem::path output;
    };
    // The two halves of start: the driver alone, then the session on the application (started
    // with --automation and `args`).
    static Result<std::unique_ptr<WebDriverSession>> launch_driver(
        const std::filesystem::path& data_home, const LaunchOptions& options = {});
    Status open_session(const std::filesystem::path& app,
                        const std::vector<std::string>& args = {});
    ~WebDriverSession();
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;

    // Runs an async script: the page calls `done(value)` (the last argument) to answer.
    // "const done = arguments[arguments.length - 1];" is put in front of `body`.
    Result<json::Value> run_async(std::string_view body);
    Result<json::Value> run(std::string_view body);
    Result<std::string> current_url();
    // The window's content as PNG bytes.
    Result<std::string> screenshot_png();
    // Closes the application's window as the user would.
    Status close_window();
    // Waits until no process started by the driver has the given name (the program exited).
    bool wait_for_exit(std::string_view process_name, std::chrono::milliseconds limit);
    // The process started by the driver with the given name, or 0.
    pid_t program_pid(std::string_view process_name) const;

    // The driver's process; the application and its web processes are its descendants.
    pid_t driver_pid() const { return m_driver; }

    WebDriverSession(pid_t driver, int port);

  private:
    Result<json::Value> request(std::string_view method, const std::string& path,
                                const json::Value* body, long timeout_seconds);

    pid_t m_driver;
    int m_port;
    std::string m_session;
};

}  // namespace orvane::desktop::testing
