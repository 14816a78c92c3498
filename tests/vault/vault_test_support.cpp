/*
 * Helpers behind the vault tests: hex conversion both ways, and a platform that records emitted
 * events and keychain deletions under one mutex. They also include a way to unlock a state with a
 * random key instead of a derived one, cheap Argon2id parameters, and a query that returns every
 * column of every row as text.
 */
#include "vault_test_support.hpp"

#include <gtest/gtest.h>

#include "base/random.hpp"

namespace orvane::vault::fixture {

// Spaces and newlines are skipped and the remaining digits are read in pairs, e.g. "0a ff" gives
// {10, 255}. The input is expected to hold hex digits only, and a last unpaired digit is dropped.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return c - 'A' + 10;
    };
    std::string digits;
    for (char c : hex)
        if (c != ' ' && c != '\n')
            digits.push_back(c);
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(digits[i]) * 16 + nibble(digits[i + 1])));
    return out;
}

// Two lower-case digits per byte, high nibble first, e.g. the byte 0x3c gives "3c".
std::string to_hex(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}

// The mutex guards both lists because emits can come from threads other than the test's while the
// test reads.
Status RecordingPlatform::emit(std::string_view event, const json::Value& payload) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.emplace_back(std::string(event), payload);
    return {};
}

void RecordingPlatform::keychain_delete(std::string_view service, std::string_view account) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_deletions.emplace_back(std::string(service), std::string(account));
}

// A copy is returned, so the test can inspect it without holding the lock.
std::vector<std::pair<std::string, json::Value>> RecordingPlatform::events() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
}

std::vector<std::pair<std::string, std::string>> RecordingPlatform::keychain_deletions() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_deletions;
}

// A failed ASSERT here returns only from this helper, not from the calling test.
void unlock_with_random_key(app::AppState& state) {
    app::DataKey key{};
    ASSERT_TRUE(random::fill(key).ok());
    ASSERT_TRUE(app::install_data_key(state.vault, key).ok());
}

KdfParams fast_kdf_params(std::string salt_base64) {
    KdfParams params;
    params.m_cost_kib = 64;
    params.t_cost = 1;
    params.p_cost = 2;
    params.salt = std::move(salt_base64);
    return params;
}

// The database lock is held for the whole query. Each column is read as text, so an integer id of
// 1 comes back as "1", and SQL NULL as "<null>". A failed step records a failure and ends the rows
// read so far.
std::vector<std::vector<std::string>> query_texts(app::AppState& state, std::string_view sql) {
    std::vector<std::vector<std::string>> rows;
    auto conn = state.db.lock();
    EXPECT_TRUE(conn.has_value());
    auto statement = (**conn).prepare(sql);
    EXPECT_TRUE(statement.ok());
    sqlite3_stmt* raw = statement->handle();
    while (true) {
        auto step = statement->step();
        EXPECT_TRUE(step.ok());
        if (!step.ok() || !step.value())
            break;
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(raw); ++i) {
            const unsigned char* text = sqlite3_column_text(raw, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace orvane::vault::fixture
