/*
 * Sets up logging and the database before the application state exists. effective_log_filter
 * checks the ORVANE_LOG value directive by directive and falls back to the default filter when any
 * part is invalid. configure_logging then normalises the accepted directives into the form
 * spdlog's level loader reads. data_directory picks the base path from XDG_DATA_HOME or HOME.
 * setup_state creates the directory, opens and configures vault.db, checks and migrates the
 * schema, tightens file modes and hands the connection to a new AppState.
 */
#include "app/startup.hpp"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "app/state.hpp"
#include "base/text.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace orvane::app {

namespace {

// Lowers ASCII letters only; every other byte is kept unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Level names are matched without regard to case, as the filter grammar allows.
bool valid_level(std::string_view level) {
    static constexpr std::string_view kLevels[] = {"trace", "debug", "info",
                                                   "warn",  "error", "off"};
    const std::string wanted = lower(level);
    for (auto known : kLevels) {
        if (wanted == known)
            return true;
    }
    return false;
}

bool valid_target(std::string_view target) {
    if (target.empty())
        return false;
    for (char c : target) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// A directive is "level" or "target=level"; a bare target enables it at trace.
bool valid_directive(std::string_view directive) {
    // Only the first '=' splits the directive, so "a=b=c" asks for the level "b=c" and fails.
    const auto eq = directive.find('=');
    if (eq == std::string_view::npos)
        return valid_level(directive) || valid_target(directive);
    return valid_target(directive.substr(0, eq)) && valid_level(directive.substr(eq + 1));
}

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

}  // namespace

std::string effective_log_filter(const char* env_value) {
    if (!env_value || !text::is_valid_utf8(env_value))
        return std::string(kDefaultLogFilter);
    std::string_view value(env_value);
    std::size_t start = 0;
    // Directives are split on commas. An empty directive, such as the middle of "warn,,x=debug" or
    // the one after a trailing comma, is skipped. "warn,a b" fails on the space and yields the
    // default. An empty value skips the loop and is returned as the empty filter.
    while (start <= value.size() && !value.empty()) {
        const auto comma = value.find(',', start);
        auto directive =
            value.substr(start, comma == std::string_view::npos ? value.npos : comma - start);
        if (!directive.empty() && !valid_directive(directive))
            return std::string(kDefaultLogFilter);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // The accepted value is returned unchanged; case is normalised only in configure_logging.
    return std::string(value);
}

bool log_colour_enabled(const char* no_color) {
    // When NO_COLOR is unset or empty, colour stays on.
    return !(no_color && *no_color);
}

LogConfig configure_logging(bool to_stderr) {
    LogConfig config{effective_log_filter(std::getenv("ORVANE_LOG")),
                     log_colour_enabled(std::getenv("NO_COLOR"))};
    const auto mode = config.colour ? spdlog::color_mode::automatic : spdlog::color_mode::never;
    // The logger is named "orvane_lib", so the default filter's "orvane_lib=info" directive
    // applies to it.
    auto logger = to_stderr ? spdlog::stderr_color_mt("orvane_lib", mode)
                            : spdlog::stdout_color_mt("orvane_lib", mode);
    spdlog::set_default_logger(logger);
    // Nothing logs unless a directive asks for it; an empty filter therefore logs nothing.
    spdlog::set_level(spdlog::level::off);
    std::string levels;
    for (std::size_t start = 0; start < config.filter.size();) {
        auto comma = config.filter.find(',', start);
        if (comma == std::string::npos)
            comma = config.filter.size();
        std::string directive = config.filter.substr(start, comma - start);
        start = comma + 1;
        if (directive.empty())
            continue;
        // A bare target switches that target fully on.
        const auto eq = directive.find('=');
        // "orvane_lib" becomes "orvane_lib=trace", "WARN" becomes "warn", and "orvane_lib=DEBUG"
        // becomes "orvane_lib=debug". A bare word that is a level name is always read as a level,
        // not as a target.
        if (eq == std::string::npos && !valid_level(directive))
            directive += "=trace";
        else if (eq == std::string::npos)
            directive = lower(directive);
        else
            directive = directive.substr(0, eq + 1) + lower(directive.substr(eq + 1));
        if (!levels.empty())
            levels += ',';
        levels += directive;
    }
    if (!levels.empty())
        spdlog::cfg::helpers::load_levels(levels);
    return config;
}

Result<std::filesystem::path> data_directory() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of HOME.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return AppError::internal("unknown path: neither XDG_DATA_HOME nor HOME is set");
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / std::string(kAppIdentifier);
}

Result<std::unique_ptr<AppState>> setup_state(const std::filesystem::path& data_dir) {
    const auto db_path = data_dir / "vault.db";
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    // A path that already exists as a regular file raises no error code but fails is_directory,
    // and it is reported as not-a-directory.
    if (ec || !std::filesystem::is_directory(data_dir)) {
        const std::string reason =
            ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message();
        return AppError::database("cannot create data directory: " + reason);
    }
    (void)::chmod(data_dir.c_str(), kDirMode);

    ORVANE_TRY_ASSIGN(auto conn, store::Connection::open(db_path));
    // The busy timeout is set right after opening, so the schema check and the statements that
    // follow wait on a locked database instead of failing at once.
    ORVANE_TRY(conn.set_busy_timeout(5000));
    (void)::chmod(db_path.c_str(), kFileMode);
    ORVANE_TRY(store::check_schema_supported(conn));
    ORVANE_TRY(
        conn.exec("PRAGMA journal_mode = WAL;\n"
                  "PRAGMA foreign_keys = ON;\n"
                  "PRAGMA synchronous = FULL;\n"
                  "PRAGMA secure_delete = ON;\n"
                  "PRAGMA busy_timeout = 5000;"));
    ORVANE_TRY(store::migrate(conn));
    // The WAL and shared-memory companions can exist only after WAL mode is set, so their modes
    // are tightened last. An existence check that errors counts as absent.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::filesystem::path companion = db_path.string() + suffix;
        if (std::filesystem::exists(companion, ec))
            (void)::chmod(companion.c_str(), kFileMode);
    }
    return std::make_unique<AppState>(std::move(conn), db_path);
}

}  // namespace orvane::app
