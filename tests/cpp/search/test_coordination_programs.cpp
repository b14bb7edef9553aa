/*
 * Runs real child processes to check how a search starts, waits for and stops its helper programs.
 * Small shell scripts take the place of the programs and record their arguments and process id in
 * a file ending in .args, which the tests wait for and compare with what was asked. The first
 * tests drive the process holders directly. The typed tests then run whole searches with both
 * drivers, where pruning has to finish before the aggregator starts and the aggregator must be
 * gone once the run or its driver ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "search/CoordinationPrograms.hpp"
#include "tests/cpp/search/test_coordination_support.hpp"

using namespace coordination_test;
using namespace Nevora_Impl;

// ---------------------------------------------------------------- child processes

TEST(ExternalProgram, StartsFromAPathAndAnArgumentVectorWithoutAShell) {
    TempRoot root("prog_argv");
    const std::string program = root.path() + "/recorder";
    installProgram(program, recordingProgram(true));
    const std::string marker = root.path() + "/HACKED";
    // A shell would split the first argument, run the touch command, expand the star and cut the
    // last one at the semicolon. Handed over as a vector, all five arrive unchanged, including the
    // empty one.
    const std::vector<std::string> arguments{"with space", "$(touch " + marker + ")", "*", "", "semi;colon"};

    ExternalProgram child;
    child.start(program, arguments);
    ASSERT_TRUE(waitForFile(program + ".args"));
    const RecordedCall call = readRecordedCall(program + ".args");
    EXPECT_EQ(call.arguments, arguments);
    // The script reports its own process id, so equality shows that the holder tracks the program
    // itself and not a process in between.
    EXPECT_EQ(call.pid, child.pid());
    EXPECT_FALSE(fs::exists(marker));

    child.terminate();
    EXPECT_EQ(child.pid(), -1);
    EXPECT_TRUE(processGone(call.pid));
    // A second stop must be harmless, since a holder may be stopped explicitly and then go out of
    // scope.
    child.terminate();  // nothing left to do
}

TEST(ExternalProgram, NoChildOutlivesItsHolder) {
    TempRoot root("prog_scope");
    const std::string program = root.path() + "/recorder";
    installProgram(program, recordingProgram(true));
    int first = -1;
    {
        ExternalProgram child;
        child.start(program, {"a"});
        ASSERT_TRUE(waitForFile(program + ".args"));
        first = readRecordedCall(program + ".args").pid;
        // The record of the first child is removed so that the next wait cannot be satisfied by
        // it.
        fs::remove(program + ".args");

        // A new start replaces the child it holds.
        child.start(program, {"b"});
        // Checked right after start returns: the old child is already gone by then, not merely
        // asked to stop.
        EXPECT_TRUE(processGone(first));
        ASSERT_TRUE(waitForFile(program + ".args"));
        first = readRecordedCall(program + ".args").pid;
        EXPECT_FALSE(processGone(first));
    }
    // No terminate was called in the block, so the end of the second child is the work of the
    // destructor.
    EXPECT_TRUE(processGone(first));
}

namespace {

// True once the process has ended (a zombie left to a parent that is not
// this test counts as ended); waits up to five seconds for it.
bool processEnds(int pid) {
    // A steady clock keeps the limit at five seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
        // In /proc/<pid>/stat the state letter follows the program name in parentheses. The name
        // may itself contain a parenthesis, so the last one is searched for, and ") Z" there means
        // a zombie.
        const std::size_t close = stat.rfind(')');
        // An empty text means there is no stat entry left to read, which counts as ended. The
        // state is tested before the deadline, so even a late call looks once more.
        if (stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// A script's helper (the aggregation program's sleep between two rounds, its
// copy of an out-file) ends with the script instead of running on as an orphan.
TEST(ExternalProgram, StoppingAProgramEndsTheHelpersItHasRunning) {
    TempRoot root("prog_group");
    const std::string program = root.path() + "/recorder";
    const std::string helper = root.path() + "/helper.pid";
    // The script starts a sleep in the background and writes its id to a .help file, then renames
    // it. The rename makes the final file appear complete, so the test cannot read an empty id and
    // fail in stoi.
    installProgram(program, recordingProgram(true, "sleep 60 &\necho $! > \"" + helper + ".help\"\nmv \"" +
                                                       helper + ".help\" \"" + helper + "\"\n"));
    ExternalProgram child;
    child.start(program, {});
    ASSERT_TRUE(waitForFile(program + ".args"));
    ASSERT_TRUE(waitForFile(helper));
    const int helperPid = std::stoi(readText(helper));
    EXPECT_FALSE(processGone(helperPid));

    child.terminate();
    // The helper is a child of the script and not of this test, so the test cannot wait for it
    // directly and polls its state instead.
    const bool ended = processEnds(helperPid);
    // If the stop missed the helper, it is killed here so that a failing test does not leave a
    // sleep of a minute running.
    if (!ended) ::kill(helperPid, SIGKILL);
    EXPECT_TRUE(ended);
}

TEST(ExternalProgram, AChildThatEndedByItselfIsReapedQuietly) {
    TempRoot root("prog_ended");
    const std::string program = root.path() + "/recorder";
    installProgram(program, recordingProgram(false));
    ExternalProgram child;
    child.start(program, {});
    ASSERT_TRUE(waitForFile(program + ".args"));
    const int pid = readRecordedCall(program + ".args").pid;
    // The program ends without being told to, so it may have exited before this call. The holder
    // still has to collect it, as an exited child stays a zombie until its parent waits for it.
    child.terminate();
    EXPECT_TRUE(processGone(pid));
}

TEST(ExternalProgram, RunToCompletionWaitsForTheExit) {
    TempRoot root("prog_wait");
    const std::string program = root.path() + "/recorder";
    installProgram(program, recordingProgram(false, "sleep 0.3\n"));
    // The 0.3 second sleep exposes a call that returns early. There is no waitForFile afterwards:
    // the record must already exist and the process must be gone.
    ExternalProgram::runToCompletion(program, {root.path() + "/in.file", "12"});
    ASSERT_TRUE(fs::exists(program + ".args"));
    const RecordedCall call = readRecordedCall(program + ".args");
    EXPECT_EQ(call.arguments, (std::vector<std::string>{root.path() + "/in.file", "12"}));
    EXPECT_TRUE(processGone(call.pid));
}

TEST(ExternalProgram, AMissingProgramRaisesTheProcessLibrarysError) {
    TempRoot root("prog_missing");
    ExternalProgram child;
    // The failure to start is reported by start itself in the parent, and the holder stays empty
    // with a pid of -1.
    EXPECT_THROW(child.start(root.path() + "/scripts/nevoraagg.sh", {}), std::system_error);
    EXPECT_EQ(child.pid(), -1);
    EXPECT_THROW(ExternalProgram::runToCompletion(root.path() + "/bin/prune", {}), std::system_error);
}

// A program that made its temporary in-file and is stopped before it renames it.
TEST(FileWritingProgram, StoppedOrEndedItLeavesNoTemporaryFileOfItsFile) {
    TempRoot root("prog_leftovers");
    const std::string inFile = root.path() + "/in.file";
    const std::string program = root.path() + "/writer";
    // Other files stay: the in-file itself, another file's temporary and a name that only looks alike.
    const std::vector<std::string> kept{inFile, root.path() + "/.out_0.file.tmp.abc", root.path() + "/in.file.tmp.x"};
    // installProgram serves here only as a way to write a small file.
    for (const std::string& path : kept) installProgram(path, "keep\n");
    // Both endings are covered: true stops a program that is still running, false lets it finish
    // by itself.
    for (const bool stayAlive : {true, false}) {
        // The script creates a hidden temporary of in.file beside itself and never renames it,
        // like a writer interrupted halfway.
        installProgram(program, recordingProgram(stayAlive, ": > \"$(dirname \"$0\")/.in.file.tmp.half\"\n"));
        // Clears the record of the previous round so that the wait below is for this child. On the
        // first round there is nothing to remove, which is no error.
        fs::remove(program + ".args");
        if (stayAlive) {
            FileWritingProgram writer;
            writer.start(program, {}, inFile);
            ASSERT_TRUE(waitForFile(program + ".args"));
            // The temporary is seen before the stop, so its absence afterwards can be put down to
            // terminate.
            ASSERT_TRUE(fs::exists(root.path() + "/.in.file.tmp.half"));
            writer.terminate();
        } else {
            FileWritingProgram::runToCompletion(program, {}, inFile);
        }
        EXPECT_FALSE(fs::exists(root.path() + "/.in.file.tmp.half")) << stayAlive;
        for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    }
}

// ---------------------------------------------------------------- process 1 of a run

namespace {

// The fixture is empty and exists only to run each test below once per driver type.
template <class Driver>
class ProcessOne : public ::testing::Test {};

// The budget of each driver and the aggregator's last argument it gives.
template <class Driver>
struct BudgetOf;
template <>
struct BudgetOf<StepLimitedSearch> {
    static constexpr double amount = 2500;
    static constexpr const char* argument = "3";
};
template <>
struct BudgetOf<TimeLimitedSearch> {
    static constexpr double amount = 0.05;
    static constexpr const char* argument = "1";
};

using Drivers = ::testing::Types<StepLimitedSearch, TimeLimitedSearch>;

// A NevoraPath root with stand-ins for both programs. The pruning stand-in
// takes its time; the aggregation stand-in notes whether pruning had finished
// when it started.
struct ProgramRoot {
    // Members are initialised in the order they are declared, so root has to stay first:
    // nevoraPath and both program paths are built from it.
    TempRoot root;
    ScopedNevoraPath nevoraPath;
    std::string prune, aggregator;

    explicit ProgramRoot(const std::string& stem)
        : root(stem),
          nevoraPath(root.path()),
          prune(root.path() + "/bin/prune"),
          aggregator(root.path() + "/scripts/nevoraagg.sh") {
        installProgram(prune, recordingProgram(false, "sleep 0.2\n"));
        // The script leaves a file ending in .after-prune only if the pruning record already
        // exists when it gets to this line. A driver that started the aggregator without waiting
        // for pruning would leave none.
        installProgram(aggregator,
                       recordingProgram(true, "[ -e \"" + prune + ".args\" ] && : > \"$0.after-prune\"\n"));
    }
};

}  // namespace

TYPED_TEST_SUITE(ProcessOne, Drivers);

TYPED_TEST(ProcessOne, StartsTheProgramsAtEveryRunAndTerminatesTheAggregatorAtEveryFinish) {
    ProgramRoot programs("prog_run");
    auto model = coordinationModel();
    Predictors predictors;
    // The arguments after the predictors are the process number, the run number that appears as
    // tmp/4 in the path, and whether to prune.
    auto driver = coordinatedDriver<TypeParam>(*model, predictors, 1, 4, true);
    // Both programs receive the number of variables as text. The expected list is in the order the
    // aggregator gets it: directory, in-file, this number and the value that depends on the
    // driver.
    const std::string n = "5";
    const std::vector<std::string> expected{driver->searchDirectory, driver->inPath, n,
                                            BudgetOf<TypeParam>::argument};
    EXPECT_EQ(driver->searchDirectory,
              programs.root.path() + "/tmp/4/NevoraLS_1_" + std::to_string(driver->searchInstance));

    int previous = -1;
    for (int mode : {0, 1}) {
        // All traces of the previous mode are removed, so each check in this round speaks for this
        // run alone.
        fs::remove(programs.aggregator + ".args");
        fs::remove(programs.prune + ".args");
        fs::remove(programs.aggregator + ".after-prune");
        // The search goes on only once the aggregator has recorded its call.
        model->waitForFile = programs.aggregator + ".args";
        CoutCapture capture;
        driver->run(mode, BudgetOf<TypeParam>::amount, -1e30);
        const std::string output = capture.text();

        ASSERT_TRUE(fs::exists(programs.aggregator + ".args"));
        const RecordedCall aggregation = readRecordedCall(programs.aggregator + ".args");
        EXPECT_EQ(aggregation.arguments, expected);
        EXPECT_TRUE(fs::exists(programs.aggregator + ".after-prune"));
        EXPECT_EQ(readRecordedCall(programs.prune + ".args").arguments, (std::vector<std::string>{driver->inPath, n}));

        // The message must appear, and a search from just behind its start must find no second
        // one, so the aggregator is stopped exactly once per run.
        const std::size_t at = output.find("Terminating Aggregator\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(output.find("Terminating Aggregator\n", at + 1), std::string::npos);
        // The driver still exists at this point, so the process was ended by the finish of the run
        // and not by the driver's destructor.
        EXPECT_TRUE(processGone(aggregation.pid));
        // A new aggregator for every run.
        EXPECT_NE(aggregation.pid, previous);
        previous = aggregation.pid;
    }
}

TYPED_TEST(ProcessOne, WithoutPruningOnlyTheAggregatorRuns) {
    ProgramRoot programs("prog_noprune");
    auto model = coordinationModel();
    Predictors predictors;
    auto driver = coordinatedDriver<TypeParam>(*model, predictors, 1, 4, false);
    // Holding the search until the aggregator has recorded its call keeps a short run from ending
    // before there is a record to read.
    model->waitForFile = programs.aggregator + ".args";
    CoutCapture capture;
    driver->run(0, BudgetOf<TypeParam>::amount, -1e30);
    EXPECT_FALSE(fs::exists(programs.prune + ".args"));
    ASSERT_TRUE(fs::exists(programs.aggregator + ".args"));
    EXPECT_TRUE(processGone(readRecordedCall(programs.aggregator + ".args").pid));
}

// A run left by an error does not reach its finish; the aggregator still goes
// with the driver that started it.
TYPED_TEST(ProcessOne, AnErrorDuringTheRunLeavesNoChildBehind) {
    ProgramRoot programs("prog_error");
    auto model = coordinationModel();
    Predictors predictors;
    auto driver = coordinatedDriver<TypeParam>(*model, predictors, 1, 4, false);
    model->waitForFile = programs.aggregator + ".args";
    // The model throws during the search, after the wait above, so the aggregator is known to be
    // running when the error leaves the run.
    model->throwAfter = 3;
    CoutCapture capture;
    EXPECT_THROW(driver->run(0, BudgetOf<TypeParam>::amount, -1e30), std::domain_error);
    ASSERT_TRUE(fs::exists(programs.aggregator + ".args"));
    const int pid = readRecordedCall(programs.aggregator + ".args").pid;
    // The id is read first, then the driver is destroyed. Only after that is the process required
    // to be gone.
    driver.reset();
    EXPECT_TRUE(processGone(pid));
}

TYPED_TEST(ProcessOne, AMissingAggregatorFailsTheRun) {
    TempRoot root("prog_noagg");
    ScopedNevoraPath nevoraPath(root.path());
    auto model = coordinationModel();
    Predictors predictors;
    // Pruning is off, so the missing aggregator is the program that makes the run fail.
    auto driver = coordinatedDriver<TypeParam>(*model, predictors, 1, 4, false);
    CoutCapture capture;
    try {
        driver->run(0, BudgetOf<TypeParam>::amount, -1e30);
        FAIL() << "the run started without its aggregation program";
    } catch (const std::system_error& error) {
        FAIL() << "the process library's error: " << error.what();
    } catch (const std::runtime_error& error) {
        // The message names the full path, the system's reason and the NevoraPath in use, so the
        // user can see which setting led to the missing file.
        EXPECT_EQ(std::string(error.what()),
                  "Cannot start the aggregation program " + root.path() +
                      "/scripts/nevoraagg.sh: No such file or directory\nA parallel search runs it as "
                      "<NevoraPath>/scripts/nevoraagg.sh, and NevoraPath is " +
                      root.path() +
                      ".\nPut the program there, or set NevoraPath to the directory that holds "
                      "scripts/nevoraagg.sh!\n");
    }
}
