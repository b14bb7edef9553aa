/*
 * Gives the search a new starting point. restart copies the best solution into currentSolution,
 * may redraw some of its variables, clears the since-restart counters and may run a local
 * improvement, whose result is offered as the new best if its value is lower. restartPass turns
 * the answer into the outcome of the step. Resampling has to come first, so that the values of the
 * best and the current solution refer to the same scenarios.
 */
#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/Random.hpp"
#include "search/Move.hpp"
#include "search/MovePrimitives.hpp"
#include "search/PassSteps.hpp"
#include "search/SearchDriver.hpp"
#include "search/VariableKinds.hpp"

namespace Nevora_Impl {

// Restarts from the best solution, perturbed one time in two. True when the
// target is reached; the caller then completes the "interrupting" line.
bool restart(LocalSearch& s, double& nextImportTime) {
    s.updateFeatures();
    const double t = s.clock();
    if (t >= s.lastReportTime + s.reportInterval) {
        s.printProgress(t);
        s.lastReportTime = t;
    }
    if (s.env->isStochastic()) {
        s.env->resampleScenarios();
        // The stored value belongs to the old scenarios, so it is computed again before anything
        // is compared with it.
        s.bestValue = s.env->evaluateSampled(s.bestSolution.data());
        s.bestSampledTarget = s.env->targetValueSampled();
    }
    s.currentSolution = s.bestSolution;

    if (randomInt(1) == 0) {
        s.currentValue = s.bestValue;
        s.currentSampledTarget = s.bestSampledTarget;
    } else {
        const double a = s.prediction(MoveModel::restartLow);
        const double b = std::max(s.prediction(MoveModel::restartHigh), a);
        const int m = std::min(s.variableCount, 1000);
        // With 200 variables and predictions of 5 and 20, k is drawn from 10 to 40. With both at
        // 0, hi is 0 but lo is still 1, so one variable is asked for.
        const int hi = std::min(m, static_cast<int>(roundHalfAway(b * m * 0.01)));
        const int lo = std::max(1, static_cast<int>(roundHalfAway(a * m * 0.01)));
        const int k = hi > lo ? randomIntBetween(lo, hi) : lo;
        // A 32-bit draw exceeds this bound about once in a hundred times; k is then passed as the
        // first count instead of the second.
        const std::vector<int> chosen = globalGenerator() > 4252017623u
                                            ? s.env->chooseMoveVariables(k, 0, false)
                                            : s.env->chooseMoveVariables(0, k, false);
        s.env->evaluateSampled(s.currentSolution.data());
        s.refreshGroups();
        for (int i : chosen) {
            const Dialectic::Variable& v = *s.variables[i];
            visitKind(v, KindHandlers{
                [&](OneOf<NumberKind, ConvexComponentKind> auto) {
                    // The draw picks a point on a grid of range / 10000: with lower 2, range 5 and
                    // a draw of 4000 the value is 4. The clamp catches rounding past a bound.
                    s.currentSolution[i] =
                        std::clamp(v.lower + v.range * 0.0001 * randomInt(10000), v.lower, v.upper);
                },
                [&](WholeNumberKind) {
                    // Bounds of 1.5 and 4.2 allow the numbers 2 to 4.
                    const double low = std::ceil(v.lower);
                    const double high = std::floor(v.upper);
                    s.currentSolution[i] =
                        low < high ? randomIntBetween(static_cast<int>(low), static_cast<int>(high))
                                   : low;
                },
                [&](OneOf<ListedKind, PermutationMemberKind> auto) {
                    const auto& values = v.allValues;
                    // A variable without values has nothing to draw from.
                    if (values.empty()) return;
                    const std::size_t count = values.size();
                    const std::size_t index =
                        count > 1 ? randomInt(static_cast<std::uint32_t>(count - 1)) : 0;
                    s.placeValue(s.currentSolution.data(), i, static_cast<double>(values[index]), true);
                },
            });
        }
        s.currentValue = s.env->evaluateSampled(s.currentSolution.data());
        s.currentSampledTarget = s.env->targetValueSampled();
        // After an exchange both times are set anew. The import follows the export by 0.5 to 1.5
        // times importEvery(): with 32 and u 0.25, by 24.
        if (s.exchangeDone) {
            s.exchangeDone = false;
            s.nextExportTime = s.clock() + s.initialCoordinationTime;
            const double u = globalGenerator() * 0x1p-32;
            nextImportTime = s.nextExportTime + (u + 0.5) * s.importEvery();
        }
    }

    if (s.targetReached()) {
        std::cout << "interrupting 12! ";
        return true;
    }
    // The unperturbed branch only copied the stored values, so this makes currentSolution the last
    // point evaluated before the search goes on.
    s.env->evaluateSampled(s.currentSolution.data());
    // Features 5 and 9 are these two counters scaled, and updateFeatures leaves them alone, so
    // each is cleared together with its counter.
    s.counter(LocalSearch::pathMovesSinceRestart) = 0;
    s.feature(5) = 0;
    s.counter(LocalSearch::evaluationsSinceRestart) = 0;
    s.feature(9) = 0;
    s.counter(LocalSearch::restarts) += 1;
    s.updateFeatures();
    s.locallyImproved = false;
    s.updateFeatures();

    if (s.decides(MoveModel::restartLocal)) {
        improveLocally(s);
        s.locallyImproved = true;
        if (s.bestValue > s.currentValue) {
            s.acceptCurrent();
            if (s.targetReached()) {
                std::cout << "interrupting 13! ";
                return true;
            }
            s.recordImprovement();
        }
    }
    return false;
}

// The last step of a pass. A restart resamples the scenarios itself, so the
// next pass does not.
StepOutcome restartPass(LocalSearch& s, Pass& pass) {
    if (restart(s, *pass.nextImportTime)) {
        std::cout << s.bestFullValue << " <= " << s.targetScore << '\n';
        return StepOutcome::targetReached;
    }
    pass.skipResampling = true;
    return StepOutcome::goOn;
}

}  // namespace Nevora_Impl
