#include "search/CoordinationPaths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// Owns one file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over (to fdopendir, which then owns it).
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Owns one directory stream.
class DirectoryStream {
public:
    explicit DirectoryStream(DIR* dir) : dir_(dir) {}
    ~DirectoryStream() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

bool removeEntry(int parent, const char* name, std::error_code& ec);

// Removes every entry of the open directory. The descriptor stays valid.
// Stops at the first failure; an entry that vanished meanwhile is no failure.
bool removeEntries(int directory, std::error_code& ec) {
    // The stream takes its own descriptor, so reading does not disturb the
    // caller's one, which still serves the removals.
    Descriptor forStream(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (forStream.get() < 0) {
        ec = lastError();
        return false;
    }
    DirectoryStream stream(::fdopendir(forStream.get()));
    if (stream.get() == nullptr) {
        ec = lastError();
        return false;
    }
    forStream.release();
    ::rewinddir(stream.get());
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                ec = lastError();
                return false;
            }
            return true;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!removeEntry(directory, name.c_str(), ec)) return false;
    }
}

// Unlinking first never follows a link: only a real directory survives it,
// and that one is opened without following links before it is emptied, so a
// directory swapped for a link in between is refused, not entered.
bool removeEntry(int parent, const char* name, std::error_code& ec) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) {
        ec = lastError();
        return false;
    }
    Descriptor directory(::openat(parent, name, directoryFlags));
    if (directory.get() < 0) {
        if (errno == ENOENT) return true;
        ec = lastError();
        return false;
    }
    if (!removeEntries(directory.get(), ec)) return false;
    if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    ec = lastError();
    return false;
}

// The parent directory and last component of a path; trailing slashes do not
// count ("a/b/" gives "a" and "b").
struct SplitPath {
    std::string parent;
    std::string last;
};

SplitPath splitLast(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    if (slash == std::string::npos) return {std::string(1, '.'), path.substr(0, end)};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1, end - slash - 1)};
}

}  // namespace

std::string nevoraRoot() {
    const char* value = std::getenv("NevoraPath");
    return value != nullptr ? std::string(value) : std::string();
}

std::string intToText(int value) { return std::to_string(value); }

CoordinationPaths coordinationPaths(const std::string& root, int runID, int envInstance, int searchInstance,
                                    int processID) {
    CoordinationPaths paths;
    paths.root = root;
    paths.tmpDirectory = root + "/tmp/";
    paths.runDirectory = paths.tmpDirectory + intToText(runID);
    paths.searchDirectory =
        paths.runDirectory + "/NevoraLS_" + intToText(envInstance) + "_" + intToText(searchInstance);
    paths.outPath = paths.searchDirectory + "/out_" + intToText(processID) + ".file";
    paths.inPath = paths.searchDirectory + "/in.file";
    return paths;
}

int processSeed(int processID) {
    const long long magnitude = std::llabs(static_cast<long long>(processID));
    return static_cast<int>(magnitude * 7 % 100000 + 13776);
}

void ensureDirectory(const std::string& path) {
    namespace fs = std::filesystem;
    if (fs::is_directory(path)) return;
    fs::create_directory(path);
}

void clearDirectory(const std::string& path) {
    const auto [parent, last] = splitLast(path);
    // Opening the parent and then the last component without following links
    // keeps the clearing inside the run directory even when someone placed a
    // link where the search directory should be.
    Descriptor parentDirectory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentDirectory.get() < 0)
        throw std::filesystem::filesystem_error("cannot clear directory", path, lastError());
    Descriptor directory(last.empty() ? ::dup(parentDirectory.get())
                                      : ::openat(parentDirectory.get(), last.c_str(), directoryFlags));
    if (directory.get() < 0)
        throw std::filesystem::filesystem_error("cannot clear directory", path, lastError());
    std::error_code ec;
    if (!removeEntries(directory.get(), ec))
        throw std::filesystem::filesystem_error("cannot clear directory", path, ec);
}

void removeDirectoryTree(const std::string& path) noexcept {
    const auto [parent, last] = splitLast(path);
    if (last.empty() || last == "." || last == "..") return;
    Descriptor parentDirectory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentDirectory.get() < 0) return;
    std::error_code ignored;
    removeEntry(parentDirectory.get(), last.c_str(), ignored);
}
