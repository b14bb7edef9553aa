// Moves of one or two variables, permutation members included: a member moved
// to an element exchanges it with the member that holds it, and the inverse
// entries follow. A move (i, j) must end exactly as if j had moved first and
// i then, on every side the move reaches.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <numeric>
#include <random>
#include <vector>

#include "builders/EnvBuilders.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/VadrinVariable.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

namespace env_tests {
namespace {

using Nevora_Impl::MutableData;
using Nevora_Impl::VadrinVariable;
using Nevora_Impl::VariableTerm;

// A permutation group laid out by hand as the permutation creator lays it
// out: inverse data wrappers, then one member variable per position.
struct Group {
    // Index of the group in the environment's lists of positions and members, taken from their
    // size before the group is added.
    int number = 0;
    // Members are created one after the other, so member j is variable first + j.
    int first = 0;  // variable index of member 0
    std::vector<TermWrapper*> members;
    // Indexed by element: entry e holds the position of the member that has element e, the inverse
    // of the members' values.
    std::vector<TermWrapper*> positions;
};

// Entry j of the order is the element member j starts with. The order must be a permutation of 0
// to n - 1, as a repeated element would leave a null entry in the positions.
Group makeGroup(Env& env, const std::vector<int>& order) {
    const int n = static_cast<int>(order.size());
    Group g;
    g.number = static_cast<int>(env.groupPositions.size());
    g.first = static_cast<int>(env.variableTerms.size());
    g.positions.resize(order.size());
    for (int j = 0; j < n; ++j) {
        auto* w = new TermWrapper(&env);
        w->mainTerm = new MutableData(&env, 0, Value(static_cast<long>(j)));
        if (env.scenarioEnv) {
            // One scenario term stands for the whole scenario side and starts with the same value
            // as the main term. It has to be in place before the registration, which maps the
            // scenario terms it finds.
            w->scenarioTerms.push_back(new MutableData(env.scenarioEnv.get(), 0, Value(static_cast<long>(j))));
            env.registerWrapper(w);
        }
        // The wrapper with value j goes to the slot of the element that member j holds. For the
        // order 2, 0, 1 the slots 0, 1, 2 end up with the values 1, 2, 0.
        g.positions[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])] = w;
    }
    env.groupPositions.push_back(g.positions);
    for (int j = 0; j < n; ++j) {
        const long element = order[static_cast<std::size_t>(j)];
        auto* w = new TermWrapper(&env);
        w->mainTerm = new VariableTerm(&env, element, n - 1);
        if (env.scenarioEnv) {
            w->scenarioTerms.push_back(new VariableTerm(env.scenarioEnv.get(), element, n - 1));
            env.registerWrapper(w);
        }
        auto* v = new VadrinVariable(&env, Dialectic::permutationKind, 0, n - 1, w);
        // Group number and member position tie the variable to the lists above, so that a move of
        // it can find the holder of an element and the inverse entries.
        v->group = g.number;
        v->member = j;
        env.searchVariables.push_back(v);
        // Only the main term is a key here; the scenario term is reached through the wrapper.
        env.variableByTerm[static_cast<VariableTerm*>(w->mainTerm)] = v;
        g.members.push_back(w);
    }
    env.groupMembers.push_back(g.members);
    env.maxGroupSize = std::max(env.maxGroupSize, n);
    return g;
}

// Reads the terms directly instead of asking the environment, so that either side can be checked
// alone. The scenario side exists only in a stochastic environment.
std::vector<long> elementsOf(const Group& g, bool scenarioSide) {
    std::vector<long> elements;
    for (TermWrapper* m : g.members)
        elements.push_back((scenarioSide ? m->firstScenarioTerm() : m->mainTerm)->value.longRef());
    return elements;
}

std::vector<long> positionsOf(const Group& g, bool scenarioSide) {
    std::vector<long> positions;
    for (TermWrapper* p : g.positions)
        positions.push_back((scenarioSide ? p->firstScenarioTerm() : p->mainTerm)->value.longRef());
    return positions;
}

