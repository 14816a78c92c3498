#pragma once
// The signed self-update: the release manifest fetched from the update endpoint, the version
// rule (only a newer version is offered), minisign verification of the download against the
// configured public key, and replacing the executable only after the signature verified.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace orvane::desktop {

// The platform entry of the manifest this build installs from.
inline constexpr std::string_view update_platform = "linux-x86_64";

struct Release {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;  // base64 of the minisign signature file
};

// {"version", "notes", "date"} as the page reads it.
json::Value release_value(const Release& release);

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty for a release
};
// "1.2.3", "v1.2.3" or "1.2.3-beta.1"; build metadata after '+' is ignored.
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: a pre-release comes before its release.
bool is_newer(const Version& candidate, const Version& current);

// Reads the manifest {"version", "notes", "pub_date", "platforms": {"<platform>": {"signature",
// "url"}}}; only the entry for this platform counts.
Result<Release> read_manifest(std::string_view text);

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};
// From the configuration's form: base64 of a minisign public-key file.
Result<MinisignKey> read_minisign_public_key(std::string_view configured);
// Verifies a minisign signature (base64 of the signature file, both the plain "Ed" and the
// prehashed "ED" algorithms) over `data`, including the trusted comment's global signature.
Status verify_minisign(const MinisignKey& key, std::string_view data,
                       std::string_view signature_file_base64);

// Where an update may be fetched from. Releases only ever use HTTPS; the tests build a
// configuration of their own that also reaches a plain-HTTP loopback server.
enum class UpdateTransport { HttpsOnly, AllowLoopbackHttp };

struct UpdateSource {
    std::string endpoint;
    std::string pubkey;
    UpdateTransport transport = UpdateTransport::HttpsOnly;
};
// The compiled-in source of this build.
UpdateSource configured_update_source();

using ProgressFn =
    std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// The newer release on offer, or none when the manifest's version is not newer than `current`.
Result<std::optional<Release>> check_for_update(const UpdateSource& source,
                                                std::string_view current);
// The path this executable was started from ("/proc/self/exe", without the " (deleted)" that
// follows a replacement).
Result<std::filesystem::path> running_executable();

// Downloads the release, verifies its signature and only then puts it in place of `target`
// (a temporary file beside it, renamed over it). Refuses a release not newer than `current`.
Status download_and_install(const UpdateSource& source, const Release& release,
                            std::string_view current, const std::filesystem::path& target,
                            const ProgressFn& progress);

}  // namespace orvane::desktop
