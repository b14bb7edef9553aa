#pragma once

#include <vector>

namespace Nevora_Impl {

class Env;
class TermWrapper;

// The target of an optimisation over several objectives, and the two terms
// beneath it that keep following the model after the search.
struct MultiObjectiveTarget {
    TermWrapper* target;
    TermWrapper* scoreSum;
    TermWrapper* smallestAchievement;
};

// Several objectives combined into one target that is maximised towards 1000. Each objective i is read
// as its achievement x = (o - f) / (e - f) between its fair level f (x = 0) and its excellent level e
// (x = 1), after a minimised objective was negated. Its score falls steeply below fair (10 x sqrt(1 - x)
// - 5), grows as w sqrt(x) up to excellent and only slowly beyond (w min(2.5, 1 + ln(x) / 10)); the
// target is 500 (sum of the scores + smallest achievement), so that no objective is given up for
// another. `factors` is null in the plain form, where every weight is 1/n; otherwise weight i is
// factor i over the sum of the factors, and the achievement of an objective above fair counts with its
// weight.
//
// The facade has checked the lists (one entry per objective, positive factors), the objectives (each
// deterministic, of this environment) and the levels (excellent above fair, after the negation).
MultiObjectiveTarget makeMultiObjectiveTarget(Env& env, const std::vector<TermWrapper*>& objectives,
                                              const std::vector<double>& fairLevels,
                                              const std::vector<double>& excellentLevels,
                                              const std::vector<bool>& directionMax,
                                              const std::vector<double>* factors);

}  // namespace Nevora_Impl
