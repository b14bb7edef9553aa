#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DialecticEval.hpp"
#include "core/DialecticVariable.hpp"
#include "core/Sorting.hpp"
#include "search/CoordinationPrograms.hpp"
#include "search/LearnParam.hpp"
#include "search/SearchParameters.hpp"

namespace Nevora_Impl {

struct Due;

// Budget policies of the search drivers. The two drivers share one layout and
// one algorithm; they differ only in the clock that their decisions read.

// Budget in processor seconds of the whole process.
struct CpuTimeBudget {
    static constexpr bool countsEvaluations = false;
};

// Budget in evaluations (counter C2); no clock enters the decisions, so a run
// is reproducible bit for bit for a seed.
struct EvaluationBudget {
    static constexpr bool countsEvaluations = true;
};

// The local search of one optimisation call. The optimisation driver creates
// one per call, calls run once per phase (a feasibility run, then passes) and
// destroys it. The model is seen only through Dialectic::Eval and the
// Dialectic::Variable descriptions; the environment, the variables and the
// predictors are not owned.
//
// Every value array (current, second, best, working solution) has one entry
// per decision variable in the environment's order. Smaller evaluation values
// are better: the environment's target carries direction and scoring.
//
// The main loop (run) offers the moves of search/Move.hpp pass after pass; the
// members below are the state they share and the services they call.
//
// The predictors hold the addresses of this object's features, so the object
// is neither copied nor moved.
class LocalSearch {
public:
    static constexpr int predictorCount = Nevora_Impl::moveModelCount;
    static constexpr int counterCount = 10;
    static constexpr int featureCount = 11;

    // countsEvaluations: the budget is a number of evaluations (the clock is
    // counter C2) rather than processor seconds.
    LocalSearch(bool countsEvaluations, int n, Dialectic::Variable* const* variables, Dialectic::Eval* env,
                Dialectic::LearnParam* const* predictors, double reportInterval, double initialCoordination,
                double coordinationInterval, const std::vector<std::string>& reportNames, int envInstance,
                int processID, int runID, bool pruneSeeds);
    LocalSearch(const LocalSearch&) = delete;
    LocalSearch& operator=(const LocalSearch&) = delete;

    // One phase of the search: mode 0 is the first run of a fresh driver, mode 1
    // a later pass. Stops once bestFullValue is at or below targetScore or the
    // budget (counted from the start of this run) is used; leaves the
    // environment evaluated at the best solution and returns bestFullValue.
    double run(int mode, double budget, double targetScore);

    // Offers the best solution a clean-up of best single-variable moves, pass
    // after pass, without a budget check. Leaves the environment evaluated at
    // the best solution, which the clean-up can only improve.
    void cleanSolution(int passes);

    // Leaves the environment evaluated at the best solution (also on its full,
    // unsampled side) and refreshes the best's record from that evaluation.
    // For a caller that ends a call outside a run's finish. Does nothing
    // before the first run has loaded a solution.
    void holdBest();
    // Set once a run has loaded its starting solution into bestSolution.
    bool bestLoaded = false;

    // ---- state, budgets and statistics ----
    void updateFeatures();
    void acceptCurrent();
    void acceptSecond();
    // Rounds and clamps the listed integral variables of values.
    void snapToDomain(const std::vector<int>& listed, double* values) const;
    // Processor seconds since the current run's start.
    double cpuSeconds() const;
    // Whether the run went on after its budget was used for longer than the call took to use it: then
    // every loop of the run stops at once (see SearchDriver.cpp). Asked before every trial of a loop, so
    // the usual answer is found inline.
    bool overrun() {
        if (overran) return true;
        if (countsEvaluations ? counter(evaluations) < budget : ++overrunLooksSkipped < 32) return false;
        return overrunAtLook();
    }
    void printProgress(double x);

    // ---- parallel coordination ----
    // The exchange step: always makes its random draw and reschedules the next
    // export, also when coordination is off, so that step-limited runs draw
    // the same sequence either way. True when a record was copied into values.
    bool exchange(double* values, double* valueSlot, bool nearBestOnly, bool skipAdopted);

    // ---- improvements that the moves apply to a solution ----
    void localImprovement(int precision, bool onSecondSolution, double sizePercent);
    void guidedImprovement(const double* guide, double sizePercent);

