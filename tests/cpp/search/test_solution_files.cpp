#include "tests/cpp/support/TempPath.hpp"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "search/SolutionFile.hpp"

namespace {

class SolutionFileTest : public ::testing::Test {
protected:
    std::string path = uniqueTempPath("kalnevora_solution.bin");
    void TearDown() override {
        std::remove(path.c_str());
        std::remove((path + ".help").c_str());
    }
};

}  // namespace

TEST_F(SolutionFileTest, WritesRawDoublesThroughAHelpFileAndARename) {
    const double values[3] = {1.5, 2.0, 1.0};
    writeRawDoubles(values, 3, path);
    EXPECT_EQ(std::filesystem::file_size(path), 24u);
    EXPECT_FALSE(std::filesystem::exists(path + ".help"));
    std::ifstream file(path, std::ios::binary);
    double read[3];
    file.read(reinterpret_cast<char*>(read), sizeof read);
    EXPECT_EQ(std::memcmp(read, values, sizeof read), 0);
}

TEST_F(SolutionFileTest, ReplacesAnExistingFileAndALeftoverHelpFile) {
    std::ofstream(path) << "an older, longer solution file";
    std::ofstream(path + ".help") << "left over from an interrupted write";
    const double values[2] = {-3.25, 4.0};
    writeRawDoubles(values, 2, path);
    EXPECT_EQ(std::filesystem::file_size(path), 16u);
    EXPECT_FALSE(std::filesystem::exists(path + ".help"));
}

TEST_F(SolutionFileTest, ReadBackReproducesTheBitsExactly) {
    const double values[4] = {std::numeric_limits<double>::quiet_NaN(), -0.0, 1e-310, 0.1 + 0.2};
    writeRawDoubles(values, 4, path);
    double read[4] = {};
    ASSERT_TRUE(readRawDoubles(read, 4, path));
    EXPECT_EQ(std::memcmp(read, values, sizeof read), 0);
}

TEST_F(SolutionFileTest, ShortFileFillsOnlyWhatItHas) {
    const double values[2] = {7.0, 8.0};
    writeRawDoubles(values, 2, path);
    double read[3] = {-1, -1, -1};
    ASSERT_TRUE(readRawDoubles(read, 3, path));
    EXPECT_EQ(read[0], 7.0);
    EXPECT_EQ(read[1], 8.0);
    EXPECT_EQ(read[2], -1.0);
}

TEST_F(SolutionFileTest, MissingFileOrDirectoryIsReportedOrSkipped) {
    double read[1] = {5};
    EXPECT_FALSE(readRawDoubles(read, 1, path + ".absent"));
    EXPECT_EQ(read[0], 5.0);
    const std::string unwritable = ::testing::TempDir() + "no/such/dir/solution.bin";
    writeRawDoubles(read, 1, unwritable);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}
