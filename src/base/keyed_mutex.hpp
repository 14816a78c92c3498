#pragma once
// KeyedMutex: one mutex per key (a credential id, say), made on first use and dropped again
// when nobody holds or waits for it, so a long-running process keeps no entry per key it saw.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane {

class KeyedMutex {
    struct Entry {
        std::mutex mutex;
        int users = 0;  // holders and waiters; guarded by the table's mutex
    };

  public:
    // Holds the key's mutex until destroyed.
    class Lock {
      public:
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&&) = delete;
        ~Lock();

      private:
        friend class KeyedMutex;
        Lock(KeyedMutex* owner, std::string key, Entry* entry)
            : m_owner(owner), m_key(std::move(key)), m_entry(entry) {}
        KeyedMutex* m_owner;
        std::string m_key;
        Entry* m_entry;
    };

    KeyedMutex() = default;
    KeyedMutex(const KeyedMutex&) = delete;
    KeyedMutex& operator=(const KeyedMutex&) = delete;

    // Waits until no other Lock holds this key. Other keys are never blocked.
    Lock lock(std::string_view key);

    // How many keys are held or waited for; for tests.
    std::size_t active_keys();

  private:
    void release(const std::string& key, Entry* entry);

    std::mutex m_table_mutex;
    std::unordered_map<std::string, std::unique_ptr<Entry>> m_entries;
};

}  // namespace orvane
