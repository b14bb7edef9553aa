#include "terms/Variance.hpp"

#include "terms/OverflowSafe.hpp"
#include "terms/OverflowSafeSum.hpp"

using DataStructures::Value;
using DataStructures::withFlag;

namespace Nevora_Impl {
namespace {

}  // namespace

// ---------------------------------------------------------------- DispersionAggregate

DispersionAggregate::DispersionAggregate(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Collection(env, terms, true), sum(0L), sumOfSquares(0L), pendingSum(0L),
      pendingSumOfSquares(0L), result(0L) {}

DispersionAggregate::DispersionAggregate(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Collection(env, terms), sum(0L), sumOfSquares(0L), pendingSum(0L), pendingSumOfSquares(0L),
      result(0L) {}

void DispersionAggregate::addElementSums(const Value& x) {
    addOrDouble(sum, x);
    addOrDouble(sumOfSquares, squareOrDouble(x));
}

Value DispersionAggregate::update(bool full) {
    // Switched-off elements count too: their pending subtraction took out
    // their current value, their difference brings it back to the one
    // counted before.
    const bool recount = fullPassDue(full) || recountDue || !applyFiniteChanges([this](int i) {
        const Value& now = children[i]->value;
        const Value& before = children[i]->previousValue;
        addOrDouble(sum, differenceOrDouble(now, before));
        addOrDouble(sumOfSquares, differenceOrDouble(squareOrDouble(now), squareOrDouble(before)));
    });
    if (!recount) {
        addOrDouble(sum, pendingSum);
        addOrDouble(sumOfSquares, pendingSumOfSquares);
    } else {
        sum = Value(0L);
        sumOfSquares = Value(0L);
        for (int i : activeChildren)
            if (children[i] != nullptr) addElementSums(children[i]->value);
        if (state == JustActivated) state = Normal;
    }
    return finish(!full);
}

Value DispersionAggregate::reevaluate() {
    sum = Value(0L);
    sumOfSquares = Value(0L);
    for (int i : activeChildren)
        if (children[i] != nullptr) addElementSums(children[i]->value);
    return finish(true);
}

Value DispersionAggregate::finish(bool notify) {
    pendingSum = Value(0L);
    pendingSumOfSquares = Value(0L);
    recountDue = false;
    result = statistic(activeChildren.size);
    return commitValue(result, notify);
}

Value DispersionAggregate::populationVariance(int activeCount) const {
    const Value mean = withFlag(Value(sum.toDouble() / activeCount), sum.undefined);
    const Value meanOfSquares = withFlag(Value((1.0 / activeCount) * sumOfSquares.toDouble()), sumOfSquares.undefined);
    return meanOfSquares - mean.squared();
}

void DispersionAggregate::foldIn(int i) {
    const Value& x = children[i]->value;
    addOrDouble(pendingSum, x);
    addOrDouble(pendingSumOfSquares, squareOrDouble(x));
}

void DispersionAggregate::takeOut(int i) {
    const Value& x = children[i]->value;
    addOrDouble(pendingSum, differenceOrDouble(Value(0L), x));
    addOrDouble(pendingSumOfSquares, differenceOrDouble(Value(0L), squareOrDouble(x)));
}

// ---------------------------------------------------------------- the three statistics

Variance::Variance(Env* env, const std::vector<Term*>& terms) : EnvObject(env), DispersionAggregate(env, terms) {
    resetValue(update(true));
}

Variance::Variance(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), DispersionAggregate(env, terms, startInactive) {}

Value Variance::statistic(int activeCount) const {
    if (activeCount < 1) return Value(0L);
    return populationVariance(activeCount);
}

SampleVariance::SampleVariance(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), DispersionAggregate(env, terms) {
    resetValue(update(true));
}

SampleVariance::SampleVariance(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), DispersionAggregate(env, terms, startInactive) {}

Value SampleVariance::statistic(int activeCount) const {
    if (activeCount < 2) return Value(0L);
    const Value squaredSumPerElement =
        withFlag(Value(squareOrDouble(sum).toDouble() / activeCount), sum.undefined);
    const Value spread = differenceOrDouble(sumOfSquares, squaredSumPerElement);
    return withFlag(Value((1.0 / (activeCount - 1)) * spread.toDouble()), spread.undefined);
}

StandardDeviation::StandardDeviation(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), DispersionAggregate(env, terms) {
    resetValue(update(true));
}

StandardDeviation::StandardDeviation(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), DispersionAggregate(env, terms, startInactive) {}

Value StandardDeviation::statistic(int activeCount) const {
    if (activeCount < 1) return Value(0L);
    Value variance = populationVariance(activeCount);
    clampAtZero(variance);
    return variance.squareRoot();
}

}  // namespace Nevora_Impl
