// The `orvane` executable as a process: what it says without a display, its help and version,
// one instance per user, that a termination signal ends it cleanly (the exit lock runs after the
// event loop), that a crashed page process is named and the interface loaded again, and the
// start script that builds and runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvane_version.hpp"
#include "private_bus.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace orvane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using EnvChanges = std::vector<std::pair<std::string, std::string>>;

struct Launched {
    pid_t pid = 0;
    int stdout_fd = -1;
    int stderr_fd = -1;
};

// Starts `program` with `args` and the environment changed as given (an empty value removes
// the variable); its standard output and error come back through pipes.
Launched launch(const std::string& program, const std::vector<std::string>& args,
                const EnvChanges& changes) {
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
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    Launched launched;
    if (posix_spawn(&launched.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) !=
        0)
        launched.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    launched.stdout_fd = out[0];
    launched.stderr_fd = err[0];
    return launched;
}

Launched launch_app(const std::vector<std::string>& args, const EnvChanges& changes) {
    return launch(ORVANE_APP_PATH, args, changes);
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

struct Finished {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

Finished finish(Launched& launched) {
    Finished done;
    done.out = drain(launched.stdout_fd);
    done.err = drain(launched.stderr_fd);
    int status = 0;
    waitpid(launched.pid, &status, 0);
    done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return done;
}

// Waits up to `limit` for the process to end; nullopt when it is still running.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

const EnvChanges no_display{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

TEST(OrvaneProcess, WithoutADisplayItSaysSoAndPointsToXvfbRun) {
    orvane::testing::TempDir data;
    EnvChanges env = no_display;
    env.emplace_back("XDG_DATA_HOME", data.path().string());
    Launched app = launch_app({}, env);
    ASSERT_GT(app.pid, 0);
    const Finished done = finish(app);
    EXPECT_GT(done.status, 0);
    EXPECT_NE(done.err.find("cannot open a display"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("xvfb-run"), std::string::npos) << done.err;
    // Nothing was set up: the display check comes before the data directory.
    EXPECT_FALSE(fs::exists(data.path() / "app.orvane.orvane"));
}

// Help and version answer as Linux programs do: on standard output, status 0, with no display
// needed and no data touched.
TEST(OrvaneProcess, HelpAndVersionNeedNoDisplayAndTouchNoData) {
    struct Case {
        const char* arg;
        const char* expected;
    };
    const Case cases[] = {
        {"--version", "orvane " ORVANE_VERSION "\n"},
        {"-V", "orvane " ORVANE_VERSION "\n"},
        {"--help", "Usage: orvane [OPTION...]\n"},
        {"-h", "Usage: orvane [OPTION...]\n"},
    };
    for (const auto& c : cases) {
        orvane::testing::TempDir data;
        EnvChanges env = no_display;
        env.emplace_back("XDG_DATA_HOME", data.path().string());
        env.emplace_back("HOME", data.path().string());
        Launched app = launch_app({c.arg}, env);
        ASSERT_GT(app.pid, 0);
        const Finished done = finish(app);
        EXPECT_EQ(done.status, 0) << c.arg << ": " << done.err;
        EXPECT_TRUE(done.out.starts_with(c.expected)) << c.arg << ": " << done.out;
        EXPECT_EQ(done.err, "") << c.arg;
        EXPECT_TRUE(fs::is_empty(data.path())) << c.arg << " created files";
    }
}

// A command line the program cannot use is refused before anything else (no display is asked
// for, no data touched), as GLib's option parser refuses: the reason and the usage on standard
// error, status 2. GTK's own options still pass.
TEST(OrvaneProcess, UnknownOptionsAndStrayArgumentsAreRefusedBeforeAnything) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err_start;  // standard error starts with this
        const char* out_start;  // standard output starts with this
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "orvane: unknown option --bogus\n", ""},
        {{"-v"}, 2, "orvane: unknown option -v\n", ""},
        {{"stray"}, 2, "orvane: unexpected argument stray\n", ""},
        {{"--automation", "--bogus=1"}, 2, "orvane: unknown option --bogus=1\n", ""},
        {{"--version", "stray"}, 2, "orvane: unexpected argument stray\n", ""},
        {{"--display", ":5", "--version"}, 0, "", "orvane " ORVANE_VERSION "\n"},
    };
    for (const auto& c : cases) {
        const std::string label = c.args.front() + " ... (" + std::to_string(c.args.size()) + ")";
        orvane::testing::TempDir data;
        EnvChanges env = no_display;
        env.emplace_back("XDG_DATA_HOME", data.path().string());
        env.emplace_back("HOME", data.path().string());
        Launched app = launch_app(c.args, env);
        ASSERT_GT(app.pid, 0);
        const Finished done = finish(app);
        EXPECT_EQ(done.status, c.status) << label << ": " << done.err;
        EXPECT_TRUE(done.err.starts_with(c.err_start)) << label << ": " << done.err;
        EXPECT_TRUE(done.out.starts_with(c.out_start)) << label << ": " << done.out;
        if (c.status == 2) {
            EXPECT_NE(done.err.find("\nUsage: orvane [OPTION...]\n"), std::string::npos)
                << label << ": " << done.err;
            EXPECT_EQ(done.out, "") << label;
        }
        EXPECT_EQ(done.err.find("cannot open a display"), std::string::npos) << label;
        EXPECT_TRUE(fs::is_empty(data.path())) << label << " created files";
    }
}

// Whether `name` has an owner on the bus.
bool name_owned(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

TEST(OrvaneProcess, ASecondStartRaisesTheRunningWindowAndEnds) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "cannot start dbus-daemon";
    GDBusConnection* watcher = bus.connect();
    ASSERT_NE(watcher, nullptr);
    orvane::testing::TempDir data;
    const EnvChanges env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                         {"XDG_DATA_HOME", data.path().string()}};

    Launched first = launch_app({}, env);
    ASSERT_GT(first.pid, 0);
    bool owned = false;
    for (int i = 0; i < 600 && !owned; ++i) {
        owned = name_owned(watcher, "app.orvane.orvane");
        if (!owned)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(owned) << "the first start did not take the application's name";

    // The second start has a data home of its own, which it must leave untouched: it ends
    // before it opens any data. It ends cleanly too, without GLib's warnings (such as one about
    // not unregistering from the bus).
    orvane::testing::TempDir second_data;
    Launched second = launch_app({}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                      {"XDG_DATA_HOME", second_data.path().string()}});
    ASSERT_GT(second.pid, 0);
    const std::optional<int> second_status = wait_for(second.pid, 30s);
    ASSERT_TRUE(second_status) << "the second start kept running";
    EXPECT_EQ(*second_status, 0);
    const std::string second_err = drain(second.stderr_fd);
    EXPECT_EQ(second_err, "orvane: already running; its window was brought to the front.\n");
    drain(second.stdout_fd);
    EXPECT_TRUE(fs::is_empty(second_data.path())) << "the second start opened data";
    EXPECT_FALSE(wait_for(first.pid, 500ms)) << "the first instance ended";

    // The first instance heard the second and brought its window to the front.
    kill(first.pid, SIGTERM);
    const Finished done = finish(first);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("bringing it to the front"), std::string::npos) << done.out;
    EXPECT_EQ(done.err.find("D-Bus"), std::string::npos) << done.err;
    g_object_unref(watcher);
}

