#pragma once
// The application's own origin ("orvane://app"): which addresses belong to it and what a request
// for one of them answers, as pure functions the URI scheme handler and the tests share.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::desktop {

inline constexpr std::string_view app_scheme = "orvane";
inline constexpr std::string_view app_origin = "orvane://app";

// "orvane://app/<path>"; `path` without its leading slash.
std::string app_url(std::string_view path);
// Whether the address is on the app's origin (scheme and host exact; no user, port or other host).
bool is_app_uri(std::string_view uri);
// The asset path an app address names, without query or fragment ("/" becomes "/index.html"),
// or nullopt when the address is not on the app's origin.
std::optional<std::string> app_path_of(std::string_view uri);

struct SchemeResponse {
    int status = 200;
    std::string mime_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to a request for an app address: the decoded asset with its type and headers (the
// page carries the security policy), the page again for an in-app route without a file
// extension, 404 for an unknown file, 500 for a damaged asset.
SchemeResponse serve_app_request(std::string_view uri);

}  // namespace orvane::desktop
