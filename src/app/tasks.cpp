#include "app/tasks.hpp"

namespace orvane {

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
}

TaskPool::~TaskPool() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
    }
    m_work_ready.notify_all();
    m_stop.notify_all();
    for (auto& t : m_workers) t.join();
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

}  // namespace orvane
