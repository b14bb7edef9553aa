/*
 * Moves the current solution towards the second one in two ways: a line search that shifts the
 * differing variables together, and a chain that sets them one at a time. Both first evaluate
 * currentSolution, copy it to workingSolution and refresh the group tables, which permutation
 * members need for exchanges. Trial points live in copies; an adopted result is written to
 * currentSolution, and currentValue and currentSampledTarget are brought into line with it. The
 * two share visitCounter, which spaces out the checks for interrupts, budget and progress.
 */
#include <algorithm>
#include <cmath>

#include "core/InterruptSeam.hpp"
#include "core/Random.hpp"
#include "core/Sorting.hpp"
#include "core/Value.hpp"
#include "search/GoldenSection.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SearchDriver.hpp"

using Nevora_Impl::IndexPermutation;
using Nevora_Impl::randomIntBetween;
using Nevora_Impl::throwIfInterruptRequested;

namespace {
// Index handed to prediction(); chainMove reads the answer as a percentage of at most 100
// variables.
constexpr int chainLengthModel = 4;
}  // namespace

// Golden-section search along the straight path from the current solution
// towards the second one. 1: the current solution became strictly better;
// -1: it changed without a strict improvement; 0: unchanged.
template <class Budget>
int SearchDriver<Budget>::pathLineSearch() {
    const double* x = currentSolution.data();
    const double* s = secondSolution.data();
    currentValue = env->evaluateSampled(x);
    currentSampledTarget = env->targetValueSampled();
    workingSolution = currentSolution;
    lastEvaluatedValue = currentValue;
    refreshGroups();

    std::vector<int> differing;
    std::vector<double> direction(static_cast<std::size_t>(variableCount), 0.0);
    for (int i = 0; i < variableCount; ++i) {
        if (!(std::fabs(x[i] - s[i]) > globalTolerance)) continue;
        differing.push_back(i);
        // For an enumerated variable the step equals tau itself, so it flips from x[i] to s[i] at
        // tau 0.5, however far apart the two numbers are.
        direction[i] = variables[i]->kind == Dialectic::enumeratedKind ? 1.0 : s[i] - x[i];
    }

    std::vector<double> point(workingSolution);
    std::vector<std::vector<int>> elements, positions;
    auto buildPoint = [&](double tau) {
        // Each probe starts again from workingSolution and fresh copies of the group tables,
        // because the exchanges below alter all three; otherwise one probe would inherit the swaps
        // of the one before.
        point = workingSolution;
        elements = elementAtStore;
        positions = positionOfStore;
        for (int i : differing) {
            const Dialectic::Variable& v = *variables[i];
            const double step = tau * direction[i];
            switch (v.kind) {
                case Dialectic::continuousKind:
                case Dialectic::convexKind:
                    point[i] = x[i] + step;
                    break;
                case Dialectic::integerKind:
                    // With x 2, s 5 and tau 0.5 the step is 1.5, and 3.5 rounds to 4.
                    point[i] = roundHalfAway(x[i] + step);
                    break;
                case Dialectic::enumeratedKind:
                    point[i] = step >= 0.5 ? s[i] : x[i];
                    break;
                case Dialectic::permutationKind: {
                    // The member takes the element by exchanging places with
                    // the member that holds it, so the point stays a permutation.
                    const int element = static_cast<int>(roundHalfAway(step >= 0.5 ? s[i] : x[i]));
                    const int g = v.group;
                    const int q = v.member;
                    const int k = positions[g][element];
                    if (k == q) break;
                    const int previous = elements[g][q];
                    // i - q is the group's first variable, so i - q + k is the member holding the
                    // element. With elements 2, 0, 1, q 0 and element 1, both k and previous are
                    // 2: the row becomes 1, 0, 2, and elements 1 and 2 now have positions 0 and 2.
                    // Both tables must follow the swap, as later members of the group look up k in
                    // them.
                    swapDoubles(point.data(), i, i - q + k);
                    std::swap(elements[g][q], elements[g][k]);
                    std::swap(positions[g][element], positions[g][previous]);
                    break;
                }
                default:
                    break;
            }
        }
        snapToDomain(differing, point.data());
    };

    double lowest = 0, lowestTarget = 0;
    std::vector<double> lowestPoint;
    // Remembers the lowest point of all probes: rounding and exchanges make the value jump along
    // the path, so the final interval need not hold the best point met.
    auto probe = [&](double tau) {
        buildPoint(tau);
        const double value = env->evaluateSampled(point.data());
        const double target = env->targetValueSampled();
        if (lowestPoint.empty() || value < lowest) {
            lowest = value;
            lowestTarget = target;
            lowestPoint = point;
        }
        return value;
    };

    GoldenSection g;
    g.f1 = probe(g.x1);
    g.f2 = probe(g.x2);
    while (g.width >= 1e-6) {
        ++visitCounter;
        if (visitCounter % 100 == 0) {
            throwIfInterruptRequested();
            const double t = clock();
            if (t >= budget || lowest <= targetScore) break;
            if (t >= lastReportTime + reportInterval) {
                // Offering the lowest point first lets the progress line, which prints bestTarget,
                // show it if it is accepted.
                if (lowest < bestValue) {
                    currentSolution = lowestPoint;
                    acceptCurrent();
                    recordImprovement();
                }
                printProgress(t);
                lastReportTime = t;
            }
            visitCounter = 0;
        }
        g.step([&](double tau, bool) { return probe(tau); });
        countEvaluation();
    }
    countPathMove();

    // With a current value of 10, a lowest value of 10.5 leaves the solution alone, 9 gives 1, and
    // 10 itself gives -1: a point of equal value is still adopted.
    if (lowest >= currentValue + 1e-8) return 0;
    currentSolution = lowestPoint;
    if (lowest < currentValue - 1e-8) {
        currentValue = lowest;
        currentSampledTarget = lowestTarget;
        return 1;
    }
    currentValue = env->evaluateSampled(currentSolution.data());
    currentSampledTarget = env->targetValueSampled();
    return -1;
}

