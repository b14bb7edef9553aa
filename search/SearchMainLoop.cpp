#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/InterruptSeam.hpp"
#include "core/Random.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SearchDriver.hpp"

using Nevora_Impl::globalGenerator;
using Nevora_Impl::randomInt;
using Nevora_Impl::randomIntBetween;
using Nevora_Impl::randomIntFromOne;
using Nevora_Impl::throwIfInterruptRequested;

// Roles of the move models in the main loop.
namespace {
constexpr int localSizeModel = 0;
constexpr int openingLocalModel = 1;
constexpr int restartLocalModel = 2;
constexpr int guidedSizeModel = 3;
constexpr int guidedAfterPathModel = 5;
constexpr int exploreLowModel = 8;
constexpr int exploreHighModel = 9;
constexpr int chainModel = 10;
constexpr int lineSearchModel = 11;
constexpr int restartModel = 12;
constexpr int restartLowModel = 13;
constexpr int restartHighModel = 14;
constexpr int mainLoopPrecision = 1000000;
}  // namespace

template <class Budget>
double SearchDriver<Budget>::run(int mode, double budget_, double targetScore_) {
    targetScore = targetScore_;
    budget = budget_;
    stalled = false;
    // Clock since the previous run started (the step-limited driver: its
    // evaluations so far); it offsets the first import.
    const double t0 = clock();
    lastReportTime = 0;
    if (processID == 1) startExternalPrograms();

    auto startClock = [this] {
        if constexpr (!Budget::countsEvaluations) startTime = cpuClockSeconds();
    };
    auto loadStart = [this] {
        std::fill(std::begin(featureStore), std::end(featureStore), 0.0);
        for (int i = 0; i < variableCount; ++i) {
            const double x = env->variableValue(i);
            currentSolution[i] = secondSolution[i] = bestSolution[i] = workingSolution[i] = x;
        }
        bestFullValue = env->evaluate(currentSolution.data(), false, false, false);
        bestInfeasibility = env->infeasibility(false);
        bestTarget = env->targetValueFull();
        reportValues = env->reportValues();
        const double v = env->evaluateSampled(currentSolution.data());
        currentValue = bestValue = secondValue = lastEvaluatedValue = v;
        const double sampled = env->targetValueSampled();
        currentSampledTarget = secondSampledTarget = bestSampledTarget = sampled;
        bestSampledInfeasibility = env->infeasibility(true);
        bestLoaded = true;
    };

    startClock();
    if (mode == 0) {
        visitCounter = 0;
        lastReportTime = 0;
        nextExportTime = clock() + initialCoordinationTime;
    }
    loadStart();

    if (mode == 1) {
        startClock();
        loadStart();
        locallyImproved = false;
        if (targetReached()) return finish(false);
    } else {
        if (!locallyImproved && decides(openingLocalModel)) {
            if (targetReached()) return finish(false);
            updateFeatures();
            localImprovement(mainLoopPrecision, false, prediction(localSizeModel));
            acceptCurrent();
            locallyImproved = true;
        }
        if (targetReached()) return finish(false);
    }

    double nextImportTime = initialCoordinationTime + t0;
    int passCounter = 0;
    // A step-limited run measures its budget in counted evaluations, but the exploration of a pass counts
    // none: when the predictions of the chain, line-search and restart models are exactly 0 (which
    // extreme search parameters give), pass after pass leaves the clock where it was. After this many
    // passes in a row without a counted step the run ends as if its budget were used; with any usable
    // parameters the odds of reaching it are nil.
    constexpr int stalledPassLimit = 100000;
    int stalledPasses = 0;
    double lastPassClock = -1;
    bool skipResampling = false;
    const double importEvery = Budget::countsEvaluations ? stepImportInterval : importInterval;

    for (;;) {
        if (env->isStochastic()) {
            if (passCounter % 100 == 0) {
                if (skipResampling) {
                    skipResampling = false;
                } else {
                    env->resampleScenarios();
                    bestValue = env->evaluateSampled(bestSolution.data());
                    bestSampledTarget = env->targetValueSampled();
                    currentValue = env->evaluateSampled(currentSolution.data());
                    currentSampledTarget = env->targetValueSampled();
                }
            }
            ++passCounter;
        }

        throwIfInterruptRequested();
        double t = clock();
        if (t > budget) return finish(true);
        if constexpr (Budget::countsEvaluations) {
            if (t != lastPassClock) {
                lastPassClock = t;
                stalledPasses = 0;
            } else if (++stalledPasses >= stalledPassLimit) {
                stalled = true;
                return finish(true);
            }
        }
        if (targetReached()) return finish(false);
        updateFeatures();

        bool exportAllowed = true;
        if (processID >= 0 && t > nextImportTime) {
            const double u = globalGenerator() * 0x1p-32;
            const bool imported = exchange(currentSolution.data(), &currentValue, true, false);
            nextImportTime = t + (u + 0.5) * importEvery;
            if (imported) {
                currentValue = env->evaluateSampled(currentSolution.data());
                // The imported solution may use values removed here earlier.
                for (auto* v : variables)
                    if (v->kind == Dialectic::enumeratedKind) v->availableValues = v->allValues;
                env->applyCategoricalRemovals();
                if (targetReached()) return finish(false);
                currentSampledTarget = env->targetValueSampled();
                updateFeatures();
                exportAllowed = false;
            }
        }

        t = clock();
        const bool exportDue = exportAllowed && processID >= 0 && t >= nextExportTime;
        explore(exportDue, prediction(exploreLowModel), prediction(exploreHighModel));

        if (targetReached()) return finish(false);
        if (bestValue > secondValue) {
            acceptSecond();
            if (targetReached()) return finish(false);
        }

        if (t >= lastReportTime + reportInterval) {
            printProgress(t);
            lastReportTime = t;
        }

        if (decides(chainModel)) {
            const int r = chainMove();
            if (r != 0 && postPathMove(r)) return finish(false);
        }
        if (decides(lineSearchModel)) {
            const int r = pathLineSearch();
            if (r != 0 && postPathMove(r)) return finish(false);
        }

        updateFeatures();
        const int draw = randomIntFromOne(10000);
        if (draw >= prediction(restartModel) * 100.0) continue;
        if (restart(nextImportTime)) {
            std::cout << bestFullValue << " <= " << targetScore << '\n';
            return finish(false);
        }
        skipResampling = true;
    }
}

