/*
 * Checks for, downloads, verifies and installs application updates. check_for_update fetches a
 * JSON manifest with curl, reads the entry for update_platform, and returns the release only when
 * its semantic version beats the running one. download_and_install repeats the version test,
 * decodes the configured minisign public key and downloads the payload under a size limit with
 * progress reports. It then verifies the minisign signature and its trusted comment with
 * libsodium, and only after that writes the file beside the target and renames it over. Fetches
 * accept HTTPS only, except loopback HTTP when the source allows it.
 */
#include "desktop/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "desktop/app_context.hpp"

namespace orvane::desktop {

namespace {

// The manifest may be at most 1 MiB and the download at most 512 MiB; on_data ends any transfer
// that would exceed its limit.
constexpr std::size_t manifest_limit = 1 << 20;
constexpr std::size_t download_limit = std::size_t{512} << 20;
constexpr long connect_timeout_seconds = 15;
constexpr long stall_seconds = 60;  // below 1 byte/s for this long ends the transfer

AppError manifest_error(const std::string& detail) {
    return AppError::internal("invalid update manifest: " + detail);
}

AppError signature_error(const std::string& detail) {
    return AppError::crypto("update signature rejected: " + detail);
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Every 4 base64 characters yield at most 3 bytes, so text.size()/4*3 plus 3 spare bytes fits
    // any valid input. Any '\r' and '\n' characters are skipped, and the vector is trimmed to the
    // decoded length.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // Splits on '\n' and drops one trailing '\r' per line. "a\r\nb\n" gives "a" and "b" with no
    // empty last line, while "a\n\nb" keeps the empty middle line.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    // Empty text and leading zeros such as "01" are not numbers, so a pre-release identifier "01"
    // compares as a word. The bound check refuses a value before another digit could overflow it.
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Pre-release precedence: identifier by identifier; numbers below words; fewer identifiers first.
int compare_pre_release(std::string_view a, std::string_view b) {
    // Worked examples: "alpha.1" against "alpha.beta" ties on alpha, then 1 is a number and beta a
    // word, giving -1. "rc" against "rc.1" ties, then a is empty, giving -1.
    while (!a.empty() && !b.empty()) {
        const std::string_view x = a.substr(0, a.find('.'));
        const std::string_view y = b.substr(0, b.find('.'));
        const auto nx = parse_number(x);
        const auto ny = parse_number(y);
        int order = 0;
        if (nx && ny)
            order = *nx < *ny ? -1 : (*nx > *ny ? 1 : 0);
        else if (nx || ny)
            order = nx ? -1 : 1;
        else
            order = x < y ? -1 : (x > y ? 1 : 0);
        if (order != 0)
            return order;
        // x.size()+1 skips the identifier and its dot; min stops the last identifier, which has no
        // dot after it, from overrunning.
        a.remove_prefix(std::min(a.size(), x.size() + 1));
        b.remove_prefix(std::min(b.size(), y.size() + 1));
    }
    return a.empty() ? (b.empty() ? 0 : -1) : 1;
}

bool url_allowed(const UpdateSource& source, std::string_view url) {
    if (url.starts_with("https://"))
        return true;
    return source.transport == UpdateTransport::AllowLoopbackHttp &&
           url.starts_with("http://127.0.0.1:");
}

struct Transfer {
    std::string body;
    std::size_t limit;
    const ProgressFn* progress;
    CURL* curl;
    bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    // Returning fewer bytes than were offered makes curl abort with a write error; too_large lets
    // fetch report the limit instead of that error.
    if (transfer->body.size() + bytes > transfer->limit) {
        transfer->too_large = true;
        return 0;  // ends the transfer
    }
    transfer->body.append(data, bytes);
    if (transfer->progress && *transfer->progress) {
        // -1 stays when the server sent no length, and reaches the callback as nullopt.
        curl_off_t total = -1;
        curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        (*transfer->progress)(transfer->body.size(),
                              total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
    }
    return bytes;
}

// What a transfer is for, so a failure names the step the user started: an offline check must
// not read as a failed download.
enum class Purpose { Check, Download };

Result<std::string> fetch(const UpdateSource& source, const std::string& url, Purpose purpose,
                          std::size_t limit, const ProgressFn* progress) {
    if (!url_allowed(source, url))
        return AppError::validation("updates are only fetched over HTTPS");
    CURL* curl = curl_easy_init();
    if (!curl)
        return AppError::internal("cannot start a download");
    Transfer transfer{{}, limit, progress, curl};
    const bool plain = source.transport == UpdateTransport::AllowLoopbackHttp;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only the first request may use http, and only for a loopback source; redirects, up to five,
    // must be HTTPS.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // HTTP error statuses count as failures, so an error page is never returned as a manifest or a
    // payload.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (plain)
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1");
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Checked before the curl code, because in this case that code is only a write error.
    if (transfer.too_large)
        return AppError::internal("the update server sent more than expected");
    if (code != CURLE_OK)
        return AppError::internal(std::string(purpose == Purpose::Check
                                                  ? "update check failed: "
                                                  : "update download failed: ") +
                                  curl_easy_strerror(code));
    return std::move(transfer.body);
}

const std::string* string_member(const json::Value& object, std::string_view key) {
    const json::Value* member = object.find(key);
    return member && member->is_string() ? &member->as_string() : nullptr;
}

}  // namespace

// This is the object checkUpdate resolves with on the page; date carries the manifest's pub_date.
json::Value release_value(const Release& release) {
    return json::Value::object(
        {{"version", release.version}, {"notes", release.notes}, {"date", release.date}});
}

std::optional<Version> parse_version(std::string_view text) {
    // Example: "v1.4.0-rc.2+linux" loses "v" and "+linux", keeps pre_release "rc.2", then parses
    // 1, 4 and 0.
    if (text.starts_with('v'))
        text.remove_prefix(1);
    text = text.substr(0, text.find('+'));
    Version version;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (version.pre_release.empty())
            return std::nullopt;
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return std::nullopt;
        const auto number = parse_number(text.substr(0, dot));
        if (!number)
            return std::nullopt;
        *parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return version;
}

bool is_newer(const Version& candidate, const Version& current) {
    if (candidate.major != current.major)
        return candidate.major > current.major;
    if (candidate.minor != current.minor)
        return candidate.minor > current.minor;
    if (candidate.patch != current.patch)
        return candidate.patch > current.patch;
    // A release beats a pre-release with the same numbers, so 1.0.0 is newer than 1.0.0-rc.1; two
    // equal releases are not newer.
    if (candidate.pre_release.empty() || current.pre_release.empty())
        return candidate.pre_release.empty() && !current.pre_release.empty();
    return compare_pre_release(candidate.pre_release, current.pre_release) > 0;
}

Result<Release> read_manifest(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed)
        return manifest_error(parsed.error().describe());
    const json::Value& root = parsed.value();
    if (!root.is_object())
        return manifest_error("expected an object");
    Release release;
    const std::string* version = string_member(root, "version");
    // The version must parse, which check_for_update relies on when it dereferences parse_version
    // of it.
    if (!version || !parse_version(*version))
        return manifest_error("missing or malformed version");
    release.version = *version;
    if (const std::string* notes = string_member(root, "notes"))
        release.notes = *notes;
    if (const std::string* date = string_member(root, "pub_date"))
        release.date = *date;
    const json::Value* platforms = root.find("platforms");
    // update_platform selects the one entry of "platforms" this build installs. notes and pub_date
    // are optional, while url and signature are required and must be non-empty.
    const json::Value* entry =
        platforms && platforms->is_object() ? platforms->find(update_platform) : nullptr;
    if (!entry || !entry->is_object())
        return manifest_error("no entry for " + std::string(update_platform));
    const std::string* url = string_member(*entry, "url");
    const std::string* signature = string_member(*entry, "signature");
    if (!url || url->empty() || !signature || signature->empty())
        return manifest_error("the platform entry needs url and signature");
    release.url = *url;
    release.signature = *signature;
    return release;
}

Result<MinisignKey> read_minisign_public_key(std::string_view configured) {
    // The configured key is a whole minisign public-key file in base64: a comment line, then the
    // base64 of 42 bytes.
    const auto file = base64_decode(configured);
    if (!file)
        return signature_error("the public key is not base64");
    const std::string text(file->begin(), file->end());
    const auto lines = lines_of(text);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
        return signature_error("the public key is not a minisign public key");
    const auto key = base64_decode(lines[1]);
    // Those 42 bytes are "Ed" for Ed25519, then an 8-byte key id, then the 32-byte public key.
    if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd')
        return signature_error("the public key is not an Ed25519 minisign key");
    MinisignKey out;
    std::memcpy(out.key_id.data(), key->data() + 2, 8);
    std::memcpy(out.public_key.data(), key->data() + 10, 32);
    return out;
}

Status verify_minisign(const MinisignKey& key, std::string_view data,
                       std::string_view signature_file_base64) {
    // Like the key, the signature is the base64 of a whole minisign signature file: untrusted
    // comment, signature line, trusted comment and global signature.
    const auto file = base64_decode(signature_file_base64);
    if (!file)
        return signature_error("the signature is not base64");
    const std::string text(file->begin(), file->end());
    const auto lines = lines_of(text);
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with(trusted_prefix))
        return signature_error("not a minisign signature");
    const auto signature = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    // The 74 bytes are a 2-byte algorithm, the 8-byte key id and a 64-byte Ed25519 signature; the
    // global signature is a bare 64-byte signature.
    if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES)
        return signature_error("not a minisign signature");
    const std::uint8_t* algorithm = signature->data();
    // "ED" means the signature covers a 64-byte BLAKE2b hash of the data; "Ed" means it covers the
    // data itself.
    const bool prehashed = algorithm[0] == 'E' && algorithm[1] == 'D';
    if (!prehashed && !(algorithm[0] == 'E' && algorithm[1] == 'd'))
        return signature_error("unknown signature algorithm");
    if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0)
        return signature_error("signed with another key");
    const std::uint8_t* sig = signature->data() + 10;

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    if (prehashed)
        crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    const bool content_ok =
        prehashed
            ? crypto_sign_verify_detached(sig, digest.data(), digest.size(),
                                          key.public_key.data()) == 0
            : crypto_sign_verify_detached(sig, bytes, data.size(), key.public_key.data()) == 0;
    if (!content_ok)
        return signature_error("the signature does not match the download");

    // The trusted comment is signed together with the signature itself.
    std::vector<std::uint8_t> signed_comment(sig, sig + crypto_sign_BYTES);
    const std::string_view comment = lines[2].substr(trusted_prefix.size());
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                    key.public_key.data()) != 0)
        return signature_error("the trusted comment does not match");
    return {};
}

