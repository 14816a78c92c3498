/*
 * Runs queued calls one at a time, in the order given, on a single worker thread started with the
 * object. deliver() appends under the mutex and wakes the worker, which runs each call outside the
 * lock. stop() refuses further calls, lets the worker finish what is already queued, and joins it.
 */
#include "desktop/delivery_thread.hpp"

namespace orvane::desktop {

DeliveryThread::DeliveryThread() : m_thread([this] { loop(); }) {}

DeliveryThread::~DeliveryThread() {
    stop();
}

bool DeliveryThread::deliver(std::function<void()> call) {
    {
        std::lock_guard lock(m_mutex);
        // After stop() every call is refused, and false tells the caller it will never run.
        if (m_stopping)
            return false;
        m_queue.push_back(std::move(call));
    }
    m_ready.notify_one();
    return true;
}

void DeliveryThread::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_one();
    // A call running on the worker may itself call stop(). Joining there would wait on itself, so
    // the join is skipped.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void DeliveryThread::loop() {
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // After stop the worker keeps emptying the queue, and returns only once it is empty.
            if (m_queue.empty())
                return;
            call = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so a call may deliver further calls.
        call();
    }
}

}  // namespace orvane::desktop
