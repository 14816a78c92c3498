#pragma once
// The GTK main loop as other threads see it: post work to it, or run work on it and wait for
// the result. Once the loop has ended, posted work is dropped and waiting calls return nullopt
// instead of hanging.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvane::desktop::main_thread {

// Records the calling thread as the main thread and opens the gate (start-up, and tests).
void adopt_current_thread();
// Closes the gate: later posts are dropped and callers still waiting are released.
void shut_down();
bool is_main_thread();

// Queues `work` on the main loop; false when the loop has ended.
bool post(std::function<void()> work);

namespace detail {
struct Waiter;
std::shared_ptr<Waiter> make_waiter();
bool post_and_wait(const std::shared_ptr<Waiter>& waiter, std::function<void()> work);
void finish(Waiter& waiter);
}  // namespace detail

// Runs `work` on the main loop and waits for its result; directly when called on the main
// thread. nullopt when the loop ended before `work` ran.
template <typename F>
auto call(F&& work) -> std::optional<decltype(work())> {
    using T = decltype(work());
    if (is_main_thread())
        return std::optional<T>(work());
    auto result = std::make_shared<std::optional<T>>();
    auto waiter = detail::make_waiter();
    const bool ran = detail::post_and_wait(
        waiter, [result, w = std::forward<F>(work)]() mutable { *result = w(); });
    if (!ran)
        return std::nullopt;
    return std::move(*result);
}

}  // namespace orvane::desktop::main_thread