UpdateSource configured_update_source() {
    const UpdaterConfig& config = application_context().updater;
    // Reads the endpoint and key from the application context; the transport is always HttpsOnly
    // here.
    return {std::string(config.endpoint), std::string(config.pubkey), UpdateTransport::HttpsOnly};
}

Result<std::optional<Release>> check_for_update(const UpdateSource& source,
                                                std::string_view current) {
    const auto running = parse_version(current);
    if (!running)
        return AppError::internal("the running version is malformed");
    ORVANE_TRY_ASSIGN(const std::string manifest,
                      fetch(source, source.endpoint, Purpose::Check, manifest_limit, nullptr));
    ORVANE_TRY_ASSIGN(Release release, read_manifest(manifest));
    // read_manifest only returns a release whose version parses, so this optional has a value.
    if (!is_newer(*parse_version(release.version), *running))
        return std::optional<Release>();
    return std::optional<Release>(std::move(release));
}

Result<std::filesystem::path> running_executable() {
    char link[4096];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", link, sizeof link - 1);
    if (length <= 0)
        return AppError::internal("cannot find the running executable");
    std::string path(link, static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    // Linux appends " (deleted)" to this link once the running file has been unlinked or replaced
    // by a rename, as an install does.
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return std::filesystem::path(path);
}

Status download_and_install(const UpdateSource& source, const Release& release,
                            std::string_view current, const std::filesystem::path& target,
                            const ProgressFn& progress) {
    const auto candidate = parse_version(release.version);
    const auto running = parse_version(current);
    // Checked again here because this function takes any Release, not only one that
    // check_for_update returned.
    if (!candidate || !running || !is_newer(*candidate, *running))
        return AppError::validation("version " + release.version +
                                    " is not newer than the running " + std::string(current));
    ORVANE_TRY_ASSIGN(const MinisignKey key, read_minisign_public_key(source.pubkey));
    ORVANE_TRY_ASSIGN(const std::string payload,
                      fetch(source, release.url, Purpose::Download, download_limit, &progress));
    // Nothing touches the target until the signature over the exact downloaded bytes has verified.
    ORVANE_TRY(verify_minisign(key, payload, release.signature));

    // Verified: write beside the target and rename over it, so the executable is either the
    // old one or the whole new one.
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return AppError::internal(std::string("cannot write the update: ") + std::strerror(errno));
    std::size_t written = 0;
    while (written < payload.size()) {
        const ssize_t n = write(fd, payload.data() + written, payload.size() - written);
        // An interrupted write is retried; any other error, or a zero write, ends the loop and
        // leaves written short.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // Mode 0755 makes the new file executable, and fsync puts its bytes on disk before the rename
    // can expose it.
    const bool complete = written == payload.size() && fchmod(fd, 0755) == 0 && fsync(fd) == 0;
    // Saved before close, which may change errno, so a failed write, fchmod or fsync reports its
    // own error.
    const int saved_errno = errno;
    close(fd);
    if (!complete || std::rename(temporary.c_str(), target.c_str()) != 0) {
        // When the file was complete, the failure came from rename, whose errno is still current;
        // in either case the temporary file is removed.
        const int error = complete ? errno : saved_errno;
        unlink(temporary.c_str());
        return AppError::internal(std::string("cannot install the update: ") +
                                  std::strerror(error));
    }
    return {};
}

}  // namespace orvane::desktop
