#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "desktop/delivery_thread.hpp"
#include "desktop/main_thread.hpp"
#include "gtk_support.hpp"

namespace orvane::desktop {
namespace {

using namespace std::chrono_literals;

TEST(DeliveryThread, RunsCallsInArrivalOrderOffTheCallingThread) {
    std::vector<int> order;
    std::thread::id ran_on;
    {
        DeliveryThread delivery;
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(delivery.deliver([&, i] {
                order.push_back(i);
                ran_on = std::this_thread::get_id();
            }));
        }
        delivery.stop();
        EXPECT_FALSE(delivery.deliver([] {}));
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(MainThread, WorkFromOtherThreadsRunsOnTheLoopAndWaitersAreReleasedAtShutdown) {
    main_thread::adopt_current_thread();
    const auto main_id = std::this_thread::get_id();

    // A call from another thread runs on this thread once the loop turns.
    auto answer = std::async(std::launch::async, [&] {
        return main_thread::call([&] { return std::this_thread::get_id() == main_id ? 42 : -1; });
    });
    ASSERT_TRUE(testing::spin_until(
        [&] { return answer.wait_for(0ms) == std::future_status::ready; }, 5000ms));
    EXPECT_EQ(answer.get(), std::optional<int>(42));

    // On the main thread itself the work runs directly (no deadlock).
    EXPECT_EQ(main_thread::call([] { return 7; }), std::optional<int>(7));

    // A caller still waiting when the loop ends gets nullopt instead of hanging.
    std::atomic<bool> waiting{false};
    auto stranded = std::async(std::launch::async, [&] {
        waiting = true;
        return main_thread::call([] { return 1; });
    });
    while (!waiting) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    main_thread::shut_down();
    ASSERT_EQ(stranded.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(stranded.get(), std::nullopt);
    EXPECT_FALSE(main_thread::post([] {}));
    // Drain what the stranded call queued, so it cannot leak into another test.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace
}  // namespace orvane::desktop
