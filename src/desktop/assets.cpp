/*
 * Looks up the embedded interface assets by path and decodes their brotli streams. Each decoded
 * result is cached for the process's life in a table parallel to asset_table(). decoded_asset
 * finds an asset's slot by its address, and whichever caller comes first decodes the whole table
 * under std::call_once. The page's security policy is the context's policy with the script hash
 * added to its script sources.
 */
#include "desktop/assets.hpp"

#include <brotli/decode.h>

#include <mutex>
#include <vector>

#include "desktop/app_context.hpp"

namespace orvane::desktop {

// A linear scan with exact, case-sensitive matching; null when no asset has the path.
const EmbeddedAsset* find_asset(std::string_view path) {
    for (const auto& asset : asset_table()) {
        if (asset.path == path)
            return &asset;
    }
    return nullptr;
}

// The decoder reports in size how many bytes it wrote. A stream shorter than recorded fails the
// size check, and a longer one fails for lack of room.
Result<std::string> decode_asset(const EmbeddedAsset& asset) {
    std::string out(asset.decoded_size, '\0');
    std::size_t size = out.size();
    // One extra byte of room would hide a stream longer than recorded; the exact size is checked.
    const auto status = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(),
                                                &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.decoded_size)
        return AppError::internal("embedded asset " + std::string(asset.path) + " is damaged");
    return out;
}

namespace {

// Results are appended in asset_table() order, so slot i belongs to table entry i. A failed decode
// is stored as its error and never retried.
const std::vector<Result<std::string>>& decoded_table() {
    static std::once_flag once;
    static std::vector<Result<std::string>> decoded;
    std::call_once(once, [] {
        for (const auto& asset : asset_table()) decoded.push_back(decode_asset(asset));
    });
    return decoded;
}

}  // namespace

// Matching by address rather than path means a copy of an asset, even with the same path, gets the
// "foreign" error.
const Result<std::string>& decoded_asset(const EmbeddedAsset& asset) {
    const auto table = asset_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (&table[i] == &asset)
            return decoded_table()[i];
    }
    static const Result<std::string> foreign =
        AppError::internal("not an asset of the embedded table");
    return foreign;
}

void predecode_assets() {
    (void)decoded_table();
}

// "script-src 'self'; style-src 'self'" becomes "script-src 'self' <hash>; style-src 'self'". Only
// the first occurrence is extended. Without that exact text, or with an empty hash, the policy
// comes back unchanged.
std::string page_content_security_policy() {
    std::string policy(application_context().content_security_policy);
    constexpr std::string_view script_sources = "script-src 'self'";
    const auto at = policy.find(script_sources);
    const auto hash = page_script_hash();
    if (at != std::string::npos && !hash.empty())
        policy.insert(at + script_sources.size(), " " + std::string(hash));
    return policy;
}

}  // namespace orvane::desktop
