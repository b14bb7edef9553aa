#pragma once

#include <string>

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

// Removes every entry of the directory. A symbolic link among the entries is
// removed itself, never followed, and a directory named by a symbolic link is
// refused (filesystem_error) rather than cleared wherever the link points.
void clearDirectory(const std::string& path);

// Removes the path and, when it is a directory, everything below it, without
// following symbolic links; errors are ignored (another process may be
// removing the same files).
void removeDirectoryTree(const std::string& path) noexcept;
