#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "search/CoordinationPaths.hpp"
#include "search/CoordinationRecords.hpp"
#include "tests/cpp/search/test_coordination_support.hpp"

using namespace coordination_test;

namespace {
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
}  // namespace

// ---------------------------------------------------------------- paths

TEST(CoordinationPaths, LayoutUnderTheRoot) {
    const CoordinationPaths unset = coordinationPaths("", 7, 1, 1, 0);
    EXPECT_EQ(unset.tmpDirectory, "/tmp/");
    EXPECT_EQ(unset.runDirectory, "/tmp/7");
    EXPECT_EQ(unset.searchDirectory, "/tmp/7/NevoraLS_1_1");
    EXPECT_EQ(unset.outPath, "/tmp/7/NevoraLS_1_1/out_0.file");
    EXPECT_EQ(unset.inPath, "/tmp/7/NevoraLS_1_1/in.file");

    const CoordinationPaths negative = coordinationPaths("/srv/nevora", -12, 3, 14, 2);
    EXPECT_EQ(negative.searchDirectory, "/srv/nevora/tmp/-12/NevoraLS_3_14");
    EXPECT_EQ(negative.outPath, "/srv/nevora/tmp/-12/NevoraLS_3_14/out_2.file");

    // No fixed-size buffer: a root far beyond any such length comes through whole.
    const std::string longRoot = "/" + std::string(5000, 'r');
    EXPECT_EQ(coordinationPaths(longRoot, 1, 1, 1, 1).inPath, longRoot + "/tmp/1/NevoraLS_1_1/in.file");
}

TEST(CoordinationPaths, NumbersAsDecimalText) {
    EXPECT_EQ(intToText(0), "0");
    EXPECT_EQ(intToText(-3), "-3");
    EXPECT_EQ(intToText(INT_MIN), "-2147483648");
    EXPECT_EQ(intToText(INT_MAX), "2147483647");
}

TEST(CoordinationPaths, ProcessSeeds) {
    EXPECT_EQ(processSeed(1), 13783);
    EXPECT_EQ(processSeed(3), 13797);
    EXPECT_EQ(processSeed(-3), 13797);
    EXPECT_EQ(processSeed(14286), 100002 % 100000 + 13776);
    EXPECT_EQ(processSeed(INT_MAX), 15032385529LL % 100000 + 13776);
    EXPECT_EQ(processSeed(INT_MIN), 15032385536LL % 100000 + 13776);
}

// ---------------------------------------------------------------- directories

TEST(CoordinationDirectories, EnsureCreatesOneLevelAndKeepsAnExistingDirectory) {
    TempRoot root("coord_ensure");
    const std::string dir = root.path() + "/a";
    ensureDirectory(dir);
    EXPECT_TRUE(fs::is_directory(dir));
    writeRecords(dir + "/keep.file", {{1.0}});
    ensureDirectory(dir);
    EXPECT_TRUE(fs::exists(dir + "/keep.file"));
    EXPECT_THROW(ensureDirectory(root.path() + "/missing/b"), fs::filesystem_error);
}

// The search directory may hold links that someone placed there; clearing it
// removes the links and leaves whatever they point to alone.
TEST(CoordinationDirectories, ClearingRemovesLinksWithoutFollowingThem) {
    TempRoot root("coord_clear");
    const std::string outside = root.path() + "/outside";
    fs::create_directories(outside + "/deep");
    writeRecords(outside + "/precious.file", {{1.0}});
    writeRecords(outside + "/deep/precious.file", {{2.0}});

    const std::string dir = root.path() + "/run/NevoraLS_1_1";
    fs::create_directories(dir + "/sub/subsub");
    writeRecords(dir + "/out_0.file", {{3.0}});
    writeRecords(dir + "/sub/subsub/x", {{4.0}});
    fs::create_directory_symlink(outside, dir + "/link_to_dir");
    fs::create_symlink(outside + "/precious.file", dir + "/link_to_file");
    fs::create_directory_symlink(outside + "/deep", dir + "/sub/link_in_sub");
    fs::create_symlink(root.path() + "/nowhere", dir + "/dangling");

    clearDirectory(dir);

    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(fs::exists(outside + "/precious.file"));
    EXPECT_TRUE(fs::exists(outside + "/deep/precious.file"));
}

TEST(CoordinationDirectories, ASearchDirectoryThatIsALinkIsRefusedNotCleared) {
    TempRoot root("coord_clear_link");
    const std::string outside = root.path() + "/outside";
    fs::create_directories(outside);
    writeRecords(outside + "/precious.file", {{1.0}});
    fs::create_directories(root.path() + "/run");
    const std::string dir = root.path() + "/run/NevoraLS_1_1";
    fs::create_directory_symlink(outside, dir);

    EXPECT_THROW(clearDirectory(dir), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(outside + "/precious.file"));
}

