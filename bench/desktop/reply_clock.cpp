// The desktop benchmark's stopwatch for the round trip, loaded into both programs alike with
// LD_PRELOAD: it stands in front of WebKitGTK's webkit_script_message_reply_return_value (the
// call that sends a reply to the page), notes the wall-clock time in microseconds since the
// epoch right after each reply has been handed over (the page's clock counts from the epoch
// too, so its marks pick out the measured calls), and writes the times to
// $ORVANE_BENCH_REPLY_TIMES as the process exits ("<microseconds>" a line). Neither program logs or
// formats anything per reply, so the page's clock (a millisecond) is not needed for the p99 of a
// 0.3 ms round trip.

#include <dlfcn.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

extern "C" {
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;
}

namespace {

constexpr std::size_t capacity = 1 << 16;
std::array<long long, capacity> times;
std::atomic<std::size_t> count{0};

using ReturnValue = void (*)(WebKitScriptMessageReply*, JSCValue*);

ReturnValue real_return_value() {
    static const auto real =
        reinterpret_cast<ReturnValue>(dlsym(RTLD_NEXT, "webkit_script_message_reply_return_value"));
    return real;
}

__attribute__((destructor)) void write_times() {
    const char* path = std::getenv("ORVANE_BENCH_REPLY_TIMES");
    const std::size_t n = std::min(count.load(), capacity);
    if (!path || n == 0)
        return;
    if (FILE* out = std::fopen(path, "w")) {
        for (std::size_t i = 0; i < n; ++i) std::fprintf(out, "%lld\n", times[i]);
        std::fclose(out);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_script_message_reply_return_value(
    WebKitScriptMessageReply* reply, JSCValue* value) {
    real_return_value()(reply, value);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::size_t at = count.fetch_add(1);
    if (at < capacity)
        times[at] = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
