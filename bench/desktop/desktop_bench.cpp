// Side-by-side measurements of the application and the bare window (bare_window), both driven
// by WebKitWebDriver on the current display, both started on a copy of the same locked vault and
// painting the same unlock screen (the bare window answers vault_status and settings_get with
// what the application answered for that vault). Runs alternate, application then bare window,
// and every run yields every figure:
//   - exec to first paint: from the new-session request (which starts the program) to the second
//     animation frame after the unlock screen is in the page;
//   - idle memory 10 s after first paint, before any round trip: anonymous memory and PSS of the
//     program and its WebKit processes;
//   - IPC round trip of `vault_touch`, 1,000 calls one after the other: the intervals between
//     consecutive replies as each program logs their send times in microseconds (one interval
//     is one whole round trip: reply, page, next call), mean and p99.
// It prints the medians of each program and the median of the per-pair ratios.
//
//   desktop_bench <orvane> <bare_window> [pairs]
// Run under a display and a session bus: dbus-run-session -- xvfb-run -a desktop_bench ...

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/driver_client.hpp"
#include "support/temp_dir.hpp"
#include "webdriver_session.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = orvane::json;
using orvane::desktop::testing::WebDriverSession;

constexpr auto idle_before_memory = std::chrono::seconds(10);
constexpr int round_trips = 1000;
constexpr const char* password = "correct horse battery staple 42";

struct Run {
    double first_paint_ms = 0;
    double anonymous_mib = 0;
    double pss_mib = 0;
    double rtt_mean_ms = 0;
    double rtt_p99_ms = 0;
};

std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> out;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        out[pid] = ppid;
    }
    if (proc)
        closedir(proc);
    return out;
}

// One field of /proc/<pid>/smaps_rollup, in KiB.
double rollup_kib(pid_t pid, const std::string& field) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    while (rollup >> key) {
        if (key == field + ":") {
            double value = 0;
            rollup >> value;
            return value;
        }
        std::string rest;
        std::getline(rollup, rest);
    }
    return 0;
}

// Every descendant of the driver: the program and the WebKit processes it started.
std::vector<pid_t> descendants(pid_t root) {
    const auto tree = parents();
    std::vector<pid_t> out;
    for (const auto& [pid, parent] : tree) {
        for (pid_t p = parent; p > 1; p = tree.count(p) ? tree.at(p) : 0) {
            if (p == root) {
                out.push_back(pid);
                break;
            }
        }
    }
    return out;
}

double now_epoch_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The send times (us) of the replies to `command`, from a program's log.
std::vector<long long> reply_times(const fs::path& log, const std::string& command) {
    std::ifstream in(log);
    std::vector<long long> times;
    const std::string marker = "reply " + command + " at ";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(marker);
        if (at != std::string::npos)
            times.push_back(std::atoll(line.c_str() + at + marker.size()));
    }
    return times;
}

// A locked vault made by the command driver, and what the application answers for it to the
// two calls the page makes at start.
struct LockedVault {
    orvane::testing::TempDir home;
    fs::path answers = home.path() / "answers.json";

    bool make() {
        orvane::testing::DriverClient driver({home.path(), {}});
        const json::Value initialized =
            driver.call("vault_initialize", json::Value::object({{"password", password}}));
        const json::Value locked = driver.call("vault_lock");
        const json::Value status = driver.call("vault_status");
        const json::Value settings = driver.call("settings_get");
        driver.close();
        if (!initialized.find("ok") || !locked.find("ok") || !status.find("ok") ||
            !settings.find("ok")) {
            std::fprintf(stderr, "cannot make the locked vault: %s %s\n",
                         json::write(initialized).c_str(), json::write(status).c_str());
            return false;
        }
        std::ofstream(answers) << json::write(json::Value::object(
            {{"vault_status", *status.find("ok")}, {"settings_get", *settings.find("ok")}}));
        return true;
    }

    // A fresh data home holding a copy of the vault.
    void copy_to(const fs::path& data_home) const {
        fs::copy(home.path() / "app.orvane.orvane", data_home / "app.orvane.orvane",
                 fs::copy_options::recursive);
    }
};

