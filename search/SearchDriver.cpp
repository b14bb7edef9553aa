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

using Nevora_Impl::globalGenerator;
using Nevora_Impl::randomInt;
using Nevora_Impl::randomIntBetween;
using Nevora_Impl::throwIfInterruptRequested;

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

template <class Budget>
SearchDriver<Budget>::SearchDriver(int n, Dialectic::Variable* const* variables_, Dialectic::Eval* env_,
                                   Dialectic::LearnParam* const* predictors_, double reportInterval_,
                                   double initialCoordination, double coordinationInterval_,
                                   const std::vector<std::string>& reportNames_, int envInstance, int processID_,
                                   int runID, bool pruneSeeds_)
    : variableCount(n),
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

    std::array<const double*, featureCount> addresses{};
    for (int k = 0; k < featureCount; ++k) addresses[k] = &featureStore[2 * k];
    for (auto* predictor : predictors)
        if (predictor != nullptr) predictor->setFeatures(addresses.data());
}

template <class Budget>
double SearchDriver<Budget>::cpuSeconds() const {
    return cpuClockSeconds() - startTime;
}

template <class Budget>
double SearchDriver<Budget>::clock() const {
    if constexpr (Budget::countsEvaluations)
        return featureStore[2 * evaluations + 1];
    else
        return cpuSeconds();
}

template <class Budget>
bool SearchDriver<Budget>::decides(int model) {
    const double percentage = prediction(model);
    return percentage * 100.0 > static_cast<double>(randomInt(10000));
}

template <class Budget>
void SearchDriver<Budget>::updateFeatures() {
    const double used = clock();
    feature(0) = std::min(used / std::max(budget, 0.01), 1.0);
    bool early;
    if constexpr (Budget::countsEvaluations) {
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

template <class Budget>
void SearchDriver<Budget>::countEvaluation() {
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

template <class Budget>
void SearchDriver<Budget>::countPathMove() {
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

template <class Budget>
void SearchDriver<Budget>::recordImprovement() {
    exportedBest = false;
    counter(pathMovesSinceImprovement) = 0;
    feature(7) = 0;
    counter(evaluationsSinceImprovement) = 0;
    feature(8) = 0;
    counter(improvements) += 1;
    updateFeatures();
}

template <class Budget>
bool SearchDriver<Budget>::accept(std::vector<double>& candidate, double& value, double& sampledTarget,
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

template <class Budget>
void SearchDriver<Budget>::acceptCurrent() {
    accept(currentSolution, currentValue, currentSampledTarget, true);
}

template <class Budget>
void SearchDriver<Budget>::acceptSecond() {
    accept(secondSolution, secondValue, secondSampledTarget, false);
}

template <class Budget>
void SearchDriver<Budget>::holdBest() {
    if (!bestLoaded) return;
    bestFullValue = env->evaluate(bestSolution.data(), false, false, false);
    bestInfeasibility = env->infeasibility(false);
    bestTarget = env->targetValueFull();
    reportValues = env->reportValues();
}

template <class Budget>
void SearchDriver<Budget>::publishBest() {
    const double sign = env->isMaximization() ? -1.0 : 1.0;
    std::vector<double> record;
    record.reserve(static_cast<std::size_t>(variableCount) + 3);
    record.push_back(static_cast<double>(exportSequence));
    ++exportSequence;
    record.insert(record.end(), bestSolution.begin(), bestSolution.end());
    record.push_back(bestInfeasibility);
    record.push_back(sign * bestTarget);
    writeRawDoubles(record.data(), record.size(), outPath);
}

template <class Budget>
void SearchDriver<Budget>::snapToDomain(const std::vector<int>& listed, double* values) const {
    for (int i : listed) {
        const Dialectic::Variable& v = *variables[i];
        if (!v.isIntegral()) continue;
        values[i] = std::clamp(roundHalfAway(values[i]), v.lower, v.upper);
    }
}

template <class Budget>
void SearchDriver<Budget>::refreshGroups() {
    if (!groupSizes.empty()) env->groupValues(elementAt.data(), positionOf.data());
}

template <class Budget>
double SearchDriver<Budget>::drawNormal() {
    // One standard normal variate of a fresh generator seeded from the
    // process-wide one; the variate of each seed is computed once.
    return stepNormalVariate(randomIntBetween(1, 100000));
}

template <class Budget>
std::vector<int> SearchDriver<Budget>::chooseSweepVariables(double sizePercent) {
    const int m = std::min(variableCount, 100);
    int h = static_cast<int>(roundHalfAway(m * sizePercent * 0.01));
    h = std::min(std::max(h, 1), m);
    if (globalGenerator() > 0x99999999u) return env->chooseMoveVariables(h, 0, false);
    return env->chooseMoveVariables(0, h, false);
}

template <class Budget>
void SearchDriver<Budget>::printProgress(double x) {
    if constexpr (Budget::countsEvaluations)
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

template <class Budget>
bool SearchDriver<Budget>::exchange(double* values, double* valueSlot, bool nearBestOnly, bool skipAdopted) {
    exchangeDone = true;
    const double u = globalGenerator() * 0x1p-32;
    const double interval = Budget::countsEvaluations ? stepExportInterval : coordinationInterval;
    nextExportTime = clock() + (u + 0.5) * interval;
    if (processID < 0) return false;
    return exchangeWithPeers(values, valueSlot, nearBestOnly, skipAdopted);
}

#define KALNEVORA_INSTANTIATE(B)                                                                              \
    template SearchDriver<B>::SearchDriver(int, Dialectic::Variable* const*, Dialectic::Eval*,                \
                                           Dialectic::LearnParam* const*, double, double, double,             \
                                           const std::vector<std::string>&, int, int, int, bool);             \
    template double SearchDriver<B>::cpuSeconds() const;                                                      \
    template double SearchDriver<B>::clock() const;                                                           \
    template bool SearchDriver<B>::decides(int);                                                              \
    template void SearchDriver<B>::updateFeatures();                                                          \
    template void SearchDriver<B>::countEvaluation();                                                         \
    template void SearchDriver<B>::countPathMove();                                                           \
    template void SearchDriver<B>::recordImprovement();                                                       \
    template bool SearchDriver<B>::accept(std::vector<double>&, double&, double&, bool);                      \
    template void SearchDriver<B>::holdBest();                                                                \
    template void SearchDriver<B>::acceptCurrent();                                                           \
    template void SearchDriver<B>::acceptSecond();                                                            \
    template void SearchDriver<B>::publishBest();                                                             \
    template void SearchDriver<B>::snapToDomain(const std::vector<int>&, double*) const;                      \
    template void SearchDriver<B>::refreshGroups();                                                           \
    template double SearchDriver<B>::drawNormal();                                                            \
    template std::vector<int> SearchDriver<B>::chooseSweepVariables(double);                                  \
    template void SearchDriver<B>::printProgress(double);                                                     \
    template bool SearchDriver<B>::exchange(double*, double*, bool, bool);

KALNEVORA_INSTANTIATE(CpuTimeBudget)
KALNEVORA_INSTANTIATE(EvaluationBudget)
