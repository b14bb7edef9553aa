#pragma once

#include <array>

namespace Dialectic {

// A move predictor: says, as a percentage from 0 to 100, how likely one kind
// of search decision should be taken, from the eleven features of the running
// search. The features are bound by address once and read at every
// prediction, so the search updates them in place and never hands values over.
class LearnParam {
public:
    virtual ~LearnParam() = default;
    // Binds the addresses of the feature values, in feature order.
    virtual void setFeatures(const double* const* addresses) = 0;
    virtual double predict() = 0;

protected:
    LearnParam() = default;
    LearnParam(const LearnParam&) = default;
    LearnParam& operator=(const LearnParam&) = default;
};

// The move predictor of the search: a logistic model of eleven weights and a
// bias. The coefficients are a copy taken at creation, so a change of the
// search parameters takes effect at the next optimisation call.
class LP final : public LearnParam {
public:
    static constexpr int featureCount = 11;
    static constexpr int coefficientCount = 12;  // the weights, then the bias

    // coefficients: weights 0 to 10, then the bias.
    explicit LP(const double* coefficients);

    void setFeatures(const double* const* addresses) override;
    double predict() override;

    int count = featureCount;
    std::array<double, coefficientCount> coefficients{};
    std::array<const double*, featureCount> features{};
};

}  // namespace Dialectic
