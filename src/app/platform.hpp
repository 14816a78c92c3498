#pragma once
// What commands and background tasks may ask of the desktop: events to the page, file
// dialogs, the clipboard, the default URL handler and the keychain. The window offers the real
// ones; the command driver and tests offer stand-ins.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvane::json {
class Value;
}  // namespace orvane::json

namespace orvane::app {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialogOptions {
    std::string title;
    std::string default_name;  // save dialogs only
    std::vector<FileFilter> filters;
};

// What a clipboard text is: a secret is offered with the hint that asks clipboard managers to
// keep no history of it.
enum class ClipboardText { Plain, Secret };

class Platform {
  public:
    virtual ~Platform() = default;

    // Sends an event to the page. Failures are returned for callers that care (most drop them).
    virtual Status emit(std::string_view event, const json::Value& payload) = 0;

    // Blocking dialogs: called from a worker thread, never from the event loop.
    // nullopt when the user cancelled.
    virtual std::optional<std::filesystem::path> pick_open_file(
        const FileDialogOptions& options) = 0;
    virtual std::optional<std::filesystem::path> pick_save_file(
        const FileDialogOptions& options) = 0;

    virtual Status clipboard_write(std::string_view text, ClipboardText kind) = 0;
    virtual std::optional<std::string> clipboard_read() = 0;
    virtual Status clipboard_clear() = 0;

    // Opens a URL with the system's default handler.
    virtual Status open_url(std::string_view url) = 0;

    // Deletes one generic-password item; its outcome is of no interest to the caller.
    virtual void keychain_delete(std::string_view service, std::string_view account) = 0;

    // Re-executes the process (after an update).
    virtual Status restart() = 0;
};

}  // namespace orvane::app
