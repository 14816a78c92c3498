#include "desktop/app_context.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "orvane_version.hpp"

namespace orvane::desktop {

namespace {

constexpr HostOp granted_ops[] = {HostOp::AppVersion, HostOp::Restart, HostOp::UpdaterCheck,
                                  HostOp::UpdaterDownloadAndInstall};

}  // namespace

const ApplicationContext& application_context() {
    static const ApplicationContext context{
        .identity =
            {
                .display_name = "Orvane",
                .package_name = "orvane",
                .version = orvane::version,
                .identifier = "app.orvane.orvane",
                .description = "Secure desktop AWS credentials and IAM management",
                .authors = "Tolbrek",
            },
        .window =
            {
                .label = "main",
                .content = "index.html",
                .width = 1280,
                .height = 820,
                .min_width = 960,
                .min_height = 640,
                .centred = true,
                .dark_theme = true,
            },
        .content_security_policy =
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; font-src 'self'; connect-src 'self' ipc: "
            "http://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'",
        .updater =
            {
                .endpoint = "https://updates.desktop.orvane-credentials.app/releases/update.json",
                .pubkey = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREMxMDdCNUNFMjBC"
                          "RDg3NQpSV1IxMkF2aVhIc1EzQjZWdllsSU1kWXBuQS95bDJKU0ZES1ErV1k3T2lVWEti"
                          "eCtscldOSkRzTQo=",
            },
        .granted_host_ops = granted_ops,
    };
    return context;
}

// A dark rounded square with an amber ring and dot, laid out on a 32-unit grid and sampled 4 x 4
// per pixel, so the window icon and the installed icons of every size are the same drawing.
std::vector<std::uint8_t> draw_icon(int size) {
    constexpr int samples = 4;
    constexpr double grid = 32.0;
    constexpr double corner = 6.5;
    constexpr double centre = grid / 2;
    const double unit = grid / size;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int inside = 0;
            int amber = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double px = (x + (sx + 0.5) / samples) * unit;
                    const double py = (y + (sy + 0.5) / samples) * unit;
                    const double cx = std::clamp(px, corner, grid - corner);
                    const double cy = std::clamp(py, corner, grid - corner);
                    if (std::hypot(px - cx, py - cy) > corner)
                        continue;
                    ++inside;
                    const double r = std::hypot(px - centre, py - centre);
                    if ((r >= 7.0 && r <= 10.5) || r <= 3.0)
                        ++amber;
                }
            }
            if (inside == 0)
                continue;
            const double share = static_cast<double>(amber) / inside;
            const auto mix = [share](int background, int ring) {
                return static_cast<std::uint8_t>(
                    std::lround(background + (ring - background) * share));
            };
            std::uint8_t* p = &pixels[static_cast<std::size_t>((y * size + x) * 4)];
            p[0] = mix(0x1E, 0xF5);
            p[1] = mix(0x23, 0x9E);
            p[2] = mix(0x2D, 0x0B);
            p[3] = static_cast<std::uint8_t>(std::lround(255.0 * inside / (samples * samples)));
        }
    }
    return pixels;
}

const IconPixels& window_icon() {
    static const IconPixels pixels = [] {
        IconPixels out{};
        const auto drawn = draw_icon(icon_size);
        std::copy(drawn.begin(), drawn.end(), out.begin());
        return out;
    }();
    return pixels;
}

}  // namespace orvane::desktop
