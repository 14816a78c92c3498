// Bodies that answer later: their waits are timed tasks of the pool, so even a pool of one
// worker keeps answering other commands meanwhile, and every call is still answered once.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/tasks.hpp"
#include "support/null_platform.hpp"
#include "support/test_db.hpp"

namespace orvane::app {
namespace {

using json::Value;
using Clock = std::chrono::steady_clock;

// The answers of several calls, in the order they arrived.
class Answers {
  public:
    app::Responder responder(std::string name) {
        return {[this, name](const Value& v) { add(name + " ok " + json::write(v)); },
                [this, name](const Value& v) { add(name + " err " + json::write(v)); }};
    }
    std::vector<std::string> wait_for(std::size_t count,
                                      Clock::duration limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait_for(guard, limit, [&] { return m_seen.size() >= count; });
        return m_seen;
    }

  private:
    void add(std::string line) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_seen.push_back(std::move(line));
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_seen;
};

TEST(DeferredReply, ATimedWaitHoldsNoWorkerAndEveryCallIsAnsweredOnce) {
    testing::NullPlatform platform;
    auto state = testing::memory_state();
    app::TaskPool pool{1};
    app::Dispatcher dispatcher(platform, pool);
    dispatcher.set_state(state.get());
    dispatcher.add(
        {"key_test", app::RunMode::Spawned},
        [](app::CommandCall& call, const app::KeyIdArgs& args, app::ReplyWith<Value> reply) {
            const std::string key = args.key_id;
            if (key == "now") {
                reply(Value("at once"));
                reply(Value("a second answer is dropped"));
                return;
            }
            call.pool().spawn_after(std::chrono::milliseconds(400),
                                    [reply, key] { reply(AppError::not_found("late " + key)); });
        });
    dispatcher.add(
        {"rotation_status", app::RunMode::Spawned},
        [](app::CommandCall&, const app::IdArgs&) -> Result<Value> { return Value("quick"); });

    Answers answers;
    const auto start = Clock::now();
    dispatcher.invoke("key_test", Value::object({{"keyId", "k1"}}), false,
                      answers.responder("wait"));
    dispatcher.invoke("rotation_status", Value::object({{"id", "c"}}), false,
                      answers.responder("other"));
    dispatcher.invoke("key_test", Value::object({{"keyId", "now"}}), false,
                      answers.responder("now"));
    dispatcher.invoke("key_test", Value::object(), false, answers.responder("bad"));
    const auto seen = answers.wait_for(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], R"(other ok "quick")");
    EXPECT_EQ(seen[1], R"(now ok "at once")");
    EXPECT_EQ(seen[2],
              R"(bad err "invalid args `keyId` for command `key_test`: command key_test missing )"
              R"(required key keyId")");
    EXPECT_EQ(seen[3], R"(wait err {"code":"not_found","message":"late k1"})");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
    // Nothing answers twice.
    EXPECT_EQ(answers.wait_for(5, std::chrono::milliseconds(200)).size(), 4u);
}

}  // namespace
}  // namespace orvane::app
