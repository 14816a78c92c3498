#include "base/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "base/secret.hpp"

namespace orvane {
namespace {

TEST(Random, FillsBuffersLargerThanOneRequest) {
    std::vector<std::uint8_t> buffer(1000, 0);
    ASSERT_TRUE(random::fill(buffer));
    // A 1000-byte draw with a zero tail of 100 bytes is practically impossible.
    EXPECT_FALSE(std::all_of(buffer.end() - 100, buffer.end(), [](auto b) { return b == 0; }));
}

TEST(Random, UuidsAreVersionFour) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto id = random::uuid_v4();
        ASSERT_TRUE(id);
        const std::string& s = *id;
        ASSERT_EQ(s.size(), 36u);
        for (std::size_t pos : {8u, 13u, 18u, 23u}) EXPECT_EQ(s[pos], '-') << s;
        EXPECT_EQ(s[14], '4') << s;
        EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef-"), std::string::npos) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Secret, MovesLeaveTheSourceEmpty) {
    SecretString a(std::string("short"));
    SecretString b(std::move(a));
    EXPECT_EQ(b.str(), "short");
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    SecretString c(std::string(100, 'k'));
    b = std::move(c);
    EXPECT_EQ(b.str(), std::string(100, 'k'));
    EXPECT_TRUE(c.empty());  // NOLINT(bugprone-use-after-move)

    const std::uint8_t raw[] = {1, 2, 3};
    SecretBytes x(raw, 3);
    SecretBytes y(std::move(x));
    EXPECT_TRUE(x.empty());  // NOLINT(bugprone-use-after-move)
    ASSERT_EQ(y.size(), 3u);
    y.resize(5);
    EXPECT_EQ(std::vector<std::uint8_t>(y.data(), y.data() + y.size()),
              (std::vector<std::uint8_t>{1, 2, 3, 0, 0}));
    y.resize(2);
    EXPECT_EQ(std::vector<std::uint8_t>(y.data(), y.data() + y.size()),
              (std::vector<std::uint8_t>{1, 2}));
    SecretBytes z;
    z = y;
    EXPECT_EQ(z.size(), 2u);
    z.wipe();
    EXPECT_TRUE(z.empty());
    EXPECT_EQ(y.size(), 2u);
}

}  // namespace
}  // namespace orvane
