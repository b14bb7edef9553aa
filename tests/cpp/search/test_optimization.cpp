// Whole optimisation calls on models built with the environment's builders:
// statuses, returned objectives, the printed list of violated constraints,
// undefined objectives, and bit-for-bit reproducible step-limited runs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "builders/EnvBuilders.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Composite.hpp"
#include "core/Enums.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/Random.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "core/VariableTerm.hpp"
#include "search/OptimizationDriver.hpp"
#include "search/SearchState.hpp"
#include "terms/Binary.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"
#include "tests/cpp/support/TempPath.hpp"

namespace {

using DataStructures::Value;
using env_tests::runtimeErrorOf;
using env_tests::undefinedMessage;
using Nevora_Impl::BinaryOp;
using Nevora_Impl::Env;
using Nevora_Impl::infeasibleConstraintNames;
using Nevora_Impl::initialCoordinationTime;
using Nevora_Impl::optimizeStepLimited;
using Nevora_Impl::optimizeTimeLimited;
using Nevora_Impl::passTargetScore;
using Nevora_Impl::TermWrapper;

// Sends std::cout into a buffer for as long as the object lives. The destructor puts the old
// stream buffer back before buffer_ is destroyed, so std::cout never points at a dead buffer, also
// when a test returns early or throws.
class CoutCapture {
public:
    CoutCapture() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous_); }
    std::string text() const { return buffer_.str(); }

private:
    // Has to stay declared before previous_: members are initialised in declaration order, and the
    // initialiser of previous_ already hands buffer_.rdbuf() to std::cout.
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// What the optimisation calls do before they start a driver: the target
// becomes the environment's objective through a wrapper of its own.
void setObjective(Env& env, TermWrapper* target) {
    // A second wrapper around the same terms: the target passed in does not itself become
    // env.objective, so a variable such as x can serve as the objective and still be used in
    // constraints.
    auto* objective = new TermWrapper(&env);
    objective->mainTerm = target->mainTerm;
    objective->scenarioTerms = target->scenarioTerms;
    env.objective = objective;
    env.registerWrapper(objective);
}

TermWrapper* constant(Env& env, double x) { return makeConstant(env, Value(x)); }

TermWrapper* times(long factor, TermWrapper* x) {
    return Nevora_Impl::makeSumProdWrapperValueLeft(Nevora_Impl::sumProdProduct, Value(factor), x);
}

// Minimise 2x + 3y over integers 0..10 subject to x + y >= 7 and x - y <= 2:
// the optimum is 17 at (4, 3). The start (0, 0) is infeasible.
struct SmallModel {
    // The tests reach the model through this pointer. The variables x and y come from this
    // environment and are not deleted here.
    std::unique_ptr<Env> env = std::make_unique<Env>();
    TermWrapper* x;
    TermWrapper* y;

    // Both constraints shape the optimum: (5, 2) would cost only 16 but has x - y = 3, and (4, 2)
    // misses the sum of 7. That leaves (4, 3) with 8 + 9 = 17.
    SmallModel() {
        x = env->addVariable(1, false, 0, 10, 0);
        y = env->addVariable(1, false, 0, 10, 0);
        enforceGeq(*env, makeSum(*env, {x, y}), constant(*env, 7), "atLeastSeven");
        enforceLeq(*env, Nevora_Impl::makeBinaryWrapper(static_cast<int>(BinaryOp::Sub), x, y), constant(*env, 2),
                   "closeEnough");
        setObjective(*env, makeSum(*env, {times(2, x), times(3, y)}));
    }
};

// Everything a run leaves to be compared. The defaulted operator compares the doubles exactly,
// without tolerance, so a NaN in result or values would make two otherwise equal runs differ.
struct Outcome {
    double result;
    int status;
    std::uint64_t evaluations;
    std::int64_t steps;
    std::vector<double> values;
    std::string output;

    bool operator==(const Outcome&) const = default;
};

