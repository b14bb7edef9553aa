/*
 * Keeps a spread statistic current by adjusting two running sums when elements change or are
 * switched, instead of reading the whole list again. Switching an element books its contribution
 * in the pending sums; the next update applies the value changes, then the pending sums, and falls
 * back to a recount when a full pass is due or rounding matters. Both paths end in finish, which
 * clears the pending state and asks the derived class for its statistic. The sums hold only around
 * the current shift, which moves nowhere but in recount.
 */
#include "terms/Variance.hpp"

#include <cmath>

#include "terms/OverflowSafe.hpp"
#include "terms/OverflowSafeSum.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

// ---------------------------------------------------------------- DispersionAggregate

DispersionAggregate::DispersionAggregate(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Collection(env, terms, true), sum(0L), sumOfSquares(0L), pendingSum(0L),
      pendingSumOfSquares(0L), result(0L), shift(0L) {}

DispersionAggregate::DispersionAggregate(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Collection(env, terms), sum(0L), sumOfSquares(0L), pendingSum(0L), pendingSumOfSquares(0L),
      result(0L), shift(0L) {}

Value DispersionAggregate::deviation(const Value& x) const { return differenceOrDouble(x, shift); }

Value DispersionAggregate::update(bool full) {
    // Switched-off elements count too: their pending subtraction took out
    // their current deviation, their difference brings it back to the one
    // counted before.
    bool again = fullPassDue(full) || recountDue || !applyCountableChanges([this](int i) {
        // Both deviations are taken around the same shift. With shift 10, a change from 12 to 15
        // adds 5 - 2 = 3 to sum and 25 - 4 = 21 to sumOfSquares.
        const Value now = deviation(children[i]->value);
        const Value before = deviation(children[i]->previousValue);
        replaceOrDouble(sum, now, before, sumLedger);
        replaceOrDouble(sumOfSquares, squareOrDouble(now), squareOrDouble(before), squaresLedger);
    });
    if (!again) {
        addOrDouble(sum, pendingSum, sumLedger);
        addOrDouble(sumOfSquares, pendingSumOfSquares, squaresLedger);
        // Tested with the pending part included, because switching off a large element can cancel
        // the leading digits of a sum.
        again = sumLedger.lostDigits(sum) || squaresLedger.lostDigits(sumOfSquares) ||
                spreadLostDigits(sum, sumOfSquares, activeChildren.size) ||
                spreadRoundingMatters(
                    sum, sumOfSquares, activeChildren.size,
                    std::fabs(sumLedger.noted() - recountLoss) + (sumLedger.dropped() - recountDropped),
                    std::fabs(squaresLedger.noted() - recountLossOfSquares) +
                        (squaresLedger.dropped() - recountDroppedOfSquares));
    }
    if (again) {
        // Replaces both sums outright, so whatever the steps above have already added to them is
        // dropped.
        recount();
        if (state == JustActivated) state = Normal;
    }
    return finish(!full);
}

Value DispersionAggregate::reevaluate() {
    recount();
    return finish(true);
}

void DispersionAggregate::recount() {
    // With no element to shift by, the deviations are the values themselves. For 1000001 and
    // 1000003 the shift becomes 1000001, the sums 2 and 4, and the population variance 4/2 -
    // (2/2)^2 = 1, without squaring a seven-digit number.
    shift = Value(0L);
    for (int i : activeChildren)
        if (children[i] != nullptr && canShift(children[i]->value)) {
            shift = asShift(children[i]->value);
            break;
        }
    sum = Value(0L);
    sumOfSquares = Value(0L);
    sumLedger.clear();
    squaresLedger.clear();
    for (int i : activeChildren)
        if (children[i] != nullptr) {
            const Value d = deviation(children[i]->value);
            addOrDouble(sum, d, sumLedger);
            addOrDouble(sumOfSquares, squareOrDouble(d), squaresLedger);
        }
    sumLedger.settle(sum);
    squaresLedger.settle(sumOfSquares);
    recountLoss = sumLedger.noted();
    recountLossOfSquares = squaresLedger.noted();
    recountDropped = sumLedger.dropped();
    recountDroppedOfSquares = squaresLedger.dropped();
}

Value DispersionAggregate::finish(bool notify) {
    // A recount has read the active elements directly, so the pending amounts are already in the
    // sums; if kept, they would count twice at the next update.
    pendingSum = Value(0L);
    pendingSumOfSquares = Value(0L);
    recountDue = false;
    result = statistic(activeChildren.size);
    return commitValue(result, notify);
}

void DispersionAggregate::foldIn(int i) {
    const Value d = deviation(children[i]->value);
    addOrDouble(pendingSum, d, sumLedger);
    addOrDouble(pendingSumOfSquares, squareOrDouble(d), squaresLedger);
}

void DispersionAggregate::takeOut(int i) {
    const Value d = deviation(children[i]->value);
    subtractOrDouble(pendingSum, d, sumLedger);
    subtractOrDouble(pendingSumOfSquares, squareOrDouble(d), squaresLedger);
}

// ---------------------------------------------------------------- the three statistics

Variance::Variance(Env* env, const std::vector<Term*>& terms) : EnvObject(env), DispersionAggregate(env, terms) {
    // Done here and not in the base constructor, where statistic is still pure virtual.
    resetValue(update(true));
}

Variance::Variance(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), DispersionAggregate(env, terms, startInactive) {}

Value Variance::statistic(int activeCount) const {
    if (activeCount < 1) return Value(0L);
    return populationVariance(sum, sumOfSquares, activeCount);
}

SampleVariance::SampleVariance(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), DispersionAggregate(env, terms) {
    resetValue(update(true));
}

SampleVariance::SampleVariance(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), DispersionAggregate(env, terms, startInactive) {}

Value SampleVariance::statistic(int activeCount) const {
    // One element would make the divisor n - 1 zero. For 2 and 4 the sums around shift 2 are 2 and
    // 4, giving (4 - 2^2/2) / 1 = 2.
    if (activeCount < 2) return Value(0L);
    return sampleVariance(sum, sumOfSquares, activeCount);
}

StandardDeviation::StandardDeviation(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), DispersionAggregate(env, terms) {
    resetValue(update(true));
}

StandardDeviation::StandardDeviation(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), DispersionAggregate(env, terms, startInactive) {}

Value StandardDeviation::statistic(int activeCount) const {
    if (activeCount < 1) return Value(0L);
    return populationVariance(sum, sumOfSquares, activeCount).squareRoot();
}

}  // namespace Nevora_Impl
