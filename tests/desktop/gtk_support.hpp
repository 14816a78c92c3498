#pragma once
// Test helpers for the GTK side: one GTK initialisation per process (skipped without a display)
// and spinning the main loop until a condition holds.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "desktop/main_thread.hpp"

namespace orvane::desktop::testing {

inline bool gtk_available() {
    static const bool available = [] {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            return false;
        return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    if (available)
        main_thread::adopt_current_thread();
    return available;
}

// Runs the default main context until `done` holds or `limit` has passed; returns `done()`.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr))
            g_usleep(1000);
    }
    return true;
}

}  // namespace orvane::desktop::testing

#define ORVANE_REQUIRE_DISPLAY()                                              \
    do {                                                                      \
        if (!::orvane::desktop::testing::gtk_available())                     \
            GTEST_SKIP() << "no display (run under xvfb-run or set DISPLAY)"; \
    } while (0)
