#include "search/CoordinationPaths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "search/FileAccess.hpp"

namespace Nevora_Impl {

namespace {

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

// Digits with an optional leading '-', as intToText writes numbers.
bool isNumberText(const std::string& text) {
    std::size_t k = !text.empty() && text[0] == '-' ? 1 : 0;
    if (k == text.size()) return false;
    for (; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The names of the entries of an open directory that satisfy `keep`. The
// descriptor stays valid and keeps its position.
template <class Predicate>
bool entryNames(int directory, Predicate keep, std::vector<std::string>& names, std::error_code& ec) {
    // The stream takes its own descriptor, so reading does not disturb the
    // caller's one, which still serves the removals.
    FileDescriptor forStream(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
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
        if (entry == nullptr) break;
        if (keep(std::string(entry->d_name))) names.emplace_back(entry->d_name);
    }
    if (errno != 0) {
        ec = lastError();
        return false;
    }
    return true;
}

// Removes the entries of the open directory whose names satisfy `chosen`. A
// file is unlinked, which removes a link itself and never what it points to;
// an entry with such a name that is a directory is not the system's and stays.
template <class Predicate>
bool removeFiles(int directory, Predicate chosen, std::error_code& ec) {
    std::vector<std::string> names;
    if (!entryNames(directory, chosen, names, ec)) return false;
    for (const std::string& name : names) {
        if (::unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT || errno == EISDIR) continue;
        ec = lastError();
        return false;
    }
    return true;
}

// Removes the system's files among the entries of the open directory.
bool removeCoordinationFiles(int directory, std::error_code& ec) {
    return removeFiles(directory, isCoordinationFileName, ec);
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

namespace {

// The open directory named by the path; its last component must be a real
// directory, not a link. Raises filesystem_error with `what` otherwise.
FileDescriptor openRealDirectory(const std::string& path, const char* what) {
    const auto [parent, last] = splitLast(path);
    FileDescriptor parentDirectory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentDirectory.get() < 0) throw std::filesystem::filesystem_error(what, path, lastError());
    FileDescriptor directory(last.empty() ? ::dup(parentDirectory.get())
                                      : ::openat(parentDirectory.get(), last.c_str(), directoryFlags));
    if (directory.get() < 0) throw std::filesystem::filesystem_error(what, path, lastError());
    return directory;
}

}  // namespace

bool isCoordinationFileName(const std::string& name) {
    if (name == "in.file") return true;
    if (startsWith(name, "out_") && endsWith(name, ".file") && name.size() > 9)
        return isNumberText(name.substr(4, name.size() - 9));
    // Helper files of a write in progress: the temporaries of this system's
    // writes, and the ".help" files of earlier writers and of the programs.
    if (endsWith(name, ".help")) return isCoordinationFileName(name.substr(0, name.size() - 5));
    if (startsWith(name, ".")) {
        const std::size_t marker = name.find(".tmp.", 1);
        return marker != std::string::npos && isCoordinationFileName(name.substr(1, marker - 1));
    }
    return false;
}

bool isSearchDirectoryName(const std::string& name) {
    if (!startsWith(name, "NevoraLS_")) return false;
    const std::string numbers = name.substr(9);
    const std::size_t separator = numbers.find('_');
    return separator != std::string::npos && isNumberText(numbers.substr(0, separator)) &&
           isNumberText(numbers.substr(separator + 1));
}

void claimRunDirectory(const std::string& path) {
    const auto refuse = [&](const std::string& reason) {
        throw std::runtime_error("Cannot use the run directory " + path + " for a parallel search: " + reason +
                                 ".\nChoose another runID, or set NevoraPath to a directory of your own!\n");
    };
    if (::mkdir(path.c_str(), 0777) == 0) {
        FileDescriptor marker(::open((path + "/" + runMarkerName).c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (marker.get() < 0)
            throw std::filesystem::filesystem_error("cannot mark the run directory", path, lastError());
        return;
    }
    if (errno != EEXIST) throw std::filesystem::filesystem_error("cannot create the run directory", path, lastError());

    const auto [parent, last] = splitLast(path);
    FileDescriptor parentDirectory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentDirectory.get() < 0)
        throw std::filesystem::filesystem_error("cannot open the run directory", path, lastError());
    struct stat status {};
    if (::fstatat(parentDirectory.get(), last.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::filesystem::filesystem_error("cannot open the run directory", path, lastError());
    if (!S_ISDIR(status.st_mode)) refuse("it is not a directory");
    if (status.st_uid != ::geteuid()) refuse("it belongs to another user");
    FileDescriptor directory(::openat(parentDirectory.get(), last.c_str(), directoryFlags));
    struct stat marker {};
    if (directory.get() < 0 || ::fstatat(directory.get(), runMarkerName, &marker, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(marker.st_mode))
        refuse("it was not created by a search of this system");
}

void clearDirectory(const std::string& path) {
    // Opening the parent and then the last component without following links
    // keeps the clearing inside the run directory even when someone placed a
    // link where the search directory should be.
    const FileDescriptor directory = openRealDirectory(path, "cannot clear directory");
    std::error_code ec;
    if (!removeCoordinationFiles(directory.get(), ec))
        throw std::filesystem::filesystem_error("cannot clear directory", path, ec);
}

void clearRunDirectory(const std::string& path) noexcept {
    try {
        const FileDescriptor run = openRealDirectory(path, "cannot clear the run directory");
        std::vector<std::string> names;
        std::error_code ignored;
        if (!entryNames(run.get(), isSearchDirectoryName, names, ignored)) return;
        for (const std::string& name : names) {
            FileDescriptor search(::openat(run.get(), name.c_str(), directoryFlags));
            if (search.get() < 0) continue;  // a link or a file of that name is not the system's
            if (removeCoordinationFiles(search.get(), ignored)) ::unlinkat(run.get(), name.c_str(), AT_REMOVEDIR);
        }
    } catch (const std::exception&) {
        // Nothing to clear, or not ours to clear.
    }
}

void removeTemporaryFiles(const std::string& path) noexcept {
    try {
        const auto [parent, last] = splitLast(path);
        const FileDescriptor directory = openRealDirectory(parent, "cannot open the directory");
        const std::string prefix = temporaryPrefix(last);
        std::error_code ignored;
        removeFiles(directory.get(), [&](const std::string& name) { return startsWith(name, prefix); }, ignored);
    } catch (const std::exception&) {
        // No directory to look in, or not ours to look in.
    }
}

}  // namespace Nevora_Impl
