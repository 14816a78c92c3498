#include "base/secret.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace orvane {

void secure_zero(void* data, std::size_t size) {
    if (data && size)
        OPENSSL_cleanse(data, size);
}

// ---- SecretBytes ---------------------------------------------------------------------------

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        wipe();
        m_bytes = other.m_bytes;
    }
    return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) {
    other.wipe();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
        other.wipe();
    }
    return *this;
}

void SecretBytes::wipe() {
    secure_zero(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

void SecretBytes::resize(std::size_t size) {
    // A vector that grows or shrinks in place may leave the old bytes in freed or spare
    // storage, so the contents move to a fresh buffer and the old one is wiped.
    std::vector<std::uint8_t> fresh(size);
    std::copy_n(m_bytes.begin(), std::min(size, m_bytes.size()), fresh.begin());
    wipe();
    m_bytes.swap(fresh);
}

// ---- SecretString --------------------------------------------------------------------------

SecretString& SecretString::operator=(const SecretString& other) {
    if (this != &other) {
        wipe();
        m_text = other.m_text;
    }
    return *this;
}

SecretString::SecretString(SecretString&& other) noexcept : m_text(std::move(other.m_text)) {
    // A short string is copied out of the source's inline buffer, which still holds it.
    other.wipe();
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
    if (this != &other) {
        wipe();
        m_text = std::move(other.m_text);
        other.wipe();
    }
    return *this;
}

void SecretString::wipe() {
    // The whole capacity: a moved-from or shortened string keeps old bytes past its size.
    secure_zero(m_text.data(), m_text.capacity());
    m_text.clear();
}

}  // namespace orvane
