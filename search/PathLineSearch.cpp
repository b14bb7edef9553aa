/*
 * Looks for a better solution between the search's current solution and its second one, reducing
 * the path to a single number tau. A golden-section search picks the values of tau, buildPoint
 * turns each into a full assignment that suits every variable's kind, and probe evaluates it and
 * remembers the lowest. The outcome is judged against the current solution's value, and
 * pathLineSearchPass hands any change on to followPathMove.
 */
#include <algorithm>
#include <cmath>

#include "core/InterruptSeam.hpp"
#include "core/Value.hpp"
#include "search/GoldenSection.hpp"
#include "search/Move.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SearchDriver.hpp"
#include "search/VariableKinds.hpp"

namespace Nevora_Impl {

// Golden-section search along the straight path from the current solution
// towards the second one. 1: the current solution became strictly better;
// -1: it changed without a strict improvement; 0: unchanged.
int pathLineSearch(LocalSearch& s) {
    const double* x = s.currentSolution.data();
    const double* second = s.secondSolution.data();
    // The current solution is evaluated afresh with the same sampled evaluation as the probes, so
    // the comparison at the end sets like against like.
    s.currentValue = s.env->evaluateSampled(x);
    s.currentSampledTarget = s.env->targetValueSampled();
    s.workingSolution = s.currentSolution;
    s.lastEvaluatedValue = s.currentValue;
    s.refreshGroups();

    std::vector<int> differing;
    std::vector<double> direction(static_cast<std::size_t>(s.variableCount), 0.0);
    for (int i = 0; i < s.variableCount; ++i) {
        // Written as a negated test so that a difference that is not a number also leaves the
        // variable out of the path.
        if (!(std::fabs(x[i] - second[i]) > globalTolerance)) continue;
        differing.push_back(i);
        direction[i] = second[i] - x[i];
    }

    std::vector<double> point(s.workingSolution);
    std::vector<std::vector<int>> elements, positions;
    // Each point starts again from workingSolution and fresh copies of the permutation stores,
    // because the swaps below alter them and one probe must not inherit another's. A whole number
    // going from 3 to 8 is at 4.25 for tau 0.25 and takes the value 4.
    auto buildPoint = [&](double tau) {
        point = s.workingSolution;
        elements = s.elementAtStore;
        positions = s.positionOfStore;
        for (int i : differing) {
            const Dialectic::Variable& v = *s.variables[i];
            const double step = tau * direction[i];
            visitKind(v, KindHandlers{
                [&](OneOf<NumberKind, ConvexComponentKind> auto) { point[i] = x[i] + step; },
                [&](WholeNumberKind) { point[i] = roundHalfAway(x[i] + step); },
                // A listed value is either end's: the path's first half keeps the current one.
                [&](ListedKind) { point[i] = tau >= 0.5 ? second[i] : x[i]; },
                [&](PermutationMemberKind) {
                    // The member takes the element by exchanging places with
                    // the member that holds it, so the point stays a permutation.
                    const int element =
                        static_cast<int>(roundHalfAway(step >= 0.5 ? second[i] : x[i]));
                    const int g = v.group;
                    const int q = v.member;
                    const int k = positions[g][element];
                    if (k == q) return;
                    const int previous = elements[g][q];
                    // Group members occupy consecutive variables, so i - q is the first of them:
                    // with i = 11, q = 1 and k = 3, variables 11 and 13 trade values. Both stores
                    // are swapped as well, so that later members of the group find the elements
                    // where they now are.
                    swapDoubles(point.data(), i, i - q + k);
                    std::swap(elements[g][q], elements[g][k]);
                    std::swap(positions[g][element], positions[g][previous]);
                },
            });
        }
        s.snapToDomain(differing, point.data());
    };

    double lowest = 0, lowestTarget = 0;
    std::vector<double> lowestPoint;
    // Remembers the lowest point of all probes, since rounding and swapped elements make the value
    // jump along the path and the final interval need not contain the best one. On a tie the
    // earlier point stays.
    auto probe = [&](double tau) {
        buildPoint(tau);
        const double value = s.env->evaluateSampled(point.data());
        const double target = s.env->targetValueSampled();
        if (lowestPoint.empty() || value < lowest) {
            lowest = value;
            lowestTarget = target;
            lowestPoint = point;
        }
        return value;
    };

    GoldenSection g;
    // These two probes also make sure that lowestPoint is filled when the loop below does not run
    // at all.
    g.f1 = probe(g.x1);
    g.f2 = probe(g.x2);
    while (g.width >= 1e-6 && !s.overrun()) {
        ++s.visitCounter;
        // The counter belongs to the search and carries over from call to call, so the interrupt,
        // budget and report checks come round even when a single line search takes few steps.
        if (s.visitCounter % 100 == 0) {
            throwIfInterruptRequested();
            const double t = s.clock();
            if (t >= s.budget || lowest <= s.targetScore) break;
            if (t >= s.lastReportTime + s.reportInterval) {
                if (lowest < s.bestValue) {
                    s.currentSolution = lowestPoint;
                    s.acceptCurrent();
                    s.recordImprovement();
                }
                s.printProgress(t);
                s.lastReportTime = t;
            }
            s.visitCounter = 0;
        }
        g.step([&](double tau, bool) { return probe(tau); });
        s.countEvaluation();
    }
    s.countPathMove();

    // With a current value of 5, a lowest of 5.1 leaves the solution alone, 4.9 is an improvement,
    // and anything closer than 1e-8 is taken as a sideways move and returns -1.
    if (lowest >= s.currentValue + 1e-8) return 0;
    s.currentSolution = lowestPoint;
    if (lowest < s.currentValue - 1e-8) {
        s.currentValue = lowest;
        s.currentSampledTarget = lowestTarget;
        return 1;
    }
    // The last evaluation was of the final probe, which may not be the lowest, so the kept point
    // is evaluated again before its target is read.
    s.currentValue = s.env->evaluateSampled(s.currentSolution.data());
    s.currentSampledTarget = s.env->targetValueSampled();
    return -1;
}

StepOutcome pathLineSearchPass(LocalSearch& s, Pass&) {
    const int result = pathLineSearch(s);
    // A result of 0 skips followPathMove; otherwise it receives the 1 or -1, and its true ends the
    // pass as targetReached.
    if (result != 0 && s.followPathMove(result)) return StepOutcome::targetReached;
    return StepOutcome::goOn;
}

}  // namespace Nevora_Impl
