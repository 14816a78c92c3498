#pragma once
// SleepWatch: logind's PrepareForSleep on the system bus. It holds a delay inhibitor so the
// handler (locking the vault) runs before the machine sleeps, releases it once the handler has
// run, and takes a new one after the wake.

#include <functional>
#include <memory>
#include <string>

#include "base/error.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace orvane::desktop {

class SleepWatch {
  public:
    // Connects to the system bus ($DBUS_SYSTEM_BUS_ADDRESS or the standard socket) and subscribes;
    // `on_sleep` runs on the calling thread's main context. Fails when there is no system bus.
    static Result<std::unique_ptr<SleepWatch>> start(std::function<void()> on_sleep);
    // Takes over the bus connection; use start().
    SleepWatch(GDBusConnection* bus, std::function<void()> on_sleep);
    ~SleepWatch();
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    // Whether a delay inhibitor is currently held (tests).
    bool holds_inhibitor() const { return m_inhibitor >= 0; }

  private:
    struct Callbacks;
    void take_inhibitor();
    void release_inhibitor();

    GDBusConnection* m_bus;
    std::function<void()> m_on_sleep;
    unsigned m_subscription = 0;
    int m_inhibitor = -1;
    // Cancels a pending Inhibit call when the watch goes away first.
    std::shared_ptr<bool> m_alive;
};

}  // namespace orvane::desktop
