#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DialecticEval.hpp"
#include "core/DialecticVariable.hpp"
#include "search/CoordinationPrograms.hpp"
#include "search/LearnParam.hpp"
#include "search/SearchParameters.hpp"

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
// The predictors hold the addresses of this object's features, so the object
// is neither copied nor moved.
template <class Budget>
class SearchDriver {
public:
    static constexpr int predictorCount = Nevora_Impl::moveModelCount;
    static constexpr int counterCount = 10;
    static constexpr int featureCount = 11;

    SearchDriver(int n, Dialectic::Variable* const* variables, Dialectic::Eval* env,
                 Dialectic::LearnParam* const* predictors, double reportInterval, double initialCoordination,
                 double coordinationInterval, const std::vector<std::string>& reportNames, int envInstance,
                 int processID, int runID, bool pruneSeeds);
    SearchDriver(const SearchDriver&) = delete;
    SearchDriver& operator=(const SearchDriver&) = delete;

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
    void printProgress(double x);

    // ---- parallel coordination ----
    // The exchange step: always makes its random draw and reschedules the next
    // export, also when coordination is off, so that step-limited runs draw
    // the same sequence either way. True when a record was copied into values.
    bool exchange(double* values, double* valueSlot, bool nearBestOnly, bool skipAdopted);

    // ---- moves (public for the optimisation driver and for tests) ----
    void explore(bool exchangeDue, double sizeLowPercent, double sizeHighPercent);
    void localImprovement(int precision, bool onSecondSolution, double sizePercent);
    void guidedImprovement(const double* guide, double sizePercent);
    int chainMove();
    int pathLineSearch();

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
    // behind: destroying the driver kills and reaps it.
    Nevora_Impl::ExternalProgram aggregator;

private:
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
    };

    bool decides(int model);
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
    bool postPathMove(int result);
    bool restart(double& nextImportTime);
    double drawNormal();
    std::vector<int> chooseSweepVariables(double sizePercent);

    // The move loops' shared pieces.
    double trial(MoveLoop& loop, int i, double a);
    bool timeCheck(MoveLoop& loop);
    double goldenSectionStep(MoveLoop& loop, int i, double stepScale, double minimumWidth, double& finalPoint);
    bool visitVariable(MoveLoop& loop, int i);
    void applyMove(MoveLoop& loop, int i, double a);
    void finishMove(MoveLoop& loop, int i, double t);
    bool valueTrials(MoveLoop& loop, int i);
    bool permutationMoves(MoveLoop& loop, int i);
    bool convexPairMove(MoveLoop& loop, int i);
    void exchangeMembers(double* values, int i, int element, bool updateIndex);
    double bestCleanMove(MoveLoop& loop, int i, bool& found);

    // Coordination pieces behind the exchange step's seam. setUpCoordination
    // builds the paths, seeds the generator of a numbered process other than
    // 0, and lets process 0 create and clear the directories.
    void setUpCoordination(int envInstance, int runID);
    bool exchangeWithPeers(double* values, double* valueSlot, bool nearBestOnly, bool skipAdopted);
    void startExternalPrograms();
    void stopExternalPrograms();
};

using TimeLimitedSearch = SearchDriver<CpuTimeBudget>;
using StepLimitedSearch = SearchDriver<EvaluationBudget>;
