// Comparison constraints, posting, naming and withdrawing them, and the total violation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApiTestSupport.hpp"

namespace api_tests {
namespace {

const std::string notDeterministic = "Constraint arguments must be deterministic! Please aggregate first.";

// A constraint holds while its term is 0 and is broken while the term is at least 3.
std::string stateOf(const Nevora::Constraint& c) {
    // Any value other than 0 and below 3 is returned as text, such as "value 1.500000", so a
    // failed comparison shows the number instead of being taken for one of the two states.
    const double v = valueOf(c).toDouble();
    return v == 0.0 ? "holds" : v >= 3.0 ? "broken" : "value " + std::to_string(v);
}

struct ComparisonCase {
    const char* name;
    // A plain function pointer, so the lambda that fills it must not capture anything; the
    // environment and x come in as arguments.
    Nevora::Constraint (*compare)(Nevora::Env&, const Nevora::Term& x);
    const char* state;  // with x = 2
};

class Comparisons : public ::testing::TestWithParam<ComparisonCase> {};

// Each case gets its own environment with x at 2, so the expected states in the table can be
// worked out from that one number.
TEST_P(Comparisons, HoldOrBreakAsTheRelationSays) {
    EnvHandle env;
    const Nevora::Term x = env->ordinal(0.0, 10.0, 2.0);
    EXPECT_EQ(stateOf(GetParam().compare(env.handle, x)), GetParam().state) << GetParam().name;
}

// Uses the call twice: as text for the name, and as a method call on the environment, so leq(x, 3)
// becomes e.leq(x, 3). The comma inside the call's parentheses does not split the macro argument.
#define CASE(call, state)                                                           \
    ComparisonCase {                                                                \
#call, [](Nevora::Env & e, const Nevora::Term& x) { return e.call; }, state \
    }

// Numbers of type int, long, float and double appear on either side of x to reach the different
// overloads. The boundary cases tell strict from non-strict relations: at x = 2, geq(x, 2.0) holds
// while lt(x, 2L) is broken. Tests are named by index because the call text contains characters
// that test names do not allow.
INSTANTIATE_TEST_SUITE_P(Forms, Comparisons,
                         ::testing::Values(CASE(leq(x, 3), "holds"), CASE(leq(3, x), "broken"),
                                           CASE(leq(x, x), "holds"), CASE(lt(x, 2L), "broken"),
                                           CASE(lt(1.5f, x), "holds"), CASE(geq(x, 2.0), "holds"),
                                           CASE(geq(3L, x), "holds"), CASE(gt(x, 1.5f), "holds"),
                                           CASE(gt(2, x), "broken"), CASE(eq(x, 2.0), "holds"),
                                           CASE(eq(2.5, x), "broken"), CASE(neq(x, 2), "broken"),
                                           CASE(neq(3.0f, x), "holds")),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

#undef CASE

// With x = 2 the posts read 2 <= 3, 2 < 2, 1 >= 2, 2 > 2, 2 == 2 and 2 != 5, which gives the
// expected states in that order. The number on the left in two of them would expose swapped
// operands for geq.
TEST(Constraints, PostingFormsBuildTheSameRelations) {
    EnvHandle env;
    const Nevora::Term x = env->ordinal(0.0, 10.0, 2.0);
    env->enforce_leq(x, 3, "");
    env->enforce_lt(x, 2L, "");
    env->enforce_geq(1.0f, x, "");
    env->enforce_gt(x, x, "");
    env->enforce_eq(2.0, x, "");
    env->enforce_neq(x, 5.0f, "");
    std::vector<std::string> states;
    // The list holds bare wrappers in posting order. Each is wrapped in a Constraint again, with
    // the serial of this environment, so that stateOf can read it.
    for (Nevora_Impl::TermWrapper* w : env.impl().constraints)
        states.push_back(stateOf(Nevora::Constraint(w, env.impl().serial)));
    EXPECT_EQ(states, (std::vector<std::string>{"holds", "broken", "broken", "broken", "holds", "holds"}));
}

// A named post also takes up a position: "lower bound" sits at 1, so the next unnamed constraint
// is called "2" and not "1". Both enforce and the enforce_ forms follow this rule.
TEST(Constraints, UnnamedConstraintsAreNamedByTheirPosition) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0.0, 1.0);
    env->enforce_leq(x, 1, "");
    env->enforce_geq(x, 0, "lower bound");
    env->enforce(env->leq(x, 2), "");
    EXPECT_EQ(env.impl().constraintNames, (std::vector<std::string>{"0", "lower bound", "2"}));
    env->enforce(env->lt(x, 3), "upper");
    EXPECT_EQ(env.impl().constraintNames.back(), "upper");
    EXPECT_EQ(env->get_number_constraints(), 4);
}

// Names and constraints are kept in two parallel lists that must change together. Removing c0 from
// positions 0, 1, 2 puts c2 with its name "2" at position 0, so posting order is not preserved and
// a name does not tell the current position.
TEST(Constraints, UnenforceMovesTheLastIntoTheGap) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0.0, 1.0);
    const Nevora::Constraint c0 = env->leq(x, 1);
    const Nevora::Constraint c1 = env->leq(x, 2);
    const Nevora::Constraint c2 = env->leq(x, 3);
    for (const auto& c : {c0, c1, c2}) env->enforce(c, "");
    env->unenforce(c0);
    Nevora_Impl::Env& impl = env.impl();
    EXPECT_EQ(impl.constraintNames, (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(impl.constraints, (std::vector<Nevora_Impl::TermWrapper*>{c2.wrapper, c1.wrapper}));
    // The next unnamed post takes the position it lands on, a name already in use.
    env->enforce(c0, "");
    EXPECT_EQ(impl.constraintNames, (std::vector<std::string>{"2", "1", "2"}));
    // The last entry only shortens the lists.
    env->unenforce(c0);
    EXPECT_EQ(impl.constraints, (std::vector<Nevora_Impl::TermWrapper*>{c2.wrapper, c1.wrapper}));
}

// Posting the same constraint twice makes two entries, and each unenforce takes away one of them,
// the earliest here: "a" goes and "b" remains. Removing a constraint that is not in the list
// changes nothing, even when the list is empty.
TEST(Constraints, UnenforceRemovesOneEntryAndIgnoresWhatIsNotPosted) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0.0, 1.0);
    const Nevora::Constraint twice = env->leq(x, 1);
    const Nevora::Constraint never = env->leq(x, 2);
    env->enforce(twice, "a");
    env->enforce(twice, "b");
    env->unenforce(never);
    EXPECT_EQ(env->get_number_constraints(), 2);
    env->unenforce(twice);
    EXPECT_EQ(env.impl().constraintNames, (std::vector<std::string>{"b"}));
    env->unenforce(twice);
    env->unenforce(twice);
    EXPECT_EQ(env->get_number_constraints(), 0);
}