TEST(CoordinationDirectories, RunDirectoryRemovalStaysInsideTheRunDirectory) {
    TempRoot root("coord_remove");
    const std::string outside = root.path() + "/outside";
    fs::create_directories(outside);
    writeRecords(outside + "/precious.file", {{1.0}});

    const std::string run = root.path() + "/tmp/7";
    fs::create_directories(run + "/NevoraLS_1_1");
    writeRecords(run + "/NevoraLS_1_1/out_0.file", {{3.0}});
    fs::create_directory_symlink(outside, run + "/NevoraLS_1_1/link");
    fs::create_directory_symlink(outside, run + "/link");

    removeDirectoryTree(run);
    EXPECT_FALSE(fs::exists(fs::symlink_status(run)));
    EXPECT_TRUE(fs::exists(outside + "/precious.file"));

    // A run directory that is itself a link loses the link only.
    fs::create_directory_symlink(outside, run);
    removeDirectoryTree(run);
    EXPECT_FALSE(fs::exists(fs::symlink_status(run)));
    EXPECT_TRUE(fs::exists(outside + "/precious.file"));

    // Nothing to remove is no error.
    removeDirectoryTree(run);
    removeDirectoryTree(root.path() + "/no/such/parent");
}

// ---------------------------------------------------------------- reading records

TEST(CoordinationRecords, ReadsWholeRecordsAndIgnoresATrailingPart) {
    TempRoot root("coord_read");
    const std::string path = root.path() + "/in.file";
    // Record length 4: ten doubles are two and a half records.
    std::vector<double> doubles(10);
    for (int i = 0; i < 10; ++i) doubles[i] = i;
    writeRecords(path, {doubles});

    std::vector<std::vector<double>> records;
    ASSERT_TRUE(readRecords(records, 4, path));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(records[1], (std::vector<double>{4, 5, 6, 7}));

    // Records are appended to what the caller holds.
    ASSERT_TRUE(readRecords(records, 5, path));
    EXPECT_EQ(records.size(), 4u);

    // Shorter than one record, or absent: no record.
    records.clear();
    EXPECT_FALSE(readRecords(records, 11, path));
    EXPECT_FALSE(readRecords(records, 4, root.path() + "/missing.file"));
    writeRecords(path, {});
    EXPECT_FALSE(readRecords(records, 4, path));
    EXPECT_TRUE(records.empty());
}

// ---------------------------------------------------------------- choosing a record

namespace {

// n = 2: [sequence, x0, x1, infeasibility, objective].
std::vector<double> rec(double sequence, double infeasibility, double objective) {
    return {sequence, 0.5, 0.5, infeasibility, objective};
}

struct ChoiceCase {
    const char* name;
    std::vector<std::vector<double>> records;
    bool feasibilityPhase;
    double own;
    bool nearBestOnly;
    bool skipAdopted;
    int expected;
};

class ChooseRecord : public ::testing::TestWithParam<ChoiceCase> {};

}  // namespace

TEST_P(ChooseRecord, PicksTheBestEligibleCandidate) {
    const ChoiceCase& c = GetParam();
    const std::vector<int> adopted{7};
    RecordSelection selection;
    selection.variableCount = 2;
    selection.feasibilityPhase = c.feasibilityPhase;
    selection.ownValue = c.own;
    selection.nearBestOnly = c.nearBestOnly;
    selection.skipAdopted = c.skipAdopted;
    selection.adopted = &adopted;
    EXPECT_EQ(chooseRecord(c.records, selection), c.expected);
}

