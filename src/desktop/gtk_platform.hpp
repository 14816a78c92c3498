#pragma once
// GtkPlatform: the desktop's Platform on GTK: events to the page, native file dialogs, the
// clipboard, the default URI handler, the keychain's one deletion and re-exec for restart.
// Callable from any thread; GTK work is carried out on the main loop.

#include <functional>
#include <string>
#include <vector>

#include "app/platform.hpp"

namespace orvane::desktop {

class AppWindow;

class GtkPlatform final : public app::Platform {
  public:
    // `argv` is kept for restart; `before_restart` runs first (it locks the vault).
    GtkPlatform(std::vector<std::string> argv, std::function<void()> before_restart);

    // The window events go to and dialogs sit on; set and cleared on the main thread.
    void attach_window(AppWindow* window) { m_window = window; }

    Status emit(std::string_view event, const json::Value& payload) override;
    std::optional<std::filesystem::path> pick_open_file(
        const app::FileDialogOptions& options) override;
    std::optional<std::filesystem::path> pick_save_file(
        const app::FileDialogOptions& options) override;
    Status clipboard_write(std::string_view text, app::ClipboardText kind) override;
    std::optional<std::string> clipboard_read() override;
    Status clipboard_clear() override;
    Status open_url(std::string_view url) override;
    void keychain_delete(std::string_view service, std::string_view account) override;
    Status restart() override;

  private:
    std::vector<std::string> m_argv;
    std::function<void()> m_before_restart;
    AppWindow* m_window = nullptr;  // main thread only
};

// Clipboard operations on the main thread, shared with the tests.
// A secret is offered with the password-manager hint next to the text targets.
Status clipboard_set_text(std::string_view text, app::ClipboardText kind);
std::optional<std::string> clipboard_get_text();
void clipboard_release();

}  // namespace orvane::desktop
