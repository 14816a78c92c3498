// Side-by-side measurements of the application and the bare window (bare_window), both driven
// by WebKitWebDriver on the current display, both started on a copy of the same locked vault and
// painting the same unlock screen. The bare window serves the interface's bytes, headers and
// page script as the application does, written out here from the application's own tables, and
// answers vault_status and settings_get with what the application answered for that vault.
// Runs alternate, application then bare window, and every run yields every figure:
//   - exec to load event end: from the new-session request (which starts the program) to the
//     end of the page's load event (navigation timing);
//   - exec to unlock screen painted: to the second animation frame after the unlock screen is
//     in the page;
//   - idle memory 10 s after that, before any round trip: anonymous memory and PSS of the
//     program and its WebKit processes;
//   - IPC round trip of `vault_touch`, 1,000 calls one after the other after 100 unmeasured
//     ones: the 1,000 intervals between consecutive replies (one interval is one whole round trip:
//     reply, page, next call), mean and p99. The reply times come from reply_clock, loaded
//     into both programs alike; neither logs its replies.
// It prints the medians of each program, the ratio of the medians with a 90% bootstrap interval
// (pairs resampled), and the machine's load average over the runs.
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
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app_scheme.hpp"
#include "desktop/assets.hpp"
#include "desktop/page_bridge.hpp"
#include "support/driver_client.hpp"
#include "support/temp_dir.hpp"
#include "webdriver_session.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = orvane::json;
using orvane::desktop::testing::WebDriverSession;

constexpr auto idle_before_memory = std::chrono::seconds(10);
constexpr int warm_up_trips = 100;
constexpr int round_trips = 1000;
constexpr const char* password = "correct horse battery staple 42";

struct Run {
    double load_ms = 0;
    double unlock_painted_ms = 0;
    double anonymous_mib = 0;
    double pss_mib = 0;
    double rtt_mean_us = 0;
    double rtt_p99_us = 0;
    double load_average = 0;  // one minute, when the run ended
};

double load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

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

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A locked vault made by the command driver; what the application answers for it to the two
// calls the page makes at start; and the site the bare window serves: the application's bytes,
// headers and page script as it serves them.
struct LockedVault {
    orvane::testing::TempDir home;
    fs::path site = home.path() / "site";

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
        fs::create_directories(site);
        write_text(site / "answers.tsv",
                   "vault_status\t" + orvane::desktop::tagged_ok(*status.find("ok")) + "\n" +
                       "settings_get\t" + orvane::desktop::tagged_ok(*settings.find("ok")) + "\n");
        write_text(site / "bridge.js", std::string(orvane::desktop::page_bridge_script()));
        std::string routes;
        int n = 0;
        for (const auto& asset : orvane::desktop::asset_table()) {
            const auto served =
                orvane::desktop::serve_app_request(orvane::desktop::app_url(asset.path.substr(1)));
            const std::string file = "body" + std::to_string(n++);
            write_text(site / file, served.body);
            std::string headers;
            for (const auto& [name, value] : served.headers) headers += name + ": " + value + "\n";
            write_text(site / (file + ".headers"), headers);
            routes += std::string(asset.path) + "\t" + std::to_string(served.status) + "\t" +
                      served.mime_type + "\t" + file + "\n";
        }
        write_text(site / "routes.tsv", routes);
        return true;
    }

    // A fresh data home holding a copy of the vault.
    void copy_to(const fs::path& data_home) const {
        fs::copy(home.path() / "app.orvane.orvane", data_home / "app.orvane.orvane",
                 fs::copy_options::recursive);
    }
};

enum class Program { Orvane, Bare };

using namespace std::chrono_literals;

// The reply clock (reply_clock.cpp), built beside this program.
fs::path reply_clock;