// Builds a fresh model for each call, so neither step counts nor generator settings stored in an
// environment carry over from one run to the next. The output is read while the capture is still
// in place.
Outcome minimiseSmallModel(double bound, double steps, double reportInterval = 50) {
    SmallModel model;
    model.env->reportInterval = reportInterval;
    CoutCapture capture;
    const double result = optimizeStepLimited(*model.env, Value(bound), false, steps);
    std::vector<double> values;
    // Indices 0 and 1 are x and y, in the order in which SmallModel adds them.
    for (int i = 0; i < 2; ++i) values.push_back(model.env->variableValue(i));
    return {result, model.env->status, model.env->numberOfEvaluations(), model.env->stepCount, values, capture.text()};
}

// ------------------------------------------------------------ small constrained model

TEST(OptimizeStepLimited, SmallConstrainedModelReachesTheOptimumAndEndsBoundedAtIt) {
    // The bound equals the optimum of 17, so a run that gets there has met its bound and need not
    // use up the 20000 steps.
    const Outcome outcome = minimiseSmallModel(17, 20000);
    EXPECT_EQ(outcome.result, 17);
    EXPECT_EQ(outcome.values, (std::vector<double>{4, 3}));
    EXPECT_EQ(outcome.status, Nevora::bounded);
    // The start (0, 0) violates the sum constraint, so reaching the optimum must have cost steps.
    EXPECT_GT(outcome.steps, 0);
    EXPECT_EQ(outcome.output.find("infeasible"), std::string::npos);
}

TEST(OptimizeStepLimited, UnreachableBoundEndsInTimeoutAtTheOptimum) {
    // No feasible point lies below 17, so a bound of 10 can't be met and only the step limit ends
    // the run.
    const Outcome outcome = minimiseSmallModel(10, 20000);
    EXPECT_EQ(outcome.result, 17);
    EXPECT_EQ(outcome.status, Nevora::timeout);
    // The passes used the step limit (a run may end a little beyond it).
    EXPECT_GE(outcome.steps, 20000);
}

TEST(OptimizeStepLimited, SameModelSameSeedSameRunBitForBit) {
    const Outcome first = minimiseSmallModel(10, 5000, 25);
    const Outcome second = minimiseSmallModel(10, 5000, 25);
    // Makes sure that progress reports were really printed; without them the comparison of the
    // outputs below would say little about reproducible reporting. The interval of 25 is half the
    // helper's default so that 5000 steps are enough.
    EXPECT_NE(first.output.find("At step "), std::string::npos);
    EXPECT_EQ(first, second);
    // Already covered by the comparison of the outcomes, but checked alone it shows both texts
    // when they differ.
    EXPECT_EQ(first.output, second.output);
}

TEST(OptimizeStepLimited, LeavesNoPredictorNorTargetOfTheCallBehind) {
    SmallModel model;
    CoutCapture capture;
    // The bound of 10 is out of reach, so the call works through its passes and has predictors,
    // targets and an active violation term to clear away when it ends.
    optimizeStepLimited(*model.env, Value(10.0), false, 3000);
    for (const auto* predictor : Nevora_Impl::searchStateOf(*model.env).moveModels)
        EXPECT_EQ(predictor, nullptr);
    EXPECT_EQ(model.env->evaluationTarget, nullptr);
    EXPECT_FALSE(model.env->inFeasibility);
    EXPECT_TRUE(model.env->targetScores.empty());
    // The scores are emptied, but one entry of the bounds remains after the call.
    EXPECT_EQ(model.env->targetBounds.size(), 1u);
    // The total violation no longer follows the variables.
    auto* violation = dynamic_cast<Nevora_Impl::Composite*>(model.env->violation->mainTerm);
    // Must be fatal: the next check dereferences the pointer, which is null if the main term is
    // not a Composite.
    ASSERT_NE(violation, nullptr);
    EXPECT_EQ(violation->state, Nevora_Impl::Composite::Deactivated);
}

