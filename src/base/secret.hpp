#pragma once
// Buffers for key material, passwords and opened secrets: overwritten with zeros on release.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Overwrites memory in a way the compiler may not elide.
void secure_zero(void* data, std::size_t size);

class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : m_bytes(size) {}
    SecretBytes(const std::uint8_t* data, std::size_t size) : m_bytes(data, data + size) {}
    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { wipe(); }

    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    // Zeros and empties the buffer.
    void wipe();
    void resize(std::size_t size);  // growing never leaves a stale copy behind

  private:
    std::vector<std::uint8_t> m_bytes;
};

class SecretString {
  public:
    SecretString() = default;
    explicit SecretString(std::string text) : m_text(std::move(text)) {}
    explicit SecretString(std::string_view text) : m_text(text) {}
    SecretString(const SecretString&) = default;
    SecretString& operator=(const SecretString& other);
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    ~SecretString() { wipe(); }

    const std::string& str() const { return m_text; }
    std::string_view view() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    std::size_t size() const { return m_text.size(); }
    void wipe();

  private:
    std::string m_text;
};

}  // namespace orvane
