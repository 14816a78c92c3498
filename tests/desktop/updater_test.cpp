/*
 * Tests the updater's version ordering, its manifest parsing, minisign verification and the whole
 * check, download and install path. The signing tests call the minisign tool at run time in a
 * temporary directory and hand keys and signatures over base64-encoded, in the form the
 * configuration and the manifest carry them; without minisign on PATH these tests are skipped.
 * UpdateServerTest adds a python3 http.server on loopback that serves a site directory: publish
 * writes a binary, its signature and a manifest there, and download_and_install replaces an
 * executable in a separate install directory. The fixture's source allows loopback HTTP, and one
 * test confirms that HttpsOnly refuses it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/app_context.hpp"
#include "desktop/updater.hpp"
#include "support/temp_dir.hpp"

// Handed to posix_spawn so the server child inherits this process's environment.
extern char** environ;

namespace orvane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, std::string_view text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// Standard base64 with '=' padding; for example "abc" gives four characters, "ab" gives three plus
// "=", and "a" gives two plus "==".
std::string base64(std::string_view text) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Handles only whole 3-byte groups: with 5 bytes, the group at 0 is encoded, i becomes 3, 3 +
    // 2 < 5 fails, and the last 2 bytes go to the tail below.
    for (; i + 2 < text.size(); i += 3) {
        // The unsigned char casts keep bytes of 0x80 and above from being sign-extended into the
        // upper bits.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
    }
    // A tail of 1 or 2 bytes is shifted to the top of a 24-bit value, and each missing byte is
    // replaced by '='.
    if (i < text.size()) {
        unsigned v = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size())
            v |= static_cast<unsigned char>(text[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < text.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

TEST(UpdaterVersions, OnlyANewerVersionIsNewer) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Rules the table expects: a leading "v" is accepted, "+build" metadata is ignored, a
    // pre-release sorts below its release, numeric identifiers compare as numbers (10 above 9), a
    // numeric identifier sorts below an alphanumeric one, and a longer identifier list sorts above
    // its prefix.
    const Case cases[] = {
        {"0.3.2", "0.3.1", true},
        {"0.4.0", "0.3.9", true},
        {"1.0.0", "0.99.99", true},
        {"0.3.1", "0.3.1", false},
        {"0.3.0", "0.3.1", false},
        {"v0.3.2", "0.3.1", true},
        {"0.3.1+build.7", "0.3.1", false},
        {"0.3.2-beta.1", "0.3.1", true},
        {"0.3.1-beta.1", "0.3.1", false},
        {"0.3.1", "0.3.1-beta.1", true},
        {"0.3.1-beta.2", "0.3.1-beta.1", true},
        {"0.3.1-beta.10", "0.3.1-beta.9", true},
        {"0.3.1-beta", "0.3.1-alpha", true},
        {"0.3.1-1", "0.3.1-alpha", false},
        {"0.3.1-beta.1", "0.3.1-beta", true},
        {"10.0.0", "9.0.0", true},
    };
    for (const auto& c : cases) {
        const auto candidate = parse_version(c.candidate);
        const auto current = parse_version(c.current);
        ASSERT_TRUE(candidate && current) << c.candidate << " " << c.current;
        EXPECT_EQ(is_newer(*candidate, *current), c.newer) << c.candidate << " vs " << c.current;
    }
    // Rejected: fewer or more than three parts, an empty part, non-digits, a leading zero, an
    // empty pre-release, a part too large to hold, and a leading sign.
    for (auto bad : {"", "1", "1.2", "1.2.3.4", "1..3", "a.b.c", "01.2.3", "1.2.3-",
                     "99999999999999999999.0.0", "-1.2.3", "1.2.x"})
        EXPECT_FALSE(parse_version(bad).has_value()) << bad;
}

TEST(UpdaterManifest, ReadsThisPlatformsEntryAndRejectsTheRest) {
    auto release =
        read_manifest(R"({"version":"0.4.0","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",
        "platforms":{"darwin-aarch64":{"signature":"x","url":"https://a/mac"},
                     "linux-x86_64":{"signature":"c2ln","url":"https://a/linux"}}})");
    ASSERT_TRUE(release.ok()) << release.error().text();
    EXPECT_EQ(release->version, "0.4.0");
    EXPECT_EQ(release->notes, "Fixes");
    // The linux-x86_64 entry gives url and signature; the darwin entry with its malformed
    // signature is never looked at.
    EXPECT_EQ(release->url, "https://a/linux");
    EXPECT_EQ(release->signature, "c2ln");
    // The value for the page keeps version and notes, renames pub_date to date, and leaves out url
    // and signature.
    EXPECT_EQ(json::write(release_value(*release)),
              R"({"version":"0.4.0","notes":"Fixes","date":"2026-12-01T00:00:00Z"})");

    // Not JSON, not an object, a two-part version, no linux-x86_64 entry, no signature, an empty
    // url and no platforms all fail, each with the same prefix.
    for (auto bad : {
             R"(not json)",
             R"([])",
             R"({"version":"0.4","platforms":{"linux-x86_64":{"signature":"s","url":"u"}}})",
             R"({"version":"0.4.0","platforms":{"darwin-aarch64":{"signature":"s","url":"u"}}})",
             R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"u"}}})",
             R"({"version":"0.4.0","platforms":{"linux-x86_64":{"signature":"s","url":""}}})",
             R"({"version":"0.4.0"})",
         }) {
        auto read = read_manifest(bad);
        ASSERT_FALSE(read.ok()) << bad;
        EXPECT_TRUE(read.error().text().starts_with("invalid update manifest: ")) << bad;
    }
}

TEST(UpdaterKey, TheBuildsOwnPublicKeyIsAMinisignKey) {
    // The public key built into the application has to parse, and the configured source has to
    // require HTTPS.
    EXPECT_TRUE(read_minisign_public_key(application_context().updater.pubkey).ok());
    EXPECT_EQ(configured_update_source().transport, UpdateTransport::HttpsOnly);
    EXPECT_FALSE(read_minisign_public_key("bm90IGEga2V5").ok());
}

// Keys and signatures made with minisign itself at test time.
class MinisignTest : public ::testing::Test {
  protected:
    // GTEST_SKIP inside SetUp skips the test body, so every fixture test is skipped when minisign
    // cannot be found.
    void SetUp() override {
        if (std::system("command -v minisign >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "minisign is not installed";
        ASSERT_EQ(make_key("release"), 0);
        ASSERT_EQ(make_key("other"), 0);
    }

    // -G creates a key pair, -W leaves it without a password, and stdin from /dev/null means no
    // prompt can block; the shell quoting needs a path with no single quote in it.
    int make_key(const std::string& name) {
        const fs::path dir = tmp.path();
        return std::system(("minisign -G -W -p '" + (dir / (name + ".pub")).string() + "' -s '" +
                            (dir / (name + ".sec")).string() + "' >/dev/null 2>&1 </dev/null")
                               .c_str());
    }

    // The configuration's form of a public key: base64 of the key file.
    std::string pubkey(const std::string& name) {
        return base64(read_file(tmp.path() / (name + ".pub")));
    }

    // Signs a file and returns the manifest's form: base64 of the signature file.
    std::string sign(const fs::path& file, const std::string& key, bool legacy = false) {
        // -l makes the legacy signature form; -t sets the comment line that the global signature
        // covers; minisign writes the result next to the file as ".minisig".
        const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                                    (tmp.path() / (key + ".sec")).string() + "' -m '" +
                                    file.string() + "' -t 'orvane test' >/dev/null 2>&1 </dev/null";
        // EXPECT rather than ASSERT, because this helper returns a value.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return base64(read_file(file.string() + ".minisig"));
    }

    orvane::testing::TempDir tmp;
};

TEST_F(MinisignTest, SignaturesVerifyOnlyForTheRightKeyAndTheExactBytes) {
    const fs::path file = tmp.path() / "payload";
    const std::string payload = "ELF\x01 the new executable";
    write_file(file, payload);
    auto key = read_minisign_public_key(pubkey("release"));
    ASSERT_TRUE(key.ok()) << key.error().text();
    auto other = read_minisign_public_key(pubkey("other"));
    ASSERT_TRUE(other.ok());

    // Both the current and the legacy signature forms have to verify, and both must give the same
    // two rejection messages.
    for (bool legacy : {false, true}) {
        const std::string signature = sign(file, "release", legacy);
        EXPECT_TRUE(verify_minisign(*key, payload, signature).ok()) << legacy;
        auto tampered = verify_minisign(*key, payload + "x", signature);
        ASSERT_FALSE(tampered.ok());
        EXPECT_EQ(tampered.error().text(),
                  "update signature rejected: the signature does not match the download");
        auto wrong_key = verify_minisign(*other, payload, signature);
        ASSERT_FALSE(wrong_key.ok());
        EXPECT_EQ(wrong_key.error().text(), "update signature rejected: signed with another key");
    }

    // The trusted comment is covered by the global signature.
    std::string file_text = read_file(file.string() + ".minisig");
    // Finds the comment that sign set with -t.
    const auto at = file_text.find("orvane test");
    ASSERT_NE(at, std::string::npos);
    // Replaces the 11 characters of "orvane test" with text of the same length, so only the
    // covered comment changes.
    file_text.replace(at, 11, "orvane TEST");
    auto comment = verify_minisign(*key, payload, base64(file_text));
    ASSERT_FALSE(comment.ok());
    EXPECT_EQ(comment.error().text(),
              "update signature rejected: the trusted comment does not match");
    // Not base64 at all.
    EXPECT_FALSE(verify_minisign(*key, payload, "!!!").ok());
    // A signature file that ends after its first comment line.
    EXPECT_FALSE(verify_minisign(*key, payload, base64("untrusted comment: x\n")).ok());
}

// A plain-HTTP server on a loopback port, serving one directory.
class LoopbackServer {
  public:
    explicit LoopbackServer(const fs::path& root) {
        // Binding port 0 on loopback lets the kernel pick a free port; it is read back and the
        // socket closed so the server can bind it.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        close(fd);
        const std::string port = std::to_string(m_port);
        const std::string dir = root.string();
        const char* argv[] = {"/usr/bin/python3", "-m",        "http.server",
                              port.c_str(),       "--bind",    "127.0.0.1",
                              "--directory",      dir.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the server's request log on stderr to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Polls for up to 200 × 25 ms = 5 s until a connect succeeds; if it never does, the
        // constructor still returns and later requests fail.
        for (int i = 0; i < 200; ++i) {
            const int probe = socket(AF_INET, SOCK_STREAM, 0);
            address.sin_port = htons(m_port);
            const bool up =
                connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(probe);
            if (up)
                return;
            std::this_thread::sleep_for(25ms);
        }
    }
    // Stops the server and reaps it, so its port is closed once the destructor returns.
    ~LoopbackServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + std::string(path);
    }

  private:
    // 0 means nothing was spawned, and the destructor then sends no signal.
    pid_t m_pid = 0;
    int m_port = 0;
};

class UpdateServerTest : public MinisignTest {
  protected:
    void SetUp() override {
        MinisignTest::SetUp();
        // MinisignTest::SetUp's skip only returns from that function, so this check has to stop
        // the rest of setup.
        if (IsSkipped())
            return;
        fs::create_directories(tmp.path() / "site" / "releases");
        fs::create_directories(tmp.path() / "install");
        // The site directory already exists when the server starts with --directory.
        server.emplace(tmp.path() / "site");
        source = {server->url("releases/update.json"), pubkey("release"),
                  UpdateTransport::AllowLoopbackHttp};
        // A known old payload that the failure tests check is still there afterwards.
        write_file(target, "old executable");
    }

    // Publishes a release: the binary, its signature by `key`, and the manifest.
    void publish(const std::string& version, const std::string& payload, const std::string& key) {
        // Every publish overwrites the same binary and manifest, so a test can publish again with
        // other contents.
        const fs::path binary = tmp.path() / "site" / "orvane-new";
        write_file(binary, payload);
        const std::string signature = sign(binary, key);
        // The manifest is built by concatenation; base64 output contains no quote or backslash, so
        // the JSON stays valid.
        write_file(tmp.path() / "site" / "releases" / "update.json",
                   R"({"version":")" + version + R"(","notes":"n","pub_date":"d","platforms":)" +
                       R"({"linux-x86_64":{"signature":")" + signature + R"(","url":")" +
                       server->url("orvane-new") + R"("}}})");
    }

    // 1 means only the executable is left, with no leftover temporary or staged files next to it.
    std::size_t files_in_install_dir() {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()));
    }

    std::optional<LoopbackServer> server;
    UpdateSource source;
    fs::path target = tmp.path() / "install" / "orvane";
};

TEST_F(UpdateServerTest, ANewerSignedReleaseIsOfferedDownloadedAndInstalled) {
    publish("0.3.2", "new executable", "release");
    auto offered = check_for_update(source, "0.3.1");
    ASSERT_TRUE(offered.ok()) << offered.error().text();
    ASSERT_TRUE(offered->has_value());
    EXPECT_EQ(offered.value()->version, "0.3.2");

    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
    // The progress callback receives the bytes done and the total when it is known.
    auto installed = download_and_install(source, *offered.value(), "0.3.1", target,
                                          [&](std::uint64_t done, std::optional<std::uint64_t> t) {
                                              last = done;
                                              total = t;
                                          });
    ASSERT_TRUE(installed.ok()) << installed.error().text();
    EXPECT_EQ(read_file(target), "new executable");
    // The installed file must end up 0755.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    // 14 is the length of "new executable".
    EXPECT_EQ(last, 14u);
    EXPECT_EQ(total, std::optional<std::uint64_t>(14));
    EXPECT_EQ(files_in_install_dir(), 1u);
}

TEST_F(UpdateServerTest, NothingIsOfferedOrInstalledThatIsNotNewer) {
    // A version that is equal, older, or a pre-release of the current one.
    for (auto version : {"0.3.1", "0.3.0", "0.3.1-rc.1"}) {
        publish(version, "same or older", "release");
        auto offered = check_for_update(source, "0.3.1");
        ASSERT_TRUE(offered.ok()) << offered.error().text();
        EXPECT_FALSE(offered->has_value()) << version;
        Release release{version, "", "", server->url("orvane-new"), ""};
        // A release built by hand is refused too: install checks the version itself rather than
        // relying on the check step.
        auto installed = download_and_install(source, release, "0.3.1", target, {});
        ASSERT_FALSE(installed.ok()) << version;
        EXPECT_EQ(installed.error().kind(), ErrorKind::Validation);
        EXPECT_EQ(read_file(target), "old executable");
    }
}

TEST_F(UpdateServerTest, ADownloadThatDoesNotVerifyLeavesTheExecutableAlone) {
    // Signed with the other key: a Crypto error, the old executable stays, and no partial file is
    // left.
    publish("0.4.0", "evil executable", "other");
    auto offered = check_for_update(source, "0.3.1");
    ASSERT_TRUE(offered.ok() && offered->has_value());
    auto installed = download_and_install(source, *offered.value(), "0.3.1", target, {});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().kind(), ErrorKind::Crypto);
    EXPECT_EQ(read_file(target), "old executable");
    EXPECT_EQ(files_in_install_dir(), 1u);

    // A signature by the right key over other bytes fails the same way.
    publish("0.4.0", "good executable", "release");
    auto good = check_for_update(source, "0.3.1");
    ASSERT_TRUE(good.ok() && good->has_value());
    // The binary is replaced after the manifest has been signed, so the download no longer matches
    // its signature.
    write_file(tmp.path() / "site" / "orvane-new", "swapped after signing");
    EXPECT_FALSE(download_and_install(source, *good.value(), "0.3.1", target, {}).ok());
    EXPECT_EQ(read_file(target), "old executable");
}

TEST_F(UpdateServerTest, ReleaseBuildsFetchOnlyOverHttps) {
    publish("0.3.2", "new executable", "release");
    UpdateSource https_only = source;
    https_only.transport = UpdateTransport::HttpsOnly;
    // A plain-HTTP URL is refused outright with HttpsOnly, with this exact message.
    auto offered = check_for_update(https_only, "0.3.1");
    ASSERT_FALSE(offered.ok());
    EXPECT_EQ(offered.error().text(), "updates are only fetched over HTTPS");
}

// A failure names the step the user started: offline, a check says the check failed.
TEST_F(UpdateServerTest, AFailureNamesTheCheckOrTheDownload) {
    // The server is up but the manifest path does not exist.
    auto missing = check_for_update(
        {server->url("releases/none.json"), source.pubkey, source.transport}, "0.3.1");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().text().starts_with("update check failed: "))
        << missing.error().text();

    // Nothing listens on the port of a server that has gone: the offline case.
    std::string gone_url;
    {
        // The server is stopped when this scope ends, so nothing listens on its port anymore.
        LoopbackServer gone(tmp.path() / "site");
        gone_url = gone.url("releases/update.json");
    }
    auto offline = check_for_update({gone_url, source.pubkey, source.transport}, "0.3.1");
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error().text(), "update check failed: Couldn't connect to server");

    // A binary URL that the server answers without the file: the error names the download, and the
    // executable stays as it was.
    Release release{"0.3.2", "", "", server->url("no-such-binary"), ""};
    auto download = download_and_install(source, release, "0.3.1", target, {});
    ASSERT_FALSE(download.ok());
    EXPECT_TRUE(download.error().text().starts_with("update download failed: "))
        << download.error().text();
    EXPECT_EQ(read_file(target), "old executable");
}

}  // namespace
}  // namespace orvane::desktop