TEST(OptimizeStepLimited, TwoCallsCountTheirStepsTogether) {
    SmallModel model;
    CoutCapture capture;
    optimizeStepLimited(*model.env, Value(10.0), false, 2000);
    // stepCount runs on over calls on the same environment, so the second call has to be measured
    // as a difference. If the limit applied to the total, the second call would find its 2000
    // steps already used.
    const std::int64_t afterFirst = model.env->stepCount;
    EXPECT_GE(afterFirst, 2000);
    optimizeStepLimited(*model.env, Value(10.0), false, 2000);
    // The second call's passes had its own limit again.
    EXPECT_GE(model.env->stepCount - afterFirst, 2000);
    // This environment has no process number set, so two calls leave the seed alone; the tests
    // with numbered processes further down show it rising.
    EXPECT_EQ(model.env->seed, 12177);
}

// ------------------------------------------------------------ models without constraints

TEST(OptimizeStepLimited, MaximisingReturnsTheObjectiveNotItsNegation) {
    // The bound 0 is the maximum itself, which a run over a continuous variable may hit or only
    // approach; the bound 1 lies above it and can't be reached.
    for (const double bound : {0.0, 1.0}) {
        Env env;
        TermWrapper* x = env.addVariable(0, false, -10, 10, -10);
        // -(x - 3)^2, at most 0 at x = 3.
        TermWrapper* square = Nevora_Impl::makeBinaryWrapperValueRight(static_cast<int>(BinaryOp::SquaredDiff), x,
                                                                       Value(3L));
        // The factor -1 turns the square into a function with its peak at x = 3. The start x = -10
        // gives -169.
        setObjective(env, times(-1, square));
        CoutCapture capture;
        const double result = optimizeStepLimited(env, Value(bound), true, 5000);
        EXPECT_NEAR(result, 0, 1e-4) << bound;
        // Together with the check above this pins the result to a narrow range at or below zero; a
        // negated objective would come out at or above zero.
        EXPECT_LE(result, 0) << bound;
        // The expected status follows from the result because the run may end just short of 0. For
        // the bound 1 it is timeout in any case, as the result is at most 0.
        EXPECT_EQ(env.status, result >= bound ? Nevora::bounded : Nevora::timeout) << bound;
        EXPECT_TRUE(env.isMaximization());
        EXPECT_EQ(env.violation, nullptr);
    }
}

TEST(OptimizeStepLimited, AnInitialSolutionIsTheStartOnce) {
    Env env;
    TermWrapper* x = env.addVariable(1, false, 0, 10, 0);
    setObjective(env, Nevora_Impl::makeBinaryWrapperValueRight(static_cast<int>(BinaryOp::SquaredDiff), x,
                                                               Value(6L)));
    // At x = 6 the objective is 0, which already meets the bound. The variable's own start of 0
    // would give 36, so ending with no steps shows that the initial solution was used.
    env.initialSolution = {6};
    env.noInitialSolution = false;
    CoutCapture capture;
    EXPECT_EQ(optimizeStepLimited(env, Value(0.0), false, 1000), 0);
    EXPECT_EQ(env.status, Nevora::bounded);
    // The call sets the flag back, which marks the initial solution as used up for later calls.
    EXPECT_TRUE(env.noInitialSolution);
    EXPECT_EQ(env.stepCount, 0);
}

// ------------------------------------------------------------ models without variables

struct NoVariableCase {
    const char* name;
    bool constrained;
    // With 0 the constraint reads 1 <= 1 and holds at equality; with 5 it reads 6 <= 1.
    double violatedBy;  // the constraint is constant <= 1 with constant 1 + violatedBy
    bool initialSolution;
    int status;
};

class WithoutVariables : public testing::TestWithParam<NoVariableCase> {};

