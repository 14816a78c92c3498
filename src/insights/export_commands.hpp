#pragma once
// The plaintext export of an access key: export_render (the text), export_copy (to the
// clipboard, cleared later) and export_save (to a file chosen in a save dialog, audited).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/secret.hpp"
#include "insights/export_format.hpp"

namespace orvane::app {
class Dispatcher;
class Platform;
class TaskPool;
}  // namespace orvane::app

namespace orvane::insights {

// The key's export in the format: its id and opened secret, the region of its credential's
// account ("us-east-1" when that account cannot be read) and the first bucket of the policy.
Result<SecretString> render_export(app::AppState& state, std::string_view key_id,
                                   ExportFormat format);

// render_export onto the clipboard, cleared after the settings' delay.
Status copy_export(app::AppState& state, app::Platform& platform, app::TaskPool& pool,
                   std::string_view key_id, ExportFormat format);

// The save dialog's answer; none when cancelled.
std::optional<std::filesystem::path> save_export_dialog(app::Platform& platform,
                                                        ExportFormat format);

// render_export, the dialog, then the file (mode 0600, written all or nothing) and its audit
// event. The saved path, or none when the dialog was cancelled.
Result<std::optional<std::string>> save_export(app::AppState& state, app::Platform& platform,
                                               std::string_view key_id, ExportFormat format);

void register_export_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::insights