    // Feature k (0 to 10) and counter c (C0 to C9), stored interleaved.
    double& feature(int k) { return featureStore[2 * k]; }
    double& counter(int c) { return featureStore[2 * c + 1]; }
    double clock() const;

    // Counters.
    enum Counter {
        restarts = 0,
        improvements = 1,
        evaluations = 2,
        pathMoves = 3,
        pathMovesSinceRestart = 4,
        pathMovesSinceChain = 5,
        pathMovesSinceImprovement = 6,
        evaluationsSinceImprovement = 7,
        evaluationsSinceRestart = 8,
        evaluationsSinceChain = 9,
    };

    const bool countsEvaluations;
    int variableCount;
    std::vector<Dialectic::Variable*> variables;
    std::vector<double> currentSolution;
    std::vector<double> secondSolution;
    bool exportedBest = false;
    std::vector<double> bestSolution;
    std::vector<double> workingSolution;
    std::vector<int> groupSizes;
    std::vector<std::vector<int>> elementAtStore;
    std::vector<std::vector<int>> positionOfStore;
    std::vector<int*> elementAt;
    std::vector<int*> positionOf;
    double currentValue = 0, currentSampledTarget = 0;
    double secondValue = 0, secondSampledTarget = 0;
    double bestValue = 0;
    double bestFullValue = 0;
    double bestTarget = 0, bestInfeasibility = 0;
    double bestSampledTarget = 0, bestSampledInfeasibility = 0;
    double lastEvaluatedValue = 0;
    Dialectic::Eval* env;
    double reportOffset = 0;
    std::array<Dialectic::LearnParam*, predictorCount> predictors{};
    double budget = 0;
    double startTime = 0;
    double projectedEvaluations = 1, projectedPathMoves = 1, projectedRestarts = 1;
    bool locallyImproved = false;
    // Set when a step-limited run ended because its main loop stopped counting steps (see run); the
    // caller then takes the whole step budget as used.
    bool stalled = false;
    // What overrun compares, in the clock's unit of work (processor seconds, or evaluations of the model
    // including every trial): the work when the call began, and when the current run used its budget
    // (negative until a step-limited run finds it used).
    double callStartWork = 0;
    double workAtBudget = -1;
    int overrunLooksSkipped = 0;
    // Set once overrun found the run over; a run starts without it.
    bool overran = false;
    bool overrunAtLook();
    double featureStore[2 * featureCount - 1] = {};
    std::int64_t visitCounter = 0;
    double reportInterval;
    std::vector<double> reportValues;
    std::vector<std::string> reportNames;
    double targetScore = 0;
    double initialCoordinationTime;
    double lastReportTime = 0;
    double coordinationInterval;
    double stepExportInterval = 1000.0;
    double importInterval;
    double stepImportInterval = 20000.0;
    double nextExportTime;
    bool exchangeDone = false;
    std::int64_t exportSequence = 0;
    int searchInstance;
    std::string root, searchDirectory, outPath, inPath;
    int processID;
    std::vector<int> adoptedSequenceNumbers;
    bool pruneSeeds;
    // The aggregation program of process 1, alive from the start of a run to
    // its finish. Held here so that a run left by an error cannot leave it
    // behind: destroying the driver kills and reaps it, and removes the
    // temporary in-file it may have been writing.
    Nevora_Impl::FileWritingProgram aggregator;

    // ---- services for the moves ----

    // State of one call of a move loop. S is the solution being improved, with
    // its value and sampled target. p is the pending variable whose trial
    // value the environment still holds (r: its working value), or -1 when
    // the environment's state is unknown (the next trial evaluates in full),
    // or -2 when it holds exactly the working solution.
    struct MoveLoop {
        double* S;
        double* value;
        double* sampledTarget;
        bool onSecondSolution;
        int precision;
        int sampleSize;
        double threshold;
        int p = -1;
        double r = 0;
        int excluded = -1;
        // False in the clean-up, which no budget limits.
        bool budgeted = true;
    };

