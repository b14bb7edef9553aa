#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/InterruptSeam.hpp"
#include "core/Random.hpp"
#include "search/Move.hpp"
#include "search/MovePrimitives.hpp"
#include "search/PassSteps.hpp"
#include "search/SearchDriver.hpp"
#include "search/VariableKinds.hpp"

namespace Nevora_Impl {

static_assert(MoveModel::restartHigh == LocalSearch::predictorCount - 1, "every move model has one role");

double LocalSearch::run(int mode, double budget_, double targetScore_) {
    targetScore = targetScore_;
    budget = budget_;
    stalled = false;
    workAtBudget = -1;
    overran = false;
    // Clock since the previous run started (the step-limited driver: its
    // evaluations so far); it offsets the first import.
    const double t0 = clock();
    lastReportTime = 0;
    if (processID == 1) startExternalPrograms();

    auto startClock = [this] {
        if (!countsEvaluations) startTime = cpuClockSeconds();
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
        if (!locallyImproved && decides(MoveModel::openingLocal)) {
            if (targetReached()) return finish(false);
            updateFeatures();
            improveLocally(*this);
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
    Pass pass;
    pass.nextImportTime = &nextImportTime;

    for (;;) {
        if (env->isStochastic()) {
            if (passCounter % 100 == 0) {
                if (pass.skipResampling) {
                    pass.skipResampling = false;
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
        if (t > budget || overrun()) return finish(true);
        if (countsEvaluations) {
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
            nextImportTime = t + (u + 0.5) * importEvery();
            if (imported) {
                currentValue = env->evaluateSampled(currentSolution.data());
                // The imported solution may use values removed here earlier.
                for (auto* v : variables) {
                    visitKind(*v, KindHandlers{
                        [v](ListedKind) { v->availableValues = v->allValues; },
                        [](auto) {},
                    });
                }
                env->applyCategoricalRemovals();
                if (targetReached()) return finish(false);
                currentSampledTarget = env->targetValueSampled();
                updateFeatures();
                exportAllowed = false;
            }
        }

        pass.startClock = clock();
        pass.exportAllowed = exportAllowed;
        for (const PassStep& step : passSteps) {
            if (!isDue(step.due)) continue;
            if (step.apply(*this, pass) == StepOutcome::targetReached) return finish(false);
        }
    }
}

bool LocalSearch::isDue(const Due& due) {
    switch (due.rule) {
        case Due::Rule::everyPass:
            return true;
        case Due::Rule::decidedBy:
            return decides(due.model);
        case Due::Rule::drawnAfterUpdate: {
            updateFeatures();
            const int draw = randomIntFromOne(10000);
            // Written as the negation so that a NaN prediction makes the step due.
            return !(draw >= prediction(due.model) * 100.0);
        }
    }
    return false;
}

// The progress line of a pass, at the clock of its start.
StepOutcome reportPass(LocalSearch& s, Pass& pass) {
    if (pass.startClock >= s.lastReportTime + s.reportInterval) {
        s.printProgress(pass.startClock);
        s.lastReportTime = pass.startClock;
    }
    return StepOutcome::goOn;
}

// The improvements after a move of the pass changed the current solution.
bool LocalSearch::followPathMove(int result) {
    locallyImproved = false;
    if (result == 1) {
        counter(pathMovesSinceChain) = 0;
        feature(6) = 0;
        counter(evaluationsSinceChain) = 0;
        feature(10) = 0;
    }
    for (const FollowUpStep& step : afterPathMove) {
        updateFeatures();
        if (isDue(step.due)) {
            step.apply(*this);
            locallyImproved = true;
        }
        if (bestValue > currentValue) {
            acceptCurrent();
            if (targetReached()) return true;
            recordImprovement();
        }
    }
    return false;
}

// Every run ends here, with the environment evaluated at the best solution.
double LocalSearch::finish(bool timedOut) {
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

}  // namespace Nevora_Impl
