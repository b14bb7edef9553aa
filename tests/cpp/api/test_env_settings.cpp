// The environment's own operations: version, end, settings, seeds, counters, constants and freezing, and
// how every kind of operation answers an ended environment.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ApiTestSupport.hpp"
#include "core/Random.hpp"

using Nevora_Impl::globalGenerator;

namespace api_tests {
namespace {

TEST(EnvSettings, VersionIsTheSameBeforeAndAfterEnd) {
    EnvHandle env;
    EXPECT_EQ(env->version(), "Brantovix Nevora Version 2.2.0");
    env->end();
    EXPECT_EQ(env->version(), "Brantovix Nevora Version 2.2.0");
    EXPECT_EQ(env->version().size(), 30u);
}

TEST(EnvSettings, EndTwiceEndsOnce) {
    EnvHandle env;
    // Copied before end(), because the implementation can no longer be reached through the handle
    // afterwards. The number can still be asked about without touching the ended object.
    const std::uint64_t serial = env.impl().serial;
    env->end();
    EXPECT_EQ(env.handle.env, nullptr);
    EXPECT_FALSE(Nevora_Impl::Env::isLive(serial));
    // The second call finds no implementation and must leave the handle as it was, without an
    // error.
    env->end();
    EXPECT_EQ(env.handle.env, nullptr);
}

// A resolution and a speed, with the number of live scenarios they should produce.
struct StochasticCase {
    int resolution;
    double speed;
    int activeScenarios;
};

class StochasticParameters : public ::testing::TestWithParam<StochasticCase> {};

TEST_P(StochasticParameters, LiveScenariosFollowSpeedAndResolution) {
    const StochasticCase c = GetParam();
    EnvHandle env(true);
    env->set_stochastic_parameters(c.resolution, c.speed);
    Nevora_Impl::Env& impl = env.impl();
    EXPECT_EQ(impl.activeScenarios, c.activeScenarios);
    EXPECT_EQ(impl.resolution, c.resolution);
    // The live scenarios are numbered 0 to n - 1 right after the settings change; the samples they
    // stand for are chosen later.
    std::vector<int> expected(c.activeScenarios);
    for (int i = 0; i < c.activeScenarios; ++i) expected[i] = i;
    EXPECT_EQ(impl.activeScenarioIds, expected);
    // A new, empty set of live samples: the next evaluation draws them.
    ASSERT_NE(impl.activeScenarioSet, nullptr);
    EXPECT_TRUE(impl.activeScenarioSet->empty());
    // The capacity is the resolution, not the number of live scenarios, since the live ones are
    // picked from all of the samples.
    EXPECT_EQ(impl.activeScenarioSet->capacity, c.resolution);
}

INSTANTIATE_TEST_SUITE_P(SpeedTable, StochasticParameters,
                         ::testing::Values(StochasticCase{100000, 0.0, 300}, StochasticCase{100000, 0.5, 150},
                                           StochasticCase{100000, 0.999, 1}, StochasticCase{100000, 1.0, 1},
                                           StochasticCase{100000, 2.0, 1}, StochasticCase{100000, -1.0, 300},
                                           StochasticCase{100000, 0.3333, 201}, StochasticCase{100, 0.0, 100},
                                           StochasticCase{1, 0.0, 1}));

TEST(EnvSettings, StochasticResolutionBelowOneIsRefusedUnchanged) {
    EnvHandle env(true);
    // Zero is the nearest refused value; the table above accepts 1.
    for (int resolution : {0, -5}) {
        EXPECT_EQ(errorOf([&] { env->set_stochastic_parameters(resolution, 0.0); }),
                  "The stochastic resolution must be at least 1.\n");
        // The defaults are still in place, so the refusal comes before either setting is stored.
        EXPECT_EQ(env.impl().resolution, 100000);
        EXPECT_EQ(env.impl().activeScenarios, 300);
    }
}

TEST(EnvSettings, SeedReachesTheScenarioEnvironmentAndTheGenerator) {
    EnvHandle env(true);
    env->seed(4711);
    EXPECT_EQ(env.impl().seed, 4711);
    EXPECT_EQ(env.impl().scenarioEnv->seed, 4711);
    // A separate generator with the same seed. Equal first numbers show that seeding restarts the
    // shared generator and uses up none of its numbers.
    std::mt19937 fresh(4711u);
    // The generator is global, so this draw advances it for whatever uses it next in the same
    // process.
    EXPECT_EQ(globalGenerator(), fresh());
}

TEST(EnvSettings, StoredSettingsWaitForTheNextRun) {
    EnvHandle env;
    Nevora_Impl::Env& impl = env.impl();
    // Nothing is run in this test: each call is checked only for the fields it stores in the
    // implementation.
    env->prune_seeds();
    EXPECT_TRUE(impl.pruneSeeds);
    env->do_not_prune_seeds();
    EXPECT_FALSE(impl.pruneSeeds);
    env->set_parallel_coordination_parameters(2.5, 30.0);
    EXPECT_EQ(impl.coordinationInterval, 2.5);
    EXPECT_EQ(impl.initialCoordinationAfter, 30.0);
    env->clean_solution(10);
    EXPECT_TRUE(impl.cleanSolution);
    EXPECT_EQ(impl.cleanSolutionIterations, 10);
}

TEST(EnvSettings, CountersAndStatusOfANewModel) {
    EnvHandle env;
    EXPECT_EQ(env->get_status(), Nevora::unoptimized);
    EXPECT_EQ(env->get_number_evaluations(), 0);
    Nevora::Term x = env->continuous(0.0, 1.0);
    env->ordinal(0.0, 5.0);
    env->continuous(2.0, 2.0);  // a constant, not a variable
    // Two of the three calls count. Equal bounds leave nothing to decide, so the third adds no
    // variable.
    EXPECT_EQ(env->get_number_variables(), 2);
    env->enforce_leq(x, 1, "");
    EXPECT_EQ(env->get_number_constraints(), 1);
}

TEST(EnvSettings, ConvertKeepsTheKindOfTheNumber) {
    EnvHandle env;
    EXPECT_EQ(describe(env->convert(3)), "long 3");
    EXPECT_EQ(describe(env->convert(-3L)), "long -3");
    EXPECT_EQ(describe(env->convert(2.5f)), "double 2.500000");
    // Read through doubleRef because the text form has six decimals and would hide the difference
    // between 0.1f and 0.1.
    EXPECT_EQ(valueOf(env->convert(0.1f)).doubleRef(), static_cast<double>(0.1f));
    EXPECT_EQ(describe(env->convert(0.25)), "double 0.250000");
    // A single bool stays a bool, unlike the elements of a bool list, which become longs.
    EXPECT_EQ(describe(env->convert(true)), "bool true");
    // One new constant per call.
    EXPECT_NE(env->convert(3).wrapper, env->convert(3).wrapper);
}

TEST(EnvFreezing, VariablesLeaveAndReturnAtTheEnd) {
    EnvHandle env;
    Nevora::Term x = env->continuous(0.0, 1.0);
    Nevora::Term y = env->continuous(0.0, 1.0);
    env->freeze_term(x);
    // Freezing takes the variable out of the list that is counted, so a second freeze finds
    // nothing to remove and is refused.
    EXPECT_EQ(env->get_number_variables(), 1);
    EXPECT_EQ(errorOf([&] { env->freeze_term(x); }), "You cannot freeze the same variable multiple times!");
    env->unfreeze_term(x);
    ASSERT_EQ(env->get_number_variables(), 2);
    // x was first and now stands behind y. Code that remembers positions in variableTerms cannot
    // rely on them across a freeze and unfreeze.
    EXPECT_EQ(env.impl().variableTerms.back(), x.wrapper->mainTerm);
    EXPECT_EQ(errorOf([&] { env->unfreeze_term(y); }), "Cannot reinstall variable that is currently installed!");
}

TEST(EnvFreezing, ListsKeepWhatWasDoneBeforeAFailure) {
    EnvHandle env;
    Nevora::Term x = env->continuous(0.0, 1.0);
    Nevora::Term y = env->continuous(0.0, 1.0);
    // The list is worked through in order: the first x is frozen, the second x fails, and y is
    // never reached. One variable remains, so the part already done is not rolled back.
    EXPECT_EQ(errorOf([&] { env->freeze_terms({x, x, y}); }), "You cannot freeze the same variable multiple times!");
    EXPECT_EQ(env->get_number_variables(), 1);
    // x is put back first, then y fails because it was never frozen, which leaves both installed.
    EXPECT_EQ(errorOf([&] { env->unfreeze_terms({x, y}); }), "Cannot reinstall variable that is currently installed!");
    EXPECT_EQ(env->get_number_variables(), 2);
}

TEST(EnvFreezing, ConstantsStayAndCompositesStopFollowing) {
    EnvHandle env;
    Nevora::Term c = env->convert(4);
    // Freezing a constant is accepted without an error and leaves its value as it was.
    env->freeze_term(c);
    EXPECT_EQ(describe(c), "long 4");

    // The third argument is the start value, so y is 2 * 2 = 4 when it is frozen.
    Nevora::Term x = env->ordinal(0.0, 10.0, 2.0);
    Nevora::Term y = env->sqr(x);
    env->freeze_term(y);
    static_cast<Nevora_Impl::VariableTerm*>(x.wrapper->mainTerm)->setValue(3.0);
    evaluate(env.impl());
    // x is already 3 and the model has been evaluated, but the frozen square still shows the old
    // 4.
    EXPECT_EQ(y.get_value(), 4.0);
    // Unfreezing brings the term up to date at once.
    env->unfreeze_term(y);
    // 3 * 3 = 9, with no evaluation between unfreezing and reading.
    EXPECT_EQ(y.get_value(), 9.0);
}

TEST(EnvFreezing, EmptyAndForeignTermsAreRefused) {
    EnvHandle env;
    EnvHandle other;
    Nevora::Term foreign = other->continuous(0.0, 1.0);
    EXPECT_EQ(errorOf([&] { env->freeze_term(Nevora::Term()); }), "This term is empty.\n");
    EXPECT_EQ(errorOf([&] { env->unfreeze_term(Nevora::Term()); }), "This term is empty.\n");
    EXPECT_EQ(errorOf([&] { env->freeze_term(foreign); }), "This term belongs to another environment.\n");
    EXPECT_EQ(errorOf([&] { env->unfreeze_term(foreign); }), "This term belongs to another environment.\n");
    // The variable of the other environment is still installed there, so the refusals came before
    // anything was changed.
    EXPECT_EQ(other->get_number_variables(), 1);
}

// After end(): operations that build a term from terms give an empty term, every other one refuses.
TEST(EndedEnvironment, BuildersGiveEmptyTermsOthersRefuse) {
    EnvHandle env;
    Nevora::Term x = env->continuous(0.0, 1.0);
    env->end();
    // x belongs to the very environment that has ended, and still no error is raised here. Callers
    // have to test the wrapper for null to notice it.
    EXPECT_EQ(env->div(x, 2).wrapper, nullptr);
    EXPECT_EQ(env->div(2, x).wrapper, nullptr);
    EXPECT_EQ(env->abs(x, x).wrapper, nullptr);
    EXPECT_EQ(env->sqr(x).wrapper, nullptr);
    EXPECT_EQ(env->if_(x, 1, 2).wrapper, nullptr);
    EXPECT_EQ(env->scalar_product({x}, {x}).wrapper, nullptr);

    const std::string ended = "This environment has ended.\n";
    EXPECT_EQ(errorOf([&] { env->seed(1); }), ended);
    EXPECT_EQ(errorOf([&] { env->prune_seeds(); }), ended);
    EXPECT_EQ(errorOf([&] { env->set_stochastic_parameters(10, 0.0); }), ended);
    EXPECT_EQ(errorOf([&] { env->get_status(); }), ended);
    EXPECT_EQ(errorOf([&] { env->get_number_variables(); }), ended);
    EXPECT_EQ(errorOf([&] { env->convert(1); }), ended);
    // List conversion refuses just like the conversion of a single number, instead of returning a
    // list of empty terms.
    EXPECT_EQ(errorOf([&] { env->convert(std::vector<int>{1}); }), ended);
    EXPECT_EQ(errorOf([&] { env->continuous(0.0, 1.0); }), ended);
    EXPECT_EQ(errorOf([&] { env->freeze_term(x); }), ended);
    // Comparisons refuse, unlike the arithmetic builders above, even though they too are made from
    // terms.
    EXPECT_EQ(errorOf([&] { env->leq(x, 1); }), ended);
    EXPECT_EQ(errorOf([&] { env->enforce_leq(x, 1, ""); }), ended);
    EXPECT_EQ(errorOf([&] { env->infeasbility(); }), ended);
}

TEST(EndedEnvironment, ItsTermsAreRefusedEverywhere) {
    EnvHandle other;
    Nevora::Term x = other->continuous(0.0, 1.0);
    other->end();
    // A second environment that is still running, so the errors below can only come from the term
    // and not from the environment it is passed to.
    EnvHandle env;
    const std::string message = "This term belongs to an environment that has ended.\n";
    EXPECT_EQ(errorOf([&] { x.get_value(); }), message);
    EXPECT_EQ(errorOf([&] { x.status_ok(); }), message);
    // The operator has no environment argument and must find out from the term itself that its
    // environment has ended.
    EXPECT_EQ(errorOf([&] { -x; }), message);
    // The same builder gives an empty term when its own environment has ended. In a running one, a
    // term whose environment has ended is an error.
    EXPECT_EQ(errorOf([&] { env->sqr(x); }), message);
    EXPECT_EQ(errorOf([&] { env->div(x, 2); }), message);
    EXPECT_EQ(errorOf([&] { env->leq(x, 1); }), message);
    EXPECT_EQ(errorOf([&] { env->if_(x, 1, 2); }), message);
    EXPECT_EQ(errorOf([&] { env->scalar_product({x}, {x}); }), message);
}

}  // namespace
}  // namespace api_tests
