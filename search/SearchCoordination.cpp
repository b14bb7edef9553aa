#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/Random.hpp"
#include "search/CoordinationPaths.hpp"
#include "search/CoordinationRecords.hpp"
#include "search/SearchDriver.hpp"

namespace Nevora_Impl {

// Parallel search between processes that share nothing but files: each
// publishes its best solution as one record in its out-file, process 1's
// aggregation program gathers the out-files into the in-file, and every
// process now and then takes a better solution from it.

namespace {

// The run's budget as the aggregation program's last argument: whole seconds
// for a time budget, thousands of evaluations for a step budget, rounded up.
std::string budgetArgument(double amount) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(0);
    // + 0.0 turns the -0 of a ceiling of a small negative amount into 0.
    text << std::ceil(amount) + 0.0;
    return text.str();
}

}  // namespace

void LocalSearch::setUpCoordination(int envInstance, int runID) {
    const CoordinationPaths paths = coordinationPaths(nevoraRoot(), runID, envInstance, searchInstance, processID);
    root = paths.root;
    if (processID != 0)
        seedGlobalGenerator(processSeed(processID));
    else
        ensureDirectory(paths.tmpDirectory);

    // Only process 0 creates or clears anything; the others rely on its
    // directories. An old run is cleared once, at the first search.
    // Process 0 works only in a run directory that a search of this system
    // made and that belongs to this user, and it removes only what the system
    // puts there.
    if (processID == 0) {
        claimRunDirectory(paths.runDirectory);
        if (envInstance == 1 && searchInstance == 1) clearRunDirectory(paths.runDirectory);
        ensureDirectory(paths.searchDirectory);
        clearDirectory(paths.searchDirectory);
    }
    searchDirectory = paths.searchDirectory;
    outPath = paths.outPath;
    inPath = paths.inPath;
}

bool LocalSearch::exchangeWithPeers(double* values, double* valueSlot, bool nearBestOnly,
                                             bool skipAdopted) {
    const int n = variableCount;
    const bool feasibilityPhase = env->inFeasibilityPhase();
    const double sign = env->isMaximization() ? -1.0 : 1.0;

    bool haveRecord = false;
    double recordTarget = 1e20;
    double recordInfeasibility = 1e20;
    std::vector<double> recordReportValues;

    std::vector<std::vector<double>> records;
    if (readRecords(records, static_cast<std::size_t>(n) + 3, inPath)) {
        RecordSelection selection;
        selection.variableCount = n;
        selection.feasibilityPhase = feasibilityPhase;
        selection.ownValue = feasibilityPhase ? bestInfeasibility : sign * bestTarget;
        selection.nearBestOnly = nearBestOnly;
        selection.skipAdopted = skipAdopted;
        selection.adopted = &adoptedSequenceNumbers;
        const int chosen = chooseRecord(records, selection);
        if (chosen >= 0) {
            const std::vector<double>& record = records[static_cast<std::size_t>(chosen)];
            int sequence = 0;
            recordSequenceNumber(record[0], sequence);
            adoptedSequenceNumbers.push_back(sequence);
            const double* solution = record.data() + 1;
            if (solutionFitsDomains(solution, variables, std::cout) && env->checkGroups(solution)) {
                std::copy(solution, solution + n, values);
                *valueSlot = env->evaluate(values, false, false, false);
                recordTarget = env->targetValueFull();
                recordInfeasibility = env->infeasibility(false);
                recordReportValues = env->reportValues();
                haveRecord = true;
            }
        }
    }

    // Export check: publish the own best unless a record at hand beats it.
    // Both objectives are compared with the sign of the record format, so
    // that a maximising process shares its best as a minimising one does;
    // the search value (bestFullValue) is no objective once a goal is set.
    if (!exportedBest && nearBestOnly) {
        const bool due = feasibilityPhase
                             ? !haveRecord || bestInfeasibility <= recordInfeasibility + 1e-8
                             : bestInfeasibility < 1e-8 &&
                                   (!haveRecord || sign * recordTarget + 1e-8 >= sign * bestTarget);
        if (due) {
            publishBest();
            exportedBest = true;
        }
    }
    if (!haveRecord) return false;

    const bool better = feasibilityPhase
                            ? recordInfeasibility < bestInfeasibility
                            : sign * bestTarget > sign * recordTarget && recordInfeasibility < 1e-8;
    if (better) {
        std::copy(values, values + n, bestSolution.begin());
        bestValue = env->evaluateSampled(bestSolution.data());
        bestSampledTarget = env->targetValueSampled();
        bestSampledInfeasibility = env->infeasibility(true);
        bestInfeasibility = recordInfeasibility;
        bestFullValue = *valueSlot;
        bestTarget = recordTarget;
        reportValues = recordReportValues;
        recordImprovement();
        // A solution taken from the others is not sent back to them.
        exportedBest = true;
    }
    return true;
}

namespace {

// Runs `start`, which starts the program at root + relative. A program that cannot be started (missing, not
// executable) is reported with its path and with the setting that decides where it is looked for.
template <typename Start>
void startProgram(const char* what, const std::string& root, const char* relative, const char* remedy,
                  Start&& start) {
    try {
        start();
    } catch (const std::system_error& error) {
        const std::string setting =
            std::getenv("NevoraPath") == nullptr ? "NevoraPath is not set, so the path starts at /"
                                                 : "NevoraPath is " + root;
        throw std::runtime_error(std::string("Cannot start the ") + what + " " + root + "/" + relative + ": " +
                                 error.code().message() + "\nA parallel search runs it as <NevoraPath>/" + relative +
                                 ", and " + setting + ".\n" + remedy + "\n");
    }
}

}  // namespace

void LocalSearch::startExternalPrograms() {
    const std::string n = intToText(variableCount);
    if (pruneSeeds)
        startProgram("seed-pruning program", root, "bin/prune",
                     "Put the program there, set NevoraPath to the directory that holds bin/prune, or call "
                     "do_not_prune_seeds()!",
                     [&] { FileWritingProgram::runToCompletion(root + "/bin/prune", {inPath, n}, inPath); });
    const double amount = countsEvaluations ? budget / 1000.0 : budget;
    startProgram("aggregation program", root, "scripts/nevoraagg.sh",
                 "Put the program there, or set NevoraPath to the directory that holds scripts/nevoraagg.sh!", [&] {
                     aggregator.start(root + "/scripts/nevoraagg.sh",
                                      {searchDirectory, inPath, n, budgetArgument(amount)}, inPath);
                 });
}

void LocalSearch::stopExternalPrograms() {
    aggregator.terminate();
}

}  // namespace Nevora_Impl
