// copy_to_clipboard and the pool's timed tasks: the clipboard is cleared after the delay only
// while it still holds the copy, never with a delay of 0, and a write failure names the
// clipboard's own error.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/clipboard.hpp"
#include "app/tasks.hpp"
#include "support/null_platform.hpp"

namespace orvane::app {
namespace {

// An in-memory clipboard behind a mutex, because the timed clear reads and clears it from a pool
// thread. refuse makes every later write fail with "no display", and clears counts only calls to
// clipboard_clear.
class MemoryClipboard final : public testing::NullPlatform {
  public:
    Status clipboard_write(std::string_view text, ClipboardText kind) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_refuse)
            return AppError::internal("no display");
        m_text = std::string(text);
        m_kind = kind;
        return {};
    }
    std::optional<std::string> clipboard_read() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_text;
    }
    Status clipboard_clear() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_text.reset();
        ++m_clears;
        return {};
    }
    void refuse() { m_refuse = true; }
    ClipboardText kind() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_kind;
    }
    int clears() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_clears;
    }

  private:
    std::mutex m_mutex;
    std::optional<std::string> m_text;
    ClipboardText m_kind = ClipboardText::Plain;
    bool m_refuse = false;
    int m_clears = 0;
};

void wait_past(std::chrono::milliseconds ms) {
    std::this_thread::sleep_for(ms);
}

TEST(Clipboard, ClearsAfterTheDelayOnlyWhileItHoldsTheCopy) {
    MemoryClipboard platform;
    TaskPool pool(2);
    // A one-second delay schedules a timed clear on the pool.
    ASSERT_TRUE(copy_to_clipboard(platform, pool, SecretString(std::string("first")), 1).ok());
    EXPECT_EQ(platform.clipboard_read(), "first");
    EXPECT_EQ(platform.kind(), ClipboardText::Secret);  // clipboard managers keep no history
    pool.wait_idle();  // a timed task not yet due is not waited for
    EXPECT_EQ(platform.clipboard_read(), "first");
    // After 1.5 seconds the clear has run once, because the clipboard still held the copied text.
    wait_past(std::chrono::milliseconds(1500));
    EXPECT_EQ(platform.clipboard_read(), std::nullopt);
    EXPECT_EQ(platform.clears(), 1);

    // Something else copied meanwhile is left alone.
    ASSERT_TRUE(copy_to_clipboard(platform, pool, SecretString(std::string("second")), 1).ok());
    // This overwrite happens before the clear is due, so the clear finds other text, leaves it,
    // and does not count.
    ASSERT_TRUE(platform.clipboard_write("the user's own text", ClipboardText::Plain).ok());
    wait_past(std::chrono::milliseconds(1500));
    EXPECT_EQ(platform.clipboard_read(), "the user's own text");
    EXPECT_EQ(platform.clears(), 1);

    // A delay of 0 starts nothing.
    ASSERT_TRUE(copy_to_clipboard(platform, pool, SecretString(std::string("kept")), 0).ok());
    wait_past(std::chrono::milliseconds(300));
    EXPECT_EQ(platform.clipboard_read(), "kept");
}

TEST(Clipboard, WriteFailureNamesTheClipboardsError) {
    MemoryClipboard platform;
    platform.refuse();
    TaskPool pool(1);
    // The write fails, so the 30-second clear is never scheduled.
    auto copied = copy_to_clipboard(platform, pool, SecretString(std::string("secret")), 30);
    ASSERT_FALSE(copied.ok());
    // The platform's own message follows the "clipboard write failed: " prefix.
    EXPECT_EQ(copied.error(), AppError::internal("clipboard write failed: no display"));
}

TEST(Clipboard, PendingClearingIsDroppedWhenThePoolShutsDown) {
    MemoryClipboard platform;
    {
        // The pool is destroyed while the hour-long clear is pending, so the clear never runs and
        // the text stays.
        TaskPool pool(1);
        ASSERT_TRUE(
            copy_to_clipboard(platform, pool, SecretString(std::string("text")), 3600).ok());
    }  // returns at once: the hour-long wait is dropped, not served
    EXPECT_EQ(platform.clipboard_read(), "text");
    EXPECT_EQ(platform.clears(), 0);
}

TEST(TaskPoolTimer, RunsTimedTasksInDeadlineOrder) {
    // A single worker runs the immediate task first, then the timed ones by deadline (100, 200,
    // 300 ms), whatever order they were added in. The 600 ms wait passes every deadline, and
    // wait_idle then makes sure the worker has finished before the order is read.
    TaskPool pool(1);
    std::mutex mutex;
    std::vector<int> order;
    auto record = [&](int n) {
        return [&, n] {
            std::lock_guard<std::mutex> guard(mutex);
            order.push_back(n);
        };
    };
    pool.spawn_after(std::chrono::milliseconds(300), record(3));
    pool.spawn_after(std::chrono::milliseconds(100), record(1));
    pool.spawn_after(std::chrono::milliseconds(200), record(2));
    pool.spawn(record(0));
    wait_past(std::chrono::milliseconds(600));
    pool.wait_idle();
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace orvane::app
