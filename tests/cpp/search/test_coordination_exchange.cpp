/*
 * Checks how one process of a coordinated search run trades solutions with the others through
 * files: it publishes its best as a record in its own out-file and takes better records from a
 * shared in-file. A record holds a sequence number, the values, their infeasibility and the
 * objective. The usual test primes a process-0 driver, so that the start is its best and already
 * exported, then writes an in-file by hand and calls exchange, which returns whether a record was
 * taken. What follows is read from the driver's current and best solution, the sequence numbers it
 * noted and the out-file. Later tests join two drivers through the aggregation script and try very
 * long root paths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/Random.hpp"
#include "search/CoordinationPrograms.hpp"
#include "search/CoordinationRecords.hpp"
#include "tests/cpp/search/test_coordination_support.hpp"

using Nevora_Impl::globalGenerator;
using Nevora_Impl::seedGlobalGenerator;

using namespace coordination_test;
using namespace Nevora_Impl;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int n = 5;
constexpr int runID = 7;

// The distances to the centre are 8, 7, 6, 41 and 5, which makes the objective 1855. A record at
// the centre has objective 0 and so beats the start clearly.
const std::vector<double> start{9.0, 9.0, 9.0, 1.0, 0.0};
// Objective of the start: 8^2 + 7^2 + 6^2 + 41^2 + 5^2.
constexpr double startObjective = 64 + 49 + 36 + 1681 + 25;

// Compares bytes rather than values, so 0.0 and -0.0 count as different, which == would let pass.
// This shows that a solution went through the files without any rounding.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Names the .help files in a directory. The tests expect none once a record has been published, so
// a leftover one means that publishing did not finish its work. The directory must exist, or the
// iterator throws.
std::vector<std::string> helpFiles(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".help") found.push_back(entry.path().filename().string());
    return found;
}

// One process of run 7 under a private NevoraPath.
struct ProcessZero {
    // The order of the members matters. The path setting needs the root's path, and the driver is
    // built from the model and the predictors, so it is declared last and destroyed first.
    TempRoot root;
    ScopedNevoraPath nevoraPath;
    std::unique_ptr<CoordinationModel> model = coordinationModel();
    Predictors predictors;
    std::unique_ptr<StepLimitedSearch> driver;

    // The driver is created in the body, when the private NevoraPath is already in force, because
    // creating process 0 lays out its directories under that path.
    explicit ProcessZero(const std::string& stem) : root(stem), nevoraPath(root.path()) {
        driver = coordinatedDriver<StepLimitedSearch>(*model, predictors, 0, runID);
    }
    void primed() { prime(*driver); }
    // Exchanges into the driver's own current solution and value, so a record that is taken
    // replaces both. A test that wants another target calls the driver directly.
    bool exchange(bool nearBestOnly, bool skipAdopted) {
        return driver->exchange(driver->currentSolution.data(), &driver->currentValue, nearBestOnly, skipAdopted);
    }
};

}  // namespace

TEST(CoordinationExchange, ProcessZeroLaysOutTheRunAndPublishesItsStart) {
    ProcessZero p("coord_layout");
    StepLimitedSearch& d = *p.driver;
    // The directory name ends in the driver's running number, which depends on how many drivers
    // this test process made before, so it is read from the driver and not written as a constant.
    const std::string expected = p.root.path() + "/tmp/7/NevoraLS_1_" + std::to_string(d.searchInstance);
    EXPECT_EQ(d.searchDirectory, expected);
    EXPECT_EQ(d.outPath, expected + "/out_0.file");
    EXPECT_EQ(d.inPath, expected + "/in.file");
    ASSERT_TRUE(fs::is_directory(expected));
    EXPECT_TRUE(fs::is_empty(expected));

    // Without an in-file the finish of a run exports the best it has.
    p.primed();
    EXPECT_TRUE(d.exportedBest);
    // The first export carries sequence number 0; later ones count up from there.
    EXPECT_EQ(readDoubles(d.outPath), record(0, start, 0, startObjective));
    EXPECT_TRUE(helpFiles(expected).empty());
}

TEST(CoordinationExchange, NumberedProcessesSeedTheGeneratorFromTheirNumber) {
    TempRoot root("coord_seed");
    ScopedNevoraPath nevoraPath(root.path());
    auto model = coordinationModel();
    Predictors predictors;
    // Puts the generator into a known other state first, so that the match below can only come
    // from creating the driver as process 3.
    seedGlobalGenerator(1);
    auto driver = coordinatedDriver<StepLimitedSearch>(*model, predictors, 3, runID);
    std::mt19937 expected(13797);
    // Compares the first draw of each generator; the call also advances the global one.
    EXPECT_EQ(globalGenerator(), expected());
    // Only process 0 creates anything.
    EXPECT_FALSE(fs::exists(root.path() + "/tmp"));
}

TEST(CoordinationExchange, AdoptsABetterRecordAsBest) {
    ProcessZero p("coord_adopt");
    p.primed();
    StepLimitedSearch& d = *p.driver;
    const std::vector<double> ownRecord = readDoubles(d.outPath);
    const double improvementsBefore = d.counter(StepLimitedSearch::improvements);
    // The in-file also returns this process's own record, as a gathered file may. Its objective
    // only equals the own best, so record 17 is the one to take.
    writeRecords(d.inPath, {ownRecord, record(17, centre, 0, 0)});

    ASSERT_TRUE(p.exchange(true, false));
    EXPECT_EQ(d.currentSolution, centre);
    EXPECT_EQ(d.bestSolution, centre);
    EXPECT_EQ(d.currentValue, 0);
    EXPECT_EQ(d.bestFullValue, 0);
    EXPECT_EQ(d.bestTarget, 0);
    EXPECT_EQ(d.bestInfeasibility, 0);
    EXPECT_EQ(d.adoptedSequenceNumbers, std::vector<int>{17});
    EXPECT_EQ(d.counter(StepLimitedSearch::improvements), improvementsBefore + 1);
    // Taken from the others, so not sent back to them.
    EXPECT_TRUE(d.exportedBest);
    EXPECT_EQ(readDoubles(d.outPath), ownRecord);

    // The same record again is no improvement.
    EXPECT_FALSE(p.exchange(true, false));
}

// A maximising process shares its best as a minimising one does: the start
// it never improved on goes out at the finish, and a record that claims more
// than it delivers here does not hold the own best back.
TEST(CoordinationExchange, BothDirectionsExportTheirBestUnlessARecordBeatsIt) {
    for (const bool maximise : {false, true}) {
        ProcessZero p("coord_export");
        p.model->maximise = maximise;
        p.primed();
        StepLimitedSearch& d = *p.driver;
        EXPECT_TRUE(d.exportedBest) << maximise;
        EXPECT_EQ(readDoubles(d.outPath), record(0, start, 0, startObjective)) << maximise;

        std::vector<double> worse = start;
        worse[0] = -10.0;
        d.exportedBest = false;
        // Moving x0 from 9 to -10 raises its distance from 8 to 11, so the objective here is 1855
        // + 121 - 64 = 1912, while the record claims -1000. The claim gets it chosen and copied to
        // the current solution; the value found here keeps it from becoming the best.
        writeRecords(d.inPath, {record(3, worse, 0, -1000)});
        ASSERT_TRUE(p.exchange(true, false)) << maximise;
        EXPECT_EQ(d.currentSolution, worse);
        EXPECT_EQ(d.bestSolution, start);
        EXPECT_TRUE(d.exportedBest) << maximise;
        // The own best goes out again under the next number, 1, because the record did not beat
        // it.
        EXPECT_EQ(readDoubles(d.outPath), record(1, start, 0, startObjective)) << maximise;

        // A record that is better here too is taken over, not answered.
        d.exportedBest = false;
        writeRecords(d.inPath, {record(4, centre, 0, 0)});
        ASSERT_TRUE(p.exchange(true, false)) << maximise;
        EXPECT_EQ(d.bestSolution, centre);
        // The out-file still holds export 1: the centre came from the others and is not written
        // back.
        EXPECT_EQ(readDoubles(d.outPath), record(1, start, 0, startObjective)) << maximise;
    }
}

// Records of another length belong to another model: an in-file that is not
// whole records of this model's length offers none, not even the whole ones
// before a trailing part, and a longer record is never read as one of ours.
TEST(CoordinationExchange, AnInFileOfAnotherRecordLengthOffersNothing) {
    ProcessZero p("coord_partial");
    p.primed();
    StepLimitedSearch& d = *p.driver;
    const std::vector<double> before = d.bestSolution;
    std::vector<double> modest = centre;
    modest[0] = 2.0;  // objective 1
    const std::vector<double> whole = record(5, modest, 0, 1);
    const std::vector<double> best = record(6, centre, 0, 0);

    std::vector<double> trailing = whole;
    // Eight doubles of a whole record followed by the first four of the next make 12, which is no
    // multiple of 8. The whole record would be an improvement by itself, so taking it would show
    // up.
    trailing.insert(trailing.end(), best.begin(), best.begin() + (n + 3) / 2);
    // A record of a model with two more variables: ours with two values appended before its end.
    std::vector<double> longer(best.begin(), best.begin() + n + 1);
    // The two extra values, infeasibility and objective make ten doubles. Read as a record of
    // eight, the first part would look like the centre with infeasibility 0 and objective 0, a
    // perfect offer.
    longer.insert(longer.end(), {0.0, 0.0, 0.0, 0.0});
    for (const std::vector<double>& doubles : {trailing, longer}) {
        writeRecords(d.inPath, {doubles});
        EXPECT_FALSE(p.exchange(true, false));
        EXPECT_EQ(d.bestSolution, before);
        EXPECT_TRUE(d.adoptedSequenceNumbers.empty());
    }
}

// ---------------------------------------------------------------- records from outside

namespace {

struct Poison {
    const char* name;
    std::function<void(std::vector<double>&)> apply;
};

class IneligibleRecord : public ::testing::TestWithParam<Poison> {};

// Each entry spoils one field: r[0] is the sequence number, r[1] to r[n] are the values, r[n + 1]
// is the infeasibility and r[n + 2] the objective. Sequence numbers are kept as int, so 4294967296
// and -2147483649, one below the smallest 32-bit int, do not fit. The last entry is sound but
// claims exactly the start's 1855, and a tie is no improvement.
const std::vector<Poison> poisons{
    {"NaNValue", [](std::vector<double>& r) { r[1] = nan; }},
    {"InfiniteValue", [](std::vector<double>& r) { r[3] = inf; }},
    {"NaNObjective", [](std::vector<double>& r) { r[n + 2] = nan; }},
    {"MinusInfinityObjective", [](std::vector<double>& r) { r[n + 2] = -inf; }},
    {"NaNInfeasibility", [](std::vector<double>& r) { r[n + 1] = nan; }},
    {"Infeasible", [](std::vector<double>& r) { r[n + 1] = 0.5; }},
    {"NaNSequence", [](std::vector<double>& r) { r[0] = nan; }},
    {"InfiniteSequence", [](std::vector<double>& r) { r[0] = inf; }},
    {"SequenceAboveInt32", [](std::vector<double>& r) { r[0] = 4294967296.0; }},
    {"SequenceBelowInt32", [](std::vector<double>& r) { r[0] = -2147483649.0; }},
    {"OwnValueExactly", [](std::vector<double>& r) { r[n + 2] = startObjective; }},
};

}  // namespace

TEST_P(IneligibleRecord, IsIgnored) {
    ProcessZero p("coord_poison");
    p.primed();
    StepLimitedSearch& d = *p.driver;
    // Apart from the spoiled field the record is very attractive, the centre with a claim of
    // -1000, so it would be chosen if the damage went unnoticed.
    std::vector<double> poisoned = record(3, centre, 0, -1000);
    GetParam().apply(poisoned);

    writeRecords(d.inPath, {poisoned});
    // The capture spans both exchanges: an ineligible record is passed over without a diagnostic
    // line and without being noted as taken.
    CoutCapture capture;
    EXPECT_FALSE(p.exchange(true, false));
    EXPECT_EQ(d.bestSolution, start);
    EXPECT_TRUE(d.adoptedSequenceNumbers.empty());

    // A sound record beside it is still found.
    std::vector<double> modest = centre;
    modest[0] = 2.0;
    // The spoiled record stands first, so the exchange must go on past it. That differs from a
    // record outside the domains, which ends the exchange.
    writeRecords(d.inPath, {poisoned, record(4, modest, 0, 1)});
    EXPECT_TRUE(p.exchange(true, false));
    EXPECT_EQ(d.bestSolution, modest);
    EXPECT_EQ(d.adoptedSequenceNumbers, std::vector<int>{4});
    EXPECT_EQ(capture.text(), "");
}

// The names become part of the test names, so each must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Records, IneligibleRecord, ::testing::ValuesIn(poisons),
                         [](const ::testing::TestParamInfo<Poison>& info) { return std::string(info.param.name); });

TEST(CoordinationExchange, ARecordOfShortLengthIsNoRecord) {
    ProcessZero p("coord_short");
    p.primed();
    StepLimitedSearch& d = *p.driver;
    std::vector<double> shortened = record(4, centre, 0, 0);
    // Seven doubles instead of eight. Both settings of nearBestOnly must refuse them.
    shortened.pop_back();
    writeRecords(d.inPath, {shortened});
    EXPECT_FALSE(p.exchange(true, false));
    EXPECT_FALSE(p.exchange(false, false));
    EXPECT_EQ(d.bestSolution, start);
}

// A record outside the domains ends the exchange: the diagnostic line is
// printed, the record counts as taken, and no other record is tried until the
// next exchange.
TEST(CoordinationExchange, RejectedRecordReportsAndEndsTheExchange) {
    ProcessZero p("coord_reject");
    p.primed();
    StepLimitedSearch& d = *p.driver;
    std::vector<double> outside = centre;
    outside[0] = 10.5;
    std::vector<double> sound = centre;
    sound[1] = 2.5;
    // Record 5 claims 0 and record 6 claims 0.25, from x1 lying 0.5 off its centre, so record 5 is
    // tried first. Its x0 of 10.5 exceeds the upper bound 10.
    writeRecords(d.inPath, {record(5, outside, 0, 0), record(6, sound, 0, 0.25)});

    {
        CoutCapture capture;
        EXPECT_FALSE(p.exchange(true, false));
        EXPECT_EQ(capture.text(), "1: 0 0 -10 10 10.5\n");
    }
    EXPECT_EQ(d.bestSolution, start);
    EXPECT_EQ(d.adoptedSequenceNumbers, std::vector<int>{5});

    // Skipping records taken before, the next exchange reaches the sound one.
    EXPECT_TRUE(p.exchange(false, true));
    EXPECT_EQ(d.bestSolution, sound);
    EXPECT_EQ(d.adoptedSequenceNumbers, (std::vector<int>{5, 6}));
}

// Every kind of domain breach of the chosen record prints its line and ends
// the exchange without a record, also when a sound one stands beside it.
TEST(CoordinationExchange, OutOfDomainRecordsAreRejectedWithTheirDiagnostics) {
    struct Case {
        int variable;
        double value;
        const char* diagnostics;
    };
    // Lines that begin with 1 report a value outside its bounds and end with the lower bound, the
    // upper bound and the value. Variable 3 ranges from 1 to 100, so 41.5 passes the bounds and
    // fails only for not being whole, which gives a line beginning with 2. The last case is
    // refused without any line.
    const std::vector<Case> cases{
        {0, 10.5, "1: 0 0 -10 10 10.5\n"},
        {2, -10.25, "1: 2 0 -10 10 -10.25\n"},
        {3, 0.0, "1: 3 1 1 100 0\n"},
        {3, 41.5, "2: 3 1 41.5\n"},
        {4, 4.5, "2: 4 2 4.5\n"},
        {4, 3.0, ""},
    };
    for (const Case& c : cases) {
        ProcessZero p("coord_domains");
        p.primed();
        StepLimitedSearch& d = *p.driver;
        std::vector<double> outside = centre;
        outside[static_cast<std::size_t>(c.variable)] = c.value;
        std::vector<double> sound = centre;
        sound[0] = 2.0;
        writeRecords(d.inPath, {record(8, outside, 0, 0), record(9, sound, 0, 1)});

        CoutCapture capture;
        EXPECT_FALSE(p.exchange(true, false)) << c.value;
        EXPECT_EQ(capture.text(), c.diagnostics);
        // The current solution was the target of the exchange, so a refused record must leave it
        // untouched as well.
        EXPECT_EQ(d.currentSolution, start) << c.value;
        EXPECT_EQ(d.bestSolution, start) << c.value;
        EXPECT_EQ(d.adoptedSequenceNumbers, std::vector<int>{8}) << c.value;
    }
}

TEST(CoordinationExchange, RecordRefusedByTheGroupCheckIsDroppedSilently) {
    ProcessZero p("coord_groups");
    p.primed();
    StepLimitedSearch& d = *p.driver;
    // Switched off only after priming, so that the start is accepted as usual. The record lies
    // inside all domains and claims the best value, which leaves the group check as the only
    // ground for refusal.
    p.model->acceptGroups = false;
    writeRecords(d.inPath, {record(9, centre, 0, 0)});
    CoutCapture capture;
    EXPECT_FALSE(p.exchange(true, false));
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(d.bestSolution, start);
    EXPECT_EQ(d.adoptedSequenceNumbers, std::vector<int>{9});
}

TEST(CoordinationExchange, WorseRecordIsCopiedButNotAdoptedAsBest) {
    ProcessZero p("coord_worse");
    p.primed();
    StepLimitedSearch& d = *p.driver;
    std::vector<double> worse = start;
    worse[0] = -10.0;
    writeRecords(d.inPath, {record(2, worse, 0, startObjective + 57)});
    // With nearBestOnly off, a record that claims 1912 against the own 1855 is still taken. It
    // goes to the second solution, so the current one is not the target here.
    ASSERT_TRUE(d.exchange(d.secondSolution.data(), &d.secondValue, false, false));
    EXPECT_EQ(d.secondSolution, worse);
    EXPECT_EQ(d.secondValue, startObjective + 11 * 11 - 8 * 8);
    EXPECT_EQ(d.bestSolution, start);
    EXPECT_EQ(d.bestTarget, startObjective);
}

TEST(CoordinationExchange, FeasibilityPhaseAdoptsALowerInfeasibility) {
    ProcessZero p("coord_phase");
    // Set before priming, because priming evaluates the start and its infeasibility of 9 + 9 - 0 =
    // 18 becomes the best to beat.
    p.model->limit = 0;  // the start violates x0 + x1 <= 0 by 18
    p.model->feasibilityPhase = true;
    p.primed();
    StepLimitedSearch& d = *p.driver;
    ASSERT_EQ(d.bestInfeasibility, 18);
    // Exported in the phase although infeasible.
    EXPECT_EQ(readDoubles(d.outPath), record(0, start, 18, startObjective));

    std::vector<double> closer = centre;
    closer[0] = 1.0;
    closer[1] = 1.0;  // violation 2
    // The centre has the better objective, 0 against 1, but violates the limit by 1 + 2 = 3 where
    // the other record violates it by 2. In this phase the lower infeasibility decides.
    writeRecords(d.inPath, {record(1, centre, 3, 0), record(2, closer, 2, 1)});
    ASSERT_TRUE(p.exchange(true, false));
    EXPECT_EQ(d.bestSolution, closer);
    EXPECT_EQ(d.bestInfeasibility, 2);
    EXPECT_EQ(d.adoptedSequenceNumbers, std::vector<int>{2});
}

// ---------------------------------------------------------------- publication

TEST(CoordinationExchange, EveryAcceptedBestIsPublishedWholeWithTheObjectiveSignedForMinimising) {
    for (const bool maximise : {false, true}) {
        ProcessZero p("coord_publish");
        p.model->maximise = maximise;
        p.primed();
        StepLimitedSearch& d = *p.driver;
        std::vector<double> better = centre;
        better[0] = 1.5;  // objective 0.25
        d.currentSolution = better;
        d.acceptCurrent();
        ASSERT_EQ(d.bestSolution, better);

        // The model reports the negated objective when it maximises, so bestTarget is -0.25 there,
        // yet the record holds 0.25 in both directions. Processes can therefore compare records by
        // the smaller value.
        const double sign = maximise ? -1.0 : 1.0;
        EXPECT_EQ(d.bestTarget, sign * 0.25);
        const std::vector<double> written = readDoubles(d.outPath);
        // exportSequence is the number of the next export, so the record just written carries one
        // less.
        EXPECT_EQ(written, record(static_cast<double>(d.exportSequence - 1), better, 0, 0.25)) << maximise;
        EXPECT_TRUE(helpFiles(d.searchDirectory).empty());
    }
}

// ---------------------------------------------------------------- two processes

// Process 1 searches and publishes; the aggregation program of the examples
// gathers the out-files; process 0 takes process 1's better solution.
TEST(CoordinationExchange, TwoProcessesOfOneRunMeetThroughTheAggregator) {
    ProcessZero zero("coord_meet");
    const std::string root = zero.root.path();
    // The script must be in place under the root before process 1 runs, as its run starts and ends
    // an aggregator of its own.
    installProgram(root + "/scripts/nevoraagg.sh",
                   readText(repositoryPath() + "/examples/parallel/scripts/nevoraagg.sh"));
    zero.primed();
    StepLimitedSearch& a = *zero.driver;

    auto model = coordinationModel();
    Predictors predictors;
    auto one = coordinatedDriver<StepLimitedSearch>(*model, predictors, 1, runID);
    // The two drivers live in one test process, so their running numbers
    // differ; processes of a real run count alike and meet by themselves.
    one->searchDirectory = a.searchDirectory;
    one->outPath = a.searchDirectory + "/out_1.file";
    one->inPath = a.inPath;
    {
        CoutCapture capture;
        one->run(0, 4000, -1e30);
        EXPECT_NE(capture.text().find("Terminating Aggregator\n"), std::string::npos);
    }
    ASSERT_LT(one->bestTarget, startObjective);
    const std::vector<double> published = readDoubles(one->outPath);
    ASSERT_EQ(published.size(), static_cast<std::size_t>(n + 3));
    // Skipping the sequence number in front and the infeasibility and objective at the end leaves
    // the n values, which must match the best bit for bit.
    EXPECT_TRUE(sameBits(std::vector<double>(published.begin() + 1, published.end() - 2), one->bestSolution));

    // Aggregation while process 0 goes on.
    ExternalProgram aggregator;
    aggregator.start(root + "/scripts/nevoraagg.sh", {a.searchDirectory, a.inPath, std::to_string(n), "5"});
    bool gathered = false;
    // The aggregator works in its own time, so the in-file is polled until it holds process 1's
    // record. A file that cannot be read yet counts as one more attempt, and the sleeps add up to
    // about 30 seconds before the test gives up.
    for (int attempt = 0; attempt < 3000 && !gathered; ++attempt) {
        std::vector<std::vector<double>> records;
        if (readRecords(records, n + 3, a.inPath))
            for (const auto& r : records) gathered = gathered || r == published;
        if (!gathered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(gathered);

    ASSERT_TRUE(zero.exchange(true, false));
    EXPECT_TRUE(sameBits(a.bestSolution, one->bestSolution));
    EXPECT_EQ(a.bestTarget, one->bestTarget);
    // Process 0 notes the number process 1 gave the record, which shows that the aggregator passes
    // it on unchanged.
    EXPECT_EQ(a.adoptedSequenceNumbers, std::vector<int>{static_cast<int>(published[0])});
}

// ---------------------------------------------------------------- long roots

TEST(CoordinationExchange, AVeryLongNevoraPathWorks) {
    TempRoot base("coord_long");
    std::string root = base.path();
    // Five folders of 250 characters plus a slash add 1255 characters. Each name stays below the
    // usual limit of 255 for a single name, so only the whole path is long.
    for (char c : std::string("abcde")) root += "/" + std::string(250, c);
    fs::create_directories(root);
    ScopedNevoraPath nevoraPath(root);

    auto model = coordinationModel();
    Predictors predictors;
    auto driver = coordinatedDriver<StepLimitedSearch>(*model, predictors, 0, runID);
    ASSERT_GT(driver->outPath.size(), 1250u);
    prime(*driver);
    EXPECT_EQ(readDoubles(driver->outPath), record(0, start, 0, startObjective));

    writeRecords(driver->inPath, {record(1, centre, 0, 0)});
    ASSERT_TRUE(driver->exchange(driver->currentSolution.data(), &driver->currentValue, true, false));
    EXPECT_EQ(driver->bestSolution, centre);
}

TEST(CoordinationExchange, ARootBeyondTheSystemsPathLimitIsRefusedWithAnError) {
    ScopedNevoraPath nevoraPath(uniqueTempPath("coord_too_long") + "/" + std::string(5000, 'x'));
    auto model = coordinationModel();
    Predictors predictors;
    // The error comes from creating the driver, where process 0 sets up its directory, and not
    // from a later export.
    EXPECT_THROW(coordinatedDriver<StepLimitedSearch>(*model, predictors, 0, runID), std::runtime_error);
}
