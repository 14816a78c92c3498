#include "base/safe_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/driver_client.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::read_file;

void write_plain(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Temporary files named after `target` in its folder (".name.XXXXXX").
std::size_t temporaries_beside(const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".";
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        count += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
    return count;
}

TEST(SafeFile, NewAndReplacedFilesEndAsOwnerOnlyWithTheNewBytes) {
    orvane::testing::TempDir dir;
    // A permissive umask must not widen the file, and an existing file's wider mode is not kept.
    const mode_t old_mask = ::umask(0);
    const fs::path fresh = dir.path() / "fresh.env";
    ASSERT_TRUE(write_file_atomically(fresh, "A=1\n").ok());
    const fs::path existing = dir.path() / "existing.env";
    write_plain(existing, "old contents that are longer than the new ones\n", 0644);
    ASSERT_TRUE(write_file_atomically(existing, "B=2\n").ok());
    ::umask(old_mask);

    EXPECT_EQ(read_file(fresh), "A=1\n");
    EXPECT_EQ(mode_of(fresh), 0600u);
    EXPECT_EQ(read_file(existing), "B=2\n");
    EXPECT_EQ(mode_of(existing), 0600u);
    EXPECT_EQ(entries(dir.path()), 2u);  // no temporary file stays behind
}

TEST(SafeFile, ASymbolicLinkAtTheTargetIsReplacedNotFollowed) {
    orvane::testing::TempDir dir;
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path victim = elsewhere / "authorized_keys";
    write_plain(victim, "ssh-ed25519 AAAA user\n", 0644);
    const fs::path link = dir.path() / "aws-credentials.sh";
    fs::create_symlink(victim, link);

    ASSERT_TRUE(write_file_atomically(link, "export AWS_ACCESS_KEY_ID='AKIA'\n").ok());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_file(link), "export AWS_ACCESS_KEY_ID='AKIA'\n");
    EXPECT_EQ(mode_of(link), 0600u);
    // The link's destination is untouched: neither its content nor its mode changed.
    EXPECT_EQ(read_file(victim), "ssh-ed25519 AAAA user\n");
    EXPECT_EQ(mode_of(victim), 0644u);
    EXPECT_EQ(entries(elsewhere), 1u);

    // A dangling link is replaced the same way; nothing is created where it pointed.
    const fs::path dangling = dir.path() / "dangling";
    fs::create_symlink(elsewhere / "missing", dangling);
    ASSERT_TRUE(write_file_atomically(dangling, "x").ok());
    EXPECT_FALSE(fs::exists(elsewhere / "missing"));
    EXPECT_EQ(read_file(dangling), "x");
}

// Renaming over a named pipe or a device would put a file holding the secret in its place
// (over /dev/null itself, when run as root); such a target, or any other that is neither a
// file nor a link, is refused and left as it was. The user chose it, so the refusal names it
// and is theirs to correct (kind validation).
TEST(SafeFile, ATargetThatIsNeitherAFileNorALinkIsRefusedAndKept) {
    orvane::testing::TempDir dir;
    const auto refused = [](const fs::path& target) {
        return AppError::validation("Cannot write " + target.string() +
                                    ": it is not a regular file.");
    };
    struct Case {
        const char* name;
        fs::path target;
        std::function<bool(const fs::path&)> make;  // false: this machine cannot make it
        mode_t type;
        std::function<AppError(const fs::path&)> expected;
    };
    const auto in_dir = [&](const char* name) { return dir.path() / (std::string(name) + ".env"); };
    const Case cases[] = {
        {"named pipe", in_dir("named pipe"),
         [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, S_IFIFO, refused},
        // The null device's numbers, made in the test's own folder (needs root).
        {"character device", in_dir("character device"),
         [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         S_IFCHR, refused},
        // The system's own null device, chosen as the target.
        {"/dev/null", "/dev/null", [](const fs::path&) { return true; }, S_IFCHR, refused},
        // Refused by the rename itself, which names the reason.
        {"folder", in_dir("folder"), [](const fs::path& p) { return fs::create_directory(p); },
         S_IFDIR,
         [](const fs::path&) {
             return AppError::internal("could not write file: Is a directory (os error 21)");
         }},
        {"socket", in_dir("socket"),
         [](const fs::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
             const bool bound =
                 ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         S_IFSOCK, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make(c.target)) {
            std::printf("skipped the %s: it cannot be made here (%s)\n", c.name,
                        std::strerror(errno));
            continue;
        }
        const std::size_t before = entries(dir.path());
        auto outcome = write_file_atomically(c.target, "export AWS_SECRET_ACCESS_KEY='secret'\n");
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), c.expected(c.target)) << outcome.error().text();
        struct stat info {};
        ASSERT_EQ(::lstat(c.target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, c.type);
        // No temporary file stays behind.
        EXPECT_EQ(entries(dir.path()), before);
        EXPECT_EQ(temporaries_beside(c.target), 0u);
    }
}

TEST(SafeFile, AWriteThatFailsHalfWayLeavesTheOldFileAndNoTemporary) {
    orvane::testing::TempDir dir;
    const fs::path target = dir.path() / "aws-credentials.json";
    write_plain(target, "{\"kept\": true}\n", 0600);

    // The child may write only a few bytes to any file, so the write stops part way (EFBIG).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto outcome = write_file_atomically(target, std::string(4096, 'n'));
        const bool expected = !outcome.ok() && outcome.error().text().starts_with(
                                                   "could not write file: File too large");
        ::_exit(expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(target), "{\"kept\": true}\n");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(SafeFile, FailuresNameTheSystemsReason) {
    orvane::testing::TempDir dir;
    struct Case {
        fs::path target;
        std::string message;
    };
    write_plain(dir.path() / "a-file", "", 0600);
    const Case cases[] = {
        {dir.path() / "missing" / "x.env",
         "could not write file: No such file or directory (os error 2)"},
        {dir.path() / "a-file" / "x.env", "could not write file: Not a directory (os error 20)"},
        // Even root cannot create files here.
        {"/sys/orvane-export.env", "could not write file: Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        auto outcome = write_file_atomically(c.target, "x");
        ASSERT_FALSE(outcome.ok()) << c.target;
        EXPECT_EQ(outcome.error(), AppError::internal(c.message)) << c.target;
    }
}

}  // namespace
}  // namespace orvane
