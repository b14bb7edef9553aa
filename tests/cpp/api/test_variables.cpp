// Single decision variables: their ranges, start values, the constants that ranges of one value give,
// and the messages for ranges and start values that make no variable.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApiTestSupport.hpp"
#include "core/VadrinVariable.hpp"

namespace api_tests {
namespace {

// The tests compare these messages as whole strings, so spelling, punctuation and the closing line
// break all count.
const std::string emptyContinuous = "Error creating continuous variable: Specified interval is empty!\n";
const std::string initContinuous =
    "Error creating continuous variable: Intialization value is not in the given interval!\n";
const std::string noIntegerOrdinal = "Error creating ordinal variable: No integer values in interval!\n";
const std::string noIntegerCategorical = "Error creating categorical variable: No integer values in interval!\n";
const std::string infeasibleCategorical = "Error creating categorical variable: Intialization value is not feasible!\n";
const std::string noAllowed =
    "Error creating categorical variable: Each decision variable must have at least one allowed value!\n";
const std::string notAllowed =
    "Error creating categorical variable: Initialization value is not integer feasible in the allowed vector!\n";

// The cast gives null when the main term is something other than a variable, such as the constant
// made from a range of one value. outcome() uses that null to choose how to describe the result.
const Nevora_Impl::VariableTerm* variableOf(const Nevora::Term& t) {
    return dynamic_cast<const Nevora_Impl::VariableTerm*>(t.wrapper->mainTerm);
}

// One creation: what it gives (a variable with kind, bounds and start, or a constant), or its message.
struct VariableCase {
    const char* name;
    Nevora::Term (*create)(Nevora::Env&);
    // "variable <kind> [<lower>, <upper>] at <start>", a constant as describe() shows it, or a message.
    std::string expected;
};

// Calls create twice: once to catch a message, and again to get the term if there was none. A
// creation that succeeds therefore runs two times in the same environment, and the text describes
// the second result.
std::string outcome(EnvHandle& env, Nevora::Term (*create)(Nevora::Env&)) {
    const long before = env->get_number_variables();
    std::string message = errorOf([&] { create(env.handle); });
    if (message != "no error") {
        // A refusal must leave the variable count as it was, so the range and start value have to
        // be judged before a variable is registered.
        EXPECT_EQ(env->get_number_variables(), before) << "a refused creation made a variable";
        return message;
    }
    const Nevora::Term t = create(env.handle);
    const Nevora_Impl::VariableTerm* v = variableOf(t);
    if (v == nullptr) return describe(t);
    // std::to_string prints a double with six decimals, which is why the table spells bounds as
    // 0.000000. The kind appears as its number: 0 for continuous, 1 for ordinal and 2 for
    // categorical.
    return "variable " + std::to_string(v->type) + " [" + std::to_string(v->lower) + ", " + std::to_string(v->upper) +
           "] at " + std::to_string(t.get_value());
}

class VariableCreation : public ::testing::TestWithParam<VariableCase> {};

TEST_P(VariableCreation, GivesTheExpectedVariableConstantOrMessage) {
    EnvHandle env;
    EXPECT_EQ(outcome(env, GetParam().create), GetParam().expected);
}

// The call is pasted after "e.", so an entry writes just the member call. The lambda captures
// nothing and so converts to the plain function pointer in VariableCase. Commas in a list such as
// {5, 20} do not split the macro arguments because they stand inside the call's parentheses.
#define CASE(text, call, expected)                            \
    VariableCase {                                            \
        text, [](Nevora::Env& e) { return e.call; }, expected \
    }

INSTANTIATE_TEST_SUITE_P(
    Table, VariableCreation,
    ::testing::Values(
        CASE("continuous 0..1", continuous(0.0, 1.0), "variable 0 [0.000000, 1.000000] at 0.000000"),
        CASE("continuous single value", continuous(2.0, 2.0), "double 2.000000"),
        CASE("continuous empty", continuous(3.0, 2.0), emptyContinuous),
        CASE("continuous init at the bound", continuous(0.0, 1.0, 1.0), "variable 0 [0.000000, 1.000000] at 1.000000"),
        CASE("continuous init outside", continuous(0.0, 1.0, 1.5), initContinuous),
        CASE("continuous empty before init", continuous(3.0, 2.0, 5.0), emptyContinuous),
        CASE("ordinal single integer", ordinal(0.5, 1.5), "double 1.000000"),
        CASE("categorical single integer", categorical(0.5, 1.5), "double 1.000000"),
        CASE("ordinal no integer", ordinal(0.2, 0.8), noIntegerOrdinal),
        CASE("categorical no integer", categorical(0.2, 0.8), noIntegerCategorical),
        CASE("ordinal shrinks to integers", ordinal(-2.5, 12.5), "variable 1 [-2.000000, 12.000000] at -2.000000"),
        CASE("ordinal init above", ordinal(0.0, 10.0, 12.0), "variable 1 [0.000000, 10.000000] at 10.000000"),
        CASE("ordinal init rounded", ordinal(0.0, 10.0, 2.5), "variable 1 [0.000000, 10.000000] at 3.000000"),
        CASE("ordinal init rounded away from zero", ordinal(-10.0, 10.0, -2.5),
             "variable 1 [-10.000000, 10.000000] at -3.000000"),
        CASE("ordinal init just below a half", ordinal(0.0, 10.0, 0.49999999999999994),
             "variable 1 [0.000000, 10.000000] at 0.000000"),
        CASE("ordinal single value ignores init", ordinal(0.5, 1.5, 7.0), "double 1.000000"),
        CASE("categorical init infeasible", categorical(0.0, 10.0, 12.0), infeasibleCategorical),
        CASE("categorical init rounded in", categorical(0.0, 10.0, -0.4),
             "variable 2 [0.000000, 10.000000] at 0.000000"),
        CASE("categorical no integer before init", categorical(0.2, 0.8, 0.5), noIntegerCategorical),
        CASE("categorical allowed none inside", categorical(0.0, 10.0, std::vector<long>{20}), noAllowed),
        CASE("categorical allowed one", categorical(0.0, 10.0, std::vector<long>{5, 20}), "long 5"),
        CASE("categorical allowed one with init", categorical(0.0, 10.0, std::vector<long>{5}, 5.2), "double 5.000000"),
        CASE("categorical init not allowed", categorical(0.0, 10.0, std::vector<long>{3, 7}, 4.0), notAllowed),
        CASE("categorical allowed empty before init", categorical(0.0, 10.0, std::vector<long>{}, 4.0), noAllowed),
        CASE("categorical allowed with init", categorical(0.0, 10.0, std::vector<long>{3, 7}, 6.5),
             "variable 2 [0.000000, 10.000000] at 7.000000")),
    [](const auto& info) { return "case" + std::to_string(info.index); });

#undef CASE

// From 7, 3, 3, 20 in the range 0..10, 20 falls out and the second 3 is dropped, which leaves 3,
// 7. With no start value given, the variable starts at the smallest of these, 3.
TEST(Variables, AllowedValuesAreFilteredSortedAndUnique) {
    EnvHandle env;
    const std::vector<long> allowed{7, 3, 3, 20};
    Nevora::Term x = env->categorical(0.0, 10.0, allowed);
    // The caller's list must keep its order and its duplicate, so filtering and sorting may not
    // happen in place.
    EXPECT_EQ(allowed, (std::vector<long>{7, 3, 3, 20}));
    EXPECT_EQ(x.get_value(), 3.0);
    // A fatal assertion, because the next line reads element 0.
    ASSERT_EQ(env.impl().searchVariables.size(), 1u);
    EXPECT_EQ(env.impl().searchVariables[0]->allValues, (std::vector<long>{3, 7}));
}

// The scenario copy must exist and also carry the start value 2. A constant made by convert()
// needs a copy as well, so that both kinds of term offer one to a stochastic expression.
TEST(Variables, AStochasticEnvironmentKeepsOneScenarioCopy) {
    EnvHandle env(true);
    Nevora::Term x = env->ordinal(0.0, 4.0, 2.0);
    ASSERT_EQ(x.wrapper->scenarioTerms.size(), 1u);
    EXPECT_EQ(x.wrapper->scenarioTerms[0]->value.toDouble(), 2.0);
    EXPECT_EQ(env->convert(1).wrapper->scenarioTerms.size(), 1u);
}

}  // namespace
}  // namespace api_tests