// Computes the expected inverse from the elements alone, independent of the entries the
// environment maintains: 2, 0, 1 gives 1, 2, 0.
std::vector<long> inverseOf(const std::vector<long>& elements) {
    std::vector<long> inverse(elements.size());
    for (std::size_t j = 0; j < elements.size(); ++j) inverse[static_cast<std::size_t>(elements[j])] = static_cast<long>(j);
    return inverse;
}

// The sum of (position + 1) * element over a group: a composite above every
// member, so that the drain has something to bring up to date.
TermWrapper* weightedSum(Env& env, const Group& g) {
    // The weights differ from member to member, so an exchange changes the total: 0, 1, 2, 3 gives
    // 20, and after members 0 and 2 exchange, 2, 1, 0, 3 gives 16. With equal weights a lost
    // exchange would go unnoticed.
    std::vector<TermWrapper*> products;
    for (std::size_t j = 0; j < g.members.size(); ++j)
        products.push_back(Nevora_Impl::makeSumProdWrapperValueRight(Nevora_Impl::sumProdProduct, g.members[j],
                                                                     Value(static_cast<long>(j + 1))));
    return makeSum(env, products);
}

long weightedSumOf(const std::vector<long>& elements) {
    long total = 0;
    for (std::size_t j = 0; j < elements.size(); ++j) total += static_cast<long>(j + 1) * elements[j];
    return total;
}

TEST(PermutationMoves, MovingAMemberToAnElementExchangesItWithItsHolder) {
    Env env;
    Group g = makeGroup(env, {0, 1, 2, 3});
    env.evaluationTarget = weightedSum(env, g);
    env.prepareUpdates();
    // Member 0 takes element 2, which member 2 held.
    EXPECT_EQ(env.evaluateMove(g.first, -1, false, false, false, 2, 0), 1 * 2 + 2 * 1 + 3 * 0 + 4 * 3);
    EXPECT_EQ(elementsOf(g, false), (std::vector<long>{2, 1, 0, 3}));
    // A single exchange from the identity is its own inverse, which is why elements and positions
    // read the same here.
    EXPECT_EQ(positionsOf(g, false), (std::vector<long>{2, 1, 0, 3}));
}

TEST(PermutationMoves, TwoMembersExchangingWithEachOtherEndWithExactlyThatExchange) {
    Env env;
    // Member 0 starts with 3 and member 3 with 2. Once member 3 has taken 3, member 0 already
    // holds the 2 it is to get, so its own move must change nothing; a second exchange would
    // restore the start.
    Group g = makeGroup(env, {3, 1, 0, 2});
    env.evaluationTarget = weightedSum(env, g);
    env.prepareUpdates();
    // Member 0 takes member 3's element and member 3 takes member 0's.
    env.evaluateMove(g.first, g.first + 3, false, false, false, 2, 3);
    EXPECT_EQ(elementsOf(g, false), (std::vector<long>{2, 1, 0, 3}));
    EXPECT_EQ(positionsOf(g, false), inverseOf({2, 1, 0, 3}));
}

