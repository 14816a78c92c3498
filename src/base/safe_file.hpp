#pragma once
// Writing a file all or nothing (a 0600 temporary file beside the target, synced, renamed over
// it), and the descriptor and error-text helpers that file readers share with it.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvane {

// Writes `bytes` to `path` through a new file of mode 0600 in the target's folder, synced and
// then renamed over the target. A failure leaves whatever was at the target untouched and no
// temporary file behind; a symbolic link at the target is replaced, never followed, and a
// named pipe, device or socket there is refused (kind validation, "Cannot write {path}: it is
// not a regular file."). Other failures (a folder at the target among them) are kind
// internal, "could not write file: " and the system's text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The operating system's description of an error number: "No such file or directory (os
// error 2)".
std::string os_error_text(int code);

// A file descriptor closed on every path.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // The close's own result: for writes it can be the first report of lost data.
    int close();

  private:
    int m_fd;
};

}  // namespace orvane
