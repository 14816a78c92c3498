#include "desktop/main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::desktop::main_thread {

namespace detail {

struct Waiter {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool ran = false;
};

}  // namespace detail

namespace {

struct Gate {
    std::mutex mutex;
    bool open = false;
    std::thread::id main_id;
    std::vector<std::weak_ptr<detail::Waiter>> waiters;
};

Gate& gate() {
    static Gate g;
    return g;
}

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void adopt_current_thread() {
    std::lock_guard lock(gate().mutex);
    gate().main_id = std::this_thread::get_id();
    gate().open = true;
}

void shut_down() {
    std::vector<std::shared_ptr<detail::Waiter>> released;
    {
        std::lock_guard lock(gate().mutex);
        gate().open = false;
        for (auto& weak : gate().waiters) {
            if (auto waiter = weak.lock())
                released.push_back(std::move(waiter));
        }
        gate().waiters.clear();
    }
    for (auto& waiter : released) detail::finish(*waiter);
}

bool is_main_thread() {
    std::lock_guard lock(gate().mutex);
    return gate().open && gate().main_id == std::this_thread::get_id();
}

bool post(std::function<void()> work) {
    std::lock_guard lock(gate().mutex);
    if (!gate().open)
        return false;
    // g_idle_add_full takes ownership of the heap copy; the destroy notify frees it whether or
    // not the source ever runs. The one `new` here is handed straight to GLib.
    auto* heap = new std::function<void()>(std::move(work));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, heap, delete_posted);
    return true;
}

namespace detail {

std::shared_ptr<Waiter> make_waiter() {
    return std::make_shared<Waiter>();
}

void finish(Waiter& waiter) {
    std::lock_guard lock(waiter.mutex);
    waiter.done = true;
    waiter.done_cv.notify_all();
}

bool post_and_wait(const std::shared_ptr<Waiter>& waiter, std::function<void()> work) {
    {
        std::lock_guard lock(gate().mutex);
        if (!gate().open)
            return false;
        std::erase_if(gate().waiters, [](const auto& weak) { return weak.expired(); });
        gate().waiters.push_back(waiter);
    }
    const bool posted = post([waiter, work = std::move(work)] {
        work();
        {
            std::lock_guard lock(waiter->mutex);
            waiter->ran = true;
        }
        finish(*waiter);
    });
    if (!posted)
        return false;
    std::unique_lock lock(waiter->mutex);
    waiter->done_cv.wait(lock, [&] { return waiter->done; });
    return waiter->ran;
}

}  // namespace detail

}  // namespace orvane::desktop::main_thread