// After a chain move or path line search changed the current solution
// (result 1: strictly better, -1: equal value). True when the target is reached.
template <class Budget>
bool SearchDriver<Budget>::postPathMove(int result) {
    locallyImproved = false;
    if (result == 1) {
        counter(pathMovesSinceChain) = 0;
        feature(6) = 0;
        counter(evaluationsSinceChain) = 0;
        feature(10) = 0;
    }
    updateFeatures();
    if (decides(openingLocalModel)) {
        localImprovement(mainLoopPrecision, false, prediction(localSizeModel));
        locallyImproved = true;
    }
    auto offerCurrent = [this] {
        if (bestValue > currentValue) {
            acceptCurrent();
            if (targetReached()) return true;
            recordImprovement();
        }
        return false;
    };
    if (offerCurrent()) return true;
    updateFeatures();
    if (decides(guidedAfterPathModel)) {
        guidedImprovement(secondSolution.data(), prediction(guidedSizeModel));
        locallyImproved = true;
    }
    return offerCurrent();
}

// Restarts from the best solution, perturbed one time in two. True when the
// target is reached; the caller then completes the "interrupting" line.
template <class Budget>
bool SearchDriver<Budget>::restart(double& nextImportTime) {
    updateFeatures();
    const double t = clock();
    if (t >= lastReportTime + reportInterval) {
        printProgress(t);
        lastReportTime = t;
    }
    if (env->isStochastic()) {
        env->resampleScenarios();
        bestValue = env->evaluateSampled(bestSolution.data());
        bestSampledTarget = env->targetValueSampled();
    }
    currentSolution = bestSolution;

    if (randomInt(1) == 0) {
        currentValue = bestValue;
        currentSampledTarget = bestSampledTarget;
    } else {
        const double a = prediction(restartLowModel);
        const double b = std::max(prediction(restartHighModel), a);
        const int m = std::min(variableCount, 1000);
        const int hi = std::min(m, static_cast<int>(roundHalfAway(b * m * 0.01)));
        const int lo = std::max(1, static_cast<int>(roundHalfAway(a * m * 0.01)));
        const int k = hi > lo ? randomIntBetween(lo, hi) : lo;
        const std::vector<int> chosen = globalGenerator() > 4252017623u ? env->chooseMoveVariables(k, 0, false)
                                                                        : env->chooseMoveVariables(0, k, false);
        env->evaluateSampled(currentSolution.data());
        refreshGroups();
        for (int i : chosen) {
            const Dialectic::Variable& v = *variables[i];
            switch (v.kind) {
                case Dialectic::continuousKind:
                case Dialectic::convexKind:
                    currentSolution[i] =
                        std::clamp(v.lower + v.range * 0.0001 * randomInt(10000), v.lower, v.upper);
                    break;
                case Dialectic::integerKind: {
                    const double low = std::ceil(v.lower);
                    const double high = std::floor(v.upper);
                    currentSolution[i] =
                        low < high ? randomIntBetween(static_cast<int>(low), static_cast<int>(high)) : low;
                    break;
                }
                case Dialectic::enumeratedKind:
                case Dialectic::permutationKind: {
                    const auto& values = v.allValues;
                    // A variable without values has nothing to draw from.
                    if (values.empty()) break;
                    const std::size_t count = values.size();
                    const std::size_t index = count > 1 ? randomInt(static_cast<std::uint32_t>(count - 1)) : 0;
                    const double drawn = static_cast<double>(values[index]);
                    if (v.kind == Dialectic::enumeratedKind)
                        currentSolution[i] = drawn;
                    else
                        exchangeMembers(currentSolution.data(), i, static_cast<int>(drawn), true);
                    break;
                }
                default:
                    break;
            }
        }
        currentValue = env->evaluateSampled(currentSolution.data());
        currentSampledTarget = env->targetValueSampled();
        if (exchangeDone) {
            exchangeDone = false;
            nextExportTime = clock() + initialCoordinationTime;
            const double u = globalGenerator() * 0x1p-32;
            const double importEvery = Budget::countsEvaluations ? stepImportInterval : importInterval;
            nextImportTime = nextExportTime + (u + 0.5) * importEvery;
        }
    }

    if (targetReached()) {
        std::cout << "interrupting 12! ";
        return true;
    }
    env->evaluateSampled(currentSolution.data());
    counter(pathMovesSinceRestart) = 0;
    feature(5) = 0;
    counter(evaluationsSinceRestart) = 0;
    feature(9) = 0;
    counter(restarts) += 1;
    updateFeatures();
    locallyImproved = false;
    updateFeatures();

    if (decides(restartLocalModel)) {
        localImprovement(mainLoopPrecision, false, prediction(localSizeModel));
        locallyImproved = true;
        if (bestValue > currentValue) {
            acceptCurrent();
            if (targetReached()) {
                std::cout << "interrupting 13! ";
                return true;
            }
            recordImprovement();
        }
    }
    return false;
}

