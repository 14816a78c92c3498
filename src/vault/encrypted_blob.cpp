#include "vault/encrypted_blob.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <vector>

#include "base/random.hpp"
#include "vault/base64.hpp"

namespace orvane::vault {
namespace {

// NIST SP 800-38D bounds for one GCM invocation.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;
constexpr std::uint64_t kMaxAssociatedData = std::uint64_t{1} << 61;  // exclusive
// EVP takes int lengths, so long inputs go through in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

constexpr const char* kAuthenticationFailed = "authentication failed: wrong key or tampered data";

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

bool within_limits(std::uint64_t text_size, std::uint64_t associated_size) {
    return text_size <= kMaxPlaintext && associated_size < kMaxAssociatedData;
}

// Feeds the associated data (out == nullptr) or the text through Update in int-sized pieces.
template <typename Update>
bool feed(Update update, EVP_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in,
          std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const int piece = static_cast<int>(std::min(kChunk, size - done));
        int written = 0;
        if (update(ctx, out ? out + done : nullptr, &written, in + done, piece) != 1)
            return false;
        done += static_cast<std::size_t>(piece);
    }
    return true;
}

}  // namespace

Result<EncryptedBlob> seal_blob(KeyView key, std::span<const std::uint8_t> plaintext,
                                std::string_view associated_data) {
    // A fresh nonce for every seal: nonces are never derived or counted, so a key shared by
    // many rows never sees a repeat short of a random collision.
    std::array<std::uint8_t, kNonceSize> nonce{};
    ORVANE_TRY(random::fill(nonce));

    const AppError failed = AppError::crypto("encryption failed");
    if (!within_limits(plaintext.size(), associated_data.size()))
        return failed;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return failed;
    std::vector<std::uint8_t> sealed(plaintext.size() + kTagSize);
    const auto* ad = reinterpret_cast<const std::uint8_t*>(associated_data.data());
    std::uint8_t final_block[16];
    int final_size = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        !feed(EVP_EncryptUpdate, ctx.get(), nullptr, ad, associated_data.size()) ||
        !feed(EVP_EncryptUpdate, ctx.get(), sealed.data(), plaintext.data(), plaintext.size()) ||
        EVP_EncryptFinal_ex(ctx.get(), final_block, &final_size) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            sealed.data() + plaintext.size()) != 1)
        return failed;

    return EncryptedBlob{kEncryptedBlobVersion, base64_encode(nonce), base64_encode(sealed)};
}

Result<SecretBytes> open_blob(KeyView key, const EncryptedBlob& blob,
                              std::string_view associated_data) {
    if (blob.v != kEncryptedBlobVersion)
        return AppError::crypto("unsupported encrypted blob version " + std::to_string(blob.v));
    auto nonce = base64_decode(blob.nonce);
    if (!nonce)
        return AppError::crypto("invalid nonce encoding");
    if (nonce->size() != kNonceSize)
        return AppError::crypto("invalid nonce length");
    auto sealed = base64_decode(blob.ct);
    if (!sealed)
        return AppError::crypto("invalid ciphertext encoding");

    // A short ct is a tampered blob, not an encoding problem: it gets the same answer as a
    // wrong key, so nothing tells the cases apart.
    const AppError failed = AppError::crypto(kAuthenticationFailed);
    if (sealed->size() < kTagSize ||
        !within_limits(sealed->size() - kTagSize, associated_data.size()))
        return failed;
    const std::size_t text_size = sealed->size() - kTagSize;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return failed;
    // EVP decrypts while it authenticates; the plaintext stays in this buffer, which is wiped
    // unless the tag verifies in Final, so the caller never sees unauthenticated bytes.
    SecretBytes plaintext(text_size);
    const auto* ad = reinterpret_cast<const std::uint8_t*>(associated_data.data());
    std::uint8_t final_block[16];
    int final_size = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce->data()) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            sealed->data() + text_size) != 1 ||
        !feed(EVP_DecryptUpdate, ctx.get(), nullptr, ad, associated_data.size()) ||
        !feed(EVP_DecryptUpdate, ctx.get(), plaintext.data(), sealed->data(), text_size) ||
        EVP_DecryptFinal_ex(ctx.get(), final_block, &final_size) != 1) {
        plaintext.wipe();
        return failed;
    }
    return plaintext;
}

}  // namespace orvane::vault
