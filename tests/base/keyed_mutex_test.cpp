#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/keyed_mutex.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(KeyedMutex, SecondHolderOfOneKeyWaitsUntilTheFirstReleases) {
    KeyedMutex mutex;
    std::atomic<bool> second_in{false};
    std::optional<KeyedMutex::Lock> first(mutex.lock("c1"));
    auto second = std::async(std::launch::async, [&] {
        auto held = mutex.lock("c1");
        second_in = true;
    });
    // Another key is not blocked by c1's holder.
    { auto other = mutex.lock("c2"); }
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(second_in);
    first.reset();
    second.get();
    EXPECT_TRUE(second_in);
}

TEST(KeyedMutex, EntriesAreDroppedWhenNobodyHoldsOrWaits) {
    KeyedMutex mutex;
    {
        auto a = mutex.lock("a");
        auto b = mutex.lock("b");
        EXPECT_EQ(mutex.active_keys(), 2u);
        KeyedMutex::Lock moved(std::move(a));
        EXPECT_EQ(mutex.active_keys(), 2u);
    }
    EXPECT_EQ(mutex.active_keys(), 0u);
}

TEST(KeyedMutex, ManyThreadsOnOneKeyNeverOverlap) {
    KeyedMutex mutex;
    int inside = 0;
    int most_inside = 0;
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto held = mutex.lock("same");
                most_inside = std::max(most_inside, ++inside);
                ++total;
                --inside;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(most_inside, 1);
    EXPECT_EQ(total, 1600);
    EXPECT_EQ(mutex.active_keys(), 0u);
}

}  // namespace
}  // namespace orvane
