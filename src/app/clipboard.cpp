#include "app/clipboard.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/platform.hpp"
#include "app/tasks.hpp"

namespace orvane::app {

namespace {

// The clearing task's body: one comparison, then the copy is wiped (also when the pool drops
// the task unrun, through SecretString's destructor).
void clear_if_unchanged(Platform& platform, const SecretString& copied) {
    std::optional<std::string> current = platform.clipboard_read();
    if (!current)
        return;
    const bool unchanged = *current == copied.view();
    secure_zero(current->data(), current->size());
    if (unchanged)
        (void)platform.clipboard_clear();
}

}  // namespace

Status copy_to_clipboard(Platform& platform, TaskPool& pool, SecretString text,
                         std::uint32_t delay_seconds) {
    if (auto written = platform.clipboard_write(text.view(), ClipboardText::Secret); !written) {
        text.wipe();
        return AppError::internal("clipboard write failed: " + app_error_display(written.error()));
    }
    if (delay_seconds == 0) {
        text.wipe();
        return {};
    }
    // std::function needs a copyable callable: the copy lives behind a shared pointer, so the
    // one buffer is wiped when the task has run or was dropped.
    auto copied = std::make_shared<SecretString>(std::move(text));
    pool.spawn_after(std::chrono::seconds(delay_seconds),
                     [&platform, copied] { clear_if_unchanged(platform, *copied); });
    return {};
}

}  // namespace orvane::app
