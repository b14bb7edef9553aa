#include <algorithm>
#include <cmath>

#include "core/IndexSet.hpp"
#include "core/InterruptSeam.hpp"
#include "core/Random.hpp"
#include "core/Sorting.hpp"
#include "core/Value.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SearchDriver.hpp"
#include "search/VariableKinds.hpp"

namespace Nevora_Impl {

using Nevora_Impl::IndexPermutation;
using Nevora_Impl::IndexSet;
using Nevora_Impl::throwIfInterruptRequested;

// The best move of variable i in a clean-up pass: the value with the largest
// improvement over v(A) for listed values, a wide golden-section step for
// numbers. found is set when the move improves by more than the tolerance;
// the result is the move's value.
double LocalSearch::bestCleanMove(MoveLoop& loop, int i, bool& found) {
    const Dialectic::Variable& v = *variables[i];
    found = false;
    auto listedMove = [&] {
        double bestGain = 1e-8;
        double bestMove = 0;
        for (const std::int64_t listed : v.availableValues) {
            const double a = static_cast<double>(listed);
            if (std::fabs(a - workingSolution[i]) < 1e-8) continue;
            const double gain = *loop.value - trial(loop, i, a);
            if (gain > bestGain) {
                bestGain = gain;
                bestMove = a;
                found = true;
            }
        }
        return bestMove;
    };
    auto numberMove = [&](bool integral, double minimumWidth) {
        double point = 0;
        const double t = goldenSectionStep(loop, i, integral, 2.0, minimumWidth, point);
        found = *loop.value - t > loop.threshold;
        return point;
    };
    return visitKind(v, KindHandlers{
        [&](OneOf<ListedKind, PermutationMemberKind> auto) { return listedMove(); },
        [&](OneOf<NumberKind, ConvexComponentKind> auto) { return numberMove(false, 0.0001); },
        [&](WholeNumberKind) { return numberMove(true, 0.95); },
    });
}

// Best single-variable moves of every variable, pass after pass, until a pass
// improves nothing or the pass count is reached; no budget applies. Variables
// that did not improve in the previous pass are visited first.
void LocalSearch::cleanSolution(int passes) {
    bestFullValue = env->evaluate(bestSolution.data(), false, false, false);
    bestTarget = env->targetValueFull();
    bestInfeasibility = env->infeasibility(false);
    currentSolution = bestSolution;
    workingSolution = bestSolution;
    currentValue = env->evaluateSampled(currentSolution.data());
    bestValue = lastEvaluatedValue = currentValue;
    currentSampledTarget = bestSampledTarget = env->targetValueSampled();
    reportValues = env->reportValues();
    refreshGroups();

    const int n = variableCount;
    // lead[parity] is visited first, follow[parity] after it.
    IndexSet lead[2], follow[2];
    for (int parity = 0; parity < 2; ++parity) {
        lead[parity].reset(n, parity == 0);
        follow[parity].reset(n, false);
    }
    MoveLoop loop{currentSolution.data(), &currentValue, &currentSampledTarget, false, 0, 0, globalTolerance};
    loop.budgeted = false;
    double* a = currentSolution.data();
    double* w = workingSolution.data();

    for (int pass = 0; pass < passes; ++pass) {
        const int parity = pass % 2;
        lead[1 - parity].clear();
        follow[1 - parity].clear();
        std::vector<int> order;
        for (IndexSet* set : {&lead[parity], &follow[parity]}) {
            IndexPermutation shuffled;
            shuffled.init(set->size);
            shuffled.shuffle();
            for (int k = 0; k < set->size; ++k) order.push_back(set->items[shuffled.order[k]]);
        }
        loop.p = -1;
        int visits = 0;
        for (int i : order) {
            // No budget applies here, but a request to stop does.
            if (++visits % 100 == 0) throwIfInterruptRequested();
            loop.threshold = globalTolerance;
            bool found = false;
            const double move = bestCleanMove(loop, i, found);
            // Without a move the last trial of i stays pending (the trials
            // already made i the pending variable); a variable that made no
            // trial leaves the pending state as it was.
            if (!found) {
                lead[1 - parity].insert(i);
                continue;
            }
            placeValue(a, i, move, false);
            placeValue(w, i, move, true);
            currentValue = env->evaluateMoveSampled(i, loop.p, move, loop.r);
            lastEvaluatedValue = currentValue;
            currentSampledTarget = env->targetValueSampled();
            loop.p = -2;
            follow[1 - parity].insert(i);
        }
        if (follow[1 - parity].empty()) break;
    }

    // The passes leave the last trial of a variable pending in the environment,
    // and an offer that is refused leaves the refused solution there: unless
    // the cleaned solution became the best, the environment goes back to the
    // best solution, so that what the caller reads next is the best.
    bool heldByEnvironment = false;
    if (bestValue > currentValue) {
        heldByEnvironment = accept(currentSolution, currentValue, currentSampledTarget, true);
        recordImprovement();
    }
    if (!heldByEnvironment) holdBest();
}

}  // namespace Nevora_Impl
