#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// Base of the dispersion aggregates: running sums S1 of the active elements
// and S2 of their squares, from which Variance, SampleVariance and
// StandardDeviation derive their value.
//
// A change of k elements costs O(k): S1 and S2 take the differences of each
// changed element (switched off or not, as in RunningSumAggregate) and the
// contributions of the elements switched on or off since the last update.
// Integral sums stay exact longs; a double entering, or a sum or square that
// leaves the long range, makes them doubles. An undefined flag of S1 or S2 set
// on the incremental path stays until the next full pass.
class DispersionAggregate : public Collection {
public:
    // S1.
    DataStructures::Value sum;
    // S2.
    DataStructures::Value sumOfSquares;
    // x and x^2 of the elements switched on minus those switched off since
    // the last update; long 0 when none.
    DataStructures::Value pendingSum;
    DataStructures::Value pendingSumOfSquares;
    // The delivered value.
    DataStructures::Value result;

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    DispersionAggregate(Env* env, const std::vector<Term*>& terms);
    DispersionAggregate(Env* env, const std::vector<Term*>& terms, StartInactive);

    // The value from S1, S2 and the number of active elements.
    virtual DataStructures::Value statistic(int activeCount) const = 0;

    // The population variance (1/n) S2 - (S1/n)^2 as a double carrying the
    // flags of S1 and S2; n >= 1. Not clamped: rounding may leave it a little
    // below 0.
    DataStructures::Value populationVariance(int activeCount) const;

    void foldIn(int i) override;
    void takeOut(int i) override;

private:
    void addElementSums(const DataStructures::Value& x);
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
// population variance clamped at 0, a double; long 0, defined, over no active
// element.
class StandardDeviation : public DispersionAggregate {
public:
    StandardDeviation(Env* env, const std::vector<Term*>& terms);
    StandardDeviation(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value statistic(int activeCount) const override;
};

}  // namespace Nevora_Impl
