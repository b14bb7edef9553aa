#include "search/SearchDriver.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "core/InterruptSeam.hpp"
#include "core/Random.hpp"
#include "core/Value.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SolutionFile.hpp"
#include "search/StepVariates.hpp"

namespace Nevora_Impl {

namespace {

// Running number of search drivers in the process, shared by both kinds: the
// cooperating processes meet in a directory named after it.
int nextSearchInstance() {
    static std::atomic<int> counter{1};
    return counter.fetch_add(1);
}

std::string formatFixed(double x) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", x);
    return buffer;
}

}  // namespace

LocalSearch::LocalSearch(bool countsEvaluations_, int n, Dialectic::Variable* const* variables_,
                         Dialectic::Eval* env_, Dialectic::LearnParam* const* predictors_,
                         double reportInterval_, double initialCoordination, double coordinationInterval_,
                         const std::vector<std::string>& reportNames_, int envInstance, int processID_,
                         int runID, bool pruneSeeds_)
    : countsEvaluations(countsEvaluations_),
      variableCount(n),
      variables(variables_, variables_ + n),
      env(env_),
      reportInterval(reportInterval_),
      reportValues(reportNames_.size(), 0.0),
      reportNames(reportNames_),
      initialCoordinationTime(initialCoordination),
      coordinationInterval(coordinationInterval_),
      importInterval(3.2 * coordinationInterval_),
      nextExportTime(initialCoordination),
      searchInstance(nextSearchInstance()),
      processID(processID_),
      pruneSeeds(pruneSeeds_) {
    std::copy(predictors_, predictors_ + predictorCount, predictors.begin());
    adoptedSequenceNumbers.reserve(1000);

    groupSizes = env->groupSizes();
    for (int size : groupSizes) {
        elementAtStore.emplace_back(static_cast<std::size_t>(size), 0);
        positionOfStore.emplace_back(static_cast<std::size_t>(size), 0);
    }
    for (std::size_t g = 0; g < groupSizes.size(); ++g) {
        elementAt.push_back(elementAtStore[g].data());
        positionOf.push_back(positionOfStore[g].data());
    }

    if (processID >= 0) setUpCoordination(envInstance, runID);

    currentSolution.assign(static_cast<std::size_t>(n), 0.0);
    secondSolution.assign(static_cast<std::size_t>(n), 0.0);
    bestSolution.assign(static_cast<std::size_t>(n), 0.0);
    workingSolution.assign(static_cast<std::size_t>(n), 0.0);

    callStartWork = countsEvaluations ? static_cast<double>(env->numberOfEvaluations()) : cpuClockSeconds();

    std::array<const double*, featureCount> addresses{};
    for (int k = 0; k < featureCount; ++k) addresses[k] = &featureStore[2 * k];
    for (auto* predictor : predictors)
        if (predictor != nullptr) predictor->setFeatures(addresses.data());
}

double LocalSearch::cpuSeconds() const {
    return cpuClockSeconds() - startTime;
}

double LocalSearch::clock() const {
    if (countsEvaluations)
        return featureStore[2 * evaluations + 1];
    else
        return cpuSeconds();
}

// The loops of a run look at the clock at every hundredth visit or trial point, and where they look is part
// of the seeded results, so a run goes on for up to a hundred visits after its budget is used. A visit can
// cost many evaluations (a golden-section step makes some thirty) and an evaluation can cost as much as the
// model is large (a variable of a split total changes every part), so with a small budget those visits can
// cost a thousand times the budget. A run therefore also ends once the work it did after its budget was used
// exceeds the work of its call up to then; a run with a budget worth more than those hundred visits never
// comes near that, and ends where it always did. The check changes nothing and draws nothing; a time-limited
// run reads the clock at one check in 32, since the clock costs a system call. overrun (SearchDriver.hpp)
// comes here once the step budget is used, or at every 32nd check of a time budget.
bool LocalSearch::overrunAtLook() {
    if (countsEvaluations) {
        const double work = static_cast<double>(env->numberOfEvaluations());
        if (workAtBudget < 0) workAtBudget = work;
        overran = work - workAtBudget > workAtBudget - callStartWork;
        return overran;
    }
    overrunLooksSkipped = 0;
    const double budgetUsedAt = startTime + budget;
    const double now = cpuClockSeconds();
    overran = now - budgetUsedAt > budgetUsedAt - callStartWork;
    return overran;
}

