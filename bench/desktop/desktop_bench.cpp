// Side-by-side measurements of the application and the bare window (bare_window), both driven
// by WebKitWebDriver on the current display:
//   - exec to first paint: from the new-session request (which starts the program) to the
//     page's second animation frame, over several starts;
//   - IPC round trip of `vault_touch` from the page, 1,000 calls: mean and p99;
//   - total PSS of the program and its WebKit processes after the round trips.
//
//   desktop_bench <orvane> <bare_window> [starts]
// Run under a display and a session bus: dbus-run-session -- xvfb-run -a desktop_bench ...

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "webdriver_session.hpp"

namespace {

using orvane::desktop::testing::WebDriverSession;
namespace json = orvane::json;

struct Figures {
    std::vector<double> start_ms;
    double rtt_mean_ms = 0;
    double rtt_p99_ms = 0;
    double pss_mib = 0;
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

double pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        std::string rest;
        std::getline(rollup, rest);
    }
    return 0;
}

// Every descendant of the driver: the program and the WebKit processes it started.
double descendants_pss_mib(pid_t root) {
    const auto tree = parents();
    double total = 0;
    for (const auto& [pid, parent] : tree) {
        for (pid_t p = parent; p > 1; p = tree.count(p) ? tree.at(p) : 0) {
            if (p == root) {
                const double kib = pss_kib(pid);
                std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                std::string name;
                std::getline(comm, name);
                std::fprintf(stderr, "  %-16s %8.1f MiB\n", name.c_str(), kib / 1024.0);
                total += kib;
                break;
            }
        }
    }
    return total / 1024.0;
}

double now_epoch_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool measure(const std::filesystem::path& program, int starts, Figures& figures) {
    for (int run = 0; run < starts; ++run) {
        orvane::testing::TempDir data;
        auto driver = WebDriverSession::launch_driver(data.path());
        if (!driver) {
            std::fprintf(stderr, "%s\n", driver.error().text().c_str());
            return false;
        }
        const double t0 = now_epoch_ms();
        if (auto opened = driver.value()->open_session(program); !opened) {
            std::fprintf(stderr, "%s\n", opened.error().text().c_str());
            return false;
        }
        auto painted = driver.value()->run_async(
            "requestAnimationFrame(() => requestAnimationFrame(() => "
            "done(performance.timeOrigin + performance.now())));");
        if (!painted || !painted->is_number()) {
            std::fprintf(
                stderr, "first paint: %s\n",
                painted ? json::write(painted.value()).c_str() : painted.error().text().c_str());
            return false;
        }
        figures.start_ms.push_back(painted->as_double() - t0);

        if (run + 1 < starts)
            continue;
        auto rtt = driver.value()->run_async(R"(
            (async () => {
              const times = [];
              for (let i = 0; i < 1000; i++) {
                const t = performance.now();
                try { await window.__ORVANE__.invoke("vault_touch", {}); } catch (e) {}
                times.push(performance.now() - t);
              }
              times.sort((a, b) => a - b);
              done([times.reduce((a, b) => a + b, 0) / times.length, times[989]]);
            })();)");
        if (!rtt || !rtt->is_array() || rtt->items().size() != 2) {
            std::fprintf(stderr, "round trips: %s\n",
                         rtt ? json::write(rtt.value()).c_str() : rtt.error().text().c_str());
            return false;
        }
        figures.rtt_mean_ms = rtt->items()[0].as_double();
        figures.rtt_p99_ms = rtt->items()[1].as_double();
        // Let the page settle (garbage collection, the last frames) before reading memory.
        (void)driver.value()->run_async("setTimeout(() => done(true), 3000);");
        figures.pss_mib = descendants_pss_mib(driver.value()->driver_pid());
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: desktop_bench <orvane> <bare_window> [starts]\n");
        return 2;
    }
    const int starts = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    Figures app;
    Figures bare;
    // Alternate so both see the same machine state; the first start of each warms caches.
    if (!measure(argv[2], 1, bare) || !measure(argv[1], 1, app))
        return 1;
    app = {};
    bare = {};
    if (!measure(argv[2], starts, bare) || !measure(argv[1], starts, app))
        return 1;

    const double app_start = median(app.start_ms);
    const double bare_start = median(bare.start_ms);
    std::printf("%-34s %12s %12s %8s\n", "measure", "orvane", "bare window", "ratio");
    std::printf("%-34s %12.1f %12.1f %8.2f\n", "exec to first paint, median (ms)", app_start,
                bare_start, app_start / bare_start);
    std::printf("%-34s %12.3f %12.3f %8.2f\n", "vault_touch round trip, mean (ms)", app.rtt_mean_ms,
                bare.rtt_mean_ms, app.rtt_mean_ms / bare.rtt_mean_ms);
    std::printf("%-34s %12.3f %12.3f %8.2f\n", "vault_touch round trip, p99 (ms)", app.rtt_p99_ms,
                bare.rtt_p99_ms, app.rtt_p99_ms / bare.rtt_p99_ms);
    std::printf("%-34s %12.1f %12.1f %8.2f\n", "total PSS with WebKit processes (MiB)", app.pss_mib,
                bare.pss_mib, app.pss_mib / bare.pss_mib);
    return 0;
}
