#pragma once

#include <vector>

#include "core/Cancellation.hpp"
#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// Base of the dispersion aggregates: running sums S1 of the deviations of
// the active elements from a shift and S2 of their squares, from which
// Variance, SampleVariance and StandardDeviation derive their value (see
// core/Cancellation.hpp: around a shift taken from the data a constant has
// spread 0 and no spread is lost under a large mean).
//
// Every full pass takes the first finite active element as the shift. A
// change of k elements costs O(k): S1 and S2 take the differences of each
// changed element's deviations (switched off or not, as in
// RunningSum) and the contributions of the elements switched on or
// off since the last update. The update recounts instead when the rounding of
// S1 or S2 matters against them (RoundingLedger) or when the data have left
// the shift far behind against their spread (spreadLostDigits). Integral sums stay exact longs; a double entering, or a
// sum or square that leaves the long range, makes them doubles.
class DispersionAggregate : public Collection {
public:
    // S1.
    DataStructures::Value sum;
    // S2.
    DataStructures::Value sumOfSquares;
    // x - shift and its square for the elements switched on, minus those
    // switched off, since the last update; long 0 when none.
    DataStructures::Value pendingSum;
    DataStructures::Value pendingSumOfSquares;
    // The delivered value.
    DataStructures::Value result;
    // The datum the deviations are taken from; long 0 until an element is.
    DataStructures::Value shift;

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    DispersionAggregate(Env* env, const std::vector<Term*>& terms);
    DispersionAggregate(Env* env, const std::vector<Term*>& terms, StartInactive);

    // The value from S1, S2 and the number of active elements.
    virtual DataStructures::Value statistic(int activeCount) const = 0;

    void foldIn(int i) override;
    void takeOut(int i) override;

private:
    // The rounding of S1 and S2 and their pending fields since the last
    // recount.
    RoundingLedger sumLedger;
    RoundingLedger squaresLedger;
    // What the last recount itself noted in each ledger: a fresh build
    // rounds the same way, so only the errors since count against the spread.
    double recountLoss = 0.0;
    double recountLossOfSquares = 0.0;
    // And what each ledger could not keep of it (RoundingLedger::dropped).
    double recountDropped = 0.0;
    double recountDroppedOfSquares = 0.0;

    // x - shift.
    DataStructures::Value deviation(const DataStructures::Value& x) const;
    void recount();
    DataStructures::Value finish(bool notify);
};

// The population (biased) variance of the active elements, divisor n: a
// double; long 0, defined, over no active element.
class Variance : public DispersionAggregate {
public:
    // Every element active.
    Variance(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    Variance(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value statistic(int activeCount) const override;
};

// The sample (unbiased) variance of the active elements, divisor n - 1:
// (S2 - S1^2 / n) / (n - 1), a double; long 0, defined, with fewer than two
// active elements.
class SampleVariance : public DispersionAggregate {
public:
    SampleVariance(Env* env, const std::vector<Term*>& terms);
    SampleVariance(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value statistic(int activeCount) const override;
};

// The population standard deviation of the active elements: the root of the
// population variance, a double; long 0, defined, over no active
// element.
class StandardDeviation : public DispersionAggregate {
public:
    StandardDeviation(Env* env, const std::vector<Term*>& terms);
    StandardDeviation(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value statistic(int activeCount) const override;
};

}  // namespace Nevora_Impl