bool LocalSearch::decides(int model) {
    const double percentage = prediction(model);
    return percentage * 100.0 > static_cast<double>(randomInt(10000));
}

void LocalSearch::updateFeatures() {
    const double used = clock();
    feature(0) = std::min(used / std::max(budget, 0.01), 1.0);
    bool early;
    if (countsEvaluations) {
        early = used < 100;
        if (early) {
            projectedEvaluations = budget;
            projectedPathMoves = 1;
            projectedRestarts = 1;
        }
    } else {
        early = used < 0.0001;
        if (early) projectedEvaluations = projectedPathMoves = projectedRestarts = 1;
    }
    if (early) {
        for (int k = 1; k <= 4; ++k) feature(k) = 0;
        return;
    }
    const double ratio = std::max(budget / used, 1.0);
    projectedEvaluations = std::max(ratio * counter(evaluations), 1.0);
    projectedPathMoves = std::max(ratio * counter(pathMoves), 1.0);
    projectedRestarts = std::max(ratio * counter(restarts), 1.0);
    feature(1) = counter(restarts) / projectedRestarts;
    feature(2) = counter(improvements) / projectedPathMoves;
    feature(3) = counter(evaluations) / projectedEvaluations;
    feature(4) = counter(pathMoves) / projectedPathMoves;
}

void LocalSearch::countEvaluation() {
    counter(evaluations) += 1;
    counter(evaluationsSinceImprovement) += 1;
    counter(evaluationsSinceRestart) += 1;
    counter(evaluationsSinceChain) += 1;
    if (projectedEvaluations <= 1) {
        feature(8) = feature(9) = feature(10) = 0;
    } else {
        feature(8) = counter(evaluationsSinceImprovement) / projectedEvaluations;
        feature(9) = counter(evaluationsSinceRestart) / projectedEvaluations;
        feature(10) = counter(evaluationsSinceChain) / projectedEvaluations;
    }
}

void LocalSearch::countPathMove() {
    counter(pathMoves) += 1;
    updateFeatures();
    counter(pathMovesSinceRestart) += 1;
    counter(pathMovesSinceChain) += 1;
    counter(pathMovesSinceImprovement) += 1;
    if (projectedPathMoves <= 1) {
        feature(5) = feature(6) = feature(7) = 0;
    } else {
        feature(5) = counter(pathMovesSinceRestart) / projectedPathMoves;
        feature(6) = counter(pathMovesSinceChain) / projectedPathMoves;
        feature(7) = counter(pathMovesSinceImprovement) / projectedPathMoves;
    }
}

void LocalSearch::recordImprovement() {
    exportedBest = false;
    counter(pathMovesSinceImprovement) = 0;
    feature(7) = 0;
    counter(evaluationsSinceImprovement) = 0;
    feature(8) = 0;
    counter(improvements) += 1;
    updateFeatures();
}

bool LocalSearch::accept(std::vector<double>& candidate, double& value, double& sampledTarget,
                                  bool isCurrent) {
    const double fullValue = env->evaluate(candidate.data(), false, false, false);
    const double target = env->targetValueFull();
    const double infeasibility = env->infeasibility(false);
    const double sampledValue = env->evaluateSampled(candidate.data());
    value = sampledValue;
    const double sampled = env->targetValueSampled();
    sampledTarget = sampled;
    const double sampledInfeasibility = env->infeasibility(true);

    if (!(fullValue < bestFullValue)) return false;
    // A feasible best is never traded for a worse objective.
    if (bestSampledInfeasibility < 0.01) {
        const double sign = env->isMaximization() ? -1.0 : 1.0;
        if (sign * target - globalTolerance > sign * bestTarget) return false;
    }
    if (sampledValue > bestValue) return false;

    bestSolution = candidate;
    bestValue = sampledValue;
    bestFullValue = fullValue;
    bestTarget = target;
    bestInfeasibility = infeasibility;
    bestSampledTarget = sampled;
    bestSampledInfeasibility = sampledInfeasibility;
    reportValues = env->reportValues();
    if (isCurrent && !env->inFeasibilityPhase()) env->applyCategoricalRemovals();
    if (processID >= 0) publishBest();
    return true;
}

