#include <algorithm>
#include <cmath>

#include "core/InterruptSeam.hpp"
#include "core/Random.hpp"
#include "core/Sorting.hpp"
#include "core/Value.hpp"
#include "search/GoldenSection.hpp"
#include "search/Move.hpp"
#include "search/MovePrimitives.hpp"
#include "search/PassSteps.hpp"
#include "search/SearchDriver.hpp"
#include "search/VariableKinds.hpp"

namespace Nevora_Impl {

using Nevora_Impl::RandomSubset;
using Nevora_Impl::randomIntBetween;
using Nevora_Impl::throwIfInterruptRequested;

// Exchanges, in values, member i's element with the member of its permutation
// that holds `element`; with updateIndex the driver's elementAt and positionOf
// follow.
void LocalSearch::exchangeMembers(double* values, int i, int element, bool updateIndex) {
    const Dialectic::Variable& v = *variables[i];
    const int g = v.group;
    const int q = v.member;
    const int first = i - q;
    const int k = positionOf[g][element];
    const int previous = elementAt[g][q];
    swapDoubles(values, i, first + k);
    if (updateIndex) {
        swapInts(elementAt[g], q, k);
        swapInts(positionOf[g], element, previous);
    }
}

void LocalSearch::placeValue(double* values, int i, double a, bool updateIndex) {
    visitKind(*variables[i], KindHandlers{
        [&](PermutationMemberKind) {
            exchangeMembers(values, i, static_cast<int>(roundHalfAway(a)), updateIndex);
        },
        [&](auto) { values[i] = a; },
    });
}

int LocalSearch::partnerOf(int i, double a) const {
    const Dialectic::Variable& v = *variables[i];
    return visitKind(v, KindHandlers{
        [&](PermutationMemberKind) {
            return i - v.member + positionOf[v.group][static_cast<int>(roundHalfAway(a))];
        },
        [](auto) { return -1; },
    });
}

double LocalSearch::evaluateWith(int i, double a) {
    double* w = workingSolution.data();
    const int partner = partnerOf(i, a);
    if (partner >= 0) {
        swapDoubles(w, i, partner);
        const double t = env->evaluateSampled(w);
        swapDoubles(w, i, partner);
        return t;
    }
    const double old = w[i];
    w[i] = a;
    const double t = env->evaluateSampled(w);
    w[i] = old;
    return t;
}

// One trial of value a for variable i. While the environment's state is
// unknown the working solution is evaluated in full with the trial value;
// otherwise the environment reverts the pending variable and applies the
// trial incrementally.
double LocalSearch::trial(MoveLoop& loop, int i, double a) {
    const double t = loop.p == -1 ? evaluateWith(i, a) : env->evaluateMoveSampled(i, loop.p, a, loop.r);
    loop.p = i;
    loop.r = workingSolution[i];
    return t;
}

// Runs at every hundredth visited variable. True when the loop must return:
// the budget is used or the last trial reached the target score.
bool LocalSearch::timeCheck(MoveLoop& loop) {
    throwIfInterruptRequested();
    const double t = clock();
    if (t >= budget || targetScore >= lastEvaluatedValue) return true;
    if (t >= lastReportTime + reportInterval) {
        if (bestValue > *loop.value) {
            if (loop.onSecondSolution)
                acceptSecond();
            else
                acceptCurrent();
            recordImprovement();
        }
        printProgress(t);
        lastReportTime = t;
    }
    return false;
}

// Golden-section search of variable i's value inside a random bracket around
// its working value. Returns the value of the final trial, made at finalPoint.
double LocalSearch::goldenSectionStep(MoveLoop& loop, int i, bool integral, double stepScale,
                                      double minimumWidth, double& finalPoint) {
    const Dialectic::Variable& v = *variables[i];
    const double c = workingSolution[i];
    const double z = drawNormal();
    double step = std::fabs(stepScale * z) * v.range;
    if (integral) step = std::max(step, 2.0);

    const double lo = std::max(v.lower, c - step);
    const double hi = std::min(c + step, v.upper);
    const double w = hi - lo;
    const double loI = std::ceil(lo - globalTolerance);
    const double hiI = std::floor(hi + globalTolerance);
    // The inner points are carried over from step to step, so their rounding errors add up: over a range of
    // 1e12 they would leave the bracket by hundreds. Probes are kept inside it.
    const double bracketLo = lo;
    auto lowerProbe = [&](double x) { return integral ? std::clamp(std::floor(x), loI, hiI) : std::clamp(x, bracketLo, hi); };
    auto upperProbe = [&](double x) { return integral ? std::clamp(std::ceil(x), loI, hiI) : std::clamp(x, bracketLo, hi); };

    GoldenSection g{lo, w, lo + goldenLow * w, lo + goldenHigh * w};
    g.f1 = trial(loop, i, (loop.p == -1 && integral) ? roundHalfAway(c) : lowerProbe(g.x1));
    g.f2 = trial(loop, i, upperProbe(g.x2));
    g.narrow(
        std::max(1e-8, minimumWidth),
        [&](double x, bool lowerSide) { return trial(loop, i, lowerSide ? lowerProbe(x) : upperProbe(x)); },
        [&] { return loop.budgeted && overrun(); });
    finalPoint = g.lowerIsBetter() ? lowerProbe(g.x1) : upperProbe(g.x2);
    const double t = trial(loop, i, finalPoint);
    lastEvaluatedValue = t;
    return t;
}

// Applies an accepted single-variable move to S, the working solution and the
// environment, and counts it.
void LocalSearch::applyMove(MoveLoop& loop, int i, double a) {
    loop.S[i] = a;
    workingSolution[i] = a;
    finishMove(loop, i, env->evaluateMoveSampled(i, loop.p, a, loop.r));
}

// The common end of every applied move: t is the target value after it.
void LocalSearch::finishMove(MoveLoop& loop, int i, double t) {
    *loop.value = t;
    lastEvaluatedValue = t;
    *loop.sampledTarget = env->targetValueSampled();
    countEvaluation();
    loop.p = -2;
    loop.excluded = i;
}

// Tries listed values of an enumerated variable; true when one was accepted.
bool LocalSearch::valueTrials(MoveLoop& loop, int i) {
    const auto& values = variables[i]->availableValues;
    return tryCandidates(static_cast<int>(values.size()), loop.sampleSize, [&](int index) {
        const double a = static_cast<std::int32_t>(values[index]);
        const double t = trial(loop, i, a);
        lastEvaluatedValue = t;
        if (*loop.value - t > loop.threshold) {
            applyMove(loop, i, a);
            return true;
        }
        return false;
    });
}

// Visits one listed variable of a sweep; true when a move was accepted.
bool LocalSearch::visitVariable(MoveLoop& loop, int i) {
    // A golden-section step of a number; true when its move was accepted.
    auto numberMove = [&](bool integral, double minimumWidth) {
        double point = 0;
        const double t = goldenSectionStep(loop, i, integral, 0.25, minimumWidth, point);
        if (*loop.value - t > loop.threshold) {
            applyMove(loop, i, point);
            return true;
        }
        return false;
    };
    return visitKind(*variables[i], KindHandlers{
        [&](NumberKind) { return numberMove(false, 1.0 / loop.precision); },
        [&](WholeNumberKind) { return numberMove(true, 0.95); },
        [&](ListedKind) { return valueTrials(loop, i); },
        [&](PermutationMemberKind) { return permutationMoves(loop, i); },
        [&](ConvexComponentKind) { return convexPairMove(loop, i); },
    });
}

void LocalSearch::localImprovement(int precision, bool onSecondSolution, double sizePercent) {
    std::vector<double>& solution = onSecondSolution ? secondSolution : currentSolution;
    double& value = onSecondSolution ? secondValue : currentValue;
    double& sampledTarget = onSecondSolution ? secondSampledTarget : currentSampledTarget;

    value = env->evaluateSampled(solution.data());
    lastEvaluatedValue = value;
    sampledTarget = env->targetValueSampled();
    workingSolution = solution;
    MoveLoop loop{solution.data(), &value, &sampledTarget, onSecondSolution, precision, 0, globalTolerance};
    loop.sampleSize = randomIntBetween(10, 25);
    refreshGroups();

    for (;;) {
        const std::vector<int> listed = chooseSweepVariables(sizePercent);
        if (listed.empty()) return;
        loop.threshold = globalTolerance;
        bool accepted = false;
        for (int i : listed) {
            if (overrun()) return;
            ++visitCounter;
            if (visitCounter % 100 == 0) {
                if (timeCheck(loop)) return;
                visitCounter = 0;
            }
            if (i == loop.excluded) continue;
            if (visitVariable(loop, i)) {
                accepted = true;
                break;
            }
        }
        if (!accepted) return;
    }
}

// The local improvement of the current solution that the main loop applies:
// fine steps, sweeps of the size the model localSize says.
void improveLocally(LocalSearch& s) {
    constexpr int precision = 1000000;
    s.localImprovement(precision, false, s.prediction(MoveModel::localSize));
}

}  // namespace Nevora_Impl
