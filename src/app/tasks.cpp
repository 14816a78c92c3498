#include "app/tasks.hpp"

namespace orvane::app {

namespace {

// A task is expected to handle its own failures; one that throws anyway must not take the
// worker (and the process) down with it.
void run_guarded(const std::function<void()>& task) {
    try {
        task();
    } catch (...) {
    }
}

}  // namespace

TaskPool::TaskPool(std::size_t workers) {
    if (workers == 0)
        workers = 1;
    m_workers.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) m_workers.emplace_back([this] { worker(); });
    m_timer = std::thread([this] { timer(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
    }
    m_work_ready.notify_all();
    m_stop.notify_all();
    m_timer_changed.notify_all();
    m_timer.join();
    for (auto& t : m_workers) t.join();
    // Timed tasks that never came due are dropped here, outside the lock: their captures may
    // wipe secrets on destruction, which needs no lock.
    std::vector<Timed> dropped;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        dropped.swap(m_timed);
    }
    dropped.clear();
    std::vector<std::thread> blocking;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        blocking.swap(m_blocking);
    }
    for (auto& t : blocking) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_work_ready.notify_one();
}

void TaskPool::spawn_blocking(std::function<void()> task, Kind kind) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const bool counted = kind == Kind::Waiting;
    if (counted)
        ++m_running;
    m_blocking.emplace_back([this, counted, task = std::move(task)] {
        run_guarded(task);
        if (!counted)
            return;
        std::lock_guard<std::mutex> inner(m_mutex);
        --m_running;
        m_idle.notify_all();
    });
}

bool TaskPool::sleep_for(std::chrono::steady_clock::duration duration) {
    std::unique_lock<std::mutex> guard(m_mutex);
    return !m_stop.wait_for(guard, duration, [this] { return m_stopping; });
}

void TaskPool::spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_stopping)
            return;
        m_timed.push_back(
            Timed{std::chrono::steady_clock::now() + delay, m_timed_order++, std::move(task)});
    }
    m_timer_changed.notify_all();
}

void TaskPool::timer() {
    std::unique_lock<std::mutex> guard(m_mutex);
    while (!m_stopping) {
        if (m_timed.empty()) {
            m_timer_changed.wait(guard);
            continue;
        }
        auto earliest = m_timed.begin();
        for (auto it = m_timed.begin(); it != m_timed.end(); ++it) {
            if (it->due < earliest->due ||
                (it->due == earliest->due && it->order < earliest->order))
                earliest = it;
        }
        if (std::chrono::steady_clock::now() < earliest->due) {
            // Woken early by a new task or by shutdown: look again.
            m_timer_changed.wait_until(guard, earliest->due);
            continue;
        }
        m_queue.push_back(std::move(earliest->task));
        m_timed.erase(earliest);
        m_work_ready.notify_one();
    }
}

bool TaskPool::stopping() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_stopping;
}

void TaskPool::wait_idle() {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_idle.wait(guard, [this] { return m_queue.empty() && m_running == 0; });
}

void TaskPool::worker() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> guard(m_mutex);
            m_work_ready.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_running;
        }
        run_guarded(task);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            --m_running;
        }
        m_idle.notify_all();
    }
}

}  // namespace orvane::app
