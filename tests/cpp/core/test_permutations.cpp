// Permutation variables: the layout of members and inverse data, the length
// of an initial order, and the precedence repair.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/PrecedencePermutation.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/VadrinVariable.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

namespace env_tests {
namespace {

using Nevora_Impl::EfficientPermutationWrapper;
using Nevora_Impl::VariableTerm;
using Precedences = std::vector<std::vector<int>>;

// Reads one side of a list, in list order: the main terms by default, the first scenario terms
// when scenarioSide is true. The callers here ask for the scenario side only after building Env
// with true as its third argument.
std::vector<long> valuesOf(const std::vector<TermWrapper*>& list, bool scenarioSide = false) {
    std::vector<long> values;
    for (TermWrapper* w : list)
        values.push_back((scenarioSide ? w->firstScenarioTerm() : w->mainTerm)->value.toLong());
    return values;
}

// Gives the plain permutation a new order, member by member, and brings the
// model up to date.
void reorder(Env& env, const EfficientPermutationWrapper& p, const std::vector<int>& order) {
    // The updates are prepared before the first write, and drain runs once the whole order is in
    // place. In between, the members need not form a permutation: going from {0, 1, 2, 3} to {2,
    // 1, 0, 3}, the first write gives {2, 1, 2, 3}.
    env.prepareUpdates();
    // The order must not be longer than p.variables, and the main terms must really be
    // VariableTerm objects, since static_cast does not check this.
    for (std::size_t j = 0; j < order.size(); ++j)
        static_cast<VariableTerm*>(p.variables[j]->mainTerm)->setValue(order[j]);
    env.drain();
}

// The precedence-respecting order that keeps elements as early as the plain
// order puts them, by brute force: the lexicographically smallest sequence of
// plain positions among the orders that respect every precedence.
std::vector<long> bestRepair(const std::vector<int>& plain, const Precedences& precedences) {
    // Walks through all n! orders, so n has to stay small; the random test below goes up to 7,
    // which makes 5040 orders. Precedences that form a cycle would leave the result empty.
    const int n = static_cast<int>(plain.size());
    std::vector<int> rank(static_cast<std::size_t>(n));
    // Inverts the plain order: {2, 0, 1} gives the ranks {1, 2, 0}, as element 0 stands at place
    // 1, element 1 at place 2 and element 2 at place 0.
    for (int j = 0; j < n; ++j) rank[static_cast<std::size_t>(plain[static_cast<std::size_t>(j)])] = j;
    std::vector<int> order(static_cast<std::size_t>(n));
    // next_permutation reaches all orders only when it starts from the ascending one.
    std::iota(order.begin(), order.end(), 0);
    std::vector<long> best;
    std::vector<int> bestKeys;
    do {
        std::vector<int> at(static_cast<std::size_t>(n));
        // Maps each element to its place in the candidate, so that a precedence becomes one
        // comparison of two places.
        for (int k = 0; k < n; ++k) at[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = k;
        bool respects = true;
        // The outer list is indexed by the element that goes first and may be shorter than n; the
        // elements past its end have no successors.
        for (int a = 0; a < static_cast<int>(precedences.size()); ++a)
            for (int b : precedences[static_cast<std::size_t>(a)])
                if (at[static_cast<std::size_t>(a)] > at[static_cast<std::size_t>(b)]) respects = false;
        // In a do-while loop, continue jumps to the condition, so the next candidate is still
        // generated.
        if (!respects) continue;
        // With plain order {2, 0, 1} and 0 before 2, the candidates {0, 1, 2}, {0, 2, 1} and {1,
        // 0, 2} have the keys {1, 2, 0}, {1, 0, 2} and {2, 1, 0}. The second is smallest, so {0,
        // 2, 1} wins.
        std::vector<int> keys;
        for (int e : order) keys.push_back(rank[static_cast<std::size_t>(e)]);
        // Ranks are distinct, so two candidates never have equal keys and the minimum is unique.
        // The empty test lets the first respecting order in.
        if (best.empty() || keys < bestKeys) {
            bestKeys = keys;
            best.assign(order.begin(), order.end());
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

// Covers the plain case, where the searched variables and the visible permutation are the same
// wrappers, and checks how each search variable is tied to its group, wrapper and term.
TEST(Permutations, MembersHoldTheElementsAndTheInverseTheirPositions) {
    Env env;
    const auto before = env.wrappers.size();
    EfficientPermutationWrapper* p = env.createPermutation(4, {2, 0, 3, 1}, 0.4);

    EXPECT_EQ(valuesOf(p->permutation), (std::vector<long>{2, 0, 3, 1}));
    // Entry e of the inverse is the position of element e: element 0 stands at position 1, element
    // 1 at 3, element 2 at 0 and element 3 at 2.
    EXPECT_EQ(valuesOf(p->inverse), (std::vector<long>{1, 3, 0, 2}));
    EXPECT_EQ(p->variables, p->permutation);
    ASSERT_EQ(env.groupMembers.size(), 1u);
    // Both group lists are indexed by group number: members by position, positions by element.
    EXPECT_EQ(env.groupMembers[0], p->permutation);
    EXPECT_EQ(env.groupPositions[0], p->inverse);
    EXPECT_EQ(env.maxGroupSize, 4);
    // The handle object is in the wrapper list, as last entry.
    EXPECT_EQ(env.wrappers.back(), p);
    EXPECT_GT(env.wrappers.size(), before);

    ASSERT_EQ(env.searchVariables.size(), 4u);
    for (int j = 0; j < 4; ++j) {
        const Nevora_Impl::VadrinVariable& v = *env.searchVariables[static_cast<std::size_t>(j)];
        EXPECT_EQ(v.kind, Dialectic::permutationKind);
        // The bounds run from 0 to n - 1. The range is their difference, 3, and not the number of
        // values, which is 4.
        EXPECT_EQ(v.lower, 0.0);
        EXPECT_EQ(v.upper, 3.0);
        EXPECT_EQ(v.range, 3.0);
        EXPECT_EQ(v.transitionLevel, 0.4);
        EXPECT_EQ(v.availableValues, (std::vector<std::int64_t>{0, 1, 2, 3}));
        EXPECT_EQ(v.allValues, v.availableValues);
        EXPECT_EQ(v.group, 0);
        EXPECT_EQ(v.member, j);
        EXPECT_EQ(v.wrapper, p->variables[static_cast<std::size_t>(j)]);
        EXPECT_EQ(env.variableTerms[static_cast<std::size_t>(j)], v.wrapper->mainTerm);
        // Compares addresses: the lookup by term must lead to this very object, not to an equal
        // one.
        EXPECT_EQ(env.variableByTerm.at(env.variableTerms[static_cast<std::size_t>(j)]), &v);
        EXPECT_EQ(static_cast<VariableTerm*>(v.wrapper->mainTerm)->type, 3);
    }
}

// An empty initial order is allowed for any n and means 0, 1, 2 and so on. Two permutations of
// different length show how the flat variable list is divided among the groups.
TEST(Permutations, WithoutInitialOrderTheIdentityAndEachPermutationItsOwnGroup) {
    Env env;
    EfficientPermutationWrapper* first = env.createPermutation(3, {}, 0.7);
    EfficientPermutationWrapper* second = env.createPermutation(5, {}, 0.7);
    EXPECT_EQ(valuesOf(first->permutation), (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(valuesOf(second->inverse), (std::vector<long>{0, 1, 2, 3, 4}));
    ASSERT_EQ(env.searchVariables.size(), 8u);
    // The members of the second permutation follow each other after those of
    // the first: member q of group g sits q places after the group's first.
    for (int i = 3; i < 8; ++i) {
        EXPECT_EQ(env.searchVariables[static_cast<std::size_t>(i)]->group, 1);
        EXPECT_EQ(env.searchVariables[static_cast<std::size_t>(i)]->member, i - 3);
    }
    // The maximum over the groups, max(3, 5), which is not the total of 8 variables.
    EXPECT_EQ(env.maxGroupSize, 5);
    EXPECT_EQ(env.groupSizes(), (std::vector<int>{3, 5}));
}

// In a stochastic environment the load writes the scenario terms, otherwise the main terms, so the
// same flag picks the environment and the side to read. The inverse must be current without a
// separate refresh.
TEST(Permutations, ALoadedSolutionBringsTheInverseAlongOnTheSideItWrites) {
    for (const bool stochastic : {false, true}) {
        Env env(nullptr, nullptr, stochastic);
        EfficientPermutationWrapper* p = env.createPermutation(3, {}, 0.7);
        // A constant zero serves as target, so nothing but the permutation depends on the loaded
        // solution.
        env.weightedTarget = makeConstant(env, Value(0L));
        env.prepareUpdates();
        // One double per variable, in variable order. Elements 0, 1 and 2 end up at positions 1, 2
        // and 0, which is the inverse expected below.
        const double order[] = {2, 0, 1};
        env.loadSolution(order, false);
        EXPECT_EQ(valuesOf(p->permutation, stochastic), (std::vector<long>{2, 0, 1})) << stochastic;
        EXPECT_EQ(valuesOf(p->inverse, stochastic), (std::vector<long>{1, 2, 0})) << stochastic;
    }
}

// Covers members with repeated elements: the inverse must still hold each position once, so that
// it can serve as a list of distinct places.
TEST(Permutations, MembersThatAreNoPermutationStillGiveAnInverseThatIsOne) {
    struct Case {
        std::vector<Value> members;
        std::vector<long> inverse;
    };
    // In the first case element 0 is found at position 0 and element 1 at position 2. Elements 2
    // and 3 are held nowhere and take the free positions 1 and 3, giving {0, 2, 1, 3}.
    const std::vector<Case> cases = {
        // Each element at the first position that holds it; the elements no member holds at the positions
        // left over, in increasing order.
        {{Value(0L), Value(0L), Value(1L), Value(1L)}, {0, 2, 1, 3}},
        {{Value(3L), Value(3L), Value(3L), Value(3L)}, {1, 2, 3, 0}},
        // Whole doubles, as a member set by hand may hold them, read as the elements they stand for.
        {{Value(2.0), Value(0.0), Value(3.0), Value(1.0)}, {1, 3, 0, 2}},
        {{Value(1L), Value(2L), Value(3L), Value(0L)}, {3, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        Env env(nullptr, nullptr, true);
        EfficientPermutationWrapper* p = env.createPermutation(4, {}, 0.7);
        env.prepareUpdates();
        // The two sides hold separate values, so the members are written, refreshed and read for
        // each side on its own.
        for (const bool scenarioSide : {false, true}) {
            for (std::size_t j = 0; j < c.members.size(); ++j) {
                TermWrapper* member = p->permutation[j];
                (scenarioSide ? member->firstScenarioTerm() : member->mainTerm)->storeValue(c.members[j]);
            }
            // storeValue has put the members in place one by one; the inverse is compared after
            // this explicit refresh of group 0, the only group here.
            env.refreshGroupPositions(0, scenarioSide);
            EXPECT_EQ(valuesOf(p->inverse, scenarioSide), c.inverse) << c.inverse[0] << " " << scenarioSide;
        }
    }
}

// With a single element there is nothing to search, so no variable and no group is created, and
// permutation and inverse can share one constant wrapper: element 0 is at position 0.
TEST(Permutations, OneElementIsTheConstantZeroAndNoElementNothing) {
    Env env;
    EfficientPermutationWrapper* single = env.createPermutation(1, {0}, 0.7);
    ASSERT_EQ(single->permutation.size(), 1u);
    EXPECT_EQ(single->permutation, single->inverse);
    EXPECT_TRUE(single->variables.empty());
    EXPECT_EQ(single->permutation[0]->mainTerm->value.kind(), Value::Long);
    EXPECT_EQ(single->permutation[0]->mainTerm->value.toLong(), 0);

    // For n of zero or less the result is empty, even though the initial order given here has two
    // entries; its length is not held against n.
    for (int n : {0, -3}) {
        EfficientPermutationWrapper* none = env.createPrecedencePermutation(n, {5, 5}, {}, 0.7);
        EXPECT_TRUE(none->permutation.empty());
        EXPECT_TRUE(none->inverse.empty());
        EXPECT_TRUE(none->variables.empty());
    }
    // Checked after all three calls, so the single element has not left a variable or a group
    // behind either.
    EXPECT_TRUE(env.variableTerms.empty());
    EXPECT_TRUE(env.groupMembers.empty());
}

// One refused call: an initial order whose length differs from n, and the full text of the
// expected error.
struct RefusedCase {
    int n;
    std::vector<int> init;
    Precedences precedences;
    const char* message;
};

class RefusedPermutation : public ::testing::TestWithParam<RefusedCase> {};

// The facade checks the elements and the precedences (tests/cpp/api/test_structures.cpp); the environment
// refuses an initial order that does not name an element for each of the n positions.
TEST_P(RefusedPermutation, IsRefusedBeforeAnythingIsBuilt) {
    const RefusedCase& c = GetParam();
    Env env;
    EXPECT_EQ(runtimeErrorOf([&] { env.createPrecedencePermutation(c.n, c.init, c.precedences, 0.7); }), c.message);
    // The refusal must come before the first allocation, so that a caller who catches the error
    // still has an unchanged environment.
    EXPECT_TRUE(env.wrappers.empty());
    EXPECT_TRUE(env.leaves.empty());
    EXPECT_TRUE(env.composites.empty());
    EXPECT_TRUE(env.variableTerms.empty());
    EXPECT_TRUE(env.groupPositions.empty());
    EXPECT_EQ(env.maxGroupSize, 0);
    // createPermutation takes no precedences, so it can stand for the same case only when the list
    // is empty. It must refuse with the same text.
    if (c.precedences.empty()) {
        EXPECT_EQ(runtimeErrorOf([&] { env.createPermutation(c.n, c.init, 0.7); }), c.message);
        EXPECT_TRUE(env.wrappers.empty());
    }
}

// Compared as a whole, so both line breaks belong to the expected text.
constexpr const char* mustSpecify = "Permutation initialization fails!\nMust specify n values\n";

// Too short, too long, and too long for n = 1: the length is checked even where the result would
// be a mere constant.
INSTANTIATE_TEST_SUITE_P(Permutations, RefusedPermutation,
                         ::testing::Values(RefusedCase{3, {1, 0}, {}, mustSpecify},
                                           RefusedCase{3, {0, 1, 2, 0}, {}, mustSpecify},
                                           RefusedCase{1, {0, 0}, {}, mustSpecify}));

// At the start only 0 and 1 are free of predecessors, and 0 comes earlier in the plain order.
// Placing 0 frees 2, whose plain position 0 beats that of element 1, so the result is {0, 2, 1}.
TEST(PrecedenceRepair, PlacesEachReadyElementInThePlainOrder) {
    Env env;
    // Element 2 stands first in the plain order, but element 0 must precede it.
    EfficientPermutationWrapper* p = env.createPrecedencePermutation(3, {2, 0, 1}, {{2}}, 0.7);
    EXPECT_EQ(valuesOf(p->permutation), (std::vector<long>{0, 2, 1}));
    EXPECT_EQ(valuesOf(p->inverse), (std::vector<long>{0, 2, 1}));
    // The search moves the plain permutation.
    EXPECT_EQ(valuesOf(p->variables), (std::vector<long>{2, 0, 1}));
    // The group holds the plain members, not the repaired ones, so a move may break a precedence
    // in the plain order while the repaired order still respects it.
    EXPECT_EQ(env.groupMembers[0], p->variables);
    EXPECT_NE(p->permutation, p->variables);
}

// The order {3, 1, 4, 0, 2} is its own inverse, hence the same numbers in both checks.
TEST(PrecedenceRepair, WithoutPrecedencesTheOrderIsThePlainOne) {
    Env env;
    EfficientPermutationWrapper* p = env.createPrecedencePermutation(5, {3, 1, 4, 0, 2}, {}, 0.7);
    EXPECT_EQ(valuesOf(p->permutation), (std::vector<long>{3, 1, 4, 0, 2}));
    EXPECT_EQ(valuesOf(p->inverse), (std::vector<long>{3, 1, 4, 0, 2}));
}

// For {2, 1, 0, 3}, element 3 must go first. Of the freed 0 and 1, element 1 is earlier in the
// plain order; it frees 2, which is earlier than 0. The result is {3, 1, 2, 0}.
TEST(PrecedenceRepair, FollowsEveryChangeOfThePlainPermutation) {
    Env env;
    // 3 before 0 and before 1; 1 before 2.
    const Precedences precedences{{}, {2}, {}, {0, 1}};
    EfficientPermutationWrapper* p = env.createPrecedencePermutation(4, {}, precedences, 0.7);
    EXPECT_EQ(valuesOf(p->permutation), (std::vector<long>{3, 0, 1, 2}));
    reorder(env, *p, {2, 1, 0, 3});
    EXPECT_EQ(valuesOf(p->permutation), (std::vector<long>{3, 1, 2, 0}));
    EXPECT_EQ(valuesOf(p->inverse), (std::vector<long>{3, 1, 2, 0}));
    // Different plain orders can lead to the same repaired one: this gives {3, 1, 2, 0} again.
    reorder(env, *p, {3, 2, 1, 0});
    EXPECT_EQ(valuesOf(p->permutation), (std::vector<long>{3, 1, 2, 0}));
    reorder(env, *p, {0, 3, 2, 1});
    EXPECT_EQ(valuesOf(p->permutation), (std::vector<long>{3, 0, 1, 2}));
}

TEST(PrecedenceRepair, MatchesTheBestRespectingOrderOnRandomInstances) {
    // The seed is printed so that a failing run can be repeated.
    const unsigned seed = testSeed();
    std::cout << "precedence repair seed " << seed << std::endl;
    std::mt19937 random(seed);
    for (int round = 0; round < 40; ++round) {
        const int n = 2 + static_cast<int>(random() % 6);
        // Precedences along a random order cannot form a cycle.
        std::vector<int> topological(static_cast<std::size_t>(n));
        std::iota(topological.begin(), topological.end(), 0);
        std::shuffle(topological.begin(), topological.end(), random);
        // Between 0 and n lists, so that precedence lists shorter than n are covered too.
        Precedences precedences(static_cast<std::size_t>(random() % (n + 1)));
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b) {
                const int from = topological[static_cast<std::size_t>(a)];
                // The random draw stands first, so each pair uses up one number whether or not its
                // first element has a list.
                if (random() % 3 == 0 && from < static_cast<int>(precedences.size()))
                    precedences[static_cast<std::size_t>(from)].push_back(topological[static_cast<std::size_t>(b)]);
            }
        std::vector<int> plain(static_cast<std::size_t>(n));
        std::iota(plain.begin(), plain.end(), 0);
        std::shuffle(plain.begin(), plain.end(), random);

        Env env;
        EfficientPermutationWrapper* p = env.createPrecedencePermutation(n, {}, precedences, 0.7);
        // The permutation is built with the identity and then reordered, so the comparison
        // exercises the update of the repair and not just its first evaluation.
        reorder(env, *p, plain);
        const std::vector<long> order = valuesOf(p->permutation);
        ASSERT_EQ(order, bestRepair(plain, precedences)) << "round " << round;
        const std::vector<long> inverse = valuesOf(p->inverse);
        // Checks the defining relation: the element at place k must have k as its inverse entry.
        for (int k = 0; k < n; ++k) EXPECT_EQ(inverse[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])], k);
    }
}

// The repair exists once for the main terms and once for the scenario. Inputs and outputs each
// have a single scenario term, and the scenario outputs must be right from creation, without any
// update.
TEST(PrecedenceRepair, TheScenarioSideRepairsItsOwnCopy) {
    Env env(nullptr, nullptr, true);
    EfficientPermutationWrapper* p = env.createPrecedencePermutation(3, {2, 0, 1}, {{2}}, 0.7);
    for (TermWrapper* w : p->permutation) ASSERT_EQ(w->scenarioTerms.size(), 1u);
    for (TermWrapper* w : p->inverse) ASSERT_EQ(w->scenarioTerms.size(), 1u);
    for (TermWrapper* w : p->variables) ASSERT_EQ(w->scenarioTerms.size(), 1u);
    EXPECT_EQ(valuesOf(p->permutation, true), (std::vector<long>{0, 2, 1}));
    EXPECT_EQ(valuesOf(p->inverse, true), (std::vector<long>{0, 2, 1}));
    // The scenario term belongs to another environment than the main term, and the main
    // environment can find it in its owner map.
    EXPECT_NE(p->permutation[0]->firstScenarioTerm()->env, p->permutation[0]->mainTerm->env);
    EXPECT_EQ(env.scenarioOwners.count(p->permutation[1]->firstScenarioTerm()), 1u);
}

TEST(PrecedenceRepair, TheOutputsStandAboveTheRepairAndFollowItsDeterminism) {
    Env env;
    EfficientPermutationWrapper* p = env.createPrecedencePermutation(3, {}, {{2}}, 0.7);
    // The repair is expected as the last composite. dynamic_cast yields null for another type, so
    // the assertion guards the accesses below.
    auto* repair = dynamic_cast<Nevora_Impl::PrecedencePermutation*>(env.composites.back());
    ASSERT_NE(repair, nullptr);
    EXPECT_EQ(repair->level, 1);
    // Counts the direct predecessors of each element: only element 2 has one, namely 0.
    EXPECT_EQ(repair->inDegree, (std::vector<int>{0, 0, 1}));
    for (TermWrapper* w : p->permutation) {
        // One level above the repair, so that an evaluation by ascending level reaches the outputs
        // after the order they read.
        EXPECT_EQ(w->mainTerm->level, 2);
        EXPECT_TRUE(w->mainTerm->deterministic);
    }
}

}  // namespace
}  // namespace env_tests