TEST(Constraints, TotalViolationOfWhatWasPostedSoFar) {
    EnvHandle env;
    // With nothing posted, the violation is the integer constant 0 and the fulfilled term is 1.
    const Nevora::Term before = env->infeasbility();
    EXPECT_EQ(describe(before), "long 0");
    EXPECT_EQ(env->fulfills_all_constraints_posted_so_far().get_value(), 1.0);

    // The start value breaks x <= 1 by only 0.01, yet the violation expected below is just over 3,
    // so even a slight break stands clearly apart from 0.
    const Nevora::Term x = env->continuous(0.0, 2.0, 1.01);
    env->enforce_leq(x, 1, "");
    env->leq(x, 0);  // built, never posted: no part of the violation
    const Nevora::Term violation = env->infeasbility();
    const Nevora::Term fulfilled = env->fulfills_all_constraints_posted_so_far();
    EXPECT_NEAR(violation.get_value(), 3.011, 1e-3);
    EXPECT_EQ(fulfilled.get_value(), 0.0);

    // The terms follow the variables, but not later posts.
    env->enforce_geq(x, 2, "");
    // At 0.5 the first post holds and x >= 2 is broken. The terms made earlier cover only the
    // first post and report 0 and 1, while a newly requested violation includes the second and is
    // at least 3.
    setVariable(env.impl(), x, 0.5);
    EXPECT_EQ(violation.get_value(), 0.0);
    EXPECT_EQ(fulfilled.get_value(), 1.0);
    EXPECT_GE(env->infeasbility().get_value(), 3.0);
}

