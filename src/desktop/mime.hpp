/*
 * Maps an asset path to a MIME type by comparing its ending with each listed extension in turn,
 * case-sensitively, and falls back to application/octet-stream when none matches. For example,
 * "ui/app.mjs" gives text/javascript, while "logo.PNG" gives the fallback.
 */
#pragma once
// The MIME type of an embedded asset, by its file extension.

#include <string_view>

namespace orvane::desktop {

inline std::string_view mime_type_for(std::string_view path) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Entry types[] = {
        {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},  {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
        {".woff", "font/woff"}, {".txt", "text/plain"},
    };
    for (const auto& entry : types) {
        // The size check keeps substr from being asked for more characters than the path has.
        if (path.size() >= entry.extension.size() &&
            path.substr(path.size() - entry.extension.size()) == entry.extension)
            return entry.type;
    }
    return "application/octet-stream";
}

}  // namespace orvane::desktop
