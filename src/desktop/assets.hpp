#pragma once
// The interface's three embedded assets (brotli-compressed, generated at build time), their
// decoding, and the security policy served with the page.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvane::desktop {

struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
    std::string_view mime_type;
    std::span<const std::uint8_t> compressed;
    std::size_t decoded_size;
};

// Generated from the interface's build output: the page first, then the script and the style.
std::span<const EmbeddedAsset> asset_table();
// "'sha256-<base64>'" of the decoded script module.
std::string_view page_script_hash();

const EmbeddedAsset* find_asset(std::string_view path);
// The decoded bytes; an internal error when the stored stream is damaged or the size is wrong.
Result<std::string> decode_asset(const EmbeddedAsset& asset);
// The same, decoded once for the process's life: every asset of the table is decoded the first
// time any is asked for (by whichever thread comes first; the others wait), so neither a page
// load nor a reload decodes on the window's thread once predecode_assets() has run.
const Result<std::string>& decoded_asset(const EmbeddedAsset& asset);
// Decodes the table now; start-up runs it on a thread of its own while the window is built.
void predecode_assets();
// The context's policy with the script hash added to the script sources.
std::string page_content_security_policy();

}  // namespace orvane::desktop
