/*
 * Checks two decisions inside a search pass: whether a move rule is due, and which candidates are
 * tried in what order. The predictors return a fixed percentage and the model is a mock, so chance
 * enters only through the global generator. Each test seeds it, copies its state, runs the search
 * code, and then replays the expected draws from the copy. Equal end states show that no draw was
 * added or left out. The copy must therefore be taken after seeding and before the code under test
 * runs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/Random.hpp"
#include "core/Sorting.hpp"
#include "search/Move.hpp"
#include "search/StepLimitedSearch.hpp"
#include "tests/cpp/search/MockModel.hpp"

using namespace Nevora_Impl;

namespace {

// A predictor that says the same percentage whatever the features.
class FixedPrediction : public Dialectic::LearnParam {
public:
    // Read at every prediction, so a test can set it at any time before the rule is asked.
    double percentage = 0;
    void setFeatures(const double* const*) override {}
    double predict() override { return percentage; }
};

// The pointers refer to the models inside the same object, so a copy of this struct would still
// point into the original.
struct FixedPredictors {
    std::array<FixedPrediction, LocalSearch::predictorCount> models;
    std::array<Dialectic::LearnParam*, LocalSearch::predictorCount> pointers{};
    FixedPredictors() {
        for (std::size_t k = 0; k < models.size(); ++k) pointers[k] = &models[k];
    }
};

// The search receives the addresses of the model and the predictors, so both must outlive it; the
// test declares the search after them.
std::unique_ptr<StepLimitedSearch> searchOf(MockModel& model, FixedPredictors& predictors) {
    auto variables = model.pointers();
    return std::make_unique<StepLimitedSearch>(static_cast<int>(variables.size()), variables.data(), &model,
                                               predictors.pointers.data(), 1e9, 3.0, 5.0,
                                               std::vector<std::string>{}, 1, -1, 0, false);
}

// Whether the generator stands where `draws`, made from `before`, leave it.
template <class Draws>
bool advancedAsBy(const MersenneTwister& before, Draws&& draws) {
    // Keeps the state to be judged, rewinds, replays the draws and compares the whole generator
    // states. Putting the kept state back means the check itself uses up no random numbers.
    const MersenneTwister after = globalGenerator;
    globalGenerator = before;
    draws();
    const bool same = globalGenerator == after;
    globalGenerator = after;
    return same;
}

// Every ordered comparison with NaN is false, so a NaN prediction reveals which way round a rule
// compares its draw with the percentage.
const double nan = std::numeric_limits<double>::quiet_NaN();

struct DueCase {
    const char* name;
    Due due;
    double percentage;
    bool expectedDue;
    // The draws the rule must make, and nothing else.
    void (*draws)();
    // Whether the rule brings the features up to date first.
    bool updatesFeatures;
};

TEST(PassSteps, EachDueRuleMakesExactlyItsDrawsAndOnlyTheAfterUpdateRuleTakesNaNAsDue) {
    const DueCase cases[] = {
        {"every pass", Due::everyPass(), nan, true, [] {}, false},
        {"decided, 0%", Due::decidedBy(MoveModel::chain), 0, false, [] { randomInt(10000); }, false},
        {"decided, NaN", Due::decidedBy(MoveModel::chain), nan, false, [] { randomInt(10000); }, false},
        {"drawn after update, 0%", Due::drawnAfterUpdate(MoveModel::restart), 0, false,
         [] { randomIntFromOne(10000); }, true},
        {"drawn after update, NaN", Due::drawnAfterUpdate(MoveModel::restart), nan, true,
         [] { randomIntFromOne(10000); }, true},
    };
    for (const DueCase& c : cases) {
        MockModel model;
        model.add(0, -10, 10, 9.0, 4.0);
        FixedPredictors predictors;
        // All predictors say the same, so the result does not depend on which one a rule consults.
        for (auto& m : predictors.models) m.percentage = c.percentage;
        auto search = searchOf(model, predictors);
        search->budget = 1000;
        search->counter(LocalSearch::evaluations) = 500;

        // Seeding comes after the search is built, so nothing drawn during construction can enter
        // the comparison.
        seedGlobalGenerator(7);
        const MersenneTwister before = globalGenerator;
        EXPECT_EQ(search->isDue(c.due), c.expectedDue) << c.name;
        EXPECT_TRUE(advancedAsBy(before, c.draws)) << c.name;
        // Half the step budget is used: an update sets feature 0 to one half.
        EXPECT_EQ(search->feature(0), c.updatesFeatures ? 0.5 : 0.0) << c.name;
    }
}

struct CandidateCase {
    int count;
    int sampleSize;
    // Counted from zero: 2 means that the third try accepts.
    int acceptedAt;  // the how-manyth try accepts; -1: none
};

TEST(PassSteps, CandidatesAreTriedInOrderOrAsOneSampleUntilOneIsAccepted) {
    const CandidateCase cases[] = {
        {5, 10, -1}, {5, 5, -1}, {5, 5, 2}, {0, 3, -1}, {10, 3, -1}, {10, 3, 0}, {10, 9, 4},
    };
    for (const CandidateCase& c : cases) {
        seedGlobalGenerator(11);
        const MersenneTwister before = globalGenerator;
        std::vector<int> tried;
        // The index is recorded before the answer, so the accepted candidate is in the list too.
        // With acceptedAt -1 the comparison never holds, since the try number starts at 0.
        const bool accepted = LocalSearch::tryCandidates(c.count, c.sampleSize, [&](int index) {
            tried.push_back(index);
            return static_cast<int>(tried.size()) - 1 == c.acceptedAt;
        });
        const std::string label = std::to_string(c.count) + " of " + std::to_string(c.sampleSize);
        EXPECT_EQ(accepted, c.acceptedAt >= 0) << label;

        std::vector<int> expected;
        const MersenneTwister after = globalGenerator;
        globalGenerator = before;
        // Only a sample smaller than the count is drawn at random: 5 of 5 goes through 0 to 4 in
        // order, while 10 with a sample of 3 takes the subset in its drawn order. A count of 0
        // leaves the list empty.
        if (c.sampleSize < c.count) {
            RandomSubset subset;
            subset.init(c.count, c.sampleSize);
            subset.draw();
            expected.assign(subset.chosen.begin(), subset.chosen.begin() + c.sampleSize);
        } else {
            for (int k = 0; k < c.count; ++k) expected.push_back(k);
        }
        // The sample is drawn whole before the first try, also when it stops early.
        EXPECT_TRUE(globalGenerator == after) << label;
        // Tries stop at the accepted one: with 9 drawn and acceptedAt 4, the first 5 remain.
        if (c.acceptedAt >= 0) expected.resize(static_cast<std::size_t>(c.acceptedAt) + 1);
        EXPECT_EQ(tried, expected) << label;
    }
}

}  // namespace
