/*
 * Replaces and reads whole files through POSIX descriptors, reporting failure by return value.
 * Writing goes through a randomly named sibling that is filled, closed and only then renamed onto
 * the target; any failure after its creation unlinks it. Reading opens first and judges the file
 * type on the open descriptor, then fills a buffer that may grow to one byte past the limit. Both
 * directions retry calls interrupted by a signal and leave the descriptor to its owner object on
 * early returns.
 */
#include "search/FileAccess.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace Nevora_Impl {

FileDescriptor::~FileDescriptor() { close(); }

// The descriptor is forgotten even when closing fails, so the destructor cannot close a number
// that may since belong to another file.
bool FileDescriptor::close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

bool writeAll(int fd, const char* at, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than asked; the loop goes on with the rest.
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A name that no one can foresee: the temporary file is created exclusively,
// so a name taken by anyone else only costs another try.
std::string randomSuffix() {
    static std::random_device device;
    static std::mt19937_64 names(device());
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    std::uint64_t x = names();
    // Base 36 digits, lowest first: x = 37 would give "11" followed by ten zeros.
    for (int k = 0; k < 12; ++k, x /= 36) suffix += digits[x % 36];
    return suffix;
}

}  // namespace

std::string temporaryPrefix(const std::string& name) { return "." + name + ".tmp."; }

bool replaceFileAtomically(const std::string& path, const void* bytes, std::size_t size) {
    // "a/b" splits into "a/" and "b". The temporary file must share the directory because a rename
    // cannot cross file systems.
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return false;

    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = directory + temporaryPrefix(name) + randomSuffix();
        FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.get() < 0) {
            // Only a name collision earns another attempt.
            if (errno == EEXIST) continue;
            return false;
        }
        // Closing comes before the rename because some write errors surface only then.
        const bool complete = writeAll(file.get(), static_cast<const char*>(bytes), size) && file.close();
        // A write that failed part-way (a full disk) must not replace a
        // complete file with a truncated one.
        if (complete && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
        ::unlink(temporary.c_str());
        return false;
    }
    return false;
}

ReadOutcome readRegularFile(const std::string& path, std::size_t limit, bool followLinks, std::string& content) {
    content.clear();
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    FileDescriptor file(::open(path.c_str(), flags));
    if (file.get() < 0) {
        if (errno == ENOENT) return ReadOutcome::missing;
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR) return ReadOutcome::notRegular;
        return ReadOutcome::failed;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return ReadOutcome::failed;
    // A directory opens for reading without error, so this check is what refuses it.
    if (!S_ISREG(status.st_mode)) return ReadOutcome::notRegular;

    // Read up to one byte beyond the limit: a file that grew since fstat is
    // caught as well.
    content.resize(static_cast<std::size_t>(status.st_size) + 1 <= limit ? static_cast<std::size_t>(status.st_size) + 1
                                                                         : limit + 1);
    std::size_t filled = 0;
    for (;;) {
        // With limit 4 and a 10-byte file the buffer has 5 bytes; once full it exceeds the limit,
        // the loop ends, and 4 bytes are returned as tooLarge.
        if (filled == content.size()) {
            if (content.size() > limit) break;
            content.resize(std::min(limit + 1, 2 * content.size() + 1));
        }
        const ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            content.clear();
            return ReadOutcome::failed;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(std::min(filled, limit));
    return filled > limit ? ReadOutcome::tooLarge : ReadOutcome::ok;
}

}  // namespace Nevora_Impl