TEST(OrvaneProcess, ATerminationSignalEndsTheLoopAndTheProcessCleanly) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    // A bus of its own, so the instance check meets no other test's program.
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "cannot start dbus-daemon";
    for (int signal_number : {SIGTERM, SIGINT}) {
        orvane::testing::TempDir data;
        Launched app = launch_app({}, {{"XDG_DATA_HOME", data.path().string()},
                                       {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        ASSERT_GT(app.pid, 0);
        const fs::path db = data.path() / "app.orvane.orvane" / "vault.db";
        for (int i = 0; i < 600 && !fs::exists(db); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(fs::exists(db)) << "start-up did not create the database";
        kill(app.pid, signal_number);
        const Finished done = finish(app);
        EXPECT_EQ(done.status, 0) << "signal " << signal_number << ": " << done.err;
    }
}

// Reads the program's output until `needle` appears in its standard output (what came before
// is kept in `out`); false when the time runs out or the program ends first. Standard error is
// read along, so the program never blocks on a full pipe.
bool read_until(Launched& app, std::string& out, std::string& err, const std::string& needle,
                std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{app.stdout_fd, POLLIN, 0}, {app.stderr_fd, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
        }
    }
    return true;
}

// The page's process started by `app` (a child named for WebKit's web process), or 0.
pid_t web_process_of(pid_t app) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == app && line.substr(open + 1, close - open - 1) == "WebKitWebProces")
            return static_cast<pid_t>(std::stoi(pid));
    }
    return 0;
}