bool measure(const fs::path& program, const std::vector<std::string>& args,
             const LockedVault& vault, Run& run) {
    orvane::testing::TempDir data;
    vault.copy_to(data.path());
    const fs::path log = data.path() / "program.log";
    auto driver = WebDriverSession::launch_driver(
        data.path(), {{{"ORVANE_LOG", "warn,orvane_bridge=trace"}, {"NO_COLOR", "1"}}, log});
    if (!driver) {
        std::fprintf(stderr, "%s\n", driver.error().text().c_str());
        return false;
    }
    WebDriverSession& session = *driver.value();
    const double t0 = now_epoch_ms();
    if (auto opened = session.open_session(program, args); !opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        return false;
    }
    auto painted = session.run_async(R"(
        const shown = () => Array.from(document.querySelectorAll("h1"))
          .some((h) => h.textContent === "Vault locked");
        const wait = () => shown()
          ? requestAnimationFrame(() => requestAnimationFrame(
              () => done(performance.timeOrigin + performance.now())))
          : requestAnimationFrame(wait);
        wait();)");
    if (!painted || !painted->is_number()) {
        std::fprintf(
            stderr, "first paint: %s\n",
            painted ? json::write(painted.value()).c_str() : painted.error().text().c_str());
        return false;
    }
    run.first_paint_ms = painted->as_double() - t0;

    // Idle memory, before the page has made a single round trip of ours.
    const double idle_until = painted->as_double() +
                              std::chrono::duration<double, std::milli>(idle_before_memory).count();
    std::this_thread::sleep_for(
        std::chrono::duration<double, std::milli>(std::max(0.0, idle_until - now_epoch_ms())));
    for (pid_t pid : descendants(session.driver_pid())) {
        run.anonymous_mib += rollup_kib(pid, "Anonymous") / 1024.0;
        run.pss_mib += rollup_kib(pid, "Pss") / 1024.0;
    }

    const std::string trips = std::to_string(round_trips);
    auto done = session.run_async(
        "(async () => { for (let i = 0; i < " + trips +
        "; i++) { try { await window.__ORVANE__.invoke(\"vault_touch\", {}); } catch (e) {} }"
        " done(true); })();");
    if (!done) {
        std::fprintf(stderr, "round trips: %s\n", done.error().text().c_str());
        return false;
    }
    driver.value().reset();  // the program ends and its log is complete
    const auto times = reply_times(log, "vault_touch");
    if (times.size() != static_cast<std::size_t>(round_trips)) {
        std::fprintf(stderr, "%s logged %zu of %d replies\n", program.c_str(), times.size(),
                     round_trips);
        return false;
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < times.size(); ++i)
        intervals.push_back(static_cast<double>(times[i] - times[i - 1]) / 1000.0);
    double sum = 0;
    for (double v : intervals) sum += v;
    run.rtt_mean_ms = sum / static_cast<double>(intervals.size());
    std::sort(intervals.begin(), intervals.end());
    run.rtt_p99_ms = intervals[intervals.size() * 99 / 100];
    return true;
}

void print_row(const char* label, const std::vector<Run>& app, const std::vector<Run>& bare,
               const std::function<double(const Run&)>& figure, const char* format) {
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < app.size(); ++i) {
        a.push_back(figure(app[i]));
        b.push_back(figure(bare[i]));
        ratios.push_back(figure(app[i]) / figure(bare[i]));
    }
    char app_text[32];
    char bare_text[32];
    std::snprintf(app_text, sizeof app_text, format, median(a));
    std::snprintf(bare_text, sizeof bare_text, format, median(b));
    std::printf("%-38s %12s %12s %8.2f\n", label, app_text, bare_text, median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: desktop_bench <orvane> <bare_window> [pairs]\n");
        return 2;
    }
    const int pairs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    LockedVault vault;
    if (!vault.make())
        return 1;
    const fs::path app_path = argv[1];
    const fs::path bare_path = argv[2];
    const std::vector<std::string> bare_args{"--answers=" + vault.answers.string()};

    // One start of each first warms the caches; its figures are not kept.
    Run warm;
    if (!measure(app_path, {}, vault, warm) || !measure(bare_path, bare_args, vault, warm))
        return 1;
    std::vector<Run> app;
    std::vector<Run> bare;
    for (int i = 0; i < pairs; ++i) {
        Run a;
        Run b;
        if (!measure(app_path, {}, vault, a) || !measure(bare_path, bare_args, vault, b))
            return 1;
        app.push_back(a);
        bare.push_back(b);
        std::fprintf(stderr,
                     "pair %d: paint %.0f/%.0f ms, anon %.1f/%.1f MiB, pss %.1f/%.1f MiB, "
                     "rtt %.3f/%.3f ms, p99 %.3f/%.3f ms\n",
                     i + 1, a.first_paint_ms, b.first_paint_ms, a.anonymous_mib, b.anonymous_mib,
                     a.pss_mib, b.pss_mib, a.rtt_mean_ms, b.rtt_mean_ms, a.rtt_p99_ms,
                     b.rtt_p99_ms);
    }

    std::printf("%d pairs, medians; ratio = median of orvane / bare window per pair\n", pairs);
    std::printf("%-38s %12s %12s %8s\n", "measure", "orvane", "bare window", "ratio");
    print_row(
        "exec to first paint (ms)", app, bare, [](const Run& r) { return r.first_paint_ms; },
        "%.1f");
    print_row(
        "vault_touch round trip, mean (ms)", app, bare, [](const Run& r) { return r.rtt_mean_ms; },
        "%.3f");
    print_row(
        "vault_touch round trip, p99 (ms)", app, bare, [](const Run& r) { return r.rtt_p99_ms; },
        "%.3f");
    print_row(
        "idle anonymous memory (MiB)", app, bare, [](const Run& r) { return r.anonymous_mib; },
        "%.1f");
    print_row(
        "idle PSS (MiB)", app, bare, [](const Run& r) { return r.pss_mib; }, "%.1f");
    return 0;
}
