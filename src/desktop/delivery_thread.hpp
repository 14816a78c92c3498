#pragma once
// DeliveryThread: one thread that takes the page's calls off the main loop, in arrival order,
// so a command that runs inline (a key derivation, say) never freezes the window.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane::desktop {

class DeliveryThread {
  public:
    DeliveryThread();
    // Runs what is queued, then joins.
    ~DeliveryThread();
    DeliveryThread(const DeliveryThread&) = delete;
    DeliveryThread& operator=(const DeliveryThread&) = delete;

    // Queues one call; false once the thread is stopping.
    bool deliver(std::function<void()> call);
    // Stops taking calls, finishes the queued ones and joins; idempotent.
    void stop();

  private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace orvane::desktop