// A greedy chain of single-variable steps from the current solution towards
// the second one, of which the best prefix is kept. Results as pathLineSearch.
template <class Budget>
int SearchDriver<Budget>::chainMove() {
    currentValue = env->evaluateSampled(currentSolution.data());
    currentSampledTarget = env->targetValueSampled();
    workingSolution = currentSolution;
    lastEvaluatedValue = currentValue;
    const double* s = secondSolution.data();
    double* w = workingSolution.data();
    std::vector<int> differing;
    for (int i = 0; i < variableCount; ++i)
        if (std::fabs(currentSolution[i] - s[i]) > 1e-8) differing.push_back(i);
    refreshGroups();

    // With 40 variables and a prediction of 25 this is 40 * 0.01 * 25 = 10 candidates a round; a
    // prediction near 0 still leaves 2.
    const int scanned =
        std::max(2, static_cast<int>(roundHalfAway(std::min(variableCount, 100) * 0.01 * prediction(chainLengthModel))));
    double bestChain = currentValue;
    // A step either sets a variable (partner -1) or exchanges two members.
    struct Step {
        int variable;
        int partner;
        double value;
    };
    std::vector<Step> chain;
    std::size_t committed = 0;
    bool firstCandidate = true;

    // Index of the member that now holds the element i takes from the second solution. For i 12,
    // member number 2 and the element at position 5 it is 12 - 2 + 5 = 15.
    auto partnerOf = [&](int i) {
        const Dialectic::Variable& v = *variables[i];
        return i - v.member + positionOf[v.group][static_cast<int>(roundHalfAway(s[i]))];
    };

    while (!differing.empty() && clock() < budget) {
        IndexPermutation order;
        order.init(static_cast<int>(differing.size()));
        order.shuffle();
        const int candidates = std::min(scanned, static_cast<int>(differing.size()));
        int best = -1, bestPlace = -1, previous = -2;
        double bestGain = 0;
        for (int c = 0; c < candidates; ++c) {
            const int place = order.order[c];
            const int i = differing[place];
            double value;
            // The first trial of a call has no earlier trial to build on, so it is evaluated in
            // full with the change made in w and then undone. Later trials pass the new value of i
            // together with the value that puts the previous trial's variable back.
            if (firstCandidate) {
                firstCandidate = false;
                if (variables[i]->kind == Dialectic::permutationKind) {
                    const int partner = partnerOf(i);
                    swapDoubles(w, i, partner);
                    value = env->evaluateSampled(w);
                    swapDoubles(w, i, partner);
                } else {
                    const double old = w[i];
                    w[i] = s[i];
                    value = env->evaluateSampled(w);
                    w[i] = old;
                }
            } else {
                value = env->evaluateMoveSampled(i, previous, s[i], previous >= 0 ? w[previous] : 0.0);
            }
            previous = i;
            const double gain = lastEvaluatedValue - value;
            // The first candidate is taken whatever its gain, so best is set in each round and the
            // chain may also go uphill. A new best with a positive gain ends the scan early when
            // the draw gives 1.
            if (best < 0 || gain > bestGain) {
                best = i;
                bestPlace = place;
                bestGain = gain;
                if (gain > 0 && randomIntBetween(1, 5) == 1) break;
            }
            ++visitCounter;
            if (visitCounter % 100 == 0) {
                throwIfInterruptRequested();
                const double t = clock();
                // This leaves only the scan; the best candidate so far is still committed below.
                if (t >= budget || bestChain <= targetScore) break;
                if (t >= lastReportTime + reportInterval) {
                    printProgress(t);
                    lastReportTime = t;
                }
                visitCounter = 0;
            }
        }

        countEvaluation();
        differing.erase(differing.begin() + bestPlace);
        Step step{best, -1, s[best]};
        if (variables[best]->kind == Dialectic::permutationKind) {
            // The partner has to be looked up before the exchange, while the element still stands
            // at its old place.
            step.partner = partnerOf(best);
            exchangeMembers(w, best, static_cast<int>(roundHalfAway(s[best])), true);
        } else {
            w[best] = s[best];
        }
        chain.push_back(step);
        lastEvaluatedValue = env->evaluateMoveSampled(best, previous, s[best], w[previous]);
        // Ties extend the prefix. From 10, chain values of 11, 9, 9, 12 take committed from 0 to 2
        // and then 3, so the last step is dropped and bestChain is 9.
        if (lastEvaluatedValue <= bestChain) {
            committed = chain.size();
            bestChain = lastEvaluatedValue;
        }
    }
    countPathMove();

    if (committed == 0) return 0;
    // The steps are replayed in their order, since each exchange names places as they stood after
    // the steps before it.
    for (std::size_t k = 0; k < committed; ++k) {
        const Step& step = chain[k];
        if (step.partner >= 0)
            swapDoubles(currentSolution.data(), step.variable, step.partner);
        else
            currentSolution[step.variable] = step.value;
    }
    const double oldValue = currentValue;
    currentValue = env->evaluateSampled(currentSolution.data());
    currentSampledTarget = env->targetValueSampled();
    return std::fabs(oldValue - bestChain) >= 1e-8 ? 1 : -1;
}

// The template bodies live in this source file, so a further budget type would need its own line
// below to link.
#define KALNEVORA_INSTANTIATE(B)                    \
    template int SearchDriver<B>::pathLineSearch(); \
    template int SearchDriver<B>::chainMove();

KALNEVORA_INSTANTIATE(CpuTimeBudget)
KALNEVORA_INSTANTIATE(EvaluationBudget)