bool measure(Program which, const fs::path& program, const LockedVault& vault, Run& run) {
    orvane::testing::TempDir data;
    vault.copy_to(data.path());
    const fs::path log = data.path() / "program.log";  // the driver's output and the program's
    std::vector<std::string> args;
    if (which == Program::Bare)
        args = {"--site=" + vault.site.string()};
    const fs::path times = data.path() / "reply-times.txt";
    auto driver = WebDriverSession::launch_driver(data.path(),
                                                  {{{"NO_COLOR", "1"},
                                                    {"LD_PRELOAD", reply_clock.string()},
                                                    {"ORVANE_BENCH_REPLY_TIMES", times.string()}},
                                                   log});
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
    // The unlock screen's paint and the load event's end, both on the page's clock.
    auto started = session.run_async(R"(
        const shown = () => Array.from(document.querySelectorAll("h1"))
          .some((h) => h.textContent === "Vault locked");
        const loaded = (painted) => {
          const nav = performance.getEntriesByType("navigation")[0];
          if (nav && nav.loadEventEnd > 0)
            done([painted, performance.timeOrigin + nav.loadEventEnd]);
          else
            setTimeout(() => loaded(painted), 5);
        };
        const wait = () => shown()
          ? requestAnimationFrame(() => requestAnimationFrame(
              () => loaded(performance.timeOrigin + performance.now())))
          : requestAnimationFrame(wait);
        wait();)");
    if (!started || !started->is_array() || started->items().size() != 2) {
        std::fprintf(
            stderr, "start-up: %s\n",
            started ? json::write(started.value()).c_str() : started.error().text().c_str());
        return false;
    }
    const double painted = started->items()[0].as_double();
    run.unlock_painted_ms = painted - t0;
    run.load_ms = started->items()[1].as_double() - t0;

    // Idle memory, before the page has made a single round trip of ours.
    const double idle_until =
        painted + std::chrono::duration<double, std::milli>(idle_before_memory).count();
    std::this_thread::sleep_for(
        std::chrono::duration<double, std::milli>(std::max(0.0, idle_until - now_epoch_ms())));
    for (pid_t pid : descendants(session.driver_pid())) {
        run.anonymous_mib += rollup_kib(pid, "Anonymous") / 1024.0;
        run.pss_mib += rollup_kib(pid, "Pss") / 1024.0;
    }

    // The page marks the measured calls' start and end on its clock; the replies' own times come
    // from the reply clock loaded into both programs alike.
    auto trips = session.run_async(
        "(async () => { const touch = () => window.__ORVANE__.invoke(\"vault_touch\", {})"
        ".catch(() => {}); for (let i = 0; i < " +
        std::to_string(warm_up_trips) +
        "; i++) await touch(); const start = performance.timeOrigin + performance.now();"
        " for (let i = 0; i < " +
        std::to_string(round_trips) +
        "; i++) await touch(); done([start, performance.timeOrigin + performance.now()]); })();");
    if (!trips || !trips->is_array() || trips->items().size() != 2) {
        std::fprintf(stderr, "round trips: %s\n",
                     trips ? json::write(trips.value()).c_str() : trips.error().text().c_str());
        return false;
    }
    // The program ends through its window, as a user closes it, so the clock writes its times.
    (void)session.close_window();
    if (!session.wait_for_exit(program.filename().string().substr(0, 15), 30s)) {
        std::fprintf(stderr, "%s did not end\n", program.c_str());
        return false;
    }
    driver.value().reset();
    // The page's marks are a millisecond coarse and its clock may stand a little apart from the
    // program's: the window is widened by 50 ms on each side (only warm-up calls, the same
    // round trip, lie just before it), and the last 1,001 replies in it are the measured ones.
    const long long from = static_cast<long long>(trips->items()[0].as_double() * 1000.0) - 50000;
    const long long to = static_cast<long long>(trips->items()[1].as_double() * 1000.0) + 50000;
    std::vector<long long> sent;
    std::ifstream clock_file(times);
    for (long long t = 0; clock_file >> t;) {
        if (t >= from && t <= to)
            sent.push_back(t);
    }
    if (sent.size() < static_cast<std::size_t>(round_trips) + 1) {
        std::fprintf(stderr, "%s: %zu of %d replies timed\n", program.c_str(), sent.size(),
                     round_trips + 1);
        return false;
    }
    sent.erase(sent.begin(), sent.end() - (round_trips + 1));
    std::vector<double> intervals;
    for (std::size_t i = 1; i < sent.size(); ++i)
        intervals.push_back(static_cast<double>(sent[i] - sent[i - 1]));
    double sum = 0;
    for (double v : intervals) sum += v;
    run.rtt_mean_us = sum / static_cast<double>(intervals.size());
    std::sort(intervals.begin(), intervals.end());
    run.rtt_p99_us = intervals[intervals.size() * 99 / 100];
    run.load_average = load_average();
    return true;
}

using Figure = std::function<double(const Run&)>;

// The ratio of the medians and its 90% interval, resampling whole pairs.
struct Ratio {
    double value;
    double low;
    double high;
};

