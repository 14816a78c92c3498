/*
 * Checks the embedded web assets and the fixed values the desktop app is built with. Each asset
 * row must decode to exactly its recorded size and be found by its path. Any damaged stream or
 * wrong size must give an internal error. The page policy is the context policy with the SHA-256
 * hash of the embedded script added to the script sources. The identity, window sizes, updater
 * fields and icon are pinned.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

#include "desktop/app_context.hpp"
#include "desktop/assets.hpp"

namespace orvane::desktop {
namespace {

// Hashes the data with SHA-256 and encodes the digest in Base64. The 32-byte digest encodes to 44
// characters, and the buffer of 64 also holds the NUL that EVP_EncodeBlock writes; the resize then
// cuts the string to the 44 characters written.
std::string sha256_base64(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out(64, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest,
                                        static_cast<int>(length));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

TEST(AssetTable, HoldsThePageOneScriptAndOneStyleSheet) {
    const auto table = asset_table();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].path, "/index.html");
    EXPECT_EQ(table[0].mime_type, "text/html");
    EXPECT_TRUE(table[1].path.starts_with("/assets/") && table[1].path.ends_with(".js"));
    EXPECT_EQ(table[1].mime_type, "text/javascript");
    EXPECT_TRUE(table[2].path.starts_with("/assets/") && table[2].path.ends_with(".css"));
    EXPECT_EQ(table[2].mime_type, "text/css");
}

TEST(AssetTable, EveryAssetDecodesToItsRecordedSizeAndThePageNamesTheOthers) {
    const auto table = asset_table();
    auto page = decode_asset(table[0]);
    ASSERT_TRUE(page.ok());
    for (const auto& asset : table) {
        auto decoded = decode_asset(asset);
        ASSERT_TRUE(decoded.ok()) << asset.path;
        EXPECT_EQ(decoded->size(), asset.decoded_size) << asset.path;
        // The compressed stream may be larger than the data by less than 16 bytes.
        EXPECT_LT(asset.compressed.size(), asset.decoded_size + 16) << asset.path;
        EXPECT_EQ(find_asset(asset.path), &asset);
        if (&asset != &table[0]) {
            // The page names each other asset by its path without the leading slash, so a renamed
            // script or style sheet fails here.
            EXPECT_NE(page->find(asset.path.substr(1)), std::string::npos) << asset.path;
        }
    }
    EXPECT_EQ(find_asset("/missing.js"), nullptr);
}

TEST(AssetTable, ADamagedStreamIsAnErrorNotAPartialPage) {
    const EmbeddedAsset& page = asset_table()[0];
    struct Case {
        const char* what;
        EmbeddedAsset asset;
    };
    // Cuts the stream in half, then gives the right stream with a size one byte short and one byte
    // over; each must be rejected whole rather than decoded in part.
    const Case cases[] = {
        {"truncated",
         {page.path, page.mime_type, page.compressed.first(page.compressed.size() / 2),
          page.decoded_size}},
        {"size too small", {page.path, page.mime_type, page.compressed, page.decoded_size - 1}},
        {"size too large", {page.path, page.mime_type, page.compressed, page.decoded_size + 1}},
    };
    for (const auto& c : cases) {
        auto decoded = decode_asset(c.asset);
        ASSERT_FALSE(decoded.ok()) << c.what;
        EXPECT_EQ(decoded.error().kind(), ErrorKind::Internal) << c.what;
    }
}

TEST(PagePolicy, IsTheContextPolicyWithTheScriptHashAmongTheScriptSources) {
    const std::string_view base = application_context().content_security_policy;
    // The length is pinned along with the text.
    EXPECT_EQ(base.size(), 212u);
    EXPECT_EQ(base,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data:; font-src 'self'; connect-src 'self' ipc: "
              "http://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'");

    auto script = decode_asset(asset_table()[1]);
    ASSERT_TRUE(script.ok());
    const std::string hash = "'sha256-" + sha256_base64(*script) + "'";
    // The hash token has 53 characters: 8 for "'sha256-", 44 for the Base64 digest and 1 for the
    // closing quote.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_EQ(page_script_hash(), hash);
    EXPECT_EQ(page_content_security_policy(),
              "default-src 'self'; script-src 'self' " + hash +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
                  "connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; "
                  "base-uri 'none'; form-action 'none'");
}

TEST(ApplicationContext, IdentityWindowAndUpdaterAreFixed) {
    const auto& context = application_context();
    EXPECT_EQ(context.identity.display_name, "Orvane");
    EXPECT_EQ(context.identity.version, "0.3.1");
    EXPECT_EQ(context.identity.identifier, "app.orvane.orvane");
    EXPECT_EQ(context.window.width, 1280);
    EXPECT_EQ(context.window.height, 820);
    EXPECT_EQ(context.window.min_width, 960);
    EXPECT_EQ(context.window.min_height, 640);
    // The updater endpoint is checked only by its length, its scheme and how it ends, and the
    // public key only by its length.
    EXPECT_EQ(context.updater.endpoint.size(), 67u);
    EXPECT_TRUE(context.updater.endpoint.starts_with("https://"));
    EXPECT_TRUE(context.updater.endpoint.ends_with("/releases/update.json"));
    EXPECT_EQ(context.updater.pubkey.size(), 152u);
    // 4096 bytes at four bytes per pixel are 1024 pixels.
    EXPECT_EQ(window_icon().size(), 4096u);
    // Opaque centre, transparent corner.
    EXPECT_EQ(window_icon()[(16 * icon_size + 16) * 4 + 3], 0xFF);
    EXPECT_EQ(window_icon()[3], 0x00);
}

}  // namespace
}  // namespace orvane::desktop
