#include "base/keyed_mutex.hpp"

#include <utility>

namespace orvane {

KeyedMutex::Lock::Lock(Lock&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)),
      m_key(std::move(other.m_key)),
      m_entry(std::exchange(other.m_entry, nullptr)) {}

KeyedMutex::Lock::~Lock() {
    if (m_owner)
        m_owner->release(m_key, m_entry);
}

KeyedMutex::Lock KeyedMutex::lock(std::string_view key) {
    Entry* entry = nullptr;
    {
        std::lock_guard<std::mutex> table(m_table_mutex);
        auto& slot = m_entries[std::string(key)];
        if (!slot)
            slot = std::make_unique<Entry>();
        entry = slot.get();
        ++entry->users;
    }
    // Waited for outside the table's lock, so holders of other keys go on.
    entry->mutex.lock();
    return Lock(this, std::string(key), entry);
}

void KeyedMutex::release(const std::string& key, Entry* entry) {
    entry->mutex.unlock();
    std::lock_guard<std::mutex> table(m_table_mutex);
    if (--entry->users == 0)
        m_entries.erase(key);
}

std::size_t KeyedMutex::active_keys() {
    std::lock_guard<std::mutex> table(m_table_mutex);
    return m_entries.size();
}

}  // namespace orvane
