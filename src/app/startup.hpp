#pragma once
// Start-up shared by the window application and the command driver: logging from the
// environment, the data directory, opening and migrating "vault.db", and the application state.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvane::app {

struct AppState;

inline constexpr std::string_view kAppIdentifier = "app.orvane.orvane";
inline constexpr std::string_view kDefaultLogFilter = "warn,orvane_lib=info";

struct LogConfig {
    std::string filter;  // the directives in force
    bool colour = true;
};

// The filter rule: absent or invalid UTF-8 gives the default; any directive that does not
// parse discards the whole value for the default; set but empty means no directive.
std::string effective_log_filter(const char* env_value);
// NO_COLOR set to a non-empty value turns colours off.
bool log_colour_enabled(const char* no_color);
// Reads ORVANE_LOG and NO_COLOR and installs the logger writing to standard output
// (standard error when `to_stderr`, as the driver keeps standard output for answers).
LogConfig configure_logging(bool to_stderr = false);

// $XDG_DATA_HOME (default ~/.local/share) joined with the application identifier.
Result<std::filesystem::path> data_directory();

// The setup steps: create the data directory (0700), open "vault.db" (0600), run the
// connection batch, migrate, tighten the companions' modes and build the state.
Result<std::unique_ptr<AppState>> setup_state(const std::filesystem::path& data_dir);

}  // namespace orvane::app