TEST(PermutationMoves, AMemberMovedToItsOwnElementOnlyWritesTheSecondVariable) {
    Env env;
    Group g = makeGroup(env, {0, 1, 2});
    TermWrapper* z = env.addVariable(1, true, 0, 9, 4);
    env.evaluationTarget = makeSum(env, {weightedSum(env, g), z});
    env.prepareUpdates();
    // The plain variable was added after the three members, so it is the last one, index 3.
    const int zIndex = static_cast<int>(env.variableTerms.size()) - 1;
    env.evaluateMove(g.first + 1, zIndex, false, false, false, 1, 7);
    // Member 1 already holds element 1, so the group stays as it is, while the plain variable
    // still goes from 4 to 7.
    EXPECT_EQ(elementsOf(g, false), (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(valueOf(z->mainTerm), 7.0);
    // The same with a second member that does move.
    env.evaluateMove(g.first + 1, g.first + 2, false, false, false, 1, 0);
    // Member 2 takes element 0 from member 0, which receives 2 in return. Member 1 is again moved
    // to its own element and stays.
    EXPECT_EQ(elementsOf(g, false), (std::vector<long>{2, 1, 0}));
    EXPECT_EQ(positionsOf(g, false), inverseOf({2, 1, 0}));
}

TEST(PermutationMoves, FullEvaluationRebuildsTheInverseFromTheMembers) {
    Env env(nullptr, nullptr, true);
    Group g = makeGroup(env, {0, 1, 2});
    env.evaluationTarget = weightedSum(env, g);
    env.prepareUpdates();
    // One value per variable in index order, here the new elements of the three members.
    const double values[] = {1, 2, 0};
    EXPECT_EQ(env.evaluate(values, false, false, false), 1 * 1 + 2 * 2 + 3 * 0);
    // The inverse of 1, 2, 0 is 2, 0, 1. The two differ, so positions that were merely copied from
    // the elements, or left at the start order, would be caught on either side.
    EXPECT_EQ(positionsOf(g, false), inverseOf({1, 2, 0}));
    EXPECT_EQ(positionsOf(g, true), inverseOf({1, 2, 0}));
}

// The reference: a model of the variables alone.
struct ReferenceModel {
    std::vector<std::vector<long>> groups;
    std::vector<long> plain;
    // Variable index -> (group, member) or (-1, plain index).
    std::vector<std::pair<int, int>> where;

    // For a member, x must be an element of its group: the holder is found by search, and a
    // missing element would make the exchange index past the end. A member that already holds x is
    // exchanged with itself, which changes nothing.
    void set(int variable, double x) {
        const auto [group, member] = where[static_cast<std::size_t>(variable)];
        if (group < 0) {
            plain[static_cast<std::size_t>(member)] = std::lround(x);
            return;
        }
        std::vector<long>& elements = groups[static_cast<std::size_t>(group)];
        const long element = static_cast<long>(x);
        const auto holder = std::find(elements.begin(), elements.end(), element) - elements.begin();
        std::swap(elements[static_cast<std::size_t>(member)], elements[static_cast<std::size_t>(holder)]);
    }
    bool isMember(int variable) const { return where[static_cast<std::size_t>(variable)].first >= 0; }
};

class RandomMoves : public ::testing::TestWithParam<bool> {};

TEST_P(RandomMoves, EndAsTheSecondVariableMovingFirstAndTheFirstThen) {
    const bool stochastic = GetParam();
    const unsigned seed = testSeed();
    std::cout << "permutation move seed " << seed << " (replay with KALNEVORA_ORACLE_SEED=" << seed << ")\n";
    // Both the shuffled start orders and the moves draw from this one engine, so the printed seed
    // repeats the whole run.
    std::mt19937 random(seed);

    Env env(nullptr, nullptr, stochastic);
    ReferenceModel reference;
    std::vector<Group> groups;
    std::vector<TermWrapper*> plain;
    auto addGroup = [&](int n) {
        std::vector<int> order(static_cast<std::size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        groups.push_back(makeGroup(env, order));
        reference.groups.emplace_back(order.begin(), order.end());
        // Entries must be appended in the order in which the environment gets its variables,
        // because the reference looks a variable up by the environment's index.
        for (int j = 0; j < n; ++j) reference.where.emplace_back(static_cast<int>(groups.size()) - 1, j);
    };
    auto addPlain = [&] {
        plain.push_back(env.addVariable(1, true, 0, 20, 3));
        reference.plain.push_back(3);
        reference.where.emplace_back(-1, static_cast<int>(plain.size()) - 1);
    };
    // Groups and plain variables alternate, giving variables 0 to 4, 5, 6 to 8 and 9. A variable
    // index in the second group thus differs from the member position.
    addGroup(5);
    addPlain();
    addGroup(3);
    addPlain();
    std::vector<TermWrapper*> parts;
    for (const Group& g : groups) parts.push_back(weightedSum(env, g));
    for (TermWrapper* p : plain) parts.push_back(p);
    env.evaluationTarget = makeSum(env, parts);
    env.prepareUpdates();

    const int n = static_cast<int>(env.variableTerms.size());
    auto randomValue = [&](int variable) {
        const auto [group, member] = reference.where[static_cast<std::size_t>(variable)];
        // A plain variable ranges over 0 to 20, hence 21 values; a member may take any element of
        // its group, its own included.
        const int size = group < 0 ? 21 : static_cast<int>(reference.groups[static_cast<std::size_t>(group)].size());
        return static_cast<double>(std::uniform_int_distribution<int>(0, size - 1)(random));
    };
    for (int step = 0; step < 400; ++step) {
        const int i = std::uniform_int_distribution<int>(0, n - 1)(random);
        // The range starts at -1, which stands for no second variable, and j may equal i, so
        // single moves and repeated variables are covered too.
        const int j = std::uniform_int_distribution<int>(-1, n - 1)(random);
        const double xi = randomValue(i);
        const double xj = j >= 0 ? randomValue(j) : 0;
        // In a stochastic run sampled and full moves alternate, starting with a sampled one, so
        // each full move has to bring in the change that the main side missed.
        const bool sampled = stochastic && step % 2 == 0;
        const double got = env.evaluateMove(i, j, sampled, false, false, xi, xj);

        // The second variable goes first. For a member this matters even if j equals i: from 0, 1,
        // 2, moving member 0 to 1 and then to 2 ends at 2, 0, 1, while moving it to 2 at once ends
        // at 2, 1, 0. A plain variable would simply be overwritten.
        if (j >= 0 && (j != i || reference.isMember(j))) reference.set(j, xj);
        reference.set(i, xi);
        // The expected total is summed anew from the reference at each step, so an error in the
        // environment's incremental update cannot carry over into it. The totals are small
        // integers, which a double holds exactly.
        long expected = 0;
        for (const auto& elements : reference.groups) expected += weightedSumOf(elements);
        for (long p : reference.plain) expected += p;
        ASSERT_EQ(got, static_cast<double>(expected)) << "step " << step;

        // A sampled move of a stochastic model reaches only the scenario
        // side; the main side catches up with the next full one.
        const std::vector<bool> sides = stochastic ? (sampled ? std::vector<bool>{true} : std::vector<bool>{true, false})
                                                   : std::vector<bool>{false};
        for (bool scenarioSide : sides)
            for (std::size_t g = 0; g < groups.size(); ++g) {
                ASSERT_EQ(elementsOf(groups[g], scenarioSide), reference.groups[g]) << "step " << step;
                // The total does not depend on the inverse entries, so they need this check of
                // their own.
                ASSERT_EQ(positionsOf(groups[g], scenarioSide), inverseOf(reference.groups[g])) << "step " << step;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, RandomMoves, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Stochastic") : std::string("Deterministic");
                         });

// ------------------------------------------------------------ group slots

TEST(GroupSlots, SizesValuesAndTheCheckOfAnAssignment) {
    Env env;
    Group a = makeGroup(env, {2, 0, 1});
    Group b = makeGroup(env, {1, 0});
    EXPECT_EQ(env.groupSizes(), (std::vector<int>{3, 2}));

    // The slot writes through bare pointers, so each buffer must already have the size of its
    // group.
    std::vector<int> elementA(3), positionA(3), elementB(2), positionB(2);
    int* elementAt[] = {elementA.data(), elementB.data()};
    int* positionOf[] = {positionA.data(), positionB.data()};
    env.groupValues(elementAt, positionOf);
    EXPECT_EQ(elementA, (std::vector<int>{2, 0, 1}));
    // Positions are indexed by element: element 0 is held by member 1, element 1 by member 2 and
    // element 2 by member 0.
    EXPECT_EQ(positionA, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(elementB, (std::vector<int>{1, 0}));
    EXPECT_EQ(positionB, (std::vector<int>{1, 0}));

    // The assignment is one flat array in variable order, three values for the first group and two
    // for the second. It need not match the current values: the second group holds 1, 0 but is
    // given 0, 1.
    const double permutations[] = {2, 0, 1, 0, 1};
    EXPECT_TRUE(env.checkGroups(permutations));
    const double repeated[] = {1, 1, 0, 0, 1};
    EXPECT_FALSE(env.checkGroups(repeated));
    // The first group is valid here and only the second repeats an element, so the check must go
    // on past the first group and start at the right offset.
    const double secondRepeated[] = {2, 0, 1, 1, 1};
    EXPECT_FALSE(env.checkGroups(secondRepeated));
}

}  // namespace
}  // namespace env_tests
