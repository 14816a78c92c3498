#pragma once
// The fixed application context: identity, the one window, the page's security policy, what the
// page may call of the host besides the commands, the updater's configuration and the icon.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::desktop {

struct Identity {
    std::string_view display_name;
    std::string_view package_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
    std::string_view authors;
};

struct WindowConfig {
    std::string_view label;
    std::string_view content;  // path inside the app's own origin
    int width;
    int height;
    int min_width;
    int min_height;
    bool centred;
    bool dark_theme;
};

struct UpdaterConfig {
    std::string_view endpoint;
    // Base64 of a minisign public-key file (comment line naming the key id, then the key line).
    std::string_view pubkey;
};

// Host operations the page may ask for besides the program's own commands.
enum class HostOp { AppVersion, Restart, UpdaterCheck, UpdaterDownloadAndInstall };

struct ApplicationContext {
    Identity identity;
    WindowConfig window;
    // The policy without the script hash; the asset table's hash is added for the page.
    std::string_view content_security_policy;
    UpdaterConfig updater;
    std::span<const HostOp> granted_host_ops;
};

inline constexpr int icon_size = 32;
using IconPixels = std::array<std::uint8_t, icon_size * icon_size * 4>;

const ApplicationContext& application_context();
// The 32 x 32 RGBA window icon.
const IconPixels& window_icon();
// The same icon, `size` x `size` RGBA (the installed icons of every size).
std::vector<std::uint8_t> draw_icon(int size);

}  // namespace orvane::desktop
