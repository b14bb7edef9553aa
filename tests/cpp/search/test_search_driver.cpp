/*
 * Drives the step-limited and the time-limited search over small mock models with known optima,
 * some tests through whole runs and others through a single phase. Tests of a phase skip run and
 * set by hand what it would have prepared, such as budget, targetScore and currentSolution, then
 * read the result from the driver's public fields. The driver and the test share one model, so its
 * evaluation count and recorded calls show what the driver did. Random draws come from one global
 * generator, which has to be seeded before the code whose draws matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/InternalError.hpp"
#include "core/Random.hpp"
#include "search/PassSteps.hpp"
#include "search/StepLimitedSearch.hpp"
#include "search/TimeLimitedSearch.hpp"
#include "tests/cpp/search/MockModel.hpp"

using namespace Nevora_Impl;

namespace {

// Captures what the code under test writes to std::cout.
class CoutCapture {
public:
    CoutCapture() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    // Gives std::cout its own buffer back; without this, later output would go to the destroyed
    // buffer_.
    ~CoutCapture() { std::cout.rdbuf(previous_); }
    std::string text() const { return buffer_.str(); }

private:
    // Has to stay declared before previous_: members are initialised in this order, and the
    // initialiser of previous_ already uses buffer_.
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// Three continuous, two integer and one enumerated variable, all started far
// from the centre; the constraint x0 + x1 <= 5 is active at the optimum.
std::unique_ptr<MockModel> mixedModel() {
    // The wanted values of x0 and x1 add up to 4 + 3 = 7, above the limit of 5, which is why the
    // constraint binds. The start is feasible, as 9 + (-9) = 0.
    auto model = std::make_unique<MockModel>();
    model->add(0, -10, 10, 9.0, 4.0);
    model->add(0, -10, 10, -9.0, 3.0);
    model->add(0, 0, 1, 0.9, 0.25);
    model->add(1, -20, 20, 17, -6);
    model->add(1, 0, 100, 0, 42);
    model->add(2, 0, 2, 0, 1);
    model->limit = 5;
    return model;
}

// The driver works on the caller's model through its address, so the model has to outlive it;
// callers declare the model and the predictors first, which destroys the driver before them. Tests
// that want progress lines pass a smaller reportInterval, as the reproducibility test does with
// 500.
template <class Driver>
std::unique_ptr<Driver> makeDriver(MockModel& model, Predictors& predictors, double reportInterval = 1e9) {
    auto variables = model.pointers();
    return std::make_unique<Driver>(static_cast<int>(variables.size()), variables.data(), &model, predictors.build(),
                                    reportInterval, 3.0, 5.0, std::vector<std::string>{}, 1, -1, 0, false);
}

// evaluations is the model's own count and stepsUsed the driver's counter. They need not agree:
// cleanSolution, for one, evaluates the model without advancing the counter.
struct RunOutcome {
    double result;
    std::vector<double> best;
    long evaluations;
    double stepsUsed;
    std::string output;
};

// Seeds before the driver is built, so that any draw from then on repeats with the seed. The
// target of -1e30 is out of reach, which leaves the step budget to end the run. The text is copied
// into the result before capture is destroyed.
RunOutcome stepLimitedRun(int seed, double steps, double reportInterval = 1e9) {
    auto model = mixedModel();
    Predictors predictors;
    seedGlobalGenerator(seed);
    CoutCapture capture;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors, reportInterval);
    const double result = driver->run(0, steps, -1e30);
    return {result, driver->bestSolution, model->evaluations, driver->counter(StepLimitedSearch::evaluations),
            capture.text()};
}

}  // namespace

TEST(StepLimitedSearch, ReproducibleBitForBitForASeed) {
    const RunOutcome first = stepLimitedRun(12177, 3000, 500);
    const RunOutcome second = stepLimitedRun(12177, 3000, 500);
    // Compares the bytes, since == would let 0.0 pass for -0.0.
    EXPECT_EQ(std::memcmp(&first.result, &second.result, sizeof(double)), 0);
    // Stops the test on a mismatch, because the memcmp below reads first.best.size() elements from
    // both vectors.
    ASSERT_EQ(first.best.size(), second.best.size());
    EXPECT_EQ(std::memcmp(first.best.data(), second.best.data(), sizeof(double) * first.best.size()), 0);
    EXPECT_EQ(first.evaluations, second.evaluations);
    EXPECT_EQ(first.output, second.output);
    // Two empty outputs would also be equal, so this makes sure that progress lines were really
    // compared.
    EXPECT_FALSE(first.output.empty());

    // A run that ignored its seed would pass every check above; a second seed has to lead to
    // another solution.
    const RunOutcome other = stepLimitedRun(4711, 3000, 500);
    EXPECT_NE(std::memcmp(first.best.data(), other.best.data(), sizeof(double) * first.best.size()), 0);
}

TEST(StepLimitedSearch, ImprovesTheObjectiveAndStopsAtItsStepBudget) {
    auto model = mixedModel();
    const double start = model->objective() + 10 * model->violation();
    const RunOutcome outcome = stepLimitedRun(12177, 3000);
    // The constrained optimum is x0 = 3, x1 = 2 with the value 2; axis moves
    // only creep along the constraint, so the budget leaves it a little short.
    EXPECT_LT(outcome.result, start / 1000);
    EXPECT_LT(outcome.result, 2.2);
    EXPECT_GE(outcome.result, 2.0);
    // The budget is a mark to pass and not a cap: the counter has to end above 3000, but by less
    // than 200.
    EXPECT_GT(outcome.stepsUsed, 3000);
    EXPECT_LT(outcome.stepsUsed, 3200);
    // Integral variables stay whole, within their bounds.
    for (int i : {3, 4, 5}) EXPECT_EQ(outcome.best[i], std::round(outcome.best[i])) << i;
    // Shows that the run ended on the constraint itself and not merely somewhere on its feasible
    // side.
    EXPECT_NEAR(outcome.best[0] + outcome.best[1], 5, 0.01);
    EXPECT_EQ(outcome.best[3], -6);
    EXPECT_EQ(outcome.best[4], 42);
    EXPECT_EQ(outcome.best[5], 1);
}

TEST(StepLimitedSearch, ReachedTargetReturnsBeforeAnyMove) {
    for (int mode : {0, 1}) {
        auto model = mixedModel();
        Predictors predictors;
        auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
        const double start = model->objective() + 10 * model->violation();
        const long evaluationsBefore = model->evaluations;
        // The target equals the start value exactly, so equality has to count as reached.
        EXPECT_EQ(driver->run(mode, 1e6, start), start) << mode;
        EXPECT_EQ(driver->counter(StepLimitedSearch::evaluations), 0) << mode;
        // A few evaluations are allowed for finding the start value, and the check above demands
        // that none of them is counted as a step.
        EXPECT_LT(model->evaluations - evaluationsBefore, 10) << mode;
    }
}

TEST(StepLimitedSearch, ExceptionsOfTheModelPassThroughUnchanged) {
    auto model = mixedModel();
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    model->throwAfter = 50;
    EXPECT_THROW(driver->run(0, 1e6, -1e30), std::domain_error);
}

// After its budget is used a run may work as long again as its call worked to use it, and no longer.
TEST(StepLimitedSearch, OverrunComparesTheWorkAfterTheBudgetWithTheWorkBefore) {
    auto model = mixedModel();
    Predictors predictors;
    // Starts at 10 and not at 0 to show that work is measured from the driver's construction: 50 -
    // 10 = 40 evaluations before the budget was used, not 50.
    model->evaluations = 10;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    driver->budget = 5;
    model->evaluations = 50;
    // With 4 of 5 steps the budget is not used yet, so there is no overrun however much the model
    // has worked.
    driver->counter(StepLimitedSearch::evaluations) = 4;
    EXPECT_FALSE(driver->overrun());
    // The test writes the counter directly, so the next call of overrun is the first chance to
    // notice the used budget and note the model's count of 50. Leaving that call out would move
    // the mark to a later count.
    driver->counter(StepLimitedSearch::evaluations) = 5;
    EXPECT_FALSE(driver->overrun());  // used after 40 evaluations: 40 more are allowed
    // The limit itself is still allowed: 90 - 50 = 40 equals the work before the budget, while 91
    // - 50 = 41 exceeds it.
    model->evaluations = 90;
    EXPECT_FALSE(driver->overrun());
    model->evaluations = 91;
    EXPECT_TRUE(driver->overrun());
    model->evaluations = 0;
    EXPECT_TRUE(driver->overrun());  // once over, the run stays over
}

// A run on a budget worth far less than the hundred visits between two looks at the clock ends soon
// after it, on either kind of budget.
TEST(SearchDriver, ATinyBudgetEndsTheRunBeforeTheNextLookAtTheClock) {
    for (const bool steps : {true, false}) {
        auto model = std::make_unique<MockModel>();
        // At some thirty evaluations a visit, going through all 200 variables would take about
        // 6000, so the bound of 300 below holds only if the run stops within a sweep, after about
        // ten visits.
        for (int i = 0; i < 200; ++i) model->add(0, -10, 10, 9.0, 0.5 * (i % 7));
        Predictors predictors;
        seedGlobalGenerator(12177);
        CoutCapture capture;
        const double start = model->objective();
        double result = 0;
        if (steps) {
            auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
            result = driver->run(0, 1, -1e30);
        } else {
            auto driver = makeDriver<TimeLimitedSearch>(*model, predictors);
            result = driver->run(0, 0.0, -1e30);
        }
        // A golden-section visit makes some thirty evaluations: far fewer than a hundred visits.
        EXPECT_LT(model->evaluations, 300) << steps;
        // The step was an improvement.
        if (steps) {
            // Checked for steps only, because a time budget of zero may end the run before
            // anything is gained.
            EXPECT_LT(result, start);
        }
    }
}

TEST(TimeLimitedSearch, ZeroBudgetEndsAtTheFirstTimeCheck) {
    auto model = mixedModel();
    Predictors predictors;
    // A bias of 100 on its own predicts 100 / (1 + e^100), about 4e-42 percent, so in practice the
    // draw does not choose this phase.
    predictors.table[biasIndex(1)] = 100;  // no opening local improvement
    auto driver = makeDriver<TimeLimitedSearch>(*model, predictors);
    const double start = model->objective() + 10 * model->violation();
    EXPECT_EQ(driver->run(0, 0.0, -1e30), start);
    EXPECT_EQ(driver->counter(TimeLimitedSearch::evaluations), 0);
}

TEST(SearchDriver, InstancesAreNumberedAcrossBothKinds) {
    auto model = mixedModel();
    Predictors predictors;
    auto a = makeDriver<TimeLimitedSearch>(*model, predictors);
    auto b = makeDriver<StepLimitedSearch>(*model, predictors);
    auto c = makeDriver<TimeLimitedSearch>(*model, predictors);
    // Only differences are compared, since drivers made by earlier tests in the same process have
    // already moved the count. Both kinds have to draw from one common count for the differences
    // to be 1.
    EXPECT_EQ(b->searchInstance, a->searchInstance + 1);
    EXPECT_EQ(c->searchInstance, b->searchInstance + 1);
}

TEST(SearchDriver, ProgressLinesAreFormattedExactly) {
    auto model = mixedModel();
    // Set before the drivers are built and raised to 5000 afterwards: the lines have to print the
    // model's total, not the single evaluation added since construction.
    model->evaluations = 4999;  // the driver's construction evaluates nothing
    Predictors predictors;
    auto timed = makeDriver<TimeLimitedSearch>(*model, predictors);
    auto stepped = makeDriver<StepLimitedSearch>(*model, predictors);
    timed->reportOffset = 100;
    timed->bestTarget = 3.25;
    timed->bestInfeasibility = 0.6;
    stepped->bestTarget = -1.5;
    // A small infeasibility still prints as Feasible, while the 0.6 of the other driver does not.
    stepped->bestInfeasibility = 0.001;
    model->evaluations = 5000;
    CoutCapture capture;
    timed->printProgress(12.5);
    stepped->printProgress(2.5);
    stepped->reportOffset = 1000;
    stepped->printProgress(3.49);
    // The offset is added before printing: 100 + 12.5 = 112.5 for time. Steps are rounded to whole
    // numbers with halves going up, so 2.5 prints as 3 where rounding to even would give 2, and
    // 1000 + 3.49 prints as 1003.
    EXPECT_EQ(capture.text(),
              "At time 112.500000: Objective = 3.250000; Status = Infeasible (score = 20.000000%); "
              "Evaluations = 5000\n"
              "At step 3: Objective = -1.500000; Status = Feasible; Evaluations = 5000\n"
              "At step 1003: Objective = -1.500000; Status = Feasible; Evaluations = 5000\n");
}

TEST(SearchDriver, SnapToDomainRoundsHalvesAwayAndClamps) {
    MockModel model;
    model.add(1, -10, 10, 0, 0);
    model.add(0, -10, 10, 0, 0);
    model.add(1, -10, 10, 0, 0);
    // A variable of this kind is not rounded: its 0.5 has to come back as it is, like the 2.5 of
    // the continuous variable.
    model.add(4, 0, 1, 0, 0);
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(model, predictors);
    double values[4] = {2.5, 2.5, -2.5, 0.5};
    driver->snapToDomain({0, 1, 2, 3}, values);
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[1], 2.5);
    EXPECT_EQ(values[2], -3);
    EXPECT_EQ(values[3], 0.5);
    // 12.4 rounds to 12, which is still above the upper bound, so clamping brings it to 10.
    double far[1] = {12.4};
    driver->snapToDomain({0}, far);
    EXPECT_EQ(far[0], 10);
}

TEST(SearchDriver, AcceptanceComparesFullValueThenObjectiveThenSampledValue) {
    auto model = mixedModel();
    model->limit = 1e9;  // feasible everywhere
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    driver->currentSolution = model->values;
    const double startValue = model->objective();
    driver->bestFullValue = startValue;
    driver->bestValue = startValue;
    driver->bestTarget = startValue;
    driver->bestSampledInfeasibility = 0;
    // -99 lies outside the bounds of x0, so it can remain only if acceptCurrent did not copy the
    // current solution.
    driver->bestSolution.assign(model->values.size(), -99);
    // Equal full value: rejected.
    driver->acceptCurrent();
    EXPECT_EQ(driver->bestSolution[0], -99);
    // Better: accepted, and the current value follows the evaluation.
    driver->currentSolution[0] = 5.0;
    driver->acceptCurrent();
    EXPECT_EQ(driver->bestSolution[0], 5.0);
    EXPECT_EQ(driver->bestFullValue, model->objective());
    EXPECT_EQ(driver->currentValue, model->objective());
    // A feasible best is never replaced by a worse objective, whatever the value.
    driver->currentSolution[0] = 4.0;
    // The two best values are now so poor that the candidate wins on them by far, and x0 = 4 is
    // even nearer its wanted value than 5. Only the best objective of 0 stands against it, since
    // the other variables are still at their distant starts, so the rejection shows that the
    // objective decides.
    driver->bestFullValue = 1e9;
    driver->bestValue = 1e9;
    driver->bestTarget = 0.0;
    driver->acceptCurrent();
    EXPECT_EQ(driver->bestSolution[0], 5.0);
}

TEST(SearchDriver, StepFeaturesStayZeroBeforeAHundredEvaluations) {
    auto model = mixedModel();
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    driver->budget = 5000;
    // One short of the hundred evaluations from which features 1 to 4 are filled; feature 0, the
    // used share of the budget, is available at once.
    driver->counter(StepLimitedSearch::evaluations) = 99;
    driver->counter(StepLimitedSearch::restarts) = 4;
    driver->updateFeatures();
    EXPECT_DOUBLE_EQ(driver->feature(0), 99.0 / 5000);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(driver->feature(k), 0.0) << k;
    EXPECT_EQ(driver->projectedEvaluations, 5000);
    // A fifth of the budget is used, so 4 restarts project to 4 * 5000 / 1000 = 20. Both 1000 /
    // 5000 and 4 / 20 come to 0.2.
    driver->counter(StepLimitedSearch::evaluations) = 1000;
    driver->updateFeatures();
    EXPECT_DOUBLE_EQ(driver->projectedRestarts, 20.0);
    EXPECT_DOUBLE_EQ(driver->feature(1), 0.2);
    EXPECT_DOUBLE_EQ(driver->feature(3), 0.2);
}

TEST(SearchDriver, ExchangeDrawsOnceAndReschedulesAlsoWithoutCoordination) {
    auto model = mixedModel();
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    driver->counter(StepLimitedSearch::evaluations) = 250;
    seedGlobalGenerator(99);
    // Mirrors the global generator with the same seed. One 32-bit draw times 2^-32 gives u in [0,
    // 1), so the next export falls between 250 + 500 and 250 + 1500 evaluations.
    std::mt19937 reference(99u);
    const double u = reference() * 0x1p-32;
    EXPECT_FALSE(driver->exchange(driver->currentSolution.data(), &driver->currentValue, true, false));
    EXPECT_TRUE(driver->exchangeDone);
    EXPECT_DOUBLE_EQ(driver->nextExportTime, 250 + (u + 0.5) * 1000);
    // The next outputs agree only if exchange drew exactly once; a skipped or an extra draw would
    // shift every later random decision of a run.
    EXPECT_EQ(globalGenerator(), reference());
}

TEST(LocalImprovement, SweepSizesFollowThePercentage) {
    struct Case {
        int variables;
        double percent;
        int offered;
    };
    // The percentage of the variables is rounded and kept between 1 and the smaller of 100 and the
    // number of variables: 0 % of 5 gives 1, 100 % of 250 gives 100, 15 % of 50 is 7.5 and gives
    // 8, and 300 % of 3 gives 3.
    for (const Case c : {Case{5, 0.0, 1}, Case{250, 100.0, 100}, Case{50, 15.0, 8}, Case{3, 300.0, 3}}) {
        MockModel model;
        for (int k = 0; k < c.variables; ++k) model.add(0, -1, 1, 0.5, 0.5);  // already optimal
        Predictors predictors;
        auto driver = makeDriver<StepLimitedSearch>(model, predictors);
        driver->currentSolution = model.values;
        driver->localImprovement(1000000, false, c.percent);
        // With nothing to gain, improvement ends after one sweep. This has to be an ASSERT, since
        // the next lines read the first element.
        ASSERT_EQ(model.chooseCalls.size(), 1u);
        EXPECT_EQ(model.chooseCalls[0][0] + model.chooseCalls[0][1], c.offered) << c.variables << " " << c.percent;
        // One of the two counts is zero, so the sum above is the size of a single group.
        EXPECT_EQ(model.chooseCalls[0][0] * model.chooseCalls[0][1], 0);
    }
}

TEST(LocalImprovement, KeepsTheEnvironmentInStepWithItsSolution) {
    auto model = mixedModel();
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    // run is not called here, so the budget and an unreachable target are set by hand to keep
    // either from ending the phase.
    driver->budget = 1e9;
    driver->targetScore = -1e30;
    driver->currentSolution = model->values;
    seedGlobalGenerator(3);
    driver->localImprovement(1000000, false, 100);
    // The reported value is the value of the reported solution.
    MockModel check = *mixedModel();
    // The fresh model has not seen the driver's moves. It gives the start value from its own
    // initial values and then evaluates the driver's solution from scratch, so a trial move left
    // standing in the driver's model would show as a difference.
    const double start = check.evaluate(check.values.data(), true, false, false);
    const double recomputed = check.evaluate(driver->currentSolution.data(), true, false, false);
    EXPECT_DOUBLE_EQ(driver->currentValue, recomputed);
    EXPECT_LT(driver->currentValue, start / 10);
    EXPECT_GT(driver->counter(StepLimitedSearch::evaluations), 0);
}

TEST(GuidedImprovement, MovesTowardsTheGuideOnlyWhileThatImproves) {
    auto model = mixedModel();
    // Lifts the constraint, because the guide's x0 + x1 = 4 + 3 = 7 would break the limit of 5 and
    // make the guide no improvement.
    model->limit = 1e9;
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    driver->budget = 1e9;
    driver->targetScore = -1e30;
    driver->currentSolution = model->values;
    // The guide is the optimum except variable 2, where it is worse.
    std::vector<double> guide{4.0, 3.0, 1.0, -6, 42, 1};
    seedGlobalGenerator(8);
    driver->guidedImprovement(guide.data(), 100);
    EXPECT_EQ(driver->currentSolution[0], 4.0);
    EXPECT_EQ(driver->currentSolution[4], 42);
    // Taking the guide's 1.0 would lead further away from the wanted 0.25, so the variable keeps
    // its start value.
    EXPECT_EQ(driver->currentSolution[2], 0.9);
    MockModel check = *mixedModel();
    // Has to match the limit of the driver's model; with 5, the sum of 7 would add a penalty to
    // the recomputed value.
    check.limit = 1e9;
    EXPECT_DOUBLE_EQ(driver->currentValue, check.evaluate(driver->currentSolution.data(), true, false, false));
}

TEST(GuidedImprovement, GuideEqualToTheSolutionEndsAfterOneSweep) {
    auto model = mixedModel();
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    driver->budget = 1e9;
    driver->currentSolution = model->values;
    const std::vector<double> guide = model->values;
    driver->guidedImprovement(guide.data(), 100);
    // No variable differs from the guide, so one sweep without a gain is enough to stop.
    EXPECT_EQ(model->chooseCalls.size(), 1u);
    EXPECT_EQ(driver->currentSolution, guide);
}

namespace {

// A driver over one chosen variable whose phase never runs a local improvement.
struct ExploreFixture {
    // Declared before the driver, and so destroyed after it. The driver holds this member's
    // address, so a fixture must stay where it was built: one moved elsewhere would have a driver
    // that still points to the old model.
    MockModel model;
    Predictors predictors;
    std::unique_ptr<StepLimitedSearch> driver;

    ExploreFixture(int kind, double lower, double upper, double working) {
        model.add(kind, lower, upper, working, 0);
        predictors.table[biasIndex(7)] = 100;
        driver = makeDriver<StepLimitedSearch>(model, predictors);
        driver->currentSolution = model.values;
        driver->workingSolution = model.values;
    }
    // Starts from workingSolution, which keeps the initial value, and reads the outcome from
    // secondSolution. Repeated calls are therefore separate draws from the same start and not a
    // walk.
    double perturbed() {
        explore(*driver, false, 0, 0);
        return driver->secondSolution[0];
    }
};

}  // namespace

TEST(Explore, IntegerGetsAnotherValueOfItsRangeUniformly) {
    ExploreFixture fixture(1, 0, 9, 4);
    seedGlobalGenerator(21);
    std::map<double, int> seen;
    // Nine values remain once 4 is left out, so each is expected 4500 / 9 = 500 times. The
    // standard deviation is about 21, which makes the tolerance of 100 more than four of them.
    for (int k = 0; k < 4500; ++k) ++seen[fixture.perturbed()];
    EXPECT_EQ(seen.count(4.0), 0u);
    EXPECT_EQ(seen.size(), 9u);
    for (const auto& [value, count] : seen) EXPECT_NEAR(count, 500, 100) << value;
}

TEST(Explore, EnumeratedGetsAnotherListedValue) {
    ExploreFixture fixture(2, 2, 7, 5);
    // The list decides and not the bounds: 3, 4 and 6 lie within 2 to 7 but must not turn up.
    fixture.model.variables[0].availableValues = {2, 5, 7};
    seedGlobalGenerator(22);
    std::map<double, int> seen;
    for (int k = 0; k < 2000; ++k) ++seen[fixture.perturbed()];
    // Checked before the lookups below, because operator[] inserts a missing value and would
    // change the size.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[2.0], 1000, 120);
    EXPECT_NEAR(seen[7.0], 1000, 120);
}

TEST(Explore, EnumeratedWithFewerThanTwoValuesLeftKeepsItsValue) {
    // One list holds nothing but the current value and the other is empty, so neither offers
    // another value to draw.
    for (const std::vector<std::int64_t>& left : {std::vector<std::int64_t>{3}, std::vector<std::int64_t>{}}) {
        ExploreFixture fixture(2, 0, 5, 3);
        fixture.model.variables[0].availableValues = left;
        EXPECT_EQ(fixture.perturbed(), 3) << left.size() << " values left";
    }
}

TEST(Explore, ContinuousIgnoresItsOldValueAndStaysInBounds) {
    ExploreFixture fixture(0, 0, 1, 0.5);
    seedGlobalGenerator(23);
    double low = 1, high = 0;
    for (int k = 0; k < 2000; ++k) {
        const double x = fixture.perturbed();
        ASSERT_GE(x, 0);
        ASSERT_LE(x, 1);
        low = std::min(low, x);
        high = std::max(high, x);
    }
    // Values near both ends show that the draw covers the whole range instead of staying around
    // the old 0.5. Among 2000 uniform draws, missing either end has a chance of 0.95^2000,
    // practically zero.
    EXPECT_LT(low, 0.05);
    EXPECT_GT(high, 0.95);
}

TEST(PathMoves, ChainMoveOnEqualSolutionsChangesNothing) {
    auto model = mixedModel();
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    driver->budget = 1e9;
    driver->currentSolution = driver->secondSolution = model->values;
    const long before = model->evaluations;
    EXPECT_EQ(chainMove(*driver), 0);
    // With no differing variable there is nothing to try, so a single evaluation is made; the call
    // still counts as a path move.
    EXPECT_EQ(model->evaluations - before, 1);
    EXPECT_EQ(driver->counter(StepLimitedSearch::pathMoves), 1);
}

TEST(PathMoves, LineSearchFindsTheBestPointOnTheSegment) {
    MockModel model;
    model.add(0, -10, 10, 0, 3);
    model.add(0, -10, 10, 0, 3);
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(model, predictors);
    driver->budget = 1e9;
    driver->targetScore = -1e30;
    driver->currentSolution = {0, 0};
    // Points on the segment are first + tau * (second - first), so tau = 0.75 gives 0.75 * 4 = 3
    // in both variables, their wanted value.
    driver->secondSolution = {4, 4};  // the optimum lies at tau = 0.75
    EXPECT_EQ(pathLineSearch(*driver), 1);
    EXPECT_NEAR(driver->currentSolution[0], 3, 1e-5);
    EXPECT_NEAR(driver->currentSolution[1], 3, 1e-5);
    EXPECT_NEAR(driver->currentValue, 0, 1e-9);
}

TEST(PathMoves, ChainMoveKeepsTheBestPrefix) {
    MockModel model;
    // Moving variables 0 and 1 to the second solution helps, moving 2 hurts.
    model.add(0, -10, 10, 0, 1);
    model.add(0, -10, 10, 0, 1);
    model.add(0, -10, 10, 0, 0);
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(model, predictors);
    driver->budget = 1e9;
    driver->targetScore = -1e30;
    driver->currentSolution = {0, 0, 0};
    driver->secondSolution = {1, 1, 5};
    seedGlobalGenerator(5);
    EXPECT_EQ(chainMove(*driver), 1);
    // The end of the chain would be {1, 1, 5}; the solution goes back to the best point passed.
    // For {1, 1, 0} to be a prefix, variables 0 and 1 have to be moved before variable 2.
    EXPECT_EQ(driver->currentSolution, (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(driver->currentValue, 0);
}

TEST(CleanSolution, ZeroPassesOnlyReloadsTheBest) {
    auto model = mixedModel();
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    driver->bestSolution = model->values;
    driver->cleanSolution(0);
    EXPECT_EQ(driver->currentSolution, model->values);
    // Reloading also sets the best value anew from the evaluation, so it agrees with the current
    // value even without a pass.
    EXPECT_EQ(driver->bestValue, driver->currentValue);
    EXPECT_EQ(driver->counter(StepLimitedSearch::improvements), 0);
}

TEST(CleanSolution, ImprovesTheBestWithoutCountingEvaluations) {
    auto model = mixedModel();
    model->limit = 1e9;
    Predictors predictors;
    auto driver = makeDriver<StepLimitedSearch>(*model, predictors);
    driver->bestSolution = model->values;
    // Together with the infeasibility below, this makes the recorded best so poor that the first
    // real evaluation can replace it.
    driver->bestFullValue = 1e30;
    driver->bestSampledInfeasibility = 1;
    // Read before cleaning, which moves the shared model away from its start.
    const double start = model->objective();
    seedGlobalGenerator(17);
    driver->cleanSolution(50);
    EXPECT_LT(driver->bestFullValue, start / 100);
    MockModel check = *mixedModel();
    check.limit = 1e9;
    // The second argument is false here, while the checks of currentValue pass true; bestFullValue
    // has to be compared with this form of evaluation.
    EXPECT_DOUBLE_EQ(driver->bestFullValue, check.evaluate(driver->bestSolution.data(), false, false, false));
    EXPECT_EQ(driver->bestSolution[5], 1);
    // Cleaning evaluates the model but leaves the counter at 0, so it uses none of a step budget.
    EXPECT_EQ(driver->counter(StepLimitedSearch::evaluations), 0);
    EXPECT_EQ(driver->counter(StepLimitedSearch::improvements), 1);
}
