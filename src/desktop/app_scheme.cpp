/*
 * Decides which addresses belong to the app's origin and answers them from the embedded assets.
 * app_path_of reduces an address to an asset path, and both is_app_uri and serve_app_request rely
 * on it. serve_app_request looks that path up, falls back to the page for extensionless routes,
 * and builds the response with its headers.
 */
#include "desktop/app_scheme.hpp"

#include "desktop/assets.hpp"

namespace orvane::desktop {

namespace {

constexpr std::string_view page_path = "/index.html";

// Error answers carry text/plain and nosniff but no Cache-Control, unlike asset answers.
SchemeResponse plain(int status, std::string text) {
    SchemeResponse response;
    response.status = status;
    response.mime_type = "text/plain";
    response.body = std::move(text);
    response.headers = {{"X-Content-Type-Options", "nosniff"}};
    return response;
}

// The interface routes inside the page; a route reloaded by the view ("/credentials/x") has no
// extension in its last segment and gets the page back.
bool looks_like_route(std::string_view path) {
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is checked.
    // "/credentials/x" yields "x" and counts as a route; "/assets/app.js" yields "app.js" and does
    // not.
    const auto last = path.substr(path.rfind('/') + 1);
    return last.find('.') == std::string_view::npos;
}

}  // namespace

std::string app_url(std::string_view path) {
    return std::string(app_origin) + "/" + std::string(path);
}

std::optional<std::string> app_path_of(std::string_view uri) {
    if (uri.substr(0, app_origin.size()) != app_origin)
        return std::nullopt;
    std::string_view rest = uri.substr(app_origin.size());
    // The host must end right here: "orvane://apps/..." and "orvane://app:1/" are other origins.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
        return std::nullopt;
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest == "/")
        return std::string(page_path);
    return std::string(rest);
}

bool is_app_uri(std::string_view uri) {
    return app_path_of(uri).has_value();
}

SchemeResponse serve_app_request(std::string_view uri) {
    auto path = app_path_of(uri);
    if (!path)
        return plain(404, "Not found");
    const EmbeddedAsset* asset = find_asset(*path);
    // A path holding ".." never falls back to the page, so "/x/../y" stays a 404.
    if (!asset && path->find("..") == std::string::npos && looks_like_route(*path))
        asset = find_asset(page_path);
    if (!asset)
        return plain(404, "Not found");
    // The result is cached for the process, so a damaged asset gives the same 500 on every
    // request.
    const auto& decoded = decoded_asset(*asset);
    if (!decoded)
        return plain(500, decoded.error().text());

    SchemeResponse response;
    response.mime_type = std::string(asset->mime_type);
    response.body = decoded.value();
    response.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
    // The check compares asset paths, so a route that fell back to the page carries the policy
    // too.
    if (asset->path == page_path)
        response.headers.emplace_back("Content-Security-Policy", page_content_security_policy());
    return response;
}

}  // namespace orvane::desktop