void LocalSearch::acceptCurrent() {
    accept(currentSolution, currentValue, currentSampledTarget, true);
}

void LocalSearch::acceptSecond() {
    accept(secondSolution, secondValue, secondSampledTarget, false);
}

void LocalSearch::holdBest() {
    if (!bestLoaded) return;
    bestFullValue = env->evaluate(bestSolution.data(), false, false, false);
    bestInfeasibility = env->infeasibility(false);
    bestTarget = env->targetValueFull();
    reportValues = env->reportValues();
}

void LocalSearch::publishBest() {
    const double sign = env->isMaximization() ? -1.0 : 1.0;
    std::vector<double> record;
    record.reserve(static_cast<std::size_t>(variableCount) + 3);
    record.push_back(static_cast<double>(exportSequence));
    ++exportSequence;
    record.insert(record.end(), bestSolution.begin(), bestSolution.end());
    record.push_back(bestInfeasibility);
    record.push_back(sign * bestTarget);
    Nevora_Impl::writeRawDoubles(record.data(), record.size(), outPath);
}

void LocalSearch::snapToDomain(const std::vector<int>& listed, double* values) const {
    for (int i : listed) {
        const Dialectic::Variable& v = *variables[i];
        if (!v.isIntegral()) continue;
        values[i] = std::clamp(roundHalfAway(values[i]), v.lower, v.upper);
    }
}

void LocalSearch::refreshGroups() {
    if (!groupSizes.empty()) env->groupValues(elementAt.data(), positionOf.data());
}

double LocalSearch::drawNormal() {
    // One standard normal variate of a fresh generator seeded from the
    // process-wide one; the variate of each seed is computed once.
    return stepNormalVariate(randomIntBetween(1, 100000));
}

std::vector<int> LocalSearch::chooseSweepVariables(double sizePercent) {
    const int m = std::min(variableCount, 100);
    int h = static_cast<int>(roundHalfAway(m * sizePercent * 0.01));
    h = std::min(std::max(h, 1), m);
    if (globalGenerator() > 0x99999999u) return env->chooseMoveVariables(h, 0, false);
    return env->chooseMoveVariables(0, h, false);
}

void LocalSearch::printProgress(double x) {
    if (countsEvaluations)
        std::cout << "At step " << static_cast<std::int64_t>(roundHalfAway(x + reportOffset));
    else
        std::cout << "At time " << formatFixed(x + reportOffset);
    std::cout << ": Objective = " << formatFixed(bestTarget) << "; Status = ";
    if (bestInfeasibility <= 0.001) {
        std::cout << "Feasible";
    } else {
        const int scale = static_cast<int>(3 * env->numberOfConstraints());
        std::cout << "Infeasible (score = " << formatFixed(100.0 * bestInfeasibility / scale) << "%)";
    }
    std::cout << "; Evaluations = " << env->numberOfEvaluations() << std::endl;
    env->printReport(std::vector<double>(reportValues));
    std::cout.flush();
    // Writing the line is where a host whose output blocks notices a request
    // to stop: it is answered before the search goes on.
    throwIfInterruptRequested();
}

bool LocalSearch::exchange(double* values, double* valueSlot, bool nearBestOnly, bool skipAdopted) {
    exchangeDone = true;
    const double u = globalGenerator() * 0x1p-32;
    const double interval = countsEvaluations ? stepExportInterval : coordinationInterval;
    nextExportTime = clock() + (u + 0.5) * interval;
    if (processID < 0) return false;
    return exchangeWithPeers(values, valueSlot, nearBestOnly, skipAdopted);
}

}  // namespace Nevora_Impl
