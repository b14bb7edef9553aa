// Term wrappers and the pairing of scenario terms: which scenario terms an
// operator builds from its operands, the refusals before anything is built,
// and the lookup of a wrapper's term for one scenario.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builders/WrapperBuilders.hpp"
#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "terms/Binary.hpp"
#include "terms/Prod.hpp"
#include "terms/Sum.hpp"
#include "terms/Unary.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

namespace env_tests {
namespace {

using Nevora_Impl::Binary;
using Nevora_Impl::BinaryOp;
using Nevora_Impl::ConstantData;
using Nevora_Impl::makeBinaryWrapper;
using Nevora_Impl::makeBinaryWrapperValueLeft;
using Nevora_Impl::makeBinaryWrapperValueRight;
using Nevora_Impl::makeSumProdWrapper;
using Nevora_Impl::makeSumProdWrapperValueLeft;
using Nevora_Impl::makeUnaryWrapper;
using Nevora_Impl::UnaryOp;

// The builders take the operator as a plain int, so the enum value is converted once here for all
// the subtraction tests below. Subtraction also shows the order of the operands, since swapping
// them flips the sign of the result.
constexpr int sub = static_cast<int>(BinaryOp::Sub);

// ------------------------------------------------------------ pairing

struct PairingCase {
    const char* name;
    int left;   // scenario terms of the left operand
    int right;  // ... of the right one
    // Return value expected from scenarioPairing: 1 when both sides have one scenario term, 2 when
    // only the left has several, 3 when only the right has, 4 when both have.
    int code;
    // Number of scenario terms the difference must get, which is the larger of the two operand
    // counts: 5 against 1 gives 5.
    std::size_t built;
};

class ScenarioPairing : public ::testing::TestWithParam<PairingCase> {};

// Each case first asks scenarioPairing for its code and the two environments, then builds a real
// difference from the same operands and checks its nodes child by child.
TEST_P(ScenarioPairing, PairsTheOperandsScenarioTermsOneToOneOrOneWithEach) {
    const PairingCase& c = GetParam();
    Env env(nullptr, nullptr, true);
    // Must be set before the operands are made, because randomWrapper creates as many scenario
    // terms as there are active scenarios at that moment.
    env.activeScenarios = 5;
    // Only a count of 1 is told apart here; any other count gives a wrapper with activeScenarios
    // terms, so the table can use 1 and 5 but not, say, 3, unless the line above changes too.
    TermWrapper* left = c.left == 1 ? dataWrapper(env, Value(100L)) : randomWrapper(env, 100);
    TermWrapper* right = c.right == 1 ? dataWrapper(env, Value(10L)) : randomWrapper(env, 10);
    Env* main = nullptr;
    Env* scenario = nullptr;
    EXPECT_EQ(left->scenarioPairing(*right, main, scenario), c.code);
    EXPECT_EQ(main, &env);
    EXPECT_EQ(scenario, env.scenarioEnv.get());

    TermWrapper* difference = makeBinaryWrapper(sub, left, right);
    EXPECT_EQ(valueOf(difference->mainTerm), 90.0);
    // An assertion rather than an expectation, because the loop below indexes up to this count.
    ASSERT_EQ(difference->scenarioTerms.size(), c.built);
    for (std::size_t i = 0; i < c.built; ++i) {
        const auto* node = dynamic_cast<const Binary*>(difference->scenarioTerms[i]);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->env, env.scenarioEnv.get());
        // termForScenario hides the difference between the four codes: a side with one term
        // returns that same term for every i, a side with five returns its i-th. In leftSeveral,
        // all five nodes therefore share one right child.
        EXPECT_EQ(node->children[0], left->termForScenario(static_cast<int>(i)));
        EXPECT_EQ(node->children[1], right->termForScenario(static_cast<int>(i)));
        // Each scenario term is recorded with the main term it belongs to and its scenario index.
        // A missing entry makes at() throw, which also fails the test.
        EXPECT_EQ(env.scenarioOwners.at(difference->scenarioTerms[i]),
                  std::make_pair(difference->mainTerm, static_cast<int>(i)));
    }
}

// The case name becomes part of the test name, so it has to stay unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Codes, ScenarioPairing,
                         ::testing::Values(PairingCase{"bothSingle", 1, 1, 1, 1}, PairingCase{"leftSeveral", 5, 1, 2, 5},
                                           PairingCase{"rightSeveral", 1, 5, 3, 5},
                                           PairingCase{"bothSeveral", 5, 5, 4, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScenarioPairingCodes, MissingMainTermAndDeterministicEnvironment) {
    Env stochastic(nullptr, nullptr, true);
    // A wrapper made directly, without a term inside. It is tried on both sides, since either
    // operand lacking a main term gives the same code.
    auto* empty = new TermWrapper(&stochastic);
    TermWrapper* full = dataWrapper(stochastic, Value(1L));
    Env* main = nullptr;
    Env* scenario = nullptr;
    EXPECT_EQ(empty->scenarioPairing(*full, main, scenario), TermWrapper::noMainTerm);
    EXPECT_EQ(full->scenarioPairing(*empty, main, scenario), TermWrapper::noMainTerm);
    // Both calls above leave the output pointer as it was, so callers may read the environments
    // only after checking the code.
    EXPECT_EQ(main, nullptr);

    Env deterministic;
    TermWrapper* a = dataWrapper(deterministic, Value(1L));
    // Having no scenarios is not the same as having no main term: the main environment is still
    // handed back, so main terms can be built without any scenario part. One wrapper may also
    // stand on both sides.
    EXPECT_EQ(a->scenarioPairing(*a, main, scenario), TermWrapper::noScenarios);
    EXPECT_EQ(main, &deterministic);
    EXPECT_EQ(scenario, nullptr);
}

// Refused before anything is built: the environments' lists keep their size.
class PairingRefusal : public ::testing::Test {
protected:
    // The third argument gives the environment its scenario environment, which the helper below
    // dereferences.
    Env env{nullptr, nullptr, true};

    // The sizes are read just before the build runs, so operands must be created before this call
    // and not inside the callable; otherwise their own registration would count as a change. The
    // message is compared character for character, including the final newline.
    void expectRefusedWithoutBuilding(const std::function<void()>& build, const std::string& message) {
        const std::size_t wrappers = env.wrappers.size();
        const std::size_t composites = env.composites.size();
        const std::size_t scenarioComposites = env.scenarioEnv->composites.size();
        EXPECT_EQ(runtimeErrorOf(build), message);
        EXPECT_EQ(env.wrappers.size(), wrappers);
        EXPECT_EQ(env.composites.size(), composites);
        EXPECT_EQ(env.scenarioEnv->composites.size(), scenarioComposites);
    }
};

TEST_F(PairingRefusal, OperandsOfDifferentEnvironments) {
    Env other;
    TermWrapper* mine = dataWrapper(env, Value(1L));
    TermWrapper* foreign = dataWrapper(other, Value(2L));
    expectRefusedWithoutBuilding([&] { makeBinaryWrapper(sub, mine, foreign); },
                                 "Created operator on two terms that do not belong to the same enviornment.\n");
    // Sums and products go through a different builder, which must refuse the same operands with
    // the same text.
    expectRefusedWithoutBuilding([&] { makeSumProdWrapper(Nevora_Impl::sumProdSum, mine, foreign); },
                                 "Created operator on two terms that do not belong to the same enviornment.\n");
}

TEST_F(PairingRefusal, OperandWithoutScenarioTerms) {
    TermWrapper* good = dataWrapper(env, Value(1L));
    // The third argument asks for zero scenario terms. Such a wrapper has a main term, so it is
    // refused with an error, whereas a wrapper without a main term yields an empty result instead.
    TermWrapper* bare = dataWrapper(env, Value(2L), 0);
    expectRefusedWithoutBuilding([&] { makeBinaryWrapper(sub, good, bare); }, "No scenario terms!\n");
    expectRefusedWithoutBuilding([&] { makeBinaryWrapper(sub, bare, good); }, "No scenario terms!\n");
    expectRefusedWithoutBuilding([&] { makeUnaryWrapper(static_cast<int>(UnaryOp::Neg), bare); },
                                 "No scenario terms!\n");
}

TEST_F(PairingRefusal, DifferingNumbersOfScenarioTerms) {
    // Each wrapper keeps the number of terms it was created with, so changing the setting between
    // the two gives counts of 3 and 2. As neither is 1, no term can be reused for every scenario
    // and no pairing exists.
    env.activeScenarios = 3;
    TermWrapper* three = randomWrapper(env, 0);
    env.activeScenarios = 2;
    TermWrapper* two = randomWrapper(env, 0);
    expectRefusedWithoutBuilding([&] { makeBinaryWrapper(sub, three, two); },
                                 "Error in TermWrapper: Terms execute differing numbers of scenarios\n");
}

// ------------------------------------------------------------ scenario lookup

TEST(TermForScenario, ASingleTermServesEveryScenario) {
    Env env(nullptr, nullptr, true);
    TermWrapper* single = dataWrapper(env, Value(1L));
    // With one term the index is not checked at all, so 7 and even -3 return it.
    EXPECT_EQ(single->termForScenario(7), single->scenarioTerms[0]);
    EXPECT_EQ(single->termForScenario(-3), single->scenarioTerms[0]);
    EXPECT_EQ(single->firstScenarioTerm(), single->scenarioTerms[0]);
}

struct MissingScenarioCase {
    const char* name;
    // Zero makes a wrapper without scenario terms. One would not do for a case here, since a
    // single term answers any index and nothing would be thrown.
    int terms;
    int index;
    // Expected console output, the requested index followed by the number of terms.
    const char* line;
};

class MissingScenario : public ::testing::TestWithParam<MissingScenarioCase> {};

TEST_P(MissingScenario, PrintsIndexAndCountThenThrowsError501) {
    const MissingScenarioCase& c = GetParam();
    Env env(nullptr, nullptr, true);
    env.activeScenarios = c.terms;
    TermWrapper* w = c.terms == 0 ? dataWrapper(env, Value(1L), 0) : randomWrapper(env, 0);
    // Capturing starts before the failing call. runtimeErrorOf turns the exception into a string,
    // so control still reaches the line that ends the capture.
    testing::internal::CaptureStdout();
    const std::string message = runtimeErrorOf([&] {
        // The case without terms goes through firstScenarioTerm, which must report the failure as
        // a lookup of index 0.
        if (c.index == 0 && c.terms == 0)
            w->firstScenarioTerm();
        else
            w->termForScenario(c.index);
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(message, internalMessage("Nevora Internal Error! Please report 501 to ", "\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingScenario,
                         ::testing::Values(MissingScenarioCase{"beyondFive", 5, 7, "7 <> 5\n"},
                                           MissingScenarioCase{"negative", 5, -1, "-1 <> 5\n"},
                                           MissingScenarioCase{"noneAtAll", 0, 0, "0 <> 0\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ builders

TEST(WrapperBuilders, DeterministicEnvironmentBuildsOnlyMainTermsAndRegistersNothing) {
    Env env;
    TermWrapper* a = dataWrapper(env, Value(7L));
    TermWrapper* b = dataWrapper(env, Value(2L));
    // Placed after the operands and before the builders, so that the check of modelChanged below
    // speaks only for what the builders do.
    env.prepareUpdates();
    // The checks below pick results by position, so new entries belong at the end. The logarithm,
    // root and positive part, at positions 6 to 8, are checked for structure but not for value.
    const std::vector<TermWrapper*> built = {
        makeBinaryWrapper(sub, a, b), makeBinaryWrapperValueRight(sub, a, Value(1L)),
        makeBinaryWrapperValueLeft(sub, Value(1L), a), makeSumProdWrapper(Nevora_Impl::sumProdProduct, a, b),
        makeSumProdWrapperValueLeft(Nevora_Impl::sumProdSum, Value(3L), b), makeUnaryWrapper(0, a),
        a->log(), a->sqrt(), a->positivePart(), a->multiply(b), a->add(b)};
    for (TermWrapper* w : built) {
        ASSERT_NE(w->mainTerm, nullptr);
        EXPECT_EQ(w->mainTerm->env, &env);
        EXPECT_TRUE(w->scenarioTerms.empty());
    }
    EXPECT_FALSE(env.modelChanged);
    // With a = 7 and b = 2 the results are 7 - 2, 7 - 1, 1 - 7, 7 * 2, 3 + 2 and -7, then 7 * 2
    // and 7 + 2 again through the member functions.
    EXPECT_EQ(valueOf(built[0]->mainTerm), 5.0);
    EXPECT_EQ(valueOf(built[1]->mainTerm), 6.0);
    EXPECT_EQ(valueOf(built[2]->mainTerm), -6.0);
    EXPECT_EQ(valueOf(built[3]->mainTerm), 14.0);
    EXPECT_EQ(valueOf(built[4]->mainTerm), 5.0);
    EXPECT_EQ(valueOf(built[5]->mainTerm), -7.0);
    EXPECT_EQ(valueOf(built[9]->mainTerm), 14.0);
    EXPECT_EQ(valueOf(built[10]->mainTerm), 9.0);
}

TEST(WrapperBuilders, AConstantOperandKeepsItsSideAndServesEveryScenario) {
    Env env(nullptr, nullptr, true);
    // Scenario term i holds 10 + i, so the last one, at index 299, holds 309.
    TermWrapper* r = randomWrapper(env, 10);  // 300 scenario terms
    TermWrapper* right = makeBinaryWrapperValueRight(sub, r, Value(4L));
    TermWrapper* left = makeBinaryWrapperValueLeft(sub, Value(4L), r);
    ASSERT_EQ(right->scenarioTerms.size(), 300u);
    ASSERT_EQ(left->scenarioTerms.size(), 300u);
    const auto* first = dynamic_cast<const Binary*>(right->scenarioTerms[0]);
    const auto* last = dynamic_cast<const Binary*>(right->scenarioTerms[299]);
    // One constant, shared by every scenario, as the right child.
    EXPECT_EQ(first->children[1], last->children[1]);
    EXPECT_NE(dynamic_cast<const ConstantData*>(first->children[1]), nullptr);
    // 309 - 4 = 305 with the constant on the right, and 4 - 309 = -305 with it on the left.
    EXPECT_EQ(valueOf(right->scenarioTerms[299]), 305.0);
    EXPECT_EQ(valueOf(left->scenarioTerms[299]), -305.0);
    // With the constant on the left, the operand's own scenario term has to be the second child.
    EXPECT_EQ(dynamic_cast<const Binary*>(left->scenarioTerms[5])->children[1], r->scenarioTerms[5]);
    // The constants have no wrapper of their own; they are leaves of their
    // environments, one per side.
    for (Nevora_Impl::EnvObject* o : env.wrappers) {
        // The list holds other kinds of objects too, so a failed cast is acceptable and counts as
        // a pass.
        auto* w = dynamic_cast<TermWrapper*>(o);
        EXPECT_TRUE(w == nullptr || dynamic_cast<const ConstantData*>(w->mainTerm) == nullptr);
    }
    const std::vector<Nevora_Impl::BaseTerm*>& scenarioLeaves = env.scenarioEnv->leaves;
    EXPECT_NE(std::find(scenarioLeaves.begin(), scenarioLeaves.end(), first->children[1]), scenarioLeaves.end());
    // The main term needs its own constant child, since its node lives in the main environment and
    // not in the scenario one.
    EXPECT_NE(dynamic_cast<const ConstantData*>(dynamic_cast<const Binary*>(right->mainTerm)->children[1]), nullptr);
}

TEST(WrapperBuilders, UnaryResultHasAsManyScenarioTermsAsItsOperand) {
    Env env(nullptr, nullptr, true);
    env.activeScenarios = 4;
    TermWrapper* single = dataWrapper(env, Value(-3L));
    TermWrapper* several = randomWrapper(env, -2);
    // Four scenarios are active, but the result follows the operand and gets a single term.
    EXPECT_EQ(single->positivePart()->scenarioTerms.size(), 1u);
    TermWrapper* clipped = several->positivePart();
    ASSERT_EQ(clipped->scenarioTerms.size(), 4u);
    // The operand's terms hold -2, -1, 0 and 1, so index 1 is clipped from -1 to 0 while index 3
    // keeps its 1.
    EXPECT_EQ(valueOf(clipped->scenarioTerms[1]), 0.0);
    EXPECT_EQ(valueOf(clipped->scenarioTerms[3]), 1.0);
}

TEST(WrapperBuilders, PositivePartKeepsIntegersIntegral) {
    Env env;
    const Value negative = dataWrapper(env, Value(-3L))->positivePart()->mainTerm->value;
    EXPECT_TRUE(negative.isLong());
    EXPECT_EQ(negative.toLong(), 0);
    const Value fraction = dataWrapper(env, Value(2.5))->positivePart()->mainTerm->value;
    EXPECT_TRUE(fraction.isDouble());
    EXPECT_EQ(fraction.toDouble(), 2.5);
}

// An operand without a main term is not an error for the builders. On either side it gives a
// wrapper that still knows its environment but has no terms, and the environment gains no
// composite and is not marked as changed.
TEST(WrapperBuilders, AnOperandWithoutImplementationGivesAnEmptyUnregisteredWrapper) {
    Env env(nullptr, nullptr, true);
    auto* empty = new TermWrapper(&env);
    TermWrapper* full = dataWrapper(env, Value(1L));
    env.prepareUpdates();
    for (TermWrapper* w : {makeBinaryWrapper(sub, empty, full), makeBinaryWrapper(sub, full, empty),
                           makeBinaryWrapperValueRight(sub, empty, Value(1L)), makeUnaryWrapper(0, empty),
                           empty->add(full), full->multiply(empty)}) {
        EXPECT_EQ(w->mainTerm, nullptr);
        EXPECT_TRUE(w->scenarioTerms.empty());
        EXPECT_EQ(w->env, &env);
    }
    EXPECT_FALSE(env.modelChanged);
    EXPECT_TRUE(env.composites.empty());
}

TEST(WrapperBuilders, SumAndProductOfTwoTermsAreAggregates) {
    Env env;
    TermWrapper* a = dataWrapper(env, Value(3L));
    TermWrapper* b = dataWrapper(env, Value(4L));
    EXPECT_NE(dynamic_cast<Nevora_Impl::Sum*>(a->add(b)->mainTerm), nullptr);
    EXPECT_NE(dynamic_cast<Nevora_Impl::Prod*>(a->multiply(b)->mainTerm), nullptr);
    // The code 7 also ends in a sum here, without an error.
    EXPECT_NE(dynamic_cast<Nevora_Impl::Sum*>(makeSumProdWrapper(7, a, b)->mainTerm), nullptr);
}

}  // namespace
}  // namespace env_tests
