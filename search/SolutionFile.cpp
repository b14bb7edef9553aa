#include "search/SolutionFile.hpp"

#include <cstdio>
#include <fstream>

void writeRawDoubles(const double* values, std::size_t n, const std::string& path) {
    const std::string help = path + ".help";
    std::ofstream file(help, std::ios::binary | std::ios::trunc);
    if (!file) return;
    file.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(n * sizeof(double)));
    file.close();
    // A write that failed part-way (a full disk) must not replace a complete
    // file with a truncated one.
    if (!file) return;
    std::rename(help.c_str(), path.c_str());
}

bool readRawDoubles(double* values, std::size_t n, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    file.read(reinterpret_cast<char*>(values), static_cast<std::streamsize>(n * sizeof(double)));
    return true;
}
