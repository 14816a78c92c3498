// The `orvane` executable as a process: what it says without a display, and that a termination
// signal ends it cleanly (the exit lock runs after the event loop).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace orvane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Launched {
    pid_t pid = 0;
    int stderr_fd = -1;
};

// Starts the executable with the environment changed as given (an empty value removes it).
Launched launch(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : changes)
            replaced = replaced || entry.starts_with(name + "=");
        if (!replaced)
            environment.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty())
            environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(ORVANE_APP_PATH), nullptr};
    Launched launched;
    if (posix_spawn(&launched.pid, ORVANE_APP_PATH, &actions, nullptr, argv, envp.data()) != 0)
        launched.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    launched.stderr_fd = pipe_fds[0];
    return launched;
}

std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

TEST(OrvaneProcess, WithoutADisplayItSaysSoAndPointsToXvfbRun) {
    orvane::testing::TempDir data;
    Launched app =
        launch({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", data.path().string()}});
    ASSERT_GT(app.pid, 0);
    const std::string said = drain(app.stderr_fd);
    int status = 0;
    waitpid(app.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(said.find("cannot open a display"), std::string::npos) << said;
    EXPECT_NE(said.find("xvfb-run"), std::string::npos) << said;
    // Nothing was set up: the display check comes before the data directory.
    EXPECT_FALSE(fs::exists(data.path() / "app.orvane.orvane"));
}

TEST(OrvaneProcess, ATerminationSignalEndsTheLoopAndTheProcessCleanly) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    for (int signal_number : {SIGTERM, SIGINT}) {
        orvane::testing::TempDir data;
        Launched app = launch({{"XDG_DATA_HOME", data.path().string()}});
        ASSERT_GT(app.pid, 0);
        const fs::path db = data.path() / "app.orvane.orvane" / "vault.db";
        for (int i = 0; i < 600 && !fs::exists(db); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(fs::exists(db)) << "start-up did not create the database";
        kill(app.pid, signal_number);
        int status = 0;
        waitpid(app.pid, &status, 0);
        const std::string said = drain(app.stderr_fd);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal_number << ": " << said;
        EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    }
}

}  // namespace
}  // namespace orvane::desktop
