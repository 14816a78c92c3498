/*
 * Drives the application under test through WebKitWebDriver. launch_driver spawns the driver on a
 * free loopback port with an adjusted environment and polls /status until it answers; open_session
 * then creates a WebDriver session whose browser binary is the application started in automation
 * mode, and raises the script time limit. start runs both steps, and the other methods each send
 * one command through request, which makes a single blocking libcurl call and unwraps the
 * response's "value" member. The destructor deletes the session, if one was opened, and terminates
 * the driver; program_pid and wait_for_exit find the application as a child of the driver through
 * /proc.
 */
#include "webdriver_session.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

// Read to copy this process's environment for the driver.
extern char** environ;

namespace orvane::desktop::testing {

namespace {

using namespace std::chrono_literals;

constexpr const char* driver_binary = "/usr/bin/WebKitWebDriver";

// Returns 0 on failure; the socket is closed before returning, so the driver can bind the port
// afterwards.
int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// libcurl write callback: returning size * count tells curl every byte was taken, and any other
// value aborts the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

WebDriverSession::WebDriverSession(pid_t driver, int port) : m_driver(driver), m_port(port) {}

Result<std::unique_ptr<WebDriverSession>> WebDriverSession::start(
    const std::filesystem::path& app, const std::filesystem::path& data_home) {
    auto session = launch_driver(data_home);
    // A failed launch is returned as it is.
    if (!session)
        return session;
    // If open_session fails, the early return destroys the session, and its destructor stops the
    // driver.
    ORVANE_TRY(session.value()->open_session(app));
    return session;
}

Result<std::unique_ptr<WebDriverSession>> WebDriverSession::launch_driver(
    const std::filesystem::path& data_home, const LaunchOptions& options) {
    if (access(driver_binary, X_OK) != 0)
        return AppError::unsupported("WebKitWebDriver is not installed (webkit2gtk-driver)");
    const int port = free_loopback_port();
    if (port == 0)
        return AppError::internal("no free loopback port");

    // The driver starts the application itself, which inherits this environment.
    auto overridden = [&](std::string_view entry) {
        if (entry.starts_with("XDG_DATA_HOME="))
            return true;
        for (const auto& [name, value] : options.env) {
            if (entry.starts_with(name + "="))
                return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        if (!overridden(*e))
            environment.emplace_back(*e);
    }
    environment.push_back("XDG_DATA_HOME=" + data_home.string());
    for (const auto& [name, value] : options.env) environment.push_back(name + "=" + value);
    // envp points into `environment`, which must therefore outlive posix_spawn.
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string port_arg = "--port=" + std::to_string(port);
    std::string host_arg = "--host=127.0.0.1";
    char* argv[] = {const_cast<char*>(driver_binary), port_arg.data(), host_arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an output path, stdout is truncated into that file (mode 0600) and stderr is duplicated
    // onto it; otherwise both are inherited.
    if (!options.output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, driver_binary, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure through its return value, not through errno with -1.
    if (spawned != 0)
        return AppError::internal("cannot start WebKitWebDriver");

    // The session owns the driver pid from here on, so an early return below also kills the
    // driver; m_session is still empty, so no DELETE is sent.
    auto session = std::make_unique<WebDriverSession>(pid, port);
    bool ready = false;
    // Up to 100 tries, each with a 2 s request limit and a 50 ms pause after a failure.
    for (int i = 0; i < 100 && !ready; ++i) {
        ready = session->request("GET", "/status", nullptr, 2).ok();
        if (!ready)
            std::this_thread::sleep_for(50ms);
    }
    if (!ready)
        return AppError::internal("WebKitWebDriver did not answer");
    return session;
}

Status WebDriverSession::open_session(const std::filesystem::path& app,
                                      const std::vector<std::string>& args) {
    auto arguments = json::Value::array({"--automation"});
    for (const auto& arg : args) arguments.push_back(arg);
    auto capabilities = json::Value::object(
        {{"capabilities",
          json::Value::object(
              {{"alwaysMatch", json::Value::object(
                                   {{"webkitgtk:browserOptions",
                                     json::Value::object({{"binary", app.string()},
                                                          {"args", std::move(arguments)}})}})}})}});
    // Without automation mode the new-session request never answers: hence the time limit.
    auto opened = request("POST", "/session", &capabilities, 60);
    if (!opened)
        return std::move(opened).error();
    // Reached through "value", which request has already unwrapped.
    const json::Value* id = opened->find("sessionId");
    if (!id || !id->is_string())
        return AppError::internal("no session id: " + json::write(opened.value()));
    m_session = id->as_string();
    // Long page work (benchmarks, slow screens) gets two minutes instead of the default 30 s.
    auto timeouts = json::Value::object({{"script", 120000}});
    return request("POST", "/session/" + m_session + "/timeouts", &timeouts, 20).ok()
               ? Status()
               : Status(AppError::internal("cannot set the script time limit"));
}

WebDriverSession::~WebDriverSession() {
    // The DELETE result is discarded; the driver is terminated whether or not it succeeds.
    if (!m_session.empty())
        (void)request("DELETE", "/session/" + m_session, nullptr, 20);
    kill(m_driver, SIGTERM);
    waitpid(m_driver, nullptr, 0);
}

Result<json::Value> WebDriverSession::request(std::string_view method, const std::string& path,
                                              const json::Value* body, long timeout_seconds) {
    CURL* curl = curl_easy_init();
    if (!curl)
        return AppError::internal("curl_easy_init failed");
    const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + path;
    const std::string method_text(method);
    // POSTFIELDS does not copy, so `payload` must stay alive until curl_easy_perform returns.
    const std::string payload = body ? json::write(*body) : std::string();
    std::string response;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The verb comes from CUSTOMREQUEST, so GET and DELETE go out as given even without a body.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_text.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (body)
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    // Bypasses any proxy configured in the environment for this loopback address.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Transport failures such as a refused connection or a timeout; polling during launch relies
    // on these.
    if (code != CURLE_OK)
        return AppError::internal(std::string("webdriver request failed: ") +
                                  curl_easy_strerror(code));
    auto parsed = json::parse(response);
    // Every WebDriver reply is an object with "value"; anything else is reported with the raw
    // text.
    if (!parsed || !parsed->is_object() || !parsed->find("value"))
        return AppError::internal("webdriver answered: " + response);
    json::Value value = *parsed->find("value");
    // WebDriver reports command failures as a value object that has an "error" member.
    if (value.is_object() && value.find("error"))
        return AppError::internal("webdriver error: " + json::write(value));
    return value;
}

Result<json::Value> WebDriverSession::run_async(std::string_view body) {
    // execute/async passes a completion callback as the last argument; the body has to call
    // done(result). The 150 s request limit is longer than the 120 s script limit, so the driver's
    // own timeout error arrives first.
    auto script = json::Value::object(
        {{"script", "const done = arguments[arguments.length - 1];\n" + std::string(body)},
         {"args", json::Value::array()}});
    return request("POST", "/session/" + m_session + "/execute/async", &script, 150);
}

Result<json::Value> WebDriverSession::run(std::string_view body) {
    auto script =
        json::Value::object({{"script", std::string(body)}, {"args", json::Value::array()}});
    return request("POST", "/session/" + m_session + "/execute/sync", &script, 60);
}

Result<std::string> WebDriverSession::current_url() {
    auto url = request("GET", "/session/" + m_session + "/url", nullptr, 20);
    if (!url)
        return std::move(url).error();
    // A non-string value becomes an empty string.
    return url->is_string() ? url->as_string() : std::string();
}

Status WebDriverSession::close_window() {
    auto closed = request("DELETE", "/session/" + m_session + "/window", nullptr, 30);
    if (!closed)
        return std::move(closed).error();
    return {};
}

pid_t WebDriverSession::program_pid(std::string_view process_name) const {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Only all-digit names under /proc are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name is between the first '(' and the last ')', because the name itself can contain
        // parentheses or spaces.
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        // After ')' come a space, the state letter and another space, so close + 4 points at the
        // parent pid: in ") S 1234", that gives 1234.
        const pid_t parent = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
        // Only a direct child of the driver with that exact name counts.
        if (name == process_name && parent == m_driver)
            return static_cast<pid_t>(std::atoi(pid.c_str()));
    }
    // 0 means no such child exists.
    return 0;
}

bool WebDriverSession::wait_for_exit(std::string_view process_name,
                                     std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 50 ms; true once the process is gone, false if the deadline passes first.
    while (program_pid(process_name) != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

Result<std::string> WebDriverSession::screenshot_png() {
    auto shot = request("GET", "/session/" + m_session + "/screenshot", nullptr, 30);
    if (!shot)
        return std::move(shot).error();
    if (!shot->is_string())
        return AppError::internal("screenshot is not text");
    const std::string& encoded = shot->as_string();
    // Three bytes per four characters is an upper bound for the decoded size.
    std::string png(encoded.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                       reinterpret_cast<const unsigned char*>(encoded.data()),
                                       static_cast<int>(encoded.size()));
    if (length < 0)
        return AppError::internal("screenshot is not base64");
    // EVP_DecodeBlock counts the padding as zero bytes; drop them.
    std::size_t size = static_cast<std::size_t>(length);
    // For example, 8 characters ending in "==" fill a 6-byte buffer, EVP_DecodeBlock returns 6,
    // and dropping the two padding bytes leaves 4.
    for (auto it = encoded.rbegin(); it != encoded.rend() && *it == '='; ++it) --size;
    png.resize(size);
    return png;
}

}  // namespace orvane::desktop::testing
