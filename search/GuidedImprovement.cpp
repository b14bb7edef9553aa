#include <cmath>

#include "core/InterruptSeam.hpp"
#include "core/Random.hpp"
#include "search/Move.hpp"
#include "search/MovePrimitives.hpp"
#include "search/PassSteps.hpp"
#include "search/SearchDriver.hpp"

namespace Nevora_Impl {

// Moves the current solution towards the guide: listed variables take the
// guide's value, or, when they already hold it, the value they had when the
// call began. Any decrease of the target value is accepted. The moves live in
// the working solution and reach currentSolution when the call ends normally;
// currentValue follows every applied move at once.
void LocalSearch::guidedImprovement(const double* guide, double sizePercent) {
    currentValue = env->evaluateSampled(currentSolution.data());
    lastEvaluatedValue = currentValue;
    currentSampledTarget = env->targetValueSampled();
    workingSolution = currentSolution;
    refreshGroups();
    // currentSolution keeps the start values during the call.
    const double* start = currentSolution.data();
    double* w = workingSolution.data();
    MoveLoop loop{currentSolution.data(), &currentValue, &currentSampledTarget, false, 0, 0, 0.0};

    // The time check of the other loops offers currentSolution at a report,
    // which here still holds the start values: the offer is the working
    // solution, and since the offer evaluates it the environment then holds
    // exactly that solution, without a pending trial.
    auto timeCheckOfGuide = [&] {
        throwIfInterruptRequested();
        const double t = clock();
        if (t >= budget || targetScore >= lastEvaluatedValue) return true;
        if (t >= lastReportTime + reportInterval) {
            if (bestValue > currentValue) {
                accept(workingSolution, currentValue, currentSampledTarget, true);
                loop.p = -2;
                recordImprovement();
            }
            printProgress(t);
            lastReportTime = t;
        }
        return false;
    };

    for (;;) {
        const std::vector<int> listed = chooseSweepVariables(sizePercent);
        if (listed.empty()) break;
        loop.threshold = 0.0;
        bool accepted = false;
        for (int i : listed) {
            if (overrun()) break;
            ++visitCounter;
            if (visitCounter % 100 == 0) {
                if (timeCheckOfGuide()) return;
                visitCounter = 0;
            }
            if (i == loop.excluded) continue;
            const double a = std::fabs(guide[i] - w[i]) < 1e-8 ? start[i] : guide[i];
            const double t = trial(loop, i, a);
            lastEvaluatedValue = t;
            if (!(currentValue - t > loop.threshold)) continue;

            placeValue(w, i, a, true);
            finishMove(loop, i, env->evaluateMoveSampled(i, loop.p, a, loop.r));
            accepted = true;
            break;
        }
        if (!accepted) break;
    }
    currentSolution = workingSolution;
}

// The guided improvement that follows a path move: the current solution moves
// towards the second one, in sweeps of the size the model guidedSize says.
void improveTowardsSecond(LocalSearch& s) {
    s.guidedImprovement(s.secondSolution.data(), s.prediction(MoveModel::guidedSize));
}

}  // namespace Nevora_Impl
