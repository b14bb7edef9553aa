#pragma once

#include <array>

namespace Nevora_Impl {

// The search parameters: 15 move models of 11 weights and a bias each, kept as
// one table of 180 doubles (model k at entries 12k to 12k + 11). Every count
// of move models or predictors (the search state, the search drivers, the
// parameter forms) is this one.

constexpr int moveModelCount = 15;
constexpr int coefficientsPerModel = 12;
constexpr int parameterTableSize = moveModelCount * coefficientsPerModel;  // 180
// The user form of the list: the 180 coefficients and 11 weight factors.
constexpr int userParameterCount = parameterTableSize + 11;                // 191

// Built-in probability of each move model's decision; all default weights are 0,
// so model k predicts 100 * p_k percent whatever the features.
constexpr std::array<double, moveModelCount> defaultMoveProbabilities{
    0.15, 1.0, 1.0, 0.1, 0.1, 0.0, 0.15, 0.5, 0.15, 0.25, 1.0, 0.1, 0.001, 0.01, 0.2};

// The clamped logit ln(1/p - 1): 100 for p within the tolerance of 0, -100
// within the tolerance of 1.
double probabilityToBias(double p);

// Index of model k's bias in the table.
constexpr int biasIndex(int model) { return coefficientsPerModel * model + coefficientsPerModel - 1; }

// count == 191 installs the user form from values (weights scaled by the
// factors in thousandths, biases from the reporting scale); any other count
// installs the defaults and does not read values.
void setParameterTable(double* table, int count, const double* values);

// A bias as the user sees it: the nearest integer to 250 log10(1 + e^b),
// within 0 to 1000.
int reportedBias(double bias);

}  // namespace Nevora_Impl
