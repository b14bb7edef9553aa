#include <algorithm>

#include "core/Random.hpp"
#include "core/Sorting.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SearchDriver.hpp"

using Nevora_Impl::RandomSubset;
using Nevora_Impl::globalGenerator;
using Nevora_Impl::randomInt;
using Nevora_Impl::uniformReal;

// Moves of a permutation member i: swaps of its element with other members,
// or the insertion of its element at another position with the elements in
// between shifting by one. Insertions advance the element one position per
// incremental evaluation; where it has to jump, one full evaluation places it.
// True when a move was accepted.
template <class Budget>
bool SearchDriver<Budget>::permutationMoves(MoveLoop& loop, int i) {
    const Dialectic::Variable& v = *variables[i];
    const int g = v.group;
    const int q = v.member;
    const int first = i - q;
    const int n = static_cast<int>(v.upper) + 1;
    const auto& values = v.availableValues;
    const int count = static_cast<int>(values.size());
    const double e = workingSolution[i];
    double* w = workingSolution.data();

    if (v.transitionLevel >= uniformReal(0.0, 1.0)) {
        auto trySwap = [&](int index) {
            const int element = static_cast<std::int32_t>(values[index]);
            const double t = trial(loop, i, element);
            lastEvaluatedValue = t;
            if (!(*loop.value - t > loop.threshold)) return false;
            const int k = positionOf[g][element];
            const int previous = elementAt[g][q];
            swapDoubles(w, i, first + k);
            swapDoubles(loop.S, i, first + k);
            swapInts(elementAt[g], q, k);
            swapInts(positionOf[g], element, previous);
            finishMove(loop, i, env->evaluateMoveSampled(i, loop.p, element, loop.r));
            return true;
        };
        if (loop.sampleSize < count) {
            RandomSubset subset;
            subset.init(count, loop.sampleSize);
            subset.draw();
            for (int k = 0; k < loop.sampleSize; ++k)
                if (trySwap(subset.chosen[k])) return true;
            return false;
        }
        for (int k = 0; k < count; ++k)
            if (trySwap(k)) return true;
        return false;
    }

    // Each probe leaves the element inserted at `position` in the environment.
    auto improves = [&](int position, double t) {
        lastEvaluatedValue = t;
        if (!(*loop.value - t > loop.threshold)) return false;
        moveElementIndexed(w + first, elementAt[g], positionOf[g], q, position);
        moveElement(loop.S + first, q, position);
        finishMove(loop, i, env->evaluateSampled(w));
        return true;
    };
    auto advance = [&](int position) {
        return improves(position, env->evaluateMoveSampled(first + position, -2, e, loop.r));
    };
    auto jump = [&](int position) {
        moveElement(w + first, q, position);
        const double t = env->evaluateSampled(w);
        moveElement(w + first, position, q);
        return improves(position, t);
    };
    auto nextPosition = [&] {
        double t;
        if (loop.p == -1) {
            swapDoubles(w, i, i + 1);
            t = env->evaluateSampled(w);
            swapDoubles(w, i, i + 1);
        } else {
            t = env->evaluateMoveSampled(i + 1, loop.p, e, loop.r);
        }
        return improves(q + 1, t);
    };
    // Walks the element from `from` up to `to` - 1 by advancing probes.
    auto walk = [&](int from, int to) {
        for (int k = from; k < to; ++k)
            if (advance(k)) return true;
        return false;
    };
    // The element stands one exchange away from position q: the next trial's
    // restore of i brings it back.
    auto leaveNextToHome = [&] {
        loop.p = i;
        loop.r = e;
    };

    if (loop.sampleSize >= count) {
        if (q < n - 1) {
            if (nextPosition() || walk(q + 2, n)) return true;
            if (q == 0) {
                loop.p = -1;
                return false;
            }
            if (jump(0) || walk(1, q)) return true;
        } else {
            if (jump(0) || walk(1, n - 1)) return true;
        }
        leaveNextToHome();
        return false;
    }

    const int s = loop.sampleSize;
    int b, d;
    if (globalGenerator() & 0x80000000u) {
        d = std::max(static_cast<int>(randomInt(static_cast<std::uint32_t>(n))), s);
        b = d - s;
    } else {
        b = std::min(static_cast<int>(randomInt(static_cast<std::uint32_t>(n - 1))), n - s);
        d = b + s;
    }
    if (q < b || q >= d) {
        if (globalGenerator() & 0x80000000u) {
            if (jump(b)) return true;
            loop.p = -2;
            if (walk(b + 1, d)) return true;
            loop.p = -1;
            return false;
        }
        if (q < b) b = q;
        if (q >= d) d = q + 1;
    }
    if (q == d - 1) {
        if (jump(b) || walk(b + 1, q)) return true;
    } else {
        if (nextPosition() || walk(q + 2, d)) return true;
        if (q == b) {
            loop.p = -1;
            return false;
        }
        if (jump(b) || walk(b + 1, q)) return true;
    }
    leaveNextToHome();
    return false;
}

#define KALNEVORA_INSTANTIATE(B) template bool SearchDriver<B>::permutationMoves(MoveLoop&, int);

KALNEVORA_INSTANTIATE(CpuTimeBudget)
KALNEVORA_INSTANTIATE(EvaluationBudget)