namespace {
const std::vector<ChoiceCase> choiceCases{
        ChoiceCase{"LowestObjectiveWins", {rec(1, 0, 5), rec(2, 0, 3), rec(3, 0, 4)}, false, 10, true, false, 1},
        ChoiceCase{"FirstOnTies", {rec(1, 0, 3), rec(2, 0, 3)}, false, 10, false, false, 0},
        ChoiceCase{"EqualToOwnIsNotTaken", {rec(1, 0, 10)}, false, 10, true, false, -1},
        ChoiceCase{"WorseThanOwnIsNotTakenNearBest", {rec(1, 0, 11)}, false, 10, true, false, -1},
        ChoiceCase{"WorseThanOwnIsTakenOtherwise", {rec(1, 0, 11)}, false, 10, false, false, 0},
        ChoiceCase{"InfeasibleIsIneligibleOutsideThePhase", {rec(1, 0.5, 1), rec(2, 0, 8)}, false, 10, true, false,
                   1},
        ChoiceCase{"PhaseComparesInfeasibility", {rec(1, 4, 1), rec(2, 2, 9), rec(3, 3, 0)}, true, 5, true, false,
                   1},
        ChoiceCase{"PhaseEqualInfeasibilityNotTaken", {rec(1, 5, 1)}, true, 5, true, false, -1},
        ChoiceCase{"AdoptedSkippedWhenAsked", {rec(7, 0, 1), rec(8, 0, 2)}, false, 10, false, true, 1},
        ChoiceCase{"AdoptedTakenOtherwise", {rec(7, 0, 1), rec(8, 0, 2)}, false, 10, false, false, 0},
        ChoiceCase{"AdoptedNearBestLeavesNothing", {rec(7, 0, 1), rec(8, 0, 2)}, false, 10, true, true, -1},
        ChoiceCase{"SequenceRoundsBeforeTheAdoptedTest", {rec(6.6, 0, 1), rec(8, 0, 2)}, false, 10, false, true, 1},
        ChoiceCase{"NaNValueIneligible", {{1, nan, 0.5, 0, 1}, rec(2, 0, 4)}, false, 10, true, false, 1},
        ChoiceCase{"NaNObjectiveIneligible", {rec(1, 0, nan), rec(2, 0, 4)}, false, 10, true, false, 1},
        ChoiceCase{"MinusInfinityObjectiveIneligible", {rec(1, 0, -inf), rec(2, 0, 4)}, false, 10, true, false, 1},
        ChoiceCase{"InfiniteValueIneligible", {{1, inf, 0.5, 0, 1}, rec(2, 0, 4)}, false, 10, true, false, 1},
        ChoiceCase{"NaNInfeasibilityIneligibleInPhase", {rec(1, nan, 0), rec(2, 1, 4)}, true, 10, true, false, 1},
        ChoiceCase{"NaNSequenceIneligible", {rec(nan, 0, 1), rec(2, 0, 4)}, false, 10, true, false, 1},
        ChoiceCase{"SequenceAboveInt32Ineligible", {rec(2147483648.0, 0, 1), rec(2, 0, 4)}, false, 10, true, false,
                   1},
        ChoiceCase{"SequenceBelowInt32Ineligible", {rec(-2147483649.0, 0, 1), rec(2, 0, 4)}, false, 10, true,
                   false, 1},
        ChoiceCase{"SequenceAtInt32MaximumEligible", {rec(2147483647.4, 0, 1), rec(2, 0, 4)}, false, 10, true,
                   false, 0},
        ChoiceCase{"SequenceAtInt32MinimumEligible", {rec(-2147483648.0, 0, 1), rec(2, 0, 4)}, false, 10, true,
                   false, 0},
        ChoiceCase{"WrongLengthIneligible", {{1, 0.5, 0, 1}, {1, 0.5, 0.5, 0.5, 0, 1}, rec(2, 0, 4)}, false, 10,
                   true, false, 2},
        // An ineligible record does not lower the best known value that
        // near-best filtering measures against.
        ChoiceCase{"IneligibleDoesNotTightenNearBest", {rec(nan, 0, 0), rec(2, 0, 4)}, false, 10, true, false, 1},
        ChoiceCase{"NearBestKeepsThoseWithinTolerance", {rec(7, 0, 4), rec(8, 0, 4.000000005)}, false, 10, true,
                   true, 1},
        ChoiceCase{"NothingToChoose", {}, false, 10, true, false, -1},
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Rules, ChooseRecord, ::testing::ValuesIn(choiceCases),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- validating a record

TEST(CoordinationRecords, DomainCheckReportsBoundsAndIntegrality) {
    auto model = coordinationModel();
    const std::vector<Dialectic::Variable*> variables = model->pointers();
    struct Case {
        std::vector<double> solution;
        bool fits;
        std::string diagnostics;
    };
    const std::vector<Case> cases{
        {{1, 2, 3, 42, 5}, true, ""},
        {{10.000000005, -10.000000005, 3, 42.000000005, 5}, true, ""},
        {{10.5, 2, 3, 42, 5}, false, "1: 0 0 -10 10 10.5\n"},
        {{1, -11, 3, 42, 5}, false, "1: 1 0 -10 10 -11\n"},
        {{1, 2, 3, 101, 5}, false, "1: 3 1 1 100 101\n"},
        {{1, 2, 3, 41.5, 5}, false, "2: 3 1 41.5\n"},
        {{1, 2, 3, 42, 4.5}, false, "2: 4 2 4.5\n"},
        // A whole number inside the bounds but not one of the listed values.
        {{1, 2, 3, 42, 3}, false, ""},
        {{1, 2, 3, 42, 10}, true, ""},
        // The first value outside ends the check.
        {{11, 2, 3, 0.5, 5}, false, "1: 0 0 -10 10 11\n"},
        // Undefined and infinite values fit no variable (a NaN passes every comparison of the bounds).
        {{std::nan(""), 2, 3, 42, 5}, false, ""},
        {{1, 2, 3, std::nan(""), 5}, false, ""},
        {{1, 2, 3, 42, -std::numeric_limits<double>::infinity()}, false, ""},
        {{std::numeric_limits<double>::infinity(), 2, 3, 42, 5}, false, ""},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(solutionFitsDomains(c.solution.data(), variables, out), c.fits) << c.solution[0];
        EXPECT_EQ(out.str(), c.diagnostics);
    }
}
