#include "desktop/main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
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

using Work = std::function<void()>;

// Work from other threads reaches the loop through one source of our own: a post queues the
// work and, when the queue was empty, marks the source ready, which wakes the loop once; the
// source then runs everything queued so far. One wake-up per burst, and no source to create,
// attach and free for every answer.
struct Gate {
    std::mutex mutex;
    bool open = false;
    std::thread::id main_id;
    std::vector<std::weak_ptr<detail::Waiter>> waiters;
    GSource* source = nullptr;
    std::deque<Work> queue;
};

Gate& gate() {
    static Gate g;
    return g;
}

// Runs the work queued when the loop turned, one piece at a time; what arrives meanwhile waits
// for the next turn, so other sources are not starved. Work taken one at a time, on a source
// that may recurse, keeps a nested loop (a modal dialog run from posted work) running the
// queue as separate idle sources would.
gboolean run_queued(GSource* source, GSourceFunc, gpointer) {
    std::size_t left = 0;
    {
        std::lock_guard lock(gate().mutex);
        left = gate().queue.size();
    }
    for (; left > 0; --left) {
        Work work;
        {
            std::lock_guard lock(gate().mutex);
            if (gate().queue.empty())
                break;
            work = std::move(gate().queue.front());
            gate().queue.pop_front();
        }
        work();
    }
    std::lock_guard lock(gate().mutex);
    // Under the gate's lock, so a post that finds the queue empty marks the source ready again.
    if (gate().queue.empty() && gate().source == source)
        g_source_set_ready_time(source, -1);
    return G_SOURCE_CONTINUE;
}

GSourceFuncs queue_funcs = {nullptr, nullptr, run_queued, nullptr, nullptr, nullptr};

}  // namespace

void adopt_current_thread() {
    std::lock_guard lock(gate().mutex);
    gate().main_id = std::this_thread::get_id();
    gate().open = true;
    if (gate().source)
        return;
    gate().source = g_source_new(&queue_funcs, sizeof(GSource));
    g_source_set_priority(gate().source, G_PRIORITY_DEFAULT);
    g_source_set_name(gate().source, "orvane main-thread queue");
    g_source_set_can_recurse(gate().source, TRUE);
    g_source_attach(gate().source, nullptr);
}

void shut_down() {
    std::vector<std::shared_ptr<detail::Waiter>> released;
    std::deque<Work> dropped;
    GSource* source = nullptr;
    {
        std::lock_guard lock(gate().mutex);
        gate().open = false;
        for (auto& weak : gate().waiters) {
            if (auto waiter = weak.lock())
                released.push_back(std::move(waiter));
        }
        gate().waiters.clear();
        dropped.swap(gate().queue);
        source = std::exchange(gate().source, nullptr);
    }
    if (source) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    for (auto& waiter : released) detail::finish(*waiter);
    // Queued work is dropped unrun, outside the lock: what it holds may post again.
    dropped.clear();
}

bool is_main_thread() {
    std::lock_guard lock(gate().mutex);
    return gate().open && gate().main_id == std::this_thread::get_id();
}

bool post(std::function<void()> work) {
    std::lock_guard lock(gate().mutex);
    if (!gate().open || !gate().source)
        return false;
    gate().queue.push_back(std::move(work));
    if (gate().queue.size() == 1)
        g_source_set_ready_time(gate().source, 0);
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
