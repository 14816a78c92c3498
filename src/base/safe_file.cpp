#include "base/safe_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.hpp"

namespace orvane {
namespace {

AppError cannot_write(int code) {
    return AppError::internal("could not write file: " + os_error_text(code));
}

// The temporary file's name: hidden, after the target's, with room for mkostemp's six
// characters inside the file-name limit however long the target's name is.
std::string temporary_name(const std::filesystem::path& path) {
    constexpr std::size_t kKeptNameBytes = 200;
    std::string name = path.filename().string();
    if (name.size() > kKeptNameBytes)
        name.resize(kKeptNameBytes);
    return "." + name + ".XXXXXX";
}

// Only a regular file, a symbolic link or nothing may be replaced: renaming over a named pipe
// or a device would leave a file holding the secret where the pipe or device was (over
// /dev/null itself, for root). A folder is left to the rename, which refuses it with the
// system's own reason. The user chose the target, so the refusal names it as a mistake of
// theirs to correct rather than a fault of the program.
Status refuse_special_target(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return {};  // nothing there yet, or a failure the write itself will report
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode))
        return {};
    return AppError::validation("Cannot write " + text::to_utf8_lossy(path.native()) +
                                ": it is not a regular file.");
}

}  // namespace

std::string os_error_text(int code) {
    char buffer[256];
    const char* description = strerror_r(code, buffer, sizeof buffer);
    return std::string(description) + " (os error " + std::to_string(code) + ")";
}

int FileDescriptor::close() {
    int result = 0;
    if (m_fd >= 0)
        result = ::close(m_fd);
    m_fd = -1;
    return result;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    ORVANE_TRY(refuse_special_target(path));
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp = (folder / temporary_name(path)).string();
    // mkostemp creates a new file with mode 0600 (O_EXCL), so no other user ever sees its
    // content and nothing already there, a symbolic link included, is opened in its place.
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid())
        return cannot_write(errno);
    auto fail = [&temp](int code) {
        ::unlink(temp.c_str());
        return cannot_write(code);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // Whatever the process umask, the file ends as owner read and write only.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        return fail(errno);
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    if (fd.close() != 0)
        return fail(errno);
    // Looked at again just before the rename, so that a pipe or device put there while the
    // file was written is not replaced either.
    if (auto refused = refuse_special_target(path); !refused) {
        ::unlink(temp.c_str());
        return refused;
    }
    // rename replaces the directory entry itself: a symbolic link at the target is swapped for
    // the new file, and the file it pointed to is left as it was.
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);
    // The rename is durable once the folder is synced; the file is complete either way, so a
    // folder that cannot be synced does not fail a write that has already happened.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        (void)::fsync(dir.get());
    return {};
}

}  // namespace orvane