Ratio ratio_of_medians(const std::vector<Run>& app, const std::vector<Run>& bare,
                       const Figure& figure) {
    std::vector<double> a;
    std::vector<double> b;
    for (std::size_t i = 0; i < app.size(); ++i) {
        a.push_back(figure(app[i]));
        b.push_back(figure(bare[i]));
    }
    std::mt19937 random(20240531);
    std::uniform_int_distribution<std::size_t> pick(0, a.size() - 1);
    std::vector<double> ratios;
    for (int round = 0; round < 4000; ++round) {
        std::vector<double> ra;
        std::vector<double> rb;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::size_t k = pick(random);
            ra.push_back(a[k]);
            rb.push_back(b[k]);
        }
        ratios.push_back(median(ra) / median(rb));
    }
    std::sort(ratios.begin(), ratios.end());
    return {median(a) / median(b), ratios[ratios.size() * 5 / 100],
            ratios[ratios.size() * 95 / 100]};
}

void print_row(const char* label, const std::vector<Run>& app, const std::vector<Run>& bare,
               const Figure& figure, const char* format) {
    std::vector<double> a;
    std::vector<double> b;
    for (std::size_t i = 0; i < app.size(); ++i) {
        a.push_back(figure(app[i]));
        b.push_back(figure(bare[i]));
    }
    char app_text[32];
    char bare_text[32];
    std::snprintf(app_text, sizeof app_text, format, median(a));
    std::snprintf(bare_text, sizeof bare_text, format, median(b));
    const Ratio ratio = ratio_of_medians(app, bare, figure);
    std::printf("| %s | %s | %s | %.2f (%.2f-%.2f) |\n", label, app_text, bare_text, ratio.value,
                ratio.low, ratio.high);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: desktop_bench <orvane> <bare_window> [pairs]\n");
        return 2;
    }
    const int pairs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    LockedVault vault;
    if (!vault.make())
        return 1;
    reply_clock = fs::canonical("/proc/self/exe").parent_path() / "libreply_clock.so";
    if (!fs::exists(reply_clock)) {
        std::fprintf(stderr, "missing %s\n", reply_clock.c_str());
        return 1;
    }
    const fs::path app_path = argv[1];
    const fs::path bare_path = argv[2];

    // One start of each first warms the caches; its figures are not kept.
    Run warm;
    if (!measure(Program::Orvane, app_path, vault, warm) ||
        !measure(Program::Bare, bare_path, vault, warm))
        return 1;
    std::vector<Run> app;
    std::vector<Run> bare;
    for (int i = 0; i < pairs; ++i) {
        Run a;
        Run b;
        if (!measure(Program::Orvane, app_path, vault, a) ||
            !measure(Program::Bare, bare_path, vault, b))
            return 1;
        app.push_back(a);
        bare.push_back(b);
        std::fprintf(stderr,
                     "pair %d: load %.0f/%.0f ms, unlock %.0f/%.0f ms, anon %.1f/%.1f MiB, "
                     "pss %.1f/%.1f MiB, rtt %.0f/%.0f us, p99 %.0f/%.0f us, load avg %.2f\n",
                     i + 1, a.load_ms, b.load_ms, a.unlock_painted_ms, b.unlock_painted_ms,
                     a.anonymous_mib, b.anonymous_mib, a.pss_mib, b.pss_mib, a.rtt_mean_us,
                     b.rtt_mean_us, a.rtt_p99_us, b.rtt_p99_us, b.load_average);
    }

    std::vector<double> loads;
    for (std::size_t i = 0; i < app.size(); ++i) {
        loads.push_back(app[i].load_average);
        loads.push_back(bare[i].load_average);
    }
    std::sort(loads.begin(), loads.end());
    std::printf(
        "%d interleaved pairs; medians; ratio = median orvane / median bare window, "
        "90%% bootstrap interval; 1-minute load average min %.2f, median %.2f, "
        "max %.2f on %u cores\n\n",
        pairs, loads.front(), median(loads), loads.back(), std::thread::hardware_concurrency());
    std::printf("| figure | orvane | bare window | ratio (90%% CI) |\n|---|---|---|---|\n");
    print_row(
        "exec -> load event end (ms)", app, bare, [](const Run& r) { return r.load_ms; }, "%.0f");
    print_row(
        "exec -> unlock screen painted (ms)", app, bare,
        [](const Run& r) { return r.unlock_painted_ms; }, "%.0f");
    print_row(
        "vault_touch round trip, mean of 1,000 (us)", app, bare,
        [](const Run& r) { return r.rtt_mean_us; }, "%.0f");
    print_row(
        "vault_touch round trip, p99 (us)", app, bare, [](const Run& r) { return r.rtt_p99_us; },
        "%.0f");
    print_row(
        "idle PSS (MiB)", app, bare, [](const Run& r) { return r.pss_mib; }, "%.1f");
    print_row(
        "idle anonymous memory (MiB)", app, bare, [](const Run& r) { return r.anonymous_mib; },
        "%.1f");
    return 0;
}
