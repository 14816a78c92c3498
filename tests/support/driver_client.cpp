#include "support/driver_client.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane::testing {

namespace {

constexpr auto kAnswerTimeout = std::chrono::seconds(120);

}  // namespace

DriverClient::DriverClient(DriverOptions options) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::setenv("XDG_DATA_HOME", options.data_home.c_str(), 1);
        for (const auto& [key, value] : options.env) ::setenv(key.c_str(), value.c_str(), 1);
        ::execl(ORVANE_DRIVER_PATH, ORVANE_DRIVER_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    m_stderr = err[0];
    m_reader = std::thread([this] { read_loop(); });
    // Drained continuously so a chatty log never blocks the driver on a full pipe.
    m_stderr_reader = std::thread([this] {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_stderr, chunk, sizeof chunk)) > 0) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stderr_text.append(chunk, static_cast<std::size_t>(n));
        }
    });
}

DriverClient::~DriverClient() {
    if (!m_status) {
        if (m_stdin >= 0) {
            ::close(m_stdin);
            m_stdin = -1;
        }
        // Give the driver a moment to exit on its own, then make sure.
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = status;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_stderr_reader.joinable())
        m_stderr_reader.join();
    if (m_stdout >= 0)
        ::close(m_stdout);
    if (m_stderr >= 0)
        ::close(m_stderr);
}

void DriverClient::read_loop() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            auto parsed = json::parse(line);
            std::lock_guard<std::mutex> guard(m_mutex);
            if (!parsed) {
                m_notices.push_back(json::Value::object({{"unparsed", line}}));
            } else if (const json::Value* id = parsed->find("id");
                       id && id->type() == json::Value::Type::UInt) {
                m_answers[static_cast<std::int64_t>(id->as_uint())] = std::move(parsed).value();
            } else {
                m_notices.push_back(std::move(parsed).value());
            }
            m_changed.notify_all();
        }
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_eof = true;
    m_changed.notify_all();
}

void DriverClient::send_line(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_stdin, text.data() + written, text.size() - written);
        if (n <= 0)
            throw std::runtime_error("driver's standard input closed");
        written += static_cast<std::size_t>(n);
    }
}

json::Value DriverClient::wait_answer(std::int64_t id) {
    std::unique_lock<std::mutex> guard(m_mutex);
    const bool answered =
        m_changed.wait_for(guard, kAnswerTimeout, [&] { return m_answers.count(id) > 0 || m_eof; });
    auto it = m_answers.find(id);
    if (!answered || it == m_answers.end())
        throw std::runtime_error("no answer from the driver for id " + std::to_string(id));
    json::Value answer = std::move(it->second);
    m_answers.erase(it);
    return answer;
}

bool DriverClient::answered(std::int64_t id) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_answers.count(id) > 0;
}

json::Value DriverClient::request(json::Value request) {
    const std::int64_t id = next_id();
    json::Value with_id = json::Value::object({{"id", id}});
    for (auto& member : request.members()) with_id.add(member.first, member.second);
    send_line(json::write(with_id));
    return wait_answer(id);
}

json::Value DriverClient::call(const std::string& cmd, const json::Value& args) {
    return request(json::Value::object({{"cmd", cmd}, {"args", args}}));
}

std::vector<json::Value> DriverClient::notices() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_notices;
}

std::optional<json::Value> DriverClient::wait_event(const std::string& name,
                                                    std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_mutex);
    std::optional<json::Value> found;
    m_changed.wait_for(guard, timeout, [&] {
        for (const auto& notice : m_notices) {
            const json::Value* event = notice.find("event");
            if (event && event->is_string() && event->as_string() == name) {
                found = notice;
                return true;
            }
        }
        return m_eof;
    });
    return found;
}

int DriverClient::close() {
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_status = status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void DriverClient::kill_now() {
    if (m_status)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_status = status;
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
}

std::string DriverClient::stderr_text() {
    if (m_status && m_stderr_reader.joinable())
        m_stderr_reader.join();
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_stderr_text;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace orvane::testing