TEST_P(WithoutVariables, AreOnlyEvaluated) {
    const NoVariableCase c = GetParam();
    Env env;
    // Without this call the environment has no constraint at all, which the unconstrained case
    // needs to differ from a satisfied one.
    if (c.constrained) enforceLeq(env, constant(env, 1 + c.violatedBy), constant(env, 1), "limit");
    setObjective(env, constant(env, 5));
    env.noInitialSolution = !c.initialSolution;
    CoutCapture capture;
    // The objective is returned even when the constraint is violated; only the status tells the
    // two apart. The bound 0 is missed as well, yet a feasible case is optimal, since no variable
    // could change the 5.
    EXPECT_EQ(optimizeStepLimited(env, Value(0.0), false, 1000), 5);
    EXPECT_EQ(env.status, c.status);
    EXPECT_EQ(env.numberOfEvaluations(), 1u);
    // Holds for the violated cases too: infeasibleProblem prints no list of constraints, unlike
    // infeasibleSolution in the test of infeasible models.
    EXPECT_EQ(capture.text(), "");
    // Nothing to apply an initial solution to: it stays pending.
    EXPECT_EQ(env.noInitialSolution, !c.initialSolution);
}

// The lambda names each instance after its case. GoogleTest requires such names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutVariables,
    testing::Values(NoVariableCase{"unconstrained", false, 0, false, Nevora::optimal},
                    NoVariableCase{"satisfied", true, 0, false, Nevora::optimal},
                    NoVariableCase{"violated", true, 5, false, Nevora::infeasibleProblem},
                    NoVariableCase{"violatedWithInitialSolution", true, 5, true, Nevora::infeasibleProblem},
                    NoVariableCase{"satisfiedWithInitialSolution", true, 0, true, Nevora::optimal}),
    [](const testing::TestParamInfo<NoVariableCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ infeasible models

TEST(OptimizeStepLimited, InfeasibleModelEndsInfeasibleAndNamesTheViolatedConstraints) {
    Env env;
    // The domain ends at 5, so the limits 8 and 9 can't be met while the limit 10 always holds.
    // Minimising x alone would give 0; the expected 5 is the point closest to both missed limits.
    TermWrapper* x = env.addVariable(1, false, 0, 5, 0);
    enforceGeq(env, x, constant(env, 8), "tooHigh");
    enforceLeq(env, x, constant(env, 10), "fine");
    // The empty name is deliberate input: such a constraint is listed by its zero-based position,
    // here 2.
    enforceGeq(env, x, constant(env, 9), "");
    setObjective(env, x);
    CoutCapture capture;
    EXPECT_EQ(optimizeStepLimited(env, Value(0.0), false, 2000), 5);
    EXPECT_EQ(env.status, Nevora::infeasibleSolution);
    const std::string tail = "The following constraints are infeasible:\ntooHigh\n2\n";
    const std::string text = capture.text();
    // Progress reports may come before the list, so only the end of the text is compared. The size
    // check must be fatal, because the unsigned subtraction below would wrap on a shorter text.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The violation term stays active: no pass ran.
    auto* violation = dynamic_cast<Nevora_Impl::Composite*>(env.violation->mainTerm);
    ASSERT_NE(violation, nullptr);
    EXPECT_NE(violation->state, Nevora_Impl::Composite::Deactivated);
}

// One value read from a constraint's term, and whether that value counts as a violation.
struct ViolationReading {
    Value value;
    bool listed;
};

class InfeasibleNames : public testing::TestWithParam<ViolationReading> {};

// For doubles the limit lies between 0.99999 and 0.9999999, which leaves room for rounding just
// below one. Integers and booleans count as soon as they are above zero.
TEST_P(InfeasibleNames, CountDoublesFromAlmostOneAndIntegersAboveZero) {
    Env env;
    auto* data = new Nevora_Impl::MutableData(&env, 0, GetParam().value);
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = data;
    // Constraints and their names are parallel lists, so both get an entry here; this bypasses the
    // enforcing builders in order to set the reading directly.
    env.constraints.push_back(wrapper);
    env.constraintNames.push_back("c");
    env.status = Nevora::infeasibleSolution;
    EXPECT_EQ(infeasibleConstraintNames(env).size(), GetParam().listed ? 1u : 0u);
    // The same reading yields no names under another status: the list depends on the status as
    // well as on the values.
    env.status = Nevora::timeout;
    EXPECT_TRUE(infeasibleConstraintNames(env).empty());
}

INSTANTIATE_TEST_SUITE_P(Values, InfeasibleNames,
                         testing::Values(ViolationReading{Value(0.99999), false}, ViolationReading{Value(0.9999999), true},
                                         ViolationReading{Value(3.2), true}, ViolationReading{Value(1L), true},
                                         ViolationReading{Value(0L), false}, ViolationReading{Value(true), true},
                                         ViolationReading{Value(false), false}));

// ------------------------------------------------------------ undefined objectives

TEST(OptimizeStepLimited, UndefinedObjectiveThrowsLeavesMalformedAndReleasesTheCall) {
    for (const bool constrained : {false, true}) {
        Env env;
        TermWrapper* x = env.addVariable(0, false, 0, 5, 0);
        if (constrained) enforceLeq(env, x, constant(env, 4), "cap");
        // sqrt(x - 10) has no value anywhere in the domain.
        TermWrapper* below = Nevora_Impl::makeBinaryWrapperValueRight(static_cast<int>(BinaryOp::Sub), x, Value(10L));
        // With x in 0..5 the argument runs from -10 to -5, so no move could ever make the root
        // defined.
        setObjective(env, below->sqrt());
        CoutCapture capture;
        // Without constraints the first evaluation checks the objective itself;
        // with constraints it evaluates the violation and the objective is read
        // afterwards.
        EXPECT_EQ(runtimeErrorOf([&] { optimizeStepLimited(env, Value(0.0), false, 1000); }),
                  undefinedMessage(constrained ? "S1:" : "S3:"));
        // The status is set although the call ends in an exception, and the predictors are
        // released on that path too, so the environment holds no pointers into the call that
        // failed.
        EXPECT_EQ(env.status, Nevora::malformed);
        for (const auto* predictor : Nevora_Impl::searchStateOf(env).moveModels)
            EXPECT_EQ(predictor, nullptr);
        EXPECT_EQ(capture.text(), "");
    }
}

// ------------------------------------------------------------ bounds and passes

struct BoundCase {
    // A constant objective: moving x can't change it, so the status depends only on how this
    // number compares with the bound of 10.
    double objective;
    int status;
};

class FeasibleStartAtTheBound : public testing::TestWithParam<BoundCase> {};

TEST_P(FeasibleStartAtTheBound, StartsNoPassWithinTheMargin) {
    Env env;
    TermWrapper* x = env.addVariable(0, false, 0, 1, 0);
    enforceLeq(env, x, constant(env, 1), "cap");
    setObjective(env, constant(env, GetParam().objective));
    CoutCapture capture;
    // 10.00000005 misses the bound by 5e-8. That is too little to start a pass for, yet it does
    // not count as reaching the bound, so the case ends in timeout with no steps. When minimising,
    // 9 is past the bound and therefore bounded.
    EXPECT_EQ(optimizeStepLimited(env, Value(10.0), false, 1000), GetParam().objective);
    EXPECT_EQ(env.status, GetParam().status);
    EXPECT_EQ(env.stepCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Objectives, FeasibleStartAtTheBound,
                         testing::Values(BoundCase{10.00000005, Nevora::timeout}, BoundCase{10.0, Nevora::bounded},
                                         BoundCase{9.0, Nevora::bounded}));

// A distance to the bound and the score a pass should aim for; the scores are rounded to five
// decimals, which the tolerance of 5e-6 matches.
struct PassScore {
    double distance;
    double score;
};

class PassTargetScores : public testing::TestWithParam<PassScore> {};

TEST_P(PassTargetScores, AimAtTheBoundAtMostAboutSixtySixUnitsAway) {
    EXPECT_NEAR(passTargetScore(GetParam().distance), GetParam().score, 5e-6) << GetParam().distance;
}

INSTANTIATE_TEST_SUITE_P(Distances, PassTargetScores,
                         testing::Values(PassScore{0, 0}, PassScore{1, -0.1}, PassScore{4, -0.15175},
                                         PassScore{50, -0.41713}, PassScore{66, -0.58451}, PassScore{66.2, -0.5858},
                                         PassScore{1e9, -0.5858}));

TEST(InitialCoordinationTime, IsTheSettingOrATwentiethOfTheBudgetCappedAtFourIntervals) {
    // The arguments are the setting, the interval and the budget; -1 stands for no setting. Here
    // 60 / 20 = 3, below the cap of 4 * 5 = 20, whereas 1000 / 20 = 50 is cut to 20. A given
    // setting such as 7.5 is returned unrounded.
    EXPECT_EQ(initialCoordinationTime(-1, 5, 60), 3);
    EXPECT_EQ(initialCoordinationTime(-1, 5, 1000), 20);
    EXPECT_EQ(initialCoordinationTime(-1, 5, 50), 3);  // 2.5 rounds away from zero
    EXPECT_EQ(initialCoordinationTime(7.5, 5, 60), 7.5);
}

// A numbered process seeds with the environment's seed plus seven times its
// number and keeps that seed for the next call.
TEST(OptimizeStepLimited, NumberedProcessesRaiseTheStoredSeedAtEveryCall) {
    const std::string root = uniqueTempPath("nevora_root");
    // The variable applies to the whole process, so it is removed again at the end to keep it from
    // later tests.
    ASSERT_EQ(setenv("NevoraPath", root.c_str(), 1), 0);
    Env env;
    env.processNumber = 3;
    setObjective(env, constant(env, 1));
    CoutCapture capture;
    optimizeStepLimited(env, Value(0.0), false, 10);
    // 12177 + 7 * 3 = 12198. The second call starts from that stored seed and adds 21 again,
    // giving 12219.
    EXPECT_EQ(env.seed, 12198);
    optimizeStepLimited(env, Value(0.0), false, 10);
    EXPECT_EQ(env.seed, 12219);
    unsetenv("NevoraPath");
}

// The sum is taken in 64 bits and wrapped to the 32 bits of a seed: no signed overflow (which the sanitizer
// build stops at), and the seed that a wrapping sum always gave.
TEST(OptimizeStepLimited, ProcessNumbersBeyondTheSeedRangeWrapTheSum) {
    const std::string root = uniqueTempPath("nevora_root");
    std::filesystem::create_directories(root);
    ASSERT_EQ(setenv("NevoraPath", root.c_str(), 1), 0);
    struct Case {
        int seed;
        int processNumber;
        int expected;
    };
    // 12177 + 7 * (2^31 - 1) = 15032397706 = 3 * 2^32 + 2147495818, which reads as -2147471478.
    constexpr int lowest = -2147483647 - 1;
    // In the second case 2147483647 + 7 wraps to -2147483642. In the fourth, 7 * 306783378 =
    // 2147483646 still fits in 32 bits and only adding 100 goes over. The third and the last case
    // don't wrap at all.
    for (const Case c : {Case{12177, 2147483647, -2147471478}, Case{2147483647, 1, -2147483642},
                         Case{lowest, 0, lowest}, Case{100, 306783378, -2147483550}, Case{12177, 3, 12198}}) {
        // A new environment for each case, because a call stores the raised seed and would shift
        // the next case.
        Env env;
        env.seed = c.seed;
        env.processNumber = c.processNumber;
        setObjective(env, constant(env, 1));
        CoutCapture capture;
        optimizeStepLimited(env, Value(0.0), false, 10);
        EXPECT_EQ(env.seed, c.expected) << c.seed << " + 7 * " << c.processNumber;
    }
    unsetenv("NevoraPath");
    std::filesystem::remove_all(root);
}

// ------------------------------------------------------------ time-limited twin

TEST(OptimizeTimeLimited, SmallConstrainedModelEndsBoundedAtTheOptimum) {
    SmallModel model;
    CoutCapture capture;
    EXPECT_EQ(optimizeTimeLimited(*model.env, Value(17.0), false, 5.0), 17);
    EXPECT_EQ(model.env->status, Nevora::bounded);
    // The time-limited call leaves the step counter at zero even though it had to search its way
    // out of the infeasible start.
    EXPECT_EQ(model.env->stepCount, 0);
}

}  // namespace