TEST(Constraints, RandomOperandsAreRefusedBeforeAnythingIsBuilt) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0.0, 1.0);
    Nevora::Term random = env->convert(1.0);
    // The flag is cleared by hand on a constant, so the refusal can be tested in a deterministic
    // environment without drawing random data.
    random.wrapper->mainTerm->deterministic = false;
    Nevora_Impl::Env& impl = env.impl();
    // Counted after x and random exist. An equal count at the end shows that the refused calls
    // left no wrapper behind, not even for number operands such as 1 or 2.0.
    const std::size_t wrappers = impl.wrappers.size();
    EXPECT_EQ(errorOf([&] { env->leq(random, 1); }), notDeterministic);
    EXPECT_EQ(errorOf([&] { env->gt(2.0, random); }), notDeterministic);
    EXPECT_EQ(errorOf([&] { env->eq(x, random); }), notDeterministic);
    EXPECT_EQ(errorOf([&] { env->enforce_neq(random, x, "n"); }), notDeterministic);
    EXPECT_EQ(errorOf([&] { env->enforce_lt(5L, random, "n"); }), notDeterministic);
    EXPECT_EQ(impl.wrappers.size(), wrappers);
    EXPECT_EQ(env->get_number_constraints(), 0);
    // A constraint built before is posted as it is.
    const Nevora::Constraint c = env->leq(x, 1);
    // Clearing the flag after the comparison was built shows that operands are checked when
    // comparing, and that enforce does not repeat the check.
    c.wrapper->mainTerm->deterministic = false;
    env->enforce(c, "");
    EXPECT_EQ(env->get_number_constraints(), 1);
}

// Covers comparing, posting and withdrawing, each with an empty handle and with one from another
// environment. The two errors carry different messages, so a test can tell which check refused the
// call.
TEST(Constraints, EmptyAndForeignOperandsAreRefused) {
    EnvHandle env;
    EnvHandle other;
    const Nevora::Term x = env->continuous(0.0, 1.0);
    const Nevora::Term foreign = other->continuous(0.0, 1.0);
    const std::string empty = "This term is empty.\n";
    const std::string elsewhere = "This term belongs to another environment.\n";
    EXPECT_EQ(errorOf([&] { env->leq(Nevora::Term(), 1); }), empty);
    EXPECT_EQ(errorOf([&] { env->enforce_eq(x, Nevora::Term(), ""); }), empty);
    EXPECT_EQ(errorOf([&] { env->enforce(Nevora::Constraint(), ""); }), empty);
    EXPECT_EQ(errorOf([&] { env->unenforce(Nevora::Constraint()); }), empty);
    EXPECT_EQ(errorOf([&] { env->leq(x, foreign); }), elsewhere);
    EXPECT_EQ(errorOf([&] { env->enforce_leq(foreign, foreign, ""); }), elsewhere);
    const Nevora::Constraint theirs = other->leq(foreign, 1);
    // Posted in its own environment first, so that the final counts show the refused unenforce
    // removed nothing there and the refused enforce added nothing here.
    other->enforce(theirs, "");
    EXPECT_EQ(errorOf([&] { env->enforce(theirs, ""); }), elsewhere);
    EXPECT_EQ(errorOf([&] { env->unenforce(theirs); }), elsewhere);
    EXPECT_EQ(env->get_number_constraints(), 0);
    EXPECT_EQ(other->get_number_constraints(), 1);
}

// Deterministic operands have the same value in each scenario, so a single scenario term is
// enough. The rule is checked both for a comparison that is only built and for one that is posted
// directly.
TEST(Constraints, AStochasticEnvironmentGivesDeterministicComparisonsOneScenarioTerm) {
    EnvHandle env(true);
    const Nevora::Term x = env->continuous(0.0, 1.0);
    EXPECT_EQ(env->leq(x, 1).wrapper->scenarioTerms.size(), 1u);
    env->enforce_geq(0.5, x, "");
    EXPECT_EQ(env.impl().constraints[0]->scenarioTerms.size(), 1u);
}

}  // namespace
}  // namespace api_tests
