/*
 * Improves one component of a group whose values should sum to 1 by shifting mass between it and a
 * partner. The pair is first given a usable total, by another choice of partner, an even split or
 * rescaling; a golden-section search then looks for the best share of that total. The solution is
 * held in loop.S, workingSolution and the environment, while loop.p and loop.r name a variable
 * that the environment still has to put back and its value.
 */
#include <algorithm>

#include "core/IndexSet.hpp"
#include "core/Random.hpp"
#include "search/GoldenSection.hpp"
#include "search/SearchDriver.hpp"

namespace Nevora_Impl {

namespace {
// A component or pair total below this counts as holding no mass.
constexpr double emptyMass = 1e-5;
}  // namespace

// Visits component i of a convex combination: usually moves mass between i and
// one other component, keeping the pair's total and searching its best split;
// one time in five moves i alone. True when a move was accepted.
bool LocalSearch::convexPairMove(MoveLoop& loop, int i) {
    if (randomInt(4) == 0) {
        double point = 0;
        const double t = goldenSectionStep(loop, i, false, 0.25, 1.0 / loop.precision, point);
        if (*loop.value - t > loop.threshold) {
            applyMove(loop, i, point);
            return true;
        }
        return false;
    }

    const Dialectic::Variable& v = *variables[i];
    const int k = v.group;
    const int c = v.member;
    const int first = i - c;
    // A combination of one component has no partner inside it.
    if (k < 2) return false;
    double* w = workingSolution.data();
    double* s = loop.S;

    // Draws among the k - 1 other components by skipping i. With k = 4, first = 8 and i = 9, the
    // draws 8, 9 and 10 become 8, 10 and 11.
    int j = first + (k > 2 ? static_cast<int>(randomInt(static_cast<std::uint32_t>(k - 2))) : 0);
    if (j >= i) ++j;
    double t = w[i] + w[j];

    auto setEverywhere = [&](int x, double value) {
        s[x] = value;
        w[x] = value;
        env->setVariableValue(x, value);
    };
    // Called only when the pair's total exceeds 1; t must be read again because both members were
    // rescaled.
    auto normalise = [&] {
        double m = 0;
        for (int x = first; x < first + k; ++x) m += w[x];
        for (int x = first; x < first + k; ++x) setEverywhere(x, w[x] / m);
        t = w[i] + w[j];
    };

    // A pair without mass has nothing to split, so a partner that holds some is sought instead.
    if (t < emptyMass) {
        IndexSet holding;
        holding.reset(k, true);
        holding.erase(c);
        double m = 0;
        for (int x = 0; x < k; ++x) {
            m += w[first + x];
            if (w[first + x] < emptyMass) holding.erase(x);
        }
        if (m < emptyMass) {
            // The whole group is practically zero, so it restarts evenly: for k = 4 each component
            // gets 0.25 and t is 0.5.
            for (int x = first; x < first + k; ++x) setEverywhere(x, 1.0 / k);
            t = 2.0 / k;
        } else {
            // When the mass is spread so thin that no single other component
            // holds any, the drawn partner stays.
            if (!holding.empty()) {
                const int place =
                    holding.size > 1 ? static_cast<int>(randomInt(static_cast<std::uint32_t>(holding.size - 1))) : 0;
                j = first + holding.items[place];
            }
            t = w[i] + w[j];
            if (t > 1) normalise();
        }
    } else if (t > 1) {
        normalise();
    }

    GoldenSection g;
    if (loop.p == -1) {
        // With no variable to put back, the first point gets a full evaluation; w is changed only
        // for that call.
        const double oldI = w[i], oldJ = w[j];
        w[i] = goldenLow * t;
        w[j] = goldenHigh * t;
        g.f1 = env->evaluateSampled(w);
        w[i] = oldI;
        w[j] = oldJ;
    } else {
        // If j is itself the variable to be put back, its trial value has to travel through
        // loop.r.
        if (j == loop.p)
            loop.r = goldenHigh * t;
        else
            env->setVariableValue(j, goldenHigh * t);
        g.f1 = env->evaluateMoveSampled(i, loop.p, goldenLow * t, loop.r);
    }
    loop.p = i;
    loop.r = w[i];
    g.f2 = env->evaluateMoveSampled(i, j, goldenHigh * t, (1 - goldenHigh) * t);
    // The search runs over i's share of t, so the tolerance is relative to the pair's total.
    g.narrow(
        std::max(1.0 / loop.precision, 1e-8),
        [&](double x, bool) { return env->evaluateMoveSampled(i, j, x * t, (1 - x) * t); },
        [&] { return loop.budgeted && overrun(); });
    // For a share of 0.25 and t = 0.8, i gets 0.2 and j the remaining 0.6, which keeps the total.
    const double a = (g.lowerIsBetter() ? g.x1 : g.x2) * t;
    const double b = t - a;
    const double settled = env->evaluateMoveSampled(i, j, a, b);
    lastEvaluatedValue = settled;

    // w still holds the old split. j is reset in the environment at once, while i is left to the
    // next evaluation through loop.p and loop.r.
    if (!(*loop.value - settled > loop.threshold)) {
        env->setVariableValue(j, w[j]);
        loop.p = i;
        loop.r = w[i];
        return false;
    }
    s[i] = a;
    s[j] = b;
    w[i] = a;
    w[j] = b;
    if (loop.p == j)
        loop.r = b;
    else
        env->setVariableValue(j, b);
    finishMove(loop, i, env->evaluateMoveSampled(i, loop.p, a, loop.r));
    return true;
}

}  // namespace Nevora_Impl
