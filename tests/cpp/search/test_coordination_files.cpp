/*
 * Checks the on-disk side of a parallel search: the names of its directories and files, the care
 * taken when it creates or clears them, and the reading, choosing and validating of the records in
 * them. A record is a flat run of doubles laid out as sequence, variable values, infeasibility,
 * objective, and a file is such records end to end with no header. The directory tests build a
 * small tree in a temporary root, make one call and then look at what is left. The choice rules
 * run from a table of cases in which an index, or -1 for no choice, is the expected answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "search/CoordinationPaths.hpp"
#include "search/CoordinationRecords.hpp"
#include "tests/cpp/search/test_coordination_support.hpp"

using namespace coordination_test;
using namespace Nevora_Impl;

namespace {
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
}  // namespace

// ---------------------------------------------------------------- paths

TEST(CoordinationPaths, LayoutUnderTheRoot) {
    // The arguments after the root are the run number, the two numbers of the search directory and
    // the number of the out-file. With an empty root the layout starts at /tmp/, which is what
    // root + "/tmp/" gives for an empty root.
    const CoordinationPaths unset = coordinationPaths("", 7, 1, 1, 0);
    EXPECT_EQ(unset.tmpDirectory, "/tmp/");
    EXPECT_EQ(unset.runDirectory, "/tmp/7");
    EXPECT_EQ(unset.searchDirectory, "/tmp/7/NevoraLS_1_1");
    EXPECT_EQ(unset.outPath, "/tmp/7/NevoraLS_1_1/out_0.file");
    EXPECT_EQ(unset.inPath, "/tmp/7/NevoraLS_1_1/in.file");

    // A negative run number keeps its sign as a directory name, and the two-digit 14 checks that
    // numbers are not cut to one digit.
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
    // INT_MIN has no positive counterpart in int, so a conversion that first negates its argument
    // would overflow here.
    EXPECT_EQ(intToText(INT_MIN), "-2147483648");
    EXPECT_EQ(intToText(INT_MAX), "2147483647");
}

TEST(CoordinationPaths, ProcessSeeds) {
    // The seed is 7 times the absolute value of the number, modulo 100000, plus 13776. For 1 that
    // is 7 + 13776 = 13783, and for 3 and -3 alike it is 21 + 13776 = 13797.
    EXPECT_EQ(processSeed(1), 13783);
    EXPECT_EQ(processSeed(3), 13797);
    EXPECT_EQ(processSeed(-3), 13797);
    // The first number whose product passes the modulus: 7 * 14286 = 100002 leaves 2, so the seed
    // falls back to 13778.
    EXPECT_EQ(processSeed(14286), 100002 % 100000 + 13776);
    // The product needs 64 bits: 7 * 2147483647 = 15032385529 leaves 85529, which gives 99305. In
    // 32 bits it would overflow before the modulo.
    EXPECT_EQ(processSeed(INT_MAX), 15032385529LL % 100000 + 13776);
    // The absolute value must be taken in the wider type as well, because 2147483648 does not fit
    // an int. The remainder is 85536 and the seed 99312.
    EXPECT_EQ(processSeed(INT_MIN), 15032385536LL % 100000 + 13776);
}

// ---------------------------------------------------------------- directories

TEST(CoordinationDirectories, EnsureCreatesOneLevelAndKeepsAnExistingDirectory) {
    TempRoot root("coord_ensure");
    const std::string dir = root.path() + "/a";
    ensureDirectory(dir);
    EXPECT_TRUE(fs::is_directory(dir));
    // This file shows that the second call leaves the directory alone: removing and creating it
    // again would lose the file.
    writeRecords(dir + "/keep.file", {{1.0}});
    ensureDirectory(dir);
    EXPECT_TRUE(fs::exists(dir + "/keep.file"));
    // Only the last level is created, so a missing parent is an error and not a reason to build
    // the whole path.
    EXPECT_THROW(ensureDirectory(root.path() + "/missing/b"), fs::filesystem_error);
}

// The search directory may hold links that someone placed there, and files of
// others: clearing it removes the system's files only (a link with such a
// name is removed itself, never followed) and leaves everything else alone.
TEST(CoordinationDirectories, ClearingRemovesOnlyTheSystemsFilesAndNeverFollowsALink) {
    TempRoot root("coord_clear");
    const std::string outside = root.path() + "/outside";
    fs::create_directories(outside + "/deep");
    writeRecords(outside + "/precious.file", {{1.0}});

    const std::string dir = root.path() + "/run/NevoraLS_1_1";
    fs::create_directories(dir + "/sub");
    // These names cover both kinds of file, a negative process number, the .help variants and the
    // hidden temporaries with differing endings.
    const std::vector<std::string> systems{"out_0.file", "out_-3.file", "out_12.file.help", "in.file",
                                           "in.file.help", ".out_1.file.tmp.k2j3h4", ".in.file.tmp.abc"};
    for (const std::string& name : systems) writeRecords(dir + "/" + name, {{3.0}});
    // The name matches a system file but the entry is a link. The link has to go, while the file
    // it points to must survive, which the last check of this test confirms.
    fs::create_symlink(outside + "/precious.file", dir + "/out_7.file");
    // Each name comes close to a system name but breaks the pattern: no number after out_, an
    // extra ending, an extra digit, or a temporary without a file name in front. The two
    // directories must stay with the files.
    const std::vector<std::string> others{"notes.txt", "out_x.file", "out_1.file.bak", "in.file2", ".tmp.x",
                                          "sub", "link_to_dir"};
    writeRecords(dir + "/notes.txt", {{4.0}});
    writeRecords(dir + "/out_x.file", {{4.0}});
    writeRecords(dir + "/out_1.file.bak", {{4.0}});
    writeRecords(dir + "/in.file2", {{4.0}});
    writeRecords(dir + "/.tmp.x", {{4.0}});
    // A link to a directory is left in place. A recursive clearing that followed it would reach
    // the files in outside.
    fs::create_directory_symlink(outside, dir + "/link_to_dir");

    clearDirectory(dir);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(fs::exists(outside + "/precious.file"));
}

TEST(CoordinationDirectories, ASearchDirectoryThatIsALinkIsRefusedNotCleared) {
    TempRoot root("coord_clear_link");
    const std::string outside = root.path() + "/outside";
    fs::create_directories(outside);
    writeRecords(outside + "/out_0.file", {{1.0}});
    fs::create_directories(root.path() + "/run");
    const std::string dir = root.path() + "/run/NevoraLS_1_1";
    // Here the search directory itself is the link. Its target holds out_0.file, a name that
    // clearing would remove if it went through the link.
    fs::create_directory_symlink(outside, dir);

    EXPECT_THROW(clearDirectory(dir), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(outside + "/out_0.file"));
}

// A new run clears the search directories of the last one and removes those
// left empty; anything that is not the system's stays where it is.
TEST(CoordinationDirectories, ClearingARunTouchesOnlyItsSearchDirectories) {
    TempRoot root("coord_run");
    const std::string outside = root.path() + "/outside";
    fs::create_directories(outside);
    writeRecords(outside + "/out_0.file", {{1.0}});
    const std::string run = root.path() + "/tmp/7";
    fs::create_directories(root.path() + "/tmp");
    // The claim creates the run directory and its marker. The parent tmp is made beforehand, and
    // the search directories are added by hand below.
    claimRunDirectory(run);
    fs::create_directories(run + "/NevoraLS_1_1");
    writeRecords(run + "/NevoraLS_1_1/out_0.file", {{3.0}});
    writeRecords(run + "/NevoraLS_1_1/in.file", {{3.0}});
    // This search directory holds a foreign file next to a system file, so it loses out_1.file but
    // cannot be removed as empty.
    fs::create_directories(run + "/NevoraLS_1_2");
    writeRecords(run + "/NevoraLS_1_2/out_1.file", {{3.0}});
    writeRecords(run + "/NevoraLS_1_2/mine.txt", {{3.0}});
    // The name is that of a search directory but the entry is a link, so neither the link nor the
    // out-file behind it may be touched.
    fs::create_directory_symlink(outside, run + "/NevoraLS_2_1");
    // An x where a number belongs means the name does not match, so even an empty directory like
    // this one stays.
    fs::create_directories(run + "/NevoraLS_x");
    writeRecords(run + "/results.csv", {{5.0}});

    clearRunDirectory(run);

    EXPECT_FALSE(fs::exists(run + "/NevoraLS_1_1"));
    EXPECT_FALSE(fs::exists(run + "/NevoraLS_1_2/out_1.file"));
    EXPECT_TRUE(fs::exists(run + "/NevoraLS_1_2/mine.txt"));
    EXPECT_TRUE(fs::is_symlink(run + "/NevoraLS_2_1"));
    EXPECT_TRUE(fs::exists(outside + "/out_0.file"));
    EXPECT_TRUE(fs::is_directory(run + "/NevoraLS_x"));
    EXPECT_TRUE(fs::exists(run + "/results.csv"));
    // The marker has to survive clearing, since a later claim of the same directory is refused
    // without it.
    EXPECT_TRUE(fs::exists(run + "/" + runMarkerName));

    // Nothing to clear is no error.
    clearRunDirectory(root.path() + "/tmp/8");
    // Missing run directories are accepted whether or not the parent exists.
    clearRunDirectory(root.path() + "/no/such/parent");
}

// Process 0 makes its run directory and marks it; it works again in one it
// marked, and refuses one that it did not make, a link, or a file, without
// touching anything in it.
TEST(CoordinationDirectories, ARunDirectoryMustBeOneTheSystemMade) {
    TempRoot root("coord_claim");
    const std::string run = root.path() + "/1";
    claimRunDirectory(run);
    EXPECT_TRUE(fs::is_regular_file(run + "/" + runMarkerName));
    // The second claim succeeds because the first one left its marker as a regular file.
    claimRunDirectory(run);

    const std::string foreign = root.path() + "/2";
    fs::create_directories(foreign);
    writeRecords(foreign + "/precious.file", {{1.0}});
    // The target is a properly marked run directory, so the refusal comes from the path being a
    // link and not from what it leads to.
    fs::create_symlink(run, root.path() + "/3");
    writeRecords(root.path() + "/4", {{1.0}});
    fs::create_directories(root.path() + "/5");
    // A marker that is a link does not count, even when it leads to a real one: the directory is
    // treated like one without a marker.
    fs::create_symlink(run + "/" + runMarkerName, root.path() + "/5/" + runMarkerName);
    const std::pair<std::string, std::string> refused[] = {
        {foreign, "it was not created by a search of this system"},
        {root.path() + "/3", "it is not a directory"},
        {root.path() + "/4", "it is not a directory"},
        {root.path() + "/5", "it was not created by a search of this system"},
    };
    for (const auto& [path, reason] : refused) {
        try {
            claimRunDirectory(path);
            // ADD_FAILURE records the failure and goes on, so the remaining paths are still tried.
            // FAIL would leave the test at the first one.
            ADD_FAILURE() << path << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot use the run directory " + path +
                                                     " for a parallel search: " + reason +
                                                     ".\nChoose another runID, or set NevoraPath to a directory of "
                                                     "your own!\n");
        }
    }
    EXPECT_TRUE(fs::exists(foreign + "/precious.file"));
    // A refused directory must not be marked on the way, or the next claim would accept it.
    EXPECT_FALSE(fs::exists(foreign + "/" + runMarkerName));
}

TEST(CoordinationDirectories, SystemNames) {
    // The temporary pattern is a dot, a system file name, then .tmp. and an ending that may be
    // empty, as in .in.file.tmp. here.
    for (const char* name : {"out_0.file", "out_-12.file", "in.file", "in.file.help", "out_3.file.help",
                             ".out_3.file.tmp.x", ".in.file.tmp.", ".out_3.file.help.tmp.x"})
        EXPECT_TRUE(isCoordinationFileName(name)) << name;
    // The whole name has to match, so a longer ending such as .files or .filex, or a trailing
    // slash, is enough to fail it. A leading dot is accepted only together with the .tmp. part.
    for (const char* name : {"out_.file", "out_1x.file", "out_1.files", "in.file.bak", ".in.file", "in.filex",
                             ".tmp.in.file", "..tmp.", "notes", "out_1.file/"})
        EXPECT_FALSE(isCoordinationFileName(name)) << name;
    for (const char* name : {"NevoraLS_1_1", "NevoraLS_12_-3"}) EXPECT_TRUE(isSearchDirectoryName(name)) << name;
    // Exactly two whole numbers must follow the prefix, with the case of its letters kept: one
    // number, an empty one or three are refused.
    for (const char* name : {"NevoraLS_1", "NevoraLS__1", "NevoraLS_1_", "NevoraLS_a_1", "nevorals_1_1", "NevoraLS_1_1_1"})
        EXPECT_FALSE(isSearchDirectoryName(name)) << name;
}

// ---------------------------------------------------------------- reading records

TEST(CoordinationRecords, ReadsAFileOfWholeRecordsOfThisLength) {
    TempRoot root("coord_read");
    const std::string path = root.path() + "/in.file";
    std::vector<double> doubles(12);
    for (int i = 0; i < 12; ++i) doubles[i] = i;
    // The twelve values are written as one block. The file does not say where records begin, so
    // the length given by the reader alone divides it.
    writeRecords(path, {doubles});

    std::vector<std::vector<double>> records;
    ASSERT_TRUE(readRecords(records, 4, path));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(records[2], (std::vector<double>{8, 9, 10, 11}));
    // Records are appended to what the caller holds.
    ASSERT_TRUE(readRecords(records, 6, path));
    // The same twelve doubles read as records of 6 give two more, and 3 + 2 = 5.
    EXPECT_EQ(records.size(), 5u);
}

// A record of another model (another length) is never read as one of ours: a file that is not whole
// records of this length, or shorter than one, or not a regular file, holds no record at all.
TEST(CoordinationRecords, AnythingElseHoldsNoRecord) {
    TempRoot root("coord_read_refused");
    const std::string path = root.path() + "/in.file";
    // The record already held must still be the only one after each refusal, so a partial read
    // that leaves something behind would be noticed.
    std::vector<std::vector<double>> records{{42.0}};
    const auto refused = [&](std::size_t length) {
        const bool read = readRecords(records, length, path);
        return !read && records.size() == 1u;
    };
    writeRecords(path, {std::vector<double>(10, 1.0)});  // a record of 10: two and a half of 4
    EXPECT_TRUE(refused(4));
    EXPECT_TRUE(refused(3));   // ...and three and a third of 3
    EXPECT_TRUE(refused(11));  // shorter than one record
    writeRecords(path, {});
    EXPECT_TRUE(refused(4));
    fs::remove(path);
    EXPECT_TRUE(refused(4));  // missing
    fs::create_directory(path);
    EXPECT_TRUE(refused(4));
    fs::remove(path);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reader that opened it without care would hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(refused(4));  // returns at once
    fs::remove(path);
    // A device that never runs out of bytes: reading until the end would not return.
    fs::create_symlink("/dev/zero", path);
    EXPECT_TRUE(refused(4));
    fs::remove(path);
    const std::string elsewhere = root.path() + "/elsewhere.file";
    writeRecords(elsewhere, {std::vector<double>(4, 1.0)});
    fs::create_symlink(elsewhere, path);
    EXPECT_TRUE(refused(4));  // a link, even to a good file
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
    // The value to beat: an objective outside the feasibility phase, an infeasibility within it.
    double own;
    // When set, only records close to the best known value qualify, and none that fails to improve
    // on own.
    bool nearBestOnly;
    // When set, records whose rounded sequence is in the adopted list are passed over.
    bool skipAdopted;
    // Index into records, or -1 when none may be taken.
    int expected;
};

class ChooseRecord : public ::testing::TestWithParam<ChoiceCase> {};

}  // namespace

TEST_P(ChooseRecord, PicksTheBestEligibleCandidate) {
    const ChoiceCase& c = GetParam();
    // Sequence 7 is the only adopted one, so the cases that use 7, or 6.6 which rounds to it,
    // exercise skipping. The selection holds a pointer to this vector, which must therefore live
    // until chooseRecord returns.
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
// A skipped adopted record still sets the best known value. With objectives 1 (adopted) and 2,
// near-best filtering measures against 1 and leaves nothing; with 4 and 4.000000005 the second is
// within tolerance and wins. An ineligible record has no such effect. The sequence is rounded
// before the range test, so 2147483647.4 becomes 2147483647 and passes while 2147483648 fails.
// Wrong lengths are 4 and 6 instead of 5.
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

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Rules, ChooseRecord, ::testing::ValuesIn(choiceCases),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- validating a record

TEST(CoordinationRecords, DomainCheckReportsBoundsAndIntegrality) {
    // The variables are raw pointers obtained from the model, so the model is kept in scope for
    // the whole test.
    auto model = coordinationModel();
    const std::vector<Dialectic::Variable*> variables = model->pointers();
    struct Case {
        std::vector<double> solution;
        bool fits;
        // A line starts with 1 for a value outside its bounds or 2 for one that is not whole. The
        // position of the variable comes next and the offending value last; only the bounds form
        // also prints the lower and upper bound.
        std::string diagnostics;
    };
    // Small deviations pass: 10.000000005 against a bound of 10 and 42.000000005 as a whole number
    // are both 5e-9 off. Failing does not always print something, since unlisted, undefined and
    // infinite values are refused silently.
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
        // The first value of the solution is printed on failure to help tell the cases apart.
        EXPECT_EQ(solutionFitsDomains(c.solution.data(), variables, out), c.fits) << c.solution[0];
        EXPECT_EQ(out.str(), c.diagnostics);
    }
}
