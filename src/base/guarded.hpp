#pragma once
// Guarded<T>: a value behind its own mutex. Like a poisoning lock, a guard released while an
// exception unwinds marks the value poisoned, and later lockers see that instead of a value
// that may be half-changed. A poisoned member is never fatal: each caller decides what it means.

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace orvane {

template <typename T>
class Guarded {
  public:
    class Lock {
      public:
        T& operator*() { return m_owner->m_value; }
        T* operator->() { return &m_owner->m_value; }
        Lock(Lock&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_guard(std::move(other.m_guard)),
              m_exceptions(other.m_exceptions) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            if (m_owner && std::uncaught_exceptions() > m_exceptions)
                m_owner->m_poisoned = true;
        }

      private:
        friend class Guarded;
        Lock(Guarded* owner, std::unique_lock<std::mutex> guard)
            : m_owner(owner), m_guard(std::move(guard)), m_exceptions(std::uncaught_exceptions()) {}
        Guarded* m_owner;
        std::unique_lock<std::mutex> m_guard;
        int m_exceptions;
    };

    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    // The locked value, or nullopt when the member is poisoned.
    std::optional<Lock> lock() {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_poisoned)
            return std::nullopt;
        return Lock(this, std::move(guard));
    }

    bool poisoned() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_poisoned;
    }
    // For tests of the poisoned paths.
    void poison_for_test() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_poisoned = true;
    }

    // Direct access without the lock: only while nothing else can reach the value
    // (construction and destruction of the owner).
    T& unguarded() { return m_value; }

  private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value{};
};

}  // namespace orvane
