#pragma once

#include <vector>

#include "core/StochasticTables.hpp"

namespace Nevora_Impl {

class MutableData;

// The refusal of random data in an environment without scenario environment.
inline constexpr const char* randomDataWithoutScenarios = "Creating random data for non-stochastic environment!\n";

// The terms of one random data term, before they are put into a term handle:
// the main environment's data term (showing sample 0 until the stochastic
// evaluation replays the store) and one data term per live scenario.
struct RandomDataTerms {
    MutableData* mainTerm = nullptr;
    std::vector<MutableData*> scenarioTerms;
};

// Turns `resolution` arranged values (the output of the stratified
// arrangement) into a random data term:
// - the main data term, stage 0, value 0, not deterministic;
// - a fixed-sample store at stage 0 holding values 0 .. resolution-1 (only
//   value 0 when the resolution is 1), appended to stores, with its data term
//   entered in stageDataTerms[0];
// - data term i of the scenario environment holding value i for each live
//   scenario i, listed together in liveScenarioValues.
// Without a scenario environment it throws "Creating random data for
// non-stochastic environment!\n" before creating anything. The caller passes at
// least resolution values and wraps the result in a registered term handle.
//
// A bool sample keeps a bool in the main data term; its store and scenario
// data terms hold the integers 0 and 1.
RandomDataTerms buildRandomData(StochasticTables& tables, const std::vector<double>& arranged);
RandomDataTerms buildRandomData(StochasticTables& tables, const std::vector<long>& arranged);
RandomDataTerms buildRandomData(StochasticTables& tables, const std::vector<bool>& arranged);

}  // namespace Nevora_Impl
