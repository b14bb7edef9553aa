/*
 * Checks that doubles written to disk come back bit for bit, that a write replaces whatever file
 * or link stands at the path without leaving extra files, and that a read reports how many values
 * it got and turns away anything but a regular file. The tests take a fresh path from the fixture,
 * write through writeRawDoubles, then look at the directory entry, the raw bytes or the result of
 * readRawDoubles. Listing the names beside the path shows whether a temporary file was left
 * behind.
 */
#include "tests/cpp/support/TempPath.hpp"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "search/SolutionFile.hpp"

using namespace Nevora_Impl;

namespace {

namespace fs = std::filesystem;

class SolutionFileTest : public ::testing::Test {
protected:
    std::string path = uniqueTempPath("kalnevora_solution.bin");
    // The path may end a test as a file, a directory, a FIFO or a link; remove_all handles each
    // and removes a link without following it. The error code keeps an absent path from throwing.
    // A ".help" file is not covered here, so a test that makes one removes it itself.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::remove(path + ".link", ignored);
        fs::remove(path + ".target", ignored);
    }
    // Everything in the directory of `path` whose name starts with the file's name or its temporary prefix.
    std::vector<std::string> namesBeside() const {
        const fs::path file(path);
        const std::string name = file.filename().string();
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            const std::string other = entry.path().filename().string();
            // rfind with position 0 can match only at the start, so this is a prefix test;
            // "x.bin.help" would count as a name beside "x.bin".
            if (other.rfind(name, 0) == 0 || other.rfind(temporaryPrefix(name), 0) == 0) names.push_back(other);
        }
        return names;
    }
};

std::vector<char> bytesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(SolutionFileTest, WritesRawDoublesThroughATemporaryFileAndARename) {
    const double values[3] = {1.5, 2.0, 1.0};
    ASSERT_TRUE(writeRawDoubles(values, 3, path));
    // Three doubles of 8 bytes give 24, so the file holds the values and no header.
    EXPECT_EQ(fs::file_size(path), 24u);
    EXPECT_EQ(namesBeside(), std::vector<std::string>{fs::path(path).filename().string()});
    const std::vector<char> bytes = bytesOf(path);
    // Must stop the test on a mismatch, since memcmp would otherwise read past a shorter buffer.
    ASSERT_EQ(bytes.size(), sizeof values);
    EXPECT_EQ(std::memcmp(bytes.data(), values, sizeof values), 0);
}

TEST_F(SolutionFileTest, ReplacesAnExistingFileAndLeavesAnOldHelpFileAlone) {
    // These 30 bytes exceed the 16 written below, so a write that did not drop the old content
    // would show in the size.
    std::ofstream(path) << "an older, longer solution file";
    std::ofstream(path + ".help") << "someone else's file";
    const double values[2] = {-3.25, 4.0};
    ASSERT_TRUE(writeRawDoubles(values, 2, path));
    EXPECT_EQ(fs::file_size(path), 16u);
    EXPECT_EQ(fs::file_size(path + ".help"), 19u);
    fs::remove(path + ".help");
}

// A link placed where the file or its old helper file goes is replaced or left alone, never written
// through: what it points to keeps its content.
TEST_F(SolutionFileTest, NeverWritesThroughALink) {
    const std::string target = path + ".target";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, path + ".help");
    const double values[1] = {2.5};
    ASSERT_TRUE(writeRawDoubles(values, 1, path));
    EXPECT_EQ(bytesOf(target), (std::vector<char>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    fs::remove(path + ".help");

    fs::remove(path);
    fs::create_symlink(target, path);
    ASSERT_TRUE(writeRawDoubles(values, 1, path));
    // Comes before the size check because file_size follows links; the 8 bytes are then known to
    // belong to the path itself.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(fs::file_size(path), 8u);
    EXPECT_EQ(bytesOf(target), (std::vector<char>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
}

TEST_F(SolutionFileTest, ReadBackReproducesTheBitsExactly) {
    // Values that == or a text format could get wrong: NaN differs from itself, -0.0 equals 0.0,
    // 1e-310 is subnormal. Hence the comparison by memcmp.
    const double values[4] = {std::numeric_limits<double>::quiet_NaN(), -0.0, 1e-310, 0.1 + 0.2};
    ASSERT_TRUE(writeRawDoubles(values, 4, path));
    double read[4] = {};
    std::size_t count = 0;
    ASSERT_EQ(readRawDoubles(read, 4, path, count), ReadOutcome::ok);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::memcmp(read, values, sizeof read), 0);
}

TEST_F(SolutionFileTest, ShortFileFillsOnlyWhatItHas) {
    const double values[2] = {7.0, 8.0};
    ASSERT_TRUE(writeRawDoubles(values, 2, path));
    double read[3] = {-1, -1, -1};
    std::size_t count = 0;
    ASSERT_EQ(readRawDoubles(read, 3, path, count), ReadOutcome::ok);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(read[0], 7.0);
    EXPECT_EQ(read[1], 8.0);
    EXPECT_EQ(read[2], -1.0);
}

// Only a regular file of at most the format's size is read; nothing else is waited on or read at all.
TEST_F(SolutionFileTest, ReadsOnlyRegularFilesUpToTheirSize) {
    double read[2] = {5, 5};
    // Starts at 9 so that the 0 expected below proves a failed read sets it.
    std::size_t count = 9;
    EXPECT_EQ(readRawDoubles(read, 2, path + ".absent", count), ReadOutcome::missing);
    EXPECT_EQ(count, 0u);

    const double three[3] = {1, 2, 3};  // a longer file is read as far as needed
    ASSERT_TRUE(writeRawDoubles(three, 3, path));
    EXPECT_EQ(readRawDoubles(read, 2, path, count), ReadOutcome::ok);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(read[1], 2.0);
    // Restored so that the last check can tell whether one of the refused reads stored something.
    read[0] = read[1] = 5;
    fs::remove(path);

    fs::create_directory(path);
    EXPECT_EQ(readRawDoubles(read, 2, path, count), ReadOutcome::notRegular);
    fs::remove(path);

    // Opening a FIFO for reading normally blocks until a writer appears, and this one has none.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(readRawDoubles(read, 2, path, count), ReadOutcome::notRegular);  // returns at once
    fs::remove(path);

    fs::create_symlink("/dev/zero", path);
    EXPECT_EQ(readRawDoubles(read, 2, path, count), ReadOutcome::notRegular);
    EXPECT_EQ(read[0], 5.0);
}

TEST_F(SolutionFileTest, AFileThatCannotBeCreatedIsReportedAndLeavesNothing) {
    const double values[1] = {5};
    const std::string unwritable = ::testing::TempDir() + "no/such/dir/solution.bin";
    EXPECT_FALSE(writeRawDoubles(values, 1, unwritable));
    EXPECT_FALSE(fs::exists(unwritable));
    // A file cannot be renamed over a directory, so even a writer that got as far as its temporary
    // file has to fail and clean up.
    fs::create_directory(path);  // a directory where the file should go
    EXPECT_FALSE(writeRawDoubles(values, 1, path));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(namesBeside(), std::vector<std::string>{fs::path(path).filename().string()});
}
