#pragma once
// A platform that does nothing: no events, dialogs answered as cancelled, an empty clipboard.
// Tests that care about one part derive from it and override just that part.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform.hpp"
#include "base/json.hpp"

namespace orvane::testing {

class NullPlatform : public app::Platform {
  public:
    Status emit(std::string_view, const json::Value&) override { return {}; }
    std::optional<std::filesystem::path> pick_open_file(const app::FileDialogOptions&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> pick_save_file(const app::FileDialogOptions&) override {
        return std::nullopt;
    }
    Status clipboard_write(std::string_view, app::ClipboardText) override { return {}; }
    std::optional<std::string> clipboard_read() override { return std::nullopt; }
    Status clipboard_clear() override { return {}; }
    Status open_url(std::string_view) override { return {}; }
    void keychain_delete(std::string_view, std::string_view) override {}
    Status restart() override { return {}; }
};

}  // namespace orvane::testing