    // Draws whether the move model decides for its move: true with the
    // model's predicted percentage.
    bool decides(int model);
    // Whether a step of the pass is due; draws as the rule says.
    bool isDue(const Due& due);
    double prediction(int model) { return predictors[model]->predict(); }
    bool targetReached() const { return targetScore >= bestFullValue; }
    void countEvaluation();
    void countPathMove();
    void recordImprovement();
    // True when the candidate became the best solution.
    bool accept(std::vector<double>& candidate, double& value, double& sampledTarget, bool isCurrent);
    void publishBest();
    void refreshGroups();
    double finish(bool timedOut);
    // After a move of the pass changed the current solution (result 1: strictly
    // better, -1: equal value): the improvements that may follow it and the
    // offers to the best. True when the target is reached.
    bool followPathMove(int result);
    double drawNormal();
    std::vector<int> chooseSweepVariables(double sizePercent);
    // The interval between imports, in the clock's unit.
    double importEvery() const { return countsEvaluations ? stepImportInterval : importInterval; }

    // The move loops' shared pieces.
    double trial(MoveLoop& loop, int i, double a);
    bool timeCheck(MoveLoop& loop);
    // integral: the variable takes whole numbers only.
    double goldenSectionStep(MoveLoop& loop, int i, bool integral, double stepScale, double minimumWidth,
                             double& finalPoint);
    bool visitVariable(MoveLoop& loop, int i);
    void applyMove(MoveLoop& loop, int i, double a);
    void finishMove(MoveLoop& loop, int i, double t);
    bool valueTrials(MoveLoop& loop, int i);
    bool permutationMoves(MoveLoop& loop, int i);
    bool convexPairMove(MoveLoop& loop, int i);
    void exchangeMembers(double* values, int i, int element, bool updateIndex);
    // Gives variable i the value a in values; a permutation member takes the
    // element a by exchanging places with the member that holds it (with
    // updateIndex, elementAt and positionOf follow).
    void placeValue(double* values, int i, double a, bool updateIndex);
    // The variable with which placeValue would exchange places to give i the
    // value a, or -1 when i takes a value of its own.
    int partnerOf(int i, double a) const;
    // The sampled value of the working solution with variable i at value a
    // (placed as placeValue places it), evaluated in full; the working
    // solution is left as it was.
    double evaluateWith(int i, double a);
    // Tries candidates 0 to count - 1 (a random sample of sampleSize of them,
    // in increasing order, when there are more) until tryOne accepts one.
    template <class TryOne>
    static bool tryCandidates(int count, int sampleSize, TryOne&& tryOne);
    double bestCleanMove(MoveLoop& loop, int i, bool& found);

private:
    // Coordination pieces behind the exchange step's seam. setUpCoordination
    // builds the paths, seeds the generator of a numbered process other than
    // 0, and lets process 0 create and clear the directories.
    void setUpCoordination(int envInstance, int runID);
    bool exchangeWithPeers(double* values, double* valueSlot, bool nearBestOnly, bool skipAdopted);
    void startExternalPrograms();
    void stopExternalPrograms();
};

template <class TryOne>
bool LocalSearch::tryCandidates(int count, int sampleSize, TryOne&& tryOne) {
    if (sampleSize < count) {
        RandomSubset subset;
        subset.init(count, sampleSize);
        subset.draw();
        for (int k = 0; k < sampleSize; ++k)
            if (tryOne(subset.chosen[k])) return true;
        return false;
    }
    for (int k = 0; k < count; ++k)
        if (tryOne(k)) return true;
    return false;
}

// The search with the budget of Budget. The budget only chooses the clock, so
// both kinds share LocalSearch's one compiled algorithm.
template <class Budget>
class SearchDriver final : public LocalSearch {
public:
    SearchDriver(int n, Dialectic::Variable* const* variables, Dialectic::Eval* env,
                 Dialectic::LearnParam* const* predictors, double reportInterval, double initialCoordination,
                 double coordinationInterval, const std::vector<std::string>& reportNames, int envInstance,
                 int processID, int runID, bool pruneSeeds)
        : LocalSearch(Budget::countsEvaluations, n, variables, env, predictors, reportInterval,
                      initialCoordination, coordinationInterval, reportNames, envInstance, processID, runID,
                      pruneSeeds) {}
};

using TimeLimitedSearch = SearchDriver<CpuTimeBudget>;
using StepLimitedSearch = SearchDriver<EvaluationBudget>;

}  // namespace Nevora_Impl
