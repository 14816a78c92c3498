// `cmake --install` puts what menus and docks need beside the stripped executable: the desktop
// entry, valid by desktop-file-validate, and the icon in every size of the hicolor theme; and
// the permissions document the connect dialog names, where documentation goes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace orvane::desktop {
namespace {

namespace fs = std::filesystem;

// Runs a program (looked up on PATH) with its output sent to `log`; the exit status.
int run(std::vector<std::string> argv, const fs::path& log) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string entry_value(const std::string& entry, const std::string& key) {
    const auto at = entry.find("\n" + key + "=");
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size() + 2;
    return entry.substr(start, entry.find('\n', start) - start);
}

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at]) << 24 |
                                          static_cast<unsigned char>(png[at + 1]) << 16 |
                                          static_cast<unsigned char>(png[at + 2]) << 8 |
                                          static_cast<unsigned char>(png[at + 3]));
    };
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    return {be32(16), be32(20)};
}

TEST(Install, PutsTheExecutableTheDesktopEntryAndTheIcons) {
    orvane::testing::TempDir tmp;
    const fs::path prefix = tmp.path() / "prefix";
    ASSERT_EQ(run({ORVANE_CMAKE, "--install", ORVANE_BUILD_DIR, "--prefix", prefix.string()},
                  tmp.path() / "install.log"),
              0)
        << read_text(tmp.path() / "install.log");

    const fs::path program = prefix / "bin" / "orvane";
    ASSERT_TRUE(fs::is_regular_file(program));
    // Stripped: no debug information and no symbol table beyond what the loader needs.
    ASSERT_EQ(run({"readelf", "--section-headers", "--wide", program.string()},
                  tmp.path() / "sections.log"),
              0);
    const std::string sections = read_text(tmp.path() / "sections.log");
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << "debug information installed";
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << "symbol table installed";
    EXPECT_EQ(read_text(prefix / "share" / "doc" / "orvane" / "AWS_PERMISSIONS.md"),
              read_text(fs::path(ORVANE_SOURCE_DIR) / "AWS_PERMISSIONS.md"));
    const fs::path entry_path = prefix / "share" / "applications" / "app.orvane.orvane.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry_path));
    EXPECT_EQ(run({"desktop-file-validate", entry_path.string()}, tmp.path() / "validate.log"), 0)
        << read_text(tmp.path() / "validate.log");
    EXPECT_EQ(read_text(tmp.path() / "validate.log"), "") << "hints or warnings";

    const std::string entry = read_text(entry_path);
    EXPECT_EQ(entry_value(entry, "Exec"), "orvane");
    EXPECT_EQ(entry_value(entry, "StartupWMClass"), "app.orvane.orvane");
    const std::string icon = entry_value(entry, "Icon");
    EXPECT_EQ(icon, "app.orvane.orvane");
    for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path png =
            prefix / "share" / "icons" / "hicolor" / folder / "apps" / (icon + ".png");
        ASSERT_TRUE(fs::is_regular_file(png)) << png;
        EXPECT_EQ(png_size(read_text(png)), std::make_pair(size, size)) << png;
    }
}

}  // namespace
}  // namespace orvane::desktop
