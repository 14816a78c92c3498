// The commands the window answers on its own thread (light ones) must never wait for a lock that
// a slow operation can hold: with every such lock of the state held elsewhere, each light
// command still answers. A command marked light by mistake (one that reads the database, say)
// hangs here instead of freezing the window behind a backup or a sweep.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"
#include "command_registry.hpp"
#include "support/null_platform.hpp"
#include "support/temp_dir.hpp"

namespace orvane::desktop {
namespace {

using namespace std::chrono_literals;

TEST(LightCommands, AnswerWhileEveryLockASlowOperationTakesIsHeld) {
    orvane::testing::TempDir home;
    auto setup = app::setup_state(home.path());
    ASSERT_TRUE(setup) << app_error_display(setup.error());
    std::unique_ptr<app::AppState> state = std::move(setup).value();
    orvane::testing::NullPlatform platform;
    app::TaskPool pool(2);
    app::Dispatcher dispatcher(platform, pool);
    register_all_commands(dispatcher);
    dispatcher.set_state(state.get());

    int light = 0;
    for (const app::CommandSpec& spec : dispatcher.commands()) {
        if (spec.cost != app::Cost::Light)
            continue;
        ++light;
        // Answered where it is called: a light command is never handed to the pool.
        EXPECT_EQ(spec.runs, app::RunMode::Inline) << spec.name;
        std::future<bool> answered;
        {
            auto db = state->db.lock();
            auto key = state->vault.data_key.lock();
            auto sessions = state->sessions.lock();
            auto flows = state->sso_flows.lock();
            auto backup = state->pending_backup.lock();
            auto sweep = state->last_sweep.lock();
            ASSERT_TRUE(db && key && sessions && flows && backup && sweep);
            answered = std::async(std::launch::async, [&dispatcher, name = spec.name] {
                std::promise<bool> resolved;
                auto result = resolved.get_future();
                app::Responder responder{
                    [&resolved](const json::Value&) { resolved.set_value(true); },
                    [&resolved](const json::Value&) { resolved.set_value(false); },
                };
                if (!dispatcher.invoke(name, json::Value::object(), false, responder))
                    return false;
                return result.get();
            });
            // The locks are released after the verdict, so a command that waits for one still
            // ends and the test reports instead of hanging.
            EXPECT_EQ(answered.wait_for(5s), std::future_status::ready)
                << spec.name << " waits for a lock of the state";
        }
        EXPECT_TRUE(answered.get()) << spec.name << " did not resolve";
    }
    EXPECT_GE(light, 1) << "vault_touch, called on every user activity, is light";
    EXPECT_EQ(dispatcher.find("vault_touch")->cost, app::Cost::Light);
}

}  // namespace
}  // namespace orvane::desktop
