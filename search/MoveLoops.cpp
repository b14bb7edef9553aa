#include <algorithm>
#include <cmath>

#include "core/InterruptSeam.hpp"
#include "core/Random.hpp"
#include "core/Sorting.hpp"
#include "core/Value.hpp"
#include "search/GoldenSection.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SearchDriver.hpp"

using Nevora_Impl::RandomSubset;
using Nevora_Impl::randomIntBetween;
using Nevora_Impl::throwIfInterruptRequested;

// Exchanges, in values, member i's element with the member of its permutation
// that holds `element`; with updateIndex the driver's elementAt and positionOf
// follow.
template <class Budget>
void SearchDriver<Budget>::exchangeMembers(double* values, int i, int element, bool updateIndex) {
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

// One trial of value a for variable i. While the environment's state is
// unknown the working solution is evaluated in full with the trial value;
// otherwise the environment reverts the pending variable and applies the
// trial incrementally.
template <class Budget>
double SearchDriver<Budget>::trial(MoveLoop& loop, int i, double a) {
    double t;
    if (loop.p == -1) {
        double* w = workingSolution.data();
        if (variables[i]->kind == Dialectic::permutationKind) {
            const Dialectic::Variable& v = *variables[i];
            const int partner = i - v.member + positionOf[v.group][static_cast<int>(roundHalfAway(a))];
            swapDoubles(w, i, partner);
            t = env->evaluateSampled(w);
            swapDoubles(w, i, partner);
        } else {
            const double old = w[i];
            w[i] = a;
            t = env->evaluateSampled(w);
            w[i] = old;
        }
    } else {
        t = env->evaluateMoveSampled(i, loop.p, a, loop.r);
    }
    loop.p = i;
    loop.r = workingSolution[i];
    return t;
}

// Runs at every hundredth visited variable. True when the loop must return:
// the budget is used or the last trial reached the target score.
template <class Budget>
bool SearchDriver<Budget>::timeCheck(MoveLoop& loop) {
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
template <class Budget>
double SearchDriver<Budget>::goldenSectionStep(MoveLoop& loop, int i, double stepScale, double minimumWidth,
                                               double& finalPoint) {
    const Dialectic::Variable& v = *variables[i];
    const bool integral = v.kind == Dialectic::integerKind;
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
    g.narrow(std::max(1e-8, minimumWidth),
             [&](double x, bool lowerSide) { return trial(loop, i, lowerSide ? lowerProbe(x) : upperProbe(x)); });
    finalPoint = g.lowerIsBetter() ? lowerProbe(g.x1) : upperProbe(g.x2);
    const double t = trial(loop, i, finalPoint);
    lastEvaluatedValue = t;
    return t;
}

// Applies an accepted single-variable move to S, the working solution and the
// environment, and counts it.
template <class Budget>
void SearchDriver<Budget>::applyMove(MoveLoop& loop, int i, double a) {
    loop.S[i] = a;
    workingSolution[i] = a;
    finishMove(loop, i, env->evaluateMoveSampled(i, loop.p, a, loop.r));
}

// The common end of every applied move: t is the target value after it.
template <class Budget>
void SearchDriver<Budget>::finishMove(MoveLoop& loop, int i, double t) {
    *loop.value = t;
    lastEvaluatedValue = t;
    *loop.sampledTarget = env->targetValueSampled();
    countEvaluation();
    loop.p = -2;
    loop.excluded = i;
}

// Tries listed values of an enumerated variable; true when one was accepted.
template <class Budget>
bool SearchDriver<Budget>::valueTrials(MoveLoop& loop, int i) {
    const auto& values = variables[i]->availableValues;
    const int count = static_cast<int>(values.size());
    auto tryValue = [&](int index) {
        const double a = static_cast<std::int32_t>(values[index]);
        const double t = trial(loop, i, a);
        lastEvaluatedValue = t;
        if (*loop.value - t > loop.threshold) {
            applyMove(loop, i, a);
            return true;
        }
        return false;
    };
    if (loop.sampleSize < count) {
        RandomSubset subset;
        subset.init(count, loop.sampleSize);
        subset.draw();
        for (int k = 0; k < loop.sampleSize; ++k)
            if (tryValue(subset.chosen[k])) return true;
        return false;
    }
    for (int k = 0; k < count; ++k)
        if (tryValue(k)) return true;
    return false;
}

// Visits one listed variable of a sweep; true when a move was accepted.
template <class Budget>
bool SearchDriver<Budget>::visitVariable(MoveLoop& loop, int i) {
    const Dialectic::Variable& v = *variables[i];
    switch (v.kind) {
        case Dialectic::continuousKind:
        case Dialectic::integerKind: {
            const double minimumWidth = v.kind == Dialectic::integerKind ? 0.95 : 1.0 / loop.precision;
            double point = 0;
            const double t = goldenSectionStep(loop, i, 0.25, minimumWidth, point);
            if (*loop.value - t > loop.threshold) {
                applyMove(loop, i, point);
                return true;
            }
            return false;
        }
        case Dialectic::enumeratedKind:
            return valueTrials(loop, i);
        case Dialectic::permutationKind:
            return permutationMoves(loop, i);
        case Dialectic::convexKind:
            return convexPairMove(loop, i);
        default:
            return false;
    }
}

template <class Budget>
void SearchDriver<Budget>::localImprovement(int precision, bool onSecondSolution, double sizePercent) {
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

#define KALNEVORA_INSTANTIATE(B)                                                                      \
    template void SearchDriver<B>::exchangeMembers(double*, int, int, bool);                          \
    template double SearchDriver<B>::trial(MoveLoop&, int, double);                                   \
    template bool SearchDriver<B>::timeCheck(MoveLoop&);                                              \
    template double SearchDriver<B>::goldenSectionStep(MoveLoop&, int, double, double, double&);      \
    template void SearchDriver<B>::applyMove(MoveLoop&, int, double);                                 \
    template void SearchDriver<B>::finishMove(MoveLoop&, int, double);                                \
    template bool SearchDriver<B>::valueTrials(MoveLoop&, int);                                       \
    template bool SearchDriver<B>::visitVariable(MoveLoop&, int);                                     \
    template void SearchDriver<B>::localImprovement(int, bool, double);

KALNEVORA_INSTANTIATE(CpuTimeBudget)
KALNEVORA_INSTANTIATE(EvaluationBudget)