// A page process that crashes (a rendering thread on a software GL, say) leaves no blank
// window: the window says why it ended and loads the interface again, which asks the program
// for the vault's state as at start.
TEST(OrvaneProcess, ACrashedPageProcessIsNamedAndTheInterfaceLoadedAgain) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "cannot start dbus-daemon";
    orvane::testing::TempDir data;
    Launched app = launch_app({}, {{"XDG_DATA_HOME", data.path().string()},
                                   {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                   {"ORVANE_LOG", "warn,orvane_bridge=trace"},
                                   {"NO_COLOR", "1"}});
    ASSERT_GT(app.pid, 0);
    std::string out;
    std::string err;
    ASSERT_TRUE(read_until(app, out, err, "reply vault_status", 60s))
        << "the page never asked for the vault's state:\n"
        << out << err;
    const pid_t page = web_process_of(app.pid);
    ASSERT_GT(page, 0) << "no page process under the program";
    ASSERT_EQ(kill(page, SIGKILL), 0);

    const std::string ended = "the page's process ended (it crashed); reloading the interface";
    ASSERT_TRUE(read_until(app, out, err, ended, 30s)) << out << err;
    std::string after = out.substr(out.find(ended));
    EXPECT_TRUE(read_until(app, after, err, "reply vault_status", 60s))
        << "the interface did not come back:\n"
        << after;
    EXPECT_NE(web_process_of(app.pid), 0);

    kill(app.pid, SIGTERM);
    const Finished done = finish(app);
    EXPECT_EQ(done.status, 0) << done.err;
}

// scripts/run.sh with stand-ins on PATH: dpkg-query reports every package installed and leaves
// a mark, cmake records its arguments; the "built" program only says it ran.
class RunScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(stubs);
        write_script(stubs / "dpkg-query", "touch '" + (tmp.path() / "deps-ran").string() +
                                               "'\necho 'install ok installed'\n");
        write_script(stubs / "cmake",
                     "echo \"$*\" >> '" + (tmp.path() / "cmake-calls").string() + "'\n");
        fs::create_directories(build);
        write_script(build / "orvane", "echo \"started $*\"\n");
    }

    static void write_script(const fs::path& path, const std::string& body) {
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
    }

    Finished run(EnvChanges env) {
        env.emplace_back("PATH", stubs.string() + ":" + std::getenv("PATH"));
        env.emplace_back("ORVANE_BUILD_DIR", build.string());
        Launched script = launch(std::string(ORVANE_SOURCE_DIR) + "/scripts/run.sh", {"--x"}, env);
        return finish(script);
    }

    std::string cmake_calls() {
        std::ifstream in(tmp.path() / "cmake-calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    orvane::testing::TempDir tmp;
    fs::path stubs = tmp.path() / "stubs";
    fs::path build = tmp.path() / "build";
};

TEST_F(RunScriptTest, WithoutADisplayItStopsBeforeInstallingOrBuilding) {
    const Finished done = run(no_display);
    EXPECT_EQ(done.status, 1);
    EXPECT_NE(done.err.find("no display found"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("xvfb-run -a scripts/run.sh"), std::string::npos) << done.err;
    EXPECT_FALSE(fs::exists(tmp.path() / "deps-ran"));
    EXPECT_EQ(cmake_calls(), "");
}

TEST_F(RunScriptTest, WithADisplayItBuildsOnlyTheApplicationAndStartsIt) {
    const Finished done = run({{"DISPLAY", ":99"}});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_TRUE(fs::exists(tmp.path() / "deps-ran"));
    const std::string calls = cmake_calls();
    EXPECT_NE(calls.find("--build " + build.string()), std::string::npos) << calls;
    EXPECT_TRUE(calls.ends_with(" --target orvane\n")) << calls;
    EXPECT_TRUE(done.out.ends_with("started --x\n")) << done.out;
}

TEST_F(RunScriptTest, TheFirstBuildSaysItTakesMinutes) {
    fs::remove(build / "orvane");
    const Finished done = run({{"DISPLAY", ":99"}});
    EXPECT_NE(done.out.find("the first build takes several minutes"), std::string::npos)
        << done.out;
}

}  // namespace
}  // namespace orvane::desktop
