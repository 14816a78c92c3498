#pragma once
// TaskPool: the asynchronous runtime's stand-in. Spawned commands, per-bucket discovery and
// clipboard clearing run on its workers; long waits (file dialogs, background loops) get
// threads of their own through spawn_blocking so they never starve the workers, and timed
// tasks (spawn_after) wait on one timer thread rather than on a worker.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::app {

class TaskPool {
  public:
    explicit TaskPool(std::size_t workers);
    // Stops accepting work, lets queued tasks finish and joins every thread.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(std::function<void()> task);
    // Runs the task on a thread of its own (joined on shutdown). A waiting task (a dialog)
    // counts towards wait_idle; a service (a background loop) runs for the pool's life and
    // does not.
    enum class Kind { Waiting, Service };
    void spawn_blocking(std::function<void()> task, Kind kind = Kind::Waiting);
    // Sleeps up to `duration`; returns false early when the pool is shutting down.
    bool sleep_for(std::chrono::steady_clock::duration duration);
    // Queues the task for the workers once `delay` has passed on the monotonic clock. A timed
    // task that is not due yet does not count towards wait_idle, and one still waiting when
    // the pool shuts down is dropped without running (its captures are destroyed).
    void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task);
    bool stopping() const;
    // Waits until every spawned task has finished (tests and the driver's exit).
    void wait_idle();

  private:
    void worker();
    void timer();

    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;  // equal deadlines run in the order they were asked for
        std::function<void()> task;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_idle;
    std::condition_variable m_stop;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
    std::vector<std::thread> m_blocking;
    std::vector<Timed> m_timed;  // unordered; the timer thread scans for the earliest
    std::uint64_t m_timed_order = 0;
    std::condition_variable m_timer_changed;
    std::thread m_timer;
};

}  // namespace orvane::app
