// The model-building operations of the environment (constants, comparisons,
// constraints, targets, if-terms, empty aggregates, sums, products, minima),
// decision variables with their search descriptions, freezing, and the
// reporting slots of the search interface.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builders/EnvBuilders.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/SwitchConditionChoice.hpp"
#include "core/VadrinVariable.hpp"
#include "search/SearchState.hpp"
#include "terms/IfTerm.hpp"
#include "terms/MinTerm.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

namespace env_tests {
namespace {

using Nevora_Impl::ConstantData;
using Nevora_Impl::MutableData;
using Nevora_Impl::VadrinVariable;
using Nevora_Impl::VariableTerm;

// ------------------------------------------------------------ constants and comparisons

TEST(MakeConstant, OneConstantPerEnvironmentRegisteredOnlyWhenStochastic) {
    // The queue is prepared before the constant is made because prepareUpdates clears
    // modelChanged. The final check then shows that making a constant does not set the flag again.
    Env deterministic;
    deterministic.prepareUpdates();
    TermWrapper* c = makeConstant(deterministic, Value(2.5));
    EXPECT_EQ(valueOf(c->mainTerm), 2.5);
    EXPECT_TRUE(c->scenarioTerms.empty());
    EXPECT_FALSE(deterministic.modelChanged);

    // The third constructor argument makes the environment stochastic, which gives it a
    // scenarioEnv. The constant then gets a second term there, whereas the deterministic case
    // above leaves scenarioTerms empty.
    Env stochastic(nullptr, nullptr, true);
    // The value is a long that carries the undefined flag, so the checks below can tell whether
    // the kind and the flag both survive the copy into the two terms.
    Value undefinedFour(4L);
    undefinedFour.undefined = 1;
    TermWrapper* s = makeConstant(stochastic, undefinedFour);
    ASSERT_EQ(s->scenarioTerms.size(), 1u);
    EXPECT_NE(dynamic_cast<ConstantData*>(s->scenarioTerms[0]), nullptr);
    EXPECT_EQ(s->scenarioTerms[0]->env, stochastic.scenarioEnv.get());
    EXPECT_TRUE(s->scenarioTerms[0]->value.isUndefined());
    EXPECT_TRUE(s->mainTerm->value.isLong());
    // scenarioOwners leads from a scenario term back to its main term, so a new scenario term has
    // to be entered there as well as in the wrapper.
    EXPECT_EQ(stochastic.scenarioOwners.count(s->scenarioTerms[0]), 1u);
}

// A comparison yields a violation score, not a truth value: 0 means that the relation holds, and a
// violated one scores at least 3 here. If neither operand is random, a single scenario term stands
// for all scenarios. One random operand is enough to require a term per live scenario.
TEST(MakeComparison, DeterministicOperandsShareOneScenarioTermRandomOnesGetOnePerScenario) {
    Env env(nullptr, nullptr, true);
    TermWrapper* a = dataWrapper(env, Value(1L));
    TermWrapper* b = dataWrapper(env, Value(5L));
    TermWrapper* fixed = makeComparison(env, 0, a, b);
    EXPECT_EQ(fixed->scenarioTerms.size(), 1u);
    EXPECT_EQ(valueOf(fixed->mainTerm), 0.0);  // 1 <= 5 holds

    // Scenario k of this wrapper holds 0 + k, so the index of a scenario term below is also its
    // left operand. The 300 terms match the number of live scenarios of an environment whose
    // activeScenarios was left alone.
    TermWrapper* r = randomWrapper(env, 0);
    TermWrapper* varying = makeComparison(env, 0, r, b);
    ASSERT_EQ(varying->scenarioTerms.size(), 300u);
    EXPECT_EQ(valueOf(varying->scenarioTerms[5]), 0.0);  // 5 <= 5
    EXPECT_GE(valueOf(varying->scenarioTerms[6]), 3.0);  // 6 <= 5 is violated
}

// The number used as a name is the position of the constraint among all constraints, not among the
// unnamed ones. The fourth call therefore gets "3", although only one unnamed constraint came
// before it.
TEST(EnforceConstraints, UnnamedConstraintsAreNamedByTheirNumber) {
    Env env;
    TermWrapper* a = dataWrapper(env, Value(1L));
    TermWrapper* b = dataWrapper(env, Value(2L));
    enforceLeq(env, a, b, "");
    enforceEq(env, a, b, "same");
    enforceGt(env, a, b, "bigger");
    enforceNeq(env, a, b, "");
    EXPECT_EQ(env.constraintNames, (std::vector<std::string>{"0", "same", "bigger", "3"}));
    ASSERT_EQ(env.constraints.size(), 4u);
    // With a = 1 and b = 2, the scores follow the order of posting: 1 <= 2 holds and gives 0, 1 ==
    // 2 and 1 > 2 are violated, and 1 != 2 holds again.
    EXPECT_EQ(valueOf(env.constraints[0]->mainTerm), 0.0);
    EXPECT_GE(valueOf(env.constraints[1]->mainTerm), 3.0);
    EXPECT_GE(valueOf(env.constraints[2]->mainTerm), 3.0);
    EXPECT_EQ(valueOf(env.constraints[3]->mainTerm), 0.0);
    EXPECT_EQ(env.numberOfConstraints(), 4);
}

struct RelationCase {
    const char* name;
    // The builder under test is held as a function pointer, so one test body serves all relations.
    // The enforce functions must keep this common signature to fit into the table.
    void (*post)(Env&, TermWrapper*, TermWrapper*, const std::string&);
    long left;
    long right;
    bool holds;
};

class EnforceRelations : public ::testing::TestWithParam<RelationCase> {};

// Each instance has a fresh environment, so back() is the constraint just posted. The comparison
// works in both directions: a score of exactly 0 is demanded when the relation holds, and anything
// else when it does not.
TEST_P(EnforceRelations, PostTheirRelation) {
    const RelationCase& c = GetParam();
    Env env;
    c.post(env, dataWrapper(env, Value(c.left)), dataWrapper(env, Value(c.right)), "");
    EXPECT_EQ(valueOf(env.constraints.back()->mainTerm) == 0.0, c.holds);
}

// Equal operands are what separates the strict relations from the others: 2 and 2 satisfy leq but
// violate lt. The name of the case becomes the suffix of the test name, so it must be unique
// within the suite and made of characters that GoogleTest accepts, hence "ltHolds" for the second
// lt row.
INSTANTIATE_TEST_SUITE_P(Kinds, EnforceRelations,
                         ::testing::Values(RelationCase{"leq", &Nevora_Impl::enforceLeq, 2, 2, true},
                                           RelationCase{"lt", &Nevora_Impl::enforceLt, 2, 2, false},
                                           RelationCase{"ltHolds", &Nevora_Impl::enforceLt, 1, 2, true},
                                           RelationCase{"geq", &Nevora_Impl::enforceGeq, 2, 3, false},
                                           RelationCase{"gt", &Nevora_Impl::enforceGt, 3, 2, true},
                                           RelationCase{"eq", &Nevora_Impl::enforceEq, 3, 3, true},
                                           RelationCase{"neq", &Nevora_Impl::enforceNeq, 3, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ targets

TEST(Targets, RecordScoreAndBoundOnBothSides) {
    // The bounds are chosen so that neither is reached: 10 is still above the 4 to be minimized
    // to, and still below the 20 to be maximized to. Both scores must therefore exceed 1,
    // whichever direction the target has.
    Env env(nullptr, nullptr, true);
    TermWrapper* t = dataWrapper(env, Value(10L));
    makeMinimizationTarget(env, t, Value(4L));
    makeMaximizationTarget(env, t, Value(20L));
    ASSERT_EQ(env.targetScores.size(), 2u);
    ASSERT_EQ(env.targetBounds.size(), 2u);
    // targetBounds and targetScores run in parallel, one entry per target in the order of the
    // calls. Index 0 is the minimization, read on the main side, and index 1 the maximization,
    // read on the scenario side.
    EXPECT_EQ(valueOf(env.targetBounds[0]->mainTerm), 4.0);
    EXPECT_EQ(valueOf(env.targetBounds[1]->firstScenarioTerm()), 20.0);
    // The bound has to be a MutableData, which accepts new values through setValue, and not a
    // ConstantData.
    EXPECT_NE(dynamic_cast<MutableData*>(env.targetBounds[0]->mainTerm), nullptr);
    EXPECT_EQ(env.targetScores[0]->scenarioTerms.size(), 1u);
    // Short of the bound: a score above 1.
    EXPECT_GT(valueOf(env.targetScores[0]->mainTerm), 1.0);
    EXPECT_GT(valueOf(env.targetScores[1]->firstScenarioTerm()), 1.0);
}

TEST(Targets, ARandomTargetIsRefusedAndItsBoundHolderStays) {
    Env env(nullptr, nullptr, true);
    TermWrapper* r = randomWrapper(env, 0);
    // The count is taken after the random wrapper exists, so the difference found below comes from
    // the refused call alone. That call registers the wrapper of the bound before it checks the
    // target, and the wrapper is not taken back when the error is thrown.
    const std::size_t wrappers = env.wrappers.size();
    EXPECT_EQ(runtimeErrorOf([&] { makeMinimizationTarget(env, r, Value(0L)); }),
              "Optimizing a term that fluctuates over different futures. Please use an aggregated term as "
              "optimization target\n");
    EXPECT_EQ(env.wrappers.size(), wrappers + 1);
    EXPECT_TRUE(env.targetScores.empty());
}

TEST(Targets, DeterministicEnvironmentMarksTheModelChanged) {
    Env env;
    TermWrapper* t = dataWrapper(env, Value(10L));
    // Building the data wrapper comes first and the preparation second. modelChanged is thereby
    // cleared, and only the target made afterwards can have set it.
    env.prepareUpdates();
    makeMinimizationTarget(env, t, Value(1.5));
    EXPECT_TRUE(env.modelChanged);
    EXPECT_TRUE(env.targetScores[0]->scenarioTerms.empty());
}

// ------------------------------------------------------------ list builders

TEST(ListBuilders, SumProductMinimumAndIfTermOverTheMainTermsAndEachScenario) {
    Env env(nullptr, nullptr, true);
    // The number of live scenarios must be set before the random wrapper is built, because that
    // wrapper makes its scenario terms at once, one for each live scenario. Changing the number
    // later leads to the error tested below.
    env.activeScenarios = 3;
    TermWrapper* a = dataWrapper(env, Value(2L));
    TermWrapper* b = dataWrapper(env, Value(5L));
    TermWrapper* r = randomWrapper(env, 1);  // 1, 2, 3

    // On the main side r counts as 1, so the sum is 2 + 5 + 1 = 8 and the minimum of 5 and 1 is 1.
    // In the last scenario r is 3, which turns these into 10 and 3.
    TermWrapper* sum = makeSum(env, {a, b, r});
    TermWrapper* product = makeProd(env, {a, b});
    TermWrapper* minimum = makeMin(env, {b, r});
    // With r at 1, the if-term over {r, a, b} takes the value 2 of a and not the 5 of b.
    TermWrapper* choice = makeIfTerm(env, {r, a, b});
    EXPECT_EQ(valueOf(sum->mainTerm), 8.0);
    EXPECT_EQ(valueOf(product->mainTerm), 10.0);
    EXPECT_EQ(valueOf(minimum->mainTerm), 1.0);
    EXPECT_EQ(valueOf(choice->mainTerm), 2.0);
    EXPECT_NE(dynamic_cast<Nevora_Impl::MinTerm*>(minimum->mainTerm), nullptr);
    EXPECT_NE(dynamic_cast<Nevora_Impl::IfTerm*>(choice->mainTerm), nullptr);

    // The product has no random operand and keeps one shared scenario term. The other three
    // contain r and are expanded to three terms each.
    EXPECT_EQ(product->scenarioTerms.size(), 1u);
    ASSERT_EQ(sum->scenarioTerms.size(), 3u);
    EXPECT_EQ(valueOf(sum->scenarioTerms[2]), 10.0);
    ASSERT_EQ(minimum->scenarioTerms.size(), 3u);
    EXPECT_EQ(valueOf(minimum->scenarioTerms[2]), 3.0);
    ASSERT_EQ(choice->scenarioTerms.size(), 3u);
    // The owner entry holds the main term together with the scenario number, so an expanded term
    // can be traced to its exact place: here scenario 1 of the if-term.
    EXPECT_EQ(env.scenarioOwners.at(choice->scenarioTerms[1]), std::make_pair(choice->mainTerm, 1));
}

TEST(ListBuilders, AnOperandWithTooFewScenarioTermsIsInternalError501) {
    Env env(nullptr, nullptr, true);
    env.activeScenarios = 3;
    TermWrapper* r = randomWrapper(env, 1);
    // r was built for three live scenarios and has terms 0 to 2 only. Raising the number to 4
    // makes the sum ask for a fourth term, which r cannot supply.
    env.activeScenarios = 4;
    // The builder prints a line to standard output before it throws, so capturing has to start
    // ahead of the call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(runtimeErrorOf([&] { makeSum(env, {r}); }),
              internalMessage("Nevora Internal Error! Please report 501 to ", "\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "3 <> 3\n");
}

struct EmptyAggregateCase {
    unsigned code;
    // The expected value is compared with its kind and its undefined flag, not only as a number.
    Value value;
};

class EmptyAggregate : public ::testing::TestWithParam<EmptyAggregateCase> {};

TEST_P(EmptyAggregate, IsTheValueOfTheAggregateOverNoElement) {
    Env env;
    const Value got = emptyAggregateValue(env, GetParam().code)->mainTerm->value;
    const Value& expected = GetParam().value;
    EXPECT_EQ(got.kind(), expected.kind());
    EXPECT_EQ(got.toDouble(), expected.toDouble());
    EXPECT_EQ(got.undefined, expected.undefined);
}

Value undefinedE8() {
    Value v(1e8);
    v.undefined = 1;
    return v;
}

// Each code from 0 to 16 occurs exactly once, so this table and the test of 17 below cover the
// whole range and its upper edge. The literals matter by type: code 0 yields a boolean true but
// code 9 the long 1, and code 8 yields false but code 2 the long 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, EmptyAggregate,
    ::testing::Values(EmptyAggregateCase{0, Value(true)}, EmptyAggregateCase{1, Value(-1e20)},
                      EmptyAggregateCase{2, Value(0L)}, EmptyAggregateCase{3, Value(1e20)},
                      EmptyAggregateCase{4, Value(0L)}, EmptyAggregateCase{5, Value(0L)},
                      EmptyAggregateCase{6, Value(0L)}, EmptyAggregateCase{7, Value(0L)},
                      EmptyAggregateCase{8, Value(false)}, EmptyAggregateCase{9, Value(1L)},
                      EmptyAggregateCase{10, Value(0L)}, EmptyAggregateCase{11, Value(1L)},
                      EmptyAggregateCase{12, Value(0L)}, EmptyAggregateCase{13, Value(0L)},
                      EmptyAggregateCase{14, Value(0L)}, EmptyAggregateCase{15, undefinedE8()},
                      EmptyAggregateCase{16, undefinedE8()}));

TEST(EmptyAggregateCodes, AboveSixteenIsInternalError130) {
    Env env;
    EXPECT_EQ(runtimeErrorOf([&] { emptyAggregateValue(env, 17); }),
              internalMessage("Internal Error! Please report Error Number 130 to ", ""));
}

// ------------------------------------------------------------ switch conditions

struct SwitchCase {
    const char* name;
    // The selector: an integer variable on [lower, upper], or a constant
    // when lower == upper, or a continuous variable when continuous.
    double lower;
    double upper;
    bool continuous;
    // Whole numbers in this list become long constants and the others become double constants, so
    // the way a case is written decides which kind of term is tested.
    std::vector<double> cases;
    Nevora_Impl::SwitchConditionKind kind;
    // In the table below an integer selector on [0, 3] gives 5, whether two or four cases follow,
    // and the constant selector 7 gives 8. The continuous selector and the one with a negative
    // lower bound give 2, which equals the number of their cases.
    int caseCount;
};

class SwitchConditionChoice : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchConditionChoice, TakesTheDenseTableWhereverTheTermsAllowIt) {
    const SwitchCase& c = GetParam();
    Env env;
    // The order is part of the contract: the selector is the first term and the case terms follow
    // it.
    std::vector<Term*> terms;
    // A constant selector is stored as a double, since lower is a double, while whole cases are
    // stored as longs. The row "constantSelector" thus also covers a whole number that does not
    // have the long kind.
    if (c.lower == c.upper)
        terms.push_back(new ConstantData(&env, Value(c.lower)));
    else
        terms.push_back(new VariableTerm(&env, c.continuous ? 0 : 1, c.lower, c.upper));
    // The test for a whole number is exact. A case of 1 + 5e-9 fails it and reaches the choice as
    // a double, so accepting it as the integer 1 is left to the code under test.
    for (double v : c.cases)
        terms.push_back(v == std::floor(v) ? new ConstantData(&env, Value(static_cast<long>(v)))
                                           : new ConstantData(&env, Value(v)));
    const Nevora_Impl::SwitchConditionChoice choice = Nevora_Impl::chooseSwitchCondition(terms);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.caseCount, c.caseCount);
}

using Kind = Nevora_Impl::SwitchConditionKind;

// The rows differ from "dense" in one respect at a time. A missing case value leads to MapInt, the
// far value 10001 or a lower bound of -1 to Int, and a continuous selector or the case 2.5 to
// Full. A deviation of 5e-9 from an integer is tolerated and keeps Const.
INSTANTIATE_TEST_SUITE_P(
    Selectors, SwitchConditionChoice,
    ::testing::Values(SwitchCase{"dense", 0, 3, false, {0, 1, 2, 3}, Kind::Const, 5},
                      SwitchCase{"gap", 0, 3, false, {0, 2}, Kind::MapInt, 5},
                      SwitchCase{"beyondTheTable", 0, 3, false, {0, 10001}, Kind::Int, 5},
                      SwitchCase{"continuousSelector", 0, 3, true, {0, 1}, Kind::Full, 2},
                      SwitchCase{"fractionalCase", 0, 3, false, {0, 2.5}, Kind::Full, 5},
                      SwitchCase{"nearlyIntegral", 0, 3, false, {0, 1 + 5e-9}, Kind::Const, 5},
                      SwitchCase{"negativeBound", -1, 3, false, {0, 1}, Kind::Int, 2},
                      SwitchCase{"constantSelector", 7, 7, false, {0, 1}, Kind::Const, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SwitchConditionChoices, DataTermsAndAbsentTermsNeedTheFullCondition) {
    Env env;
    auto* selector = new VariableTerm(&env, 1, 0, 3);
    // As a constant, the value 1 would fit into a table. A MutableData can change after the choice
    // is made, so its present value does not count and the full condition is required.
    EXPECT_EQ(Nevora_Impl::chooseSwitchCondition({selector, new MutableData(&env, 0, Value(1L))}).kind, Kind::Full);
    EXPECT_EQ(Nevora_Impl::chooseSwitchCondition({selector, nullptr}).kind, Kind::Full);
    // A selector without any case terms is valid input and takes the dense form.
    EXPECT_EQ(Nevora_Impl::chooseSwitchCondition({selector}).kind, Kind::Const);
}

// ------------------------------------------------------------ decision variables

struct VariableCase {
    const char* name;
    int kind;
    double lower;
    double upper;
    // The kind that the search sees can differ from the kind requested. An integer variable with
    // three values is described as kind 2 with a list of its values, and one with four values
    // stays kind 1 without a list.
    int searchKind;
    double searchLower;
    double searchUpper;
    // The list is empty for variables that the search describes by their bounds alone.
    std::vector<std::int64_t> values;
};

class AddVariable : public ::testing::TestWithParam<VariableCase> {};

TEST_P(AddVariable, DescribesTheDomainToTheSearch) {
    const VariableCase& c = GetParam();
    Env env;
    TermWrapper* w = env.addVariable(c.kind, false, c.lower, c.upper, 0);
    ASSERT_EQ(env.searchVariables.size(), 1u);
    const VadrinVariable& v = *env.searchVariables[0];
    EXPECT_EQ(v.wrapper, w);
    EXPECT_EQ(v.kind, c.searchKind);
    // The bounds are compared exactly on purpose. The continuous case must keep 3 - 5e-9
    // unchanged, while the integer case with the same bound must arrive at 3.
    EXPECT_EQ(v.lower, c.searchLower);
    EXPECT_EQ(v.upper, c.searchUpper);
    // Both lists start out equal. They part later, when applyCategoricalRemovals shortens
    // availableValues and leaves allValues as it was.
    EXPECT_EQ(v.availableValues, c.values);
    EXPECT_EQ(v.allValues, c.values);
    // variableTerms and searchVariables use the same index for the same variable, and
    // variableByTerm gives the way back from the term to its description.
    EXPECT_EQ(env.variableTerms, std::vector<VariableTerm*>{static_cast<VariableTerm*>(w->mainTerm)});
    EXPECT_EQ(env.variableByTerm.at(env.variableTerms[0]), &v);
}

// Integer bounds are rounded inward, so [0.2, 3.9] becomes [1, 3] with the values 1, 2 and 3. An
// upper bound of 3 - 5e-9 is the exception: rounding down would give 2, but it lies close enough
// to 3 to count as 3.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AddVariable,
    ::testing::Values(VariableCase{"smallInteger", 1, 0, 2, 2, 0, 2, {0, 1, 2}},
                      VariableCase{"integer", 1, 0, 3, 1, 0, 3, {}},
                      VariableCase{"inwardBounds", 1, 0.2, 3.9, 2, 1, 3, {1, 2, 3}},
                      VariableCase{"nearlyInteger", 1, 0, 3 - 5e-9, 1, 0, 3, {}},
                      VariableCase{"continuous", 0, 0, 3 - 5e-9, 0, 0, 3 - 5e-9, {}},
                      VariableCase{"categorical", 2, -2, 2, 2, -2, 2, {-2, -1, 0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddVariables, StochasticVariableHasItsOwnCopyInTheScenarioEnvironment) {
    Env env(nullptr, nullptr, true);
    TermWrapper* x = env.addVariable(0, true, 0, 1, 0.25);
    ASSERT_EQ(x->scenarioTerms.size(), 1u);
    EXPECT_EQ(env.scenarioEnv->variableTerms, std::vector<VariableTerm*>{static_cast<VariableTerm*>(x->scenarioTerms[0])});
    EXPECT_EQ(valueOf(x->scenarioTerms[0]), 0.25);
    // Only the main environment describes the variable to the search. The scenario environment
    // owns the copied term but has no search variable of its own.
    EXPECT_TRUE(env.scenarioEnv->searchVariables.empty());
    // This setter writes the scenario copy alone, so the two sides may differ afterwards: 0.5
    // there and still 0.25 in the main term.
    env.searchVariables[0]->setScenarioTermValue(0.5);
    EXPECT_EQ(valueOf(x->scenarioTerms[0]), 0.5);
    EXPECT_EQ(valueOf(x->mainTerm), 0.25);
}

TEST(AddVariables, CategoricalKeepsItsListAndRefusesValuesOutsideTheBounds) {
    Env env;
    // The arguments are the list, the two bounds and the starting value. The lower bound 2.5 is
    // rounded inward to 3, and the upper bound stays 6 although the largest listed value is 5.
    // Order and duplicates of the list are kept.
    env.addCategorical({5, 3, 5}, 2.5, 6, 3);
    const VadrinVariable& v = *env.searchVariables[0];
    EXPECT_EQ(v.kind, 2);
    EXPECT_EQ(v.lower, 3);
    EXPECT_EQ(v.upper, 6);
    EXPECT_EQ(v.availableValues, (std::vector<std::int64_t>{5, 3, 5}));
    EXPECT_EQ(v.allValues, (std::vector<std::int64_t>{5, 3, 5}));

    // The value 9 lies above the upper bound 6. The refusal comes after the term has been
    // registered but before a search description exists, which is why the two sizes below differ.
    EXPECT_EQ(runtimeErrorOf([&] { env.addCategorical({3, 9}, 3, 6, 3); }),
              internalMessage("Internal Error! Please report error code 200 to ", "\n"));
    EXPECT_EQ(env.searchVariables.size(), 1u);
    EXPECT_EQ(env.variableTerms.size(), 2u);  // the term of the refused variable stays in the model
}

TEST(AddVariables, AnEmptyRangeStopsBeforeAnySearchVariableExists) {
    Env env;
    // No integer lies between 2.3 and 2.9: rounding inward gives 3 as the lower and 2 as the upper
    // bound.
    EXPECT_EQ(runtimeErrorOf([&] { env.addVariable(1, false, 2.3, 2.9, 0); }),
              "Decision variable declared with no range for making decisions\n");
    EXPECT_TRUE(env.searchVariables.empty());
    EXPECT_TRUE(env.variableTerms.empty());
    // The wrapper is registered before the range is checked and remains with a null main term.
    // Code that walks env.wrappers has to expect such an entry.
    ASSERT_EQ(env.wrappers.size(), 1u);
    EXPECT_EQ(static_cast<TermWrapper*>(env.wrappers[0])->mainTerm, nullptr);
}

// ------------------------------------------------------------ freezing

TEST(Freeze, AVariableLeavesTheSearchAndComesBackAtTheEnd) {
    Env env(nullptr, nullptr, true);
    TermWrapper* x = env.addVariable(0, true, 0, 1, 0.5);
    TermWrapper* y = env.addVariable(1, true, 0, 9, 4);
    TermWrapper* z = env.addVariable(1, true, 0, 9, 7);
    // A nonzero count is planted here so that its reset to 0 by freezeVariable can be seen.
    env.priorityTermCount = 3;
    env.freezeVariable(y);
    // Removing y closes the gap in all parallel lists, on the scenario side too, so z moves from
    // index 2 to index 1. An index obtained before a freeze may name another variable afterwards.
    EXPECT_EQ(env.variableTerms.size(), 2u);
    EXPECT_EQ(env.scenarioEnv->variableTerms[1], z->scenarioTerms[0]);
    EXPECT_EQ(env.searchVariables[1]->wrapper, z);
    EXPECT_EQ(env.variableByTerm.count(static_cast<VariableTerm*>(y->mainTerm)), 0u);
    EXPECT_EQ(env.priorityTermCount, 0);
    EXPECT_EQ(runtimeErrorOf([&] { env.freezeVariable(y); }), "You cannot freeze the same variable multiple times!");

    // The flag is set by hand to show that unfreezing clears it. The order of the variables is now
    // x, z, y, so y has index 2 where it had 1 before.
    env.prioritiesReady = true;
    env.unfreezeVariable(y);
    EXPECT_EQ(env.variableTerms.back(), y->mainTerm);
    EXPECT_EQ(env.scenarioEnv->variableTerms.back(), y->scenarioTerms[0]);
    EXPECT_EQ(env.searchVariables.back()->wrapper, y);
    EXPECT_FALSE(env.prioritiesReady);
    EXPECT_TRUE(env.frozenVariables.empty());
    EXPECT_EQ(runtimeErrorOf([&] { env.unfreezeVariable(y); }), "Cannot reinstall variable that is currently installed!");
    EXPECT_EQ(runtimeErrorOf([&] { env.unfreezeVariable(makeConstant(env, Value(1L))); }),
              "Cannot reinstantiate non-variable Term");
    // A wrapper without a main term must be recognized before its term is examined, and it gets
    // the same message as a constant.
    EXPECT_EQ(runtimeErrorOf([&] { env.unfreezeVariable(new TermWrapper(&env)); }),
              "Cannot reinstantiate non-variable Term");
    (void)x;
}

TEST(Freeze, DataTermsIgnoreNewValuesUntilUnfrozen) {
    Env env(nullptr, nullptr, true);
    TermWrapper* d = dataWrapper(env, Value(1L));
    env.freezeVariable(d);
    static_cast<MutableData*>(d->mainTerm)->setValue(Value(5L));
    static_cast<MutableData*>(d->scenarioTerms[0])->setValue(Value(5L));
    EXPECT_EQ(valueOf(d->mainTerm), 1.0);
    EXPECT_EQ(valueOf(d->scenarioTerms[0]), 1.0);
    // Data terms and composites are released with unfreezeData, whereas unfreezeVariable accepts
    // decision variables only. The test stores 5 again afterwards and does not expect the ignored
    // store to be replayed.
    env.unfreezeData(d);
    static_cast<MutableData*>(d->scenarioTerms[0])->setValue(Value(5L));
    EXPECT_EQ(valueOf(d->scenarioTerms[0]), 5.0);
}

TEST(Freeze, ACompositeStopsFollowingItsChildrenAndCatchesUpWhenUnfrozen) {
    Env env;
    TermWrapper* x = env.addVariable(1, true, 0, 9, 1);
    TermWrapper* sum = makeSum(env, {x, makeConstant(env, Value(10L))});
    env.prepareUpdates();
    env.freezeVariable(sum);
    env.setVariableValue(0, 4);
    env.drain();
    EXPECT_EQ(valueOf(sum->mainTerm), 11.0);
    // Unfreezing recomputes the composite at once: 4 + 10 = 14 is there without another drain.
    // During the freeze even a full drain left it at 1 + 10 = 11.
    env.unfreezeData(sum);
    EXPECT_EQ(valueOf(sum->mainTerm), 14.0);
    env.freezeVariable(makeConstant(env, Value(1L)));  // constants are left alone
}

// ------------------------------------------------------------ reporting slots

TEST(ReportingSlots, InfeasibilityIgnoresViolationsBelowOneThousandth) {
    Env env;
    // Without a violation term the model counts as feasible, so the result is 0 and not an error.
    EXPECT_EQ(env.infeasibility(false), 0.0);
    TermWrapper* v = dataWrapper(env, Value(0.0009));
    env.violation = v;
    EXPECT_EQ(env.infeasibility(false), 0.0);
    // The limit itself is reported: 0.0009 is treated as 0, but 0.001 is returned as it is. No
    // drain is needed because the violation term is the data leaf itself.
    static_cast<MutableData*>(v->mainTerm)->setValue(Value(0.001));
    EXPECT_EQ(env.infeasibility(false), 0.001);
}

TEST(ReportingSlots, PrintReportPutsFourItemsOnALine) {
    Env env;
    env.reportNames = {"a", "b", "c", "d", "e"};
    testing::internal::CaptureStdout();
    env.printReport({1, 2.5, 3, 4, 5});
    // The number of values decides what is printed, not the number of names. With no values there
    // is no output at all, not even a line break.
    env.printReport({});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\ta = 1.000000; b = 2.500000; c = 3.000000; d = 4.000000; \n\te = 5.000000; \n");
}

TEST(ReportingSlots, ReportValuesReadTheMainTermsAndRefuseAnEmptyOne) {
    Env env;
    env.reportTerms = {dataWrapper(env, Value(2L)), dataWrapper(env, Value(true))};
    EXPECT_EQ(env.reportValues(), (std::vector<double>{2, 1}));
    // An empty wrapper makes the whole call fail, although the two terms before it are readable.
    // The boolean among them is reported as 1.
    env.reportTerms.push_back(new TermWrapper(&env));
    EXPECT_EQ(runtimeErrorOf([&] { env.reportValues(); }), "Error in 'getValue()' - Term is empty.\n");
}

TEST(ReportingSlots, AnUndefinedVariableValueWarnsAndStillReturnsTheNumber) {
    Env env;
    env.addVariable(0, true, 0, 10, 2);
    Value undefinedTwo(2.0);
    undefinedTwo.undefined = 1;
    // resetValue puts the flagged value straight into the term. Reading a variable then only warns
    // on standard error, unlike targetValue, which throws when the target is undefined.
    env.variableTerms[0]->resetValue(undefinedTwo);
    testing::internal::CaptureStderr();
    EXPECT_EQ(env.variableValue(0), 2.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CAREFUL! Term has undefined value!\n");
}

TEST(ReportingSlots, FlagsOfTheSearch) {
    Env env;
    EXPECT_FALSE(env.isMaximization());
    env.minimize = false;
    EXPECT_TRUE(env.isMaximization());
    env.inFeasibility = true;
    EXPECT_TRUE(env.inFeasibilityPhase());
    EXPECT_FALSE(env.isStochastic());
    EXPECT_FALSE(env.constraintWeighting());
    Env stochastic(nullptr, nullptr, true);
    EXPECT_TRUE(stochastic.isStochastic());
}

TEST(CategoricalRemovals, ASatisfiedConditionRemovesTheFirstOccurrence) {
    Env env;
    TermWrapper* x = env.addCategorical({1, 2, 2, 3}, 0, 5, 1);
    TermWrapper* satisfied = dataWrapper(env, Value(0L));
    TermWrapper* violated = dataWrapper(env, Value(3L));
    // A record names the value to remove, the variable, and the condition, which is satisfied at
    // 0. The second record is inactive because its condition is 3, and the third asks for a value
    // that the list does not contain, which is no error.
    env.categoricalRemovals = {{2, x, satisfied}, {3, x, violated}, {7, x, satisfied}};
    env.applyCategoricalRemovals();
    EXPECT_EQ(env.searchVariables[0]->availableValues, (std::vector<std::int64_t>{1, 2, 3}));
    // The records stay in place after they were applied, so calling again is not neutral: the
    // first call removes one of the two 2s and this one removes the other.
    env.applyCategoricalRemovals();
    EXPECT_EQ(env.searchVariables[0]->availableValues, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(env.searchVariables[0]->allValues, (std::vector<std::int64_t>{1, 2, 2, 3}));

    // A record on a term that is no decision variable of the search removes nothing (it is the user's
    // input, not an inconsistency of the model).
    env.categoricalRemovals = {{1, dataWrapper(env, Value(0L)), satisfied}};
    env.applyCategoricalRemovals();
    EXPECT_EQ(env.searchVariables[0]->availableValues, (std::vector<std::int64_t>{1, 3}));
    env.categoricalRemovals = {{1, x, new TermWrapper(&env)}};
    EXPECT_EQ(runtimeErrorOf([&] { env.applyCategoricalRemovals(); }), "Error in 'getValue()' - Term is empty.\n");
}

TEST(ConstraintWeights, WeightedViolationAndItsAdaptation) {
    Env env;
    TermWrapper* x = env.addVariable(1, true, 0, 9, 5);
    TermWrapper* four = makeConstant(env, Value(4L));
    enforceLeq(env, x, four, "");  // violated while x > 4
    enforceLeq(env, four, x, "");  // holds while x >= 4
    // The weighted target is built by the search state, which a search makes first.
    Env unconstrained;
    // The search state has to exist before the violation terms are built. Without any constraints
    // there is nothing to weight, and false is returned.
    Nevora_Impl::searchStateOf(unconstrained);
    EXPECT_FALSE(unconstrained.buildViolationTerms());
    Nevora_Impl::searchStateOf(env);
    ASSERT_TRUE(env.buildViolationTerms());
    EXPECT_EQ(env.weightTerms.size(), 2u);
    // Both weights start at 1, so the total is 2. The second constraint holds and scores 0, which
    // leaves the violation of the first as the whole weighted target.
    EXPECT_EQ(env.weightTotal, 2.0);
    const double violated = valueOf(env.constraints[0]->mainTerm);
    EXPECT_EQ(valueOf(env.weightedTarget->mainTerm), violated);

    // Only the weight of the violated constraint grows, by 0.03, and the total follows from 2 to
    // 2.03.
    env.adaptConstraintWeights();
    EXPECT_DOUBLE_EQ(env.constraintWeights[0], 1.03);
    EXPECT_DOUBLE_EQ(env.constraintWeights[1], 1.0);
    EXPECT_DOUBLE_EQ(env.weightTotal, 2.03);
    // The new weights reach the weighted target through this refresh and the drain after it. The
    // result is 2 although just one of the two weights has moved.
    EXPECT_EQ(env.refreshConstraintTerms(), 2);
    env.drain();
    EXPECT_DOUBLE_EQ(valueOf(env.weightedTarget->mainTerm), 1.03 * violated);

    // The decay halves the total, from 2.03 to 1.015. The reset then brings the weights back to 1,
    // and here a drain suffices to restore the unweighted violation.
    env.decayConstraintWeights();
    EXPECT_DOUBLE_EQ(env.weightTotal, 1.015);
    env.resetConstraintWeights();
    env.drain();
    EXPECT_DOUBLE_EQ(valueOf(env.weightedTarget->mainTerm), violated);
}

}  // namespace
}  // namespace env_tests
