/*
 * Walks from the current solution towards the second one, one variable at a time, taking the best
 * of a few randomly drawn candidates at each step even when it worsens the value; lower values are
 * better. Steps are tried on workingSolution and logged, and afterwards only the steps up to the
 * lowest value met are replayed on currentSolution. chainMovePass runs one such chain and turns
 * its result into the outcome of a search pass.
 */
#include <algorithm>
#include <cmath>

#include "core/InterruptSeam.hpp"
#include "core/Random.hpp"
#include "core/Sorting.hpp"
#include "search/Move.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SearchDriver.hpp"

namespace Nevora_Impl {

// A greedy chain of single-variable steps from the current solution towards
// the second one, of which the best prefix is kept. 1: the current solution
// became strictly better; -1: it changed without a strict improvement; 0:
// unchanged.
int chainMove(LocalSearch& s) {
    s.currentValue = s.env->evaluateSampled(s.currentSolution.data());
    s.currentSampledTarget = s.env->targetValueSampled();
    s.workingSolution = s.currentSolution;
    s.lastEvaluatedValue = s.currentValue;
    const double* second = s.secondSolution.data();
    double* w = s.workingSolution.data();
    std::vector<int> differing;
    for (int i = 0; i < s.variableCount; ++i)
        if (std::fabs(s.currentSolution[i] - second[i]) > 1e-8) differing.push_back(i);
    s.refreshGroups();

    // Candidates tried per step, at least 2. With 50 variables and a prediction of 12 this is 50 *
    // 0.01 * 12 = 6; from 100 variables on, the prediction counts in full.
    const int scanned = std::max(
        2, static_cast<int>(roundHalfAway(std::min(s.variableCount, 100) * 0.01 *
                                          s.prediction(MoveModel::chainLength))));
    double bestChain = s.currentValue;
    // A step either sets a variable (partner -1) or exchanges two members.
    struct Step {
        int variable;
        int partner;
        double value;
    };
    std::vector<Step> chain;
    std::size_t committed = 0;
    bool firstCandidate = true;

    while (!differing.empty() && s.clock() < s.budget) {
        IndexPermutation order;
        order.init(static_cast<int>(differing.size()));
        order.shuffle();
        const int candidates = std::min(scanned, static_cast<int>(differing.size()));
        int best = -1, bestPlace = -1, previous = -2;
        double bestGain = 0;
        for (int c = 0; c < candidates; ++c) {
            // The first candidate is evaluated even when time is up, so best and bestPlace are
            // valid for the erase and the placement below.
            if (c > 0 && s.overrun()) break;
            const int place = order.order[c];
            const int i = differing[place];
            double value;
            if (firstCandidate) {
                firstCandidate = false;
                value = s.evaluateWith(i, second[i]);
            } else {
                // The same call puts the previous candidate back to its value in w, so that only i
                // differs from the working solution.
                value = s.env->evaluateMoveSampled(i, previous, second[i], previous >= 0 ? w[previous] : 0.0);
            }
            previous = i;
            const double gain = s.lastEvaluatedValue - value;
            // The first candidate is taken whatever its gain, which lets the chain pass through
            // worse solutions.
            if (best < 0 || gain > bestGain) {
                best = i;
                bestPlace = place;
                bestGain = gain;
                if (gain > 0 && randomIntBetween(1, 5) == 1) break;
            }
            ++s.visitCounter;
            if (s.visitCounter % 100 == 0) {
                throwIfInterruptRequested();
                const double t = s.clock();
                // This ends only the scan; the best candidate so far is still placed and logged.
                if (t >= s.budget || bestChain <= s.targetScore) break;
                if (t >= s.lastReportTime + s.reportInterval) {
                    s.printProgress(t);
                    s.lastReportTime = t;
                }
                s.visitCounter = 0;
            }
        }

        s.countEvaluation();
        differing.erase(differing.begin() + bestPlace);
        chain.push_back(Step{best, s.partnerOf(best, second[best]), second[best]});
        s.placeValue(w, best, second[best], true);
        s.lastEvaluatedValue = s.env->evaluateMoveSampled(best, previous, second[best], w[previous]);
        // Ties extend the prefix. From a start of 10, steps to 12, 9, 9 and 11 give committed = 3
        // and bestChain = 9.
        if (s.lastEvaluatedValue <= bestChain) {
            committed = chain.size();
            bestChain = s.lastEvaluatedValue;
        }
    }
    s.countPathMove();

    if (committed == 0) return 0;
    // Replayed in the logged order, because an exchange depends on the values that earlier steps
    // left behind.
    for (std::size_t k = 0; k < committed; ++k) {
        const Step& step = chain[k];
        if (step.partner >= 0)
            swapDoubles(s.currentSolution.data(), step.variable, step.partner);
        else
            s.currentSolution[step.variable] = step.value;
    }
    const double oldValue = s.currentValue;
    s.currentValue = s.env->evaluateSampled(s.currentSolution.data());
    s.currentSampledTarget = s.env->targetValueSampled();
    // bestChain never exceeds the starting value, so a difference here is a gain; a chain that
    // only ties the start gives -1.
    return std::fabs(oldValue - bestChain) >= 1e-8 ? 1 : -1;
}

StepOutcome chainMovePass(LocalSearch& s, Pass&) {
    const int result = chainMove(s);
    if (result != 0 && s.followPathMove(result)) return StepOutcome::targetReached;
    return StepOutcome::goOn;
}

}  // namespace Nevora_Impl
