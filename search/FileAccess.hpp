#pragma once

#include <cstddef>
#include <string>

namespace Nevora_Impl {

// Owns one file descriptor (negative: none) and closes it when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    int get() const { return fd_; }
    // Closes it now; false when the close reported an error (a write that did not reach the file).
    bool close();
    // Hands the descriptor over (to fdopendir, say, which then owns it).
    int release();

private:
    int fd_;
};

// How the system touches files that a user or another process may have
// placed: it writes only through a file of its own, created exclusively in
// the target's directory and renamed into place, and it reads only regular
// files, without waiting on them and never beyond the size their format
// allows.

// Writes the bytes to a new temporary file in the directory of `path`
// (created exclusively, never through a link, never over an existing file),
// then renames it onto `path`, which replaces a file or link already there as
// a whole. A reader sees either the old file or the complete new one. False,
// with nothing left behind, when any step fails.
bool replaceFileAtomically(const std::string& path, const void* bytes, std::size_t size);

// The temporary files that replaceFileAtomically makes for `name` start with
// this prefix ("." + name + ".tmp."), so that the tree's cleaning knows them.
std::string temporaryPrefix(const std::string& name);

enum class ReadOutcome {
    ok,          // the content is in `content`
    missing,     // there is no file at the path
    notRegular,  // a directory, FIFO, device, socket, or (when links are refused) a link
    tooLarge,    // longer than the limit; `content` holds its first `limit` bytes
    failed,      // any other error of opening or reading
};

// Reads the regular file at `path`, at most `limit` bytes of it. It is opened
// without blocking (a FIFO cannot stall the call) and checked to be a regular
// file on the opened descriptor; with `followLinks` false a link at the last
// component is refused.
ReadOutcome readRegularFile(const std::string& path, std::size_t limit, bool followLinks, std::string& content);

}  // namespace Nevora_Impl
