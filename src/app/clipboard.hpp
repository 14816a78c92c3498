#pragma once
// copy_to_clipboard: the one way a secret reaches the clipboard, cleared again after a delay
// when the clipboard still holds exactly what was copied.

#include <cstdint>

#include "base/error.hpp"
#include "base/secret.hpp"

namespace orvane::app {

class Platform;
class TaskPool;

// Writes the text as a secret (clipboard managers are asked to keep no history of it). With a delay
// above 0, a task on the pool clears the clipboard that many seconds later unless something else
// was copied meanwhile. The text is handed over and wiped whatever happens. A refused write is
// internal "clipboard write failed: " followed by the clipboard's own text. Platform and pool must
// outlive the pool's timed tasks.
Status copy_to_clipboard(Platform& platform, TaskPool& pool, SecretString text,
                         std::uint32_t delay_seconds);

}  // namespace orvane::app
