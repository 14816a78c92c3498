#include "desktop/app_context.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::desktop {

namespace {

constexpr HostOp granted_ops[] = {HostOp::AppVersion, HostOp::Restart, HostOp::UpdaterCheck,
                                  HostOp::UpdaterDownloadAndInstall};

// A dark rounded square with an amber ring: the window icon, drawn once so no image file has to
// ship beside the executable.
IconPixels draw_icon() {
    IconPixels pixels{};
    const double centre = (icon_size - 1) / 2.0;
    for (int y = 0; y < icon_size; ++y) {
        for (int x = 0; x < icon_size; ++x) {
            std::uint8_t* p = &pixels[static_cast<std::size_t>((y * icon_size + x) * 4)];
            // Rounded corners: outside a 6-pixel radius at each corner stays transparent.
            const double cx = std::clamp(static_cast<double>(x), 6.0, icon_size - 7.0);
            const double cy = std::clamp(static_cast<double>(y), 6.0, icon_size - 7.0);
            if (std::hypot(x - cx, y - cy) > 6.0)
                continue;
            const double r = std::hypot(x - centre, y - centre);
            const bool ring = r >= 7.0 && r <= 10.5;
            const bool dot = r <= 3.0;
            p[0] = ring || dot ? 0xF5 : 0x1E;
            p[1] = ring || dot ? 0x9E : 0x23;
            p[2] = ring || dot ? 0x0B : 0x2D;
            p[3] = 0xFF;
        }
    }
    return pixels;
}

}  // namespace

const ApplicationContext& application_context() {
    static const ApplicationContext context{
        .identity =
            {
                .display_name = "Orvane",
                .package_name = "orvane",
                .version = "0.3.1",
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

const IconPixels& window_icon() {
    static const IconPixels pixels = draw_icon();
    return pixels;
}

}  // namespace orvane::desktop
