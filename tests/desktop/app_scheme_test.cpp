/*
 * Checks how the app's custom URI scheme maps addresses to embedded assets and what responses it
 * serves. The mapping is only allowed for the app's own origin, and the query and fragment are
 * dropped. The page is expected to come with its content security policy, and every asset with its
 * MIME type and the nosniff header. Route-like paths are expected to get the page, and unknown
 * files, path escapes and other hosts a plain-text 404.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/app_scheme.hpp"
#include "desktop/assets.hpp"

namespace orvane::desktop {
namespace {

// Returns the first header whose name equals `name` exactly, including letter case, or none when
// no header has that name.
std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Only the scheme written in lower case with the host exactly "app" qualifies; a longer host, a
// port or user info in front of the host all fail. An empty path, or one holding only a query or a
// fragment, maps to "/index.html".
TEST(AppScheme, OnlyTheAppsOwnOriginMapsToAnAssetPath) {
    struct Case {
        std::string_view uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"orvane://app", "/index.html"},
        {"orvane://app/", "/index.html"},
        {"orvane://app/index.html", "/index.html"},
        {"orvane://app/index.html?x=1#top", "/index.html"},
        {"orvane://app?x", "/index.html"},
        {"orvane://app/#/credentials", "/index.html"},
        {"orvane://app/assets/index-abc.js", "/assets/index-abc.js"},
        {"orvane://apps/index.html", std::nullopt},
        {"orvane://app.evil.example/index.html", std::nullopt},
        {"orvane://app:8080/index.html", std::nullopt},
        {"orvane://app@evil/index.html", std::nullopt},
        {"https://app/index.html", std::nullopt},
        {"ORVANE://app/index.html", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_path_of(c.uri), c.path) << c.uri;
        // is_app_uri must agree with app_path_of for every case, so the two cannot drift apart.
        EXPECT_EQ(is_app_uri(c.uri), c.path.has_value()) << c.uri;
    }
    EXPECT_EQ(app_url("index.html"), "orvane://app/index.html");
}

TEST(AppScheme, ThePageComesWithItsPolicyAndTypes) {
    const SchemeResponse page = serve_app_request("orvane://app/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.mime_type, "text/html");
    // The first row of the asset table is the page.
    EXPECT_EQ(page.body.size(), asset_table()[0].decoded_size);
    EXPECT_EQ(header(page, "Content-Security-Policy"), page_content_security_policy());
    EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff");

    for (std::size_t i = 1; i < asset_table().size(); ++i) {
        const auto& asset = asset_table()[i];
        const SchemeResponse served = serve_app_request(app_url(asset.path.substr(1)));
        EXPECT_EQ(served.status, 200) << asset.path;
        EXPECT_EQ(served.mime_type, asset.mime_type) << asset.path;
        EXPECT_EQ(served.body.size(), asset.decoded_size) << asset.path;
        EXPECT_EQ(header(served, "X-Content-Type-Options"), "nosniff");
    }
}

TEST(AppScheme, RoutesGetThePageAndUnknownFilesAreNotFound) {
    struct Case {
        std::string_view uri;
        int status;
        std::string_view mime;
    };
    // "/credentials/42" and "/settings" get the page, but "/favicon.ico" and "/assets/missing.js"
    // are 404. The two ".." paths must also be 404, not the page or a file.
    const Case cases[] = {
        {"orvane://app/credentials/42", 200, "text/html"},
        {"orvane://app/settings?tab=vault", 200, "text/html"},
        {"orvane://app/assets/missing.js", 404, "text/plain"},
        {"orvane://app/favicon.ico", 404, "text/plain"},
        {"orvane://app/../etc/passwd", 404, "text/plain"},
        {"orvane://app/assets/../../x", 404, "text/plain"},
        {"orvane://other/index.html", 404, "text/plain"},
    };
    for (const auto& c : cases) {
        const SchemeResponse served = serve_app_request(c.uri);
        EXPECT_EQ(served.status, c.status) << c.uri;
        EXPECT_EQ(served.mime_type, c.mime) << c.uri;
    }
}

}  // namespace
}  // namespace orvane::desktop
