#pragma once

#include <string>

namespace Nevora_Impl {

// Where cooperating search processes meet. Every process of a run derives the
// same names from the environment variable NevoraPath, the run number and the
// running numbers of its environment and search driver:
//
//   <root>/tmp/<runID>/NevoraLS_<envInstance>_<searchInstance>/out_<processID>.file
//   <root>/tmp/<runID>/NevoraLS_<envInstance>_<searchInstance>/in.file
//
// Paths are plain strings of any length; the operating system's own limit is
// the only one, and exceeding it surfaces as a file-system error.

// The root of the coordination tree: NevoraPath, or empty when it is not set
// (the tree then starts at /tmp/).
std::string nevoraRoot();

// Decimal digits with a leading '-' for negative numbers.
std::string intToText(int value);

struct CoordinationPaths {
    std::string root;
    std::string tmpDirectory;     // root + "/tmp/"
    std::string runDirectory;     // tmpDirectory + runID
    std::string searchDirectory;  // runDirectory + "/NevoraLS_<envInstance>_<searchInstance>"
    std::string outPath;          // searchDirectory + "/out_<processID>.file"
    std::string inPath;           // searchDirectory + "/in.file"
};

CoordinationPaths coordinationPaths(const std::string& root, int runID, int envInstance, int searchInstance,
                                    int processID);

// The generator seed of a numbered process other than 0: |processID| * 7 mod
// 100000 + 13776, so that cooperating processes walk different sequences.
int processSeed(int processID);

// Creates the directory (one level) unless the path already names a
// directory; failures raise std::filesystem::filesystem_error.
void ensureDirectory(const std::string& path);

// The names the system gives to what it creates in the tree. In a search
// directory: out_<processID>.file, in.file, and the temporary files of a write
// in progress (".out_<processID>.file.tmp.*", ".in.file.tmp.*", and the
// ".help" files of earlier writers). In a run directory: the search
// directories NevoraLS_<envInstance>_<searchInstance> and the run marker.
bool isCoordinationFileName(const std::string& name);
bool isSearchDirectoryName(const std::string& name);
inline constexpr const char* runMarkerName = ".nevora_run";

// Process 0's claim on its run directory: creates it, with its marker, when it
// is missing. An existing one must be a directory (not a link) that belongs to
// this user and holds the marker, that is, one that a search of this system
// made; otherwise std::runtime_error, and nothing in it is touched.
void claimRunDirectory(const std::string& path);

// Removes the system's files (isCoordinationFileName) among the entries of the
// directory; every other entry stays. A link among them is removed itself,
// never followed, and a directory named by a link is refused
// (filesystem_error) rather than cleared wherever the link points.
void clearDirectory(const std::string& path);

// Clears the search directories of an earlier run in the run directory and
// removes each that this leaves empty; every other entry stays. Errors are
// ignored (another process may be removing the same files).
void clearRunDirectory(const std::string& path) noexcept;

// Removes the temporary files of writes to `path` (temporaryPrefix of its
// name, in its directory), such as a program stopped in the middle of
// replacing the file leaves behind. Errors are ignored.
void removeTemporaryFiles(const std::string& path) noexcept;

}  // namespace Nevora_Impl