// Every run ends here, with the environment evaluated at the best solution.
template <class Budget>
double SearchDriver<Budget>::finish(bool timedOut) {
    // The exchange draws its random number before it looks at the process
    // number, so the time-out finish calls it in every case.
    if (timedOut || processID >= 0) exchange(currentSolution.data(), &currentValue, true, false);
    if (processID == 1) {
        std::cout << "Terminating Aggregator\n";
        stopExternalPrograms();
    }
    bestFullValue = env->evaluate(bestSolution.data(), false, false, false);
    bestInfeasibility = env->infeasibility(false);
    bestTarget = env->targetValueFull();
    reportValues = env->reportValues();
    bestValue = timedOut ? env->evaluate(bestSolution.data(), false, false, false)
                         : env->evaluateSampled(bestSolution.data());
    bestSampledTarget = env->targetValueFull();
    bestSampledInfeasibility = env->infeasibility(true);
    return bestFullValue;
}

#define KALNEVORA_INSTANTIATE(B)                                \
    template double SearchDriver<B>::run(int, double, double); \
    template bool SearchDriver<B>::postPathMove(int);          \
    template bool SearchDriver<B>::restart(double&);           \
    template double SearchDriver<B>::finish(bool);

KALNEVORA_INSTANTIATE(CpuTimeBudget)
KALNEVORA_INSTANTIATE(EvaluationBudget)
