/*
 * Builds sorting nodes over small lists of changeable leaves and compares their outputs with
 * hand-worked or recomputed orders. The constructors already fill the outputs, so first results
 * are read straight away; later ones need setValue on the leaves and then env.drain(), which
 * carries the batch of changes to the node. The outputs form three parallel lists: sorted values
 * and permutation are indexed by position, the inverse permutation by child. Tables of cases pin
 * down ties, rounding and undefined keys, single tests cover switching off, partial ordering and
 * empty lists, and a random test checks the same relations after many updates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "conditions/DoubleSorting.hpp"
#include "conditions/ExtremeSorting.hpp"
#include "conditions/LongSorting.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/Random.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

using Nevora_Impl::globalGenerator;

namespace {

using DataStructures::Value;
using Nevora_Impl::DoubleSorting;
using Nevora_Impl::Env;
using Nevora_Impl::ExtremeSorting;
using Nevora_Impl::LongSorting;
using Nevora_Impl::MutableData;
using Nevora_Impl::SortingTerm;
using Nevora_Impl::Term;

// Data leaves holding the values, and the same leaves as children.
struct Inputs {
    std::vector<MutableData*> leaves;
    std::vector<Term*> terms;

    // Index i means the same child in both vectors, so changing leaves[i] changes the term that
    // the sorting node received as item i.
    Inputs(Env& env, const std::vector<Value>& values) {
        for (const Value& v : values) {
            leaves.push_back(new MutableData(&env, 0, v));
            terms.push_back(leaves.back());
        }
    }
};

// Long and double outputs both come back as double, so one expected list serves either kind. The
// largest long converts to 2^63, which is also what the literal 9223372036854775807.0 rounds to.
std::vector<double> numbers(const std::vector<MutableData*>& outputs) {
    std::vector<double> out;
    for (const MutableData* o : outputs) out.push_back(o->value.toDouble());
    return out;
}

std::vector<long> longs(const std::vector<MutableData*>& outputs) {
    std::vector<long> out;
    for (const MutableData* o : outputs) out.push_back(o->value.longRef());
    return out;
}

enum class Kind { Long, Double };

// Covers the two kinds that need nothing but the item list. ExtremeSorting also takes a count and
// a direction, so its tests construct it directly.
SortingTerm* makeSorting(Kind kind, Env& env, const std::vector<Term*>& terms) {
    if (kind == Kind::Long) return new LongSorting(&env, terms);
    return new DoubleSorting(&env, terms);
}

// permutation[k] is the child standing at position k, and inverse[i] is the position of child i.
// For the items 2.5, -2.5, 0.4 the permutation is 1, 2, 0 because child 1 is smallest, and the
// inverse is 2, 0, 1 because child 0 ends at position 2.
struct FullCase {
    std::string name;
    Kind kind;
    std::vector<Value> values;
    std::vector<double> sorted;
    std::vector<long> permutation;
    std::vector<long> inverse;
    // How many positions at the end hold undefined keys.
    std::size_t undefinedTail = 0;
};

class FullSorting : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullSorting, OutputsShowTheOrder) {
    const FullCase& c = GetParam();
    Env env;
    Inputs in(env, c.values);
    SortingTerm* s = makeSorting(c.kind, env, in.terms);
    EXPECT_EQ(numbers(s->sortedValues), c.sorted);
    EXPECT_EQ(longs(s->permutation), c.permutation);
    EXPECT_EQ(longs(s->inversePermutation), c.inverse);
    // The outputs take the kind of the node and not of the child: a LongSorting over 2.5 yields
    // the long 3, while a DoubleSorting over the long 3 yields a double.
    for (std::size_t k = 0; k < s->sortedValues.size(); ++k) {
        EXPECT_EQ(s->sortedValues[k]->value.isLong(), c.kind == Kind::Long);
        // With four items and a tail of 2, positions 2 and 3 must be undefined. With a tail of 0
        // the right side is false throughout, since k stays below the size.
        EXPECT_EQ(s->sortedValues[k]->value.isUndefined(), k + c.undefinedTail >= c.sorted.size());
    }
}

// The number 2 stays readable beneath the undefined mark, which is why the expected sorted lists
// show a 2 at the undefined positions.
Value undefinedTwo() {
    Value v(2.0);
    v.undefined = 1;
    return v;
}

// Equal negative keys come out in reverse item order, equal positive ones in item order.
// 0.49999999999999994 is the largest double below one half; adding 0.5 and truncating would give
// 1, so the case demands a rounding that yields 0. In the double case with undefined items 0 and
// 2, the defined children 3 and 1 come first, giving 3, 1, 0, 2.
INSTANTIATE_TEST_SUITE_P(
    SortingTerms, FullSorting,
    ::testing::Values(
        FullCase{"LongRoundsHalvesAway", Kind::Long, {Value(2.5), Value(-2.5), Value(0.4)}, {-3, 0, 3}, {1, 2, 0},
                 {2, 0, 1}},
        FullCase{"LongEqualNegativesReversed", Kind::Long, {Value(-1L), Value(-1L)}, {-1, -1}, {1, 0}, {1, 0}},
        FullCase{"LongEqualPositivesKeepOrder", Kind::Long, {Value(1L), Value(1L)}, {1, 1}, {0, 1}, {0, 1}},
        FullCase{"LongThree", Kind::Long, {Value(5L), Value(3L), Value(9L)}, {3, 5, 9}, {1, 0, 2}, {1, 0, 2}},
        FullCase{"LongJustBelowHalfIsZero", Kind::Long, {Value(0.49999999999999994), Value(true)}, {0, 1}, {0, 1},
                 {0, 1}},
        // NaN and infinities have a defined key (0 and the long range's ends).
        FullCase{"LongNonFinite", Kind::Long, {Value(1e300), Value(std::nan("")), Value(-1e300)},
                 {-9223372036854775807.0 - 1, 0, 9223372036854775807.0}, {2, 1, 0}, {2, 1, 0}},
        FullCase{"DoubleKeepsFractions", Kind::Double, {Value(2.5), Value(-2.5), Value(0.4)}, {-2.5, 0.4, 2.5},
                 {1, 2, 0}, {2, 0, 1}},
        // Undefined keys are never compared: they stand last, in item order, and read undefined.
        FullCase{"DoubleUndefinedKeysGoLast", Kind::Double, {undefinedTwo(), Value(3L), undefinedTwo(), Value(1L)},
                 {1, 3, 2, 2}, {3, 1, 0, 2}, {2, 1, 3, 0}, 2},
        FullCase{"LongUndefinedKeyGoesLast", Kind::Long, {Value(3L), undefinedTwo(), Value(-4L)}, {-4, 3, 2},
                 {2, 0, 1}, {1, 2, 0}, 1},
        FullCase{"LongEmpty", Kind::Long, {}, {}, {}, {}},
        FullCase{"DoubleEmpty", Kind::Double, {}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<FullCase>& info) { return info.param.name; });

// The changed children are merged in front of unchanged equal keys; a full
// pass keeps list order among equal non-negative keys instead.
struct ChangeCase {
    std::string name;
    std::vector<long> start;
    // Pairs of child index and new value, applied in this order and handed to the node as one
    // batch.
    std::vector<std::pair<int, long>> changes;
    std::vector<long> permutation;
};

class SortingChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SortingChanges, PermutationAfterUpdate) {
    const ChangeCase& c = GetParam();
    Env env;
    std::vector<Value> values(c.start.begin(), c.start.end());
    Inputs in(env, values);
    auto* s = new LongSorting(&env, in.terms);
    // The single drain comes after the whole loop because the number of children changed in one
    // update decides between merging and a full pass. Draining inside the loop would turn each
    // case into a series of one-child merges.
    for (auto [slot, v] : c.changes) in.leaves[slot]->setValue(Value(v));
    env.drain();
    EXPECT_EQ(longs(s->permutation), c.permutation);
    // Checks the values separately from the expected permutation, so a right index list with stale
    // sorted values still fails.
    std::vector<long> sorted = longs(s->sortedValues);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

// Two changes of six are exactly a third and still merge: the values become 1, 2, 3, 4, 2, 1, and
// changed children 5 and 4 go ahead of the equal children 0 and 1, giving 5, 0, 4, 1, 2, 3. A
// third change tips it into a full pass, where child 0 precedes child 5 again.
INSTANTIATE_TEST_SUITE_P(
    SortingTerms, SortingChanges,
    ::testing::Values(ChangeCase{"ChangedGoesBeforeEqual", {1, 2, 3}, {{2, 1}}, {2, 0, 1}},
                      ChangeCase{"ChangedFirstStaysFirst", {1, 2, 3}, {{0, 2}}, {0, 1, 2}},
                      // Two changes out of three exceed a third: full pass.
                      ChangeCase{"TwoOfThreeIsFullPass", {1, 2, 3}, {{2, 1}, {1, 5}}, {0, 2, 1}},
                      ChangeCase{"TwoChangesOfSixAreMerged", {1, 2, 3, 4, 5, 6}, {{5, 1}, {4, 2}}, {5, 0, 4, 1, 2, 3}},
                      ChangeCase{"ThreeChangesOfSixAreFullPass", {1, 2, 3, 4, 5, 6}, {{5, 1}, {4, 2}, {3, 2}},
                                 {0, 5, 1, 3, 4, 2}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// These are the values that ChangedGoesBeforeEqual ends with, but built directly. Here child 0
// precedes child 2, there child 2 comes first, so the order of ties depends on how the values were
// reached.
TEST(SortingTerms, FullPassOverEqualValuesKeepsListOrder) {
    Env env;
    Inputs in(env, {Value(1L), Value(2L), Value(1L)});
    auto* s = new LongSorting(&env, in.terms);
    EXPECT_EQ(longs(s->permutation), (std::vector<long>{0, 2, 1}));
}

TEST(SortingTerms, OutputsSitAboveTheNodeAndFollowItsDeterminism) {
    Env env;
    Inputs in(env, {Value(1L), Value(2L)});
    // Must be cleared before the node is built, because the test expects the constructor to pick
    // it up without any update.
    in.leaves[1]->deterministic = false;
    auto* s = new DoubleSorting(&env, in.terms);
    EXPECT_FALSE(s->deterministic);
    ASSERT_EQ(s->sortedValues.size(), 2u);
    for (auto* list : {&s->sortedValues, &s->permutation, &s->inversePermutation})
        for (const MutableData* o : *list) {
            EXPECT_EQ(o->level, s->level + 1);
            EXPECT_FALSE(o->deterministic);
        }
    // Made per child in the order sorted value, permutation, inverse.
    const std::vector<Nevora_Impl::BaseTerm*>& leaves = env.leaves;
    // Two children with three outputs each make six leaves, and they are the last ones registered
    // because nothing is created after the node.
    const std::size_t first = leaves.size() - 6;
    EXPECT_EQ(leaves[first], s->sortedValues[0]);
    EXPECT_EQ(leaves[first + 1], s->permutation[0]);
    EXPECT_EQ(leaves[first + 2], s->inversePermutation[0]);
    EXPECT_EQ(leaves[first + 3], s->sortedValues[1]);
}

// While switched off, the node keeps its old outputs even though its children change. It has
// missed those changes, so switching it on must sort from the current values instead of merging.
TEST(SortingTerms, SwitchedOnAgainSortsEverything) {
    Env env;
    Inputs in(env, {Value(1L), Value(2L), Value(3L), Value(4L), Value(5L), Value(6L)});
    auto* s = new LongSorting(&env, in.terms);
    s->deactivate();
    // The children become 10, 9, 8, 7, 6, 5, the exact reverse of the starting order, so no old
    // position is right by chance.
    for (int i = 0; i < 6; ++i) in.leaves[i]->setValue(Value(static_cast<long>(10 - i)));
    env.drain();
    EXPECT_EQ(longs(s->sortedValues), (std::vector<long>{1, 2, 3, 4, 5, 6}));
    s->activate();
    env.drain();
    EXPECT_EQ(longs(s->sortedValues), (std::vector<long>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(longs(s->permutation), (std::vector<long>{5, 4, 3, 2, 1, 0}));
}

TEST(ExtremeSortingTerm, ChangeOutsideTheTopMovesOnlyItsValue) {
    Env env;
    Inputs in(env, {Value(4L), Value(1L), Value(3L)});
    // Asks for the single smallest item. Position 0 is then settled, while the two items behind it
    // may stand in either order.
    auto* s = new ExtremeSorting(&env, in.terms, 1, false);
    EXPECT_EQ(s->sortedValues[0]->value.doubleRef(), 1.0);
    EXPECT_EQ(s->permutation[0]->value.longRef(), 1);
    // The place of child 2 is looked up instead of assumed, since the order behind the top is not
    // fixed. It cannot be 0, which belongs to child 1.
    const int p = s->positions[2];
    ASSERT_GE(p, 1);
    const std::vector<long> permutation = longs(s->permutation);
    const std::vector<long> inverse = longs(s->inversePermutation);

    // Comparing generator states shows whether handling the change drew any random numbers. An
    // equal state means the value was replaced in place without a new random selection.
    const std::mt19937 before = globalGenerator;
    in.leaves[2]->setValue(Value(2L));
    env.drain();
    EXPECT_TRUE(globalGenerator == before);
    EXPECT_EQ(s->sortedValues[p]->value.doubleRef(), 2.0);
    EXPECT_EQ(longs(s->permutation), permutation);
    EXPECT_EQ(longs(s->inversePermutation), inverse);

    // 0 is below the current smallest value 1, so child 2 must now enter the top and the index
    // outputs have to follow.
    in.leaves[2]->setValue(Value(0L));
    env.drain();
    EXPECT_EQ(s->sortedValues[0]->value.doubleRef(), 0.0);
    EXPECT_EQ(s->permutation[0]->value.longRef(), 2);
    EXPECT_EQ(s->inversePermutation[2]->value.longRef(), 0);
    EXPECT_EQ(s->positions[2], 0);
}

TEST(ExtremeSortingTerm, LargestFirstDescending) {
    Env env;
    Inputs in(env, {Value(4L), Value(1L), Value(3L), Value(2L)});
    auto* s = new ExtremeSorting(&env, in.terms, 2, true);
    EXPECT_EQ(s->sortedValues[0]->value.doubleRef(), 4.0);
    EXPECT_EQ(s->sortedValues[1]->value.doubleRef(), 3.0);
    EXPECT_EQ(s->inversePermutation[0]->value.longRef(), 0);
    // The count of 2 settles the places of 4 and 3 only. The values 1 and 2 may follow in either
    // order, so they are sorted before comparing.
    std::vector<double> rest{s->sortedValues[2]->value.doubleRef(), s->sortedValues[3]->value.doubleRef()};
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<double>{1.0, 2.0}));
}

TEST(ExtremeSortingTerm, TopNumberOfAllOrdersEverything) {
    Env env;
    Inputs in(env, {Value(4L), Value(1L), Value(3L), Value(2L), Value(0L)});
    auto* s = new ExtremeSorting(&env, in.terms, 5, false);
    EXPECT_EQ(numbers(s->sortedValues), (std::vector<double>{0, 1, 2, 3, 4}));
    // The largest item becomes the smallest: 4, 1, 3, 2, 0 turns into -1, 1, 3, 2, 0, which moves
    // every other item up by one position.
    in.leaves[0]->setValue(Value(-1L));
    env.drain();
    EXPECT_EQ(numbers(s->sortedValues), (std::vector<double>{-1, 0, 1, 2, 3}));
}

// Counts the builder refuses; the term copes with them by full passes.
TEST(ExtremeSortingTerm, CountsOutsideTheListMakeFullPasses) {
    for (int top : {0, -2, 7}) {
        Env env;
        Inputs in(env, {Value(4L), Value(1L), Value(3L)});
        auto* s = new ExtremeSorting(&env, in.terms, top, false);
        in.leaves[0]->setValue(Value(0L));
        env.drain();
        const std::vector<double> sorted = numbers(s->sortedValues);
        // A count above the three items orders the full list. For 0 and -2 no position is
        // promised, so the check below only asks that the values 0, 1, 3 are all present.
        if (top > 3) {
            EXPECT_EQ(sorted, (std::vector<double>{0, 1, 3}));
        }
        std::vector<double> all = sorted;
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (std::vector<double>{0, 1, 3})) << top;
    }
}

TEST(SortingTerms, EmptyListHasNoOutputsAndNoWork) {
    Env env;
    const std::mt19937 before = globalGenerator;
    auto* a = new DoubleSorting(&env, {});
    auto* b = new ExtremeSorting(&env, {}, 1, true);
    // The updates are called directly, since an empty list has no child whose change could trigger
    // them.
    a->update(false);
    b->update(false);
    EXPECT_TRUE(a->sortedValues.empty());
    EXPECT_TRUE(b->inversePermutation.empty());
    EXPECT_TRUE(globalGenerator == before);
}

// After random changes of random subsets, every output agrees with the
// current values of the children.
void checkAgainstValues(const SortingTerm& s, const std::vector<MutableData*>& leaves, Kind kind, int top,
                        bool maximize, const std::string& context) {
    const int n = static_cast<int>(leaves.size());
    std::vector<double> keys;
    for (const MutableData* leaf : leaves) {
        const double v = leaf->value.toDouble();
        // Repeats the rounding of a LongSorting, so a child of 0.5 is expected to show up as 1.
        keys.push_back(kind == Kind::Long ? static_cast<double>(Value(v).rounded().longRef()) : v);
    }
    std::vector<long> permutation = longs(s.permutation);
    std::vector<long> inverse = longs(s.inversePermutation);
    std::vector<double> sorted = numbers(s.sortedValues);
    std::vector<bool> seen(n, false);
    for (int k = 0; k < n; ++k) {
        const long child = permutation[k];
        // Rejects an index that is out of range or repeated before it is used below. A failed
        // ASSERT leaves this helper only; the calling test carries on.
        ASSERT_TRUE(child >= 0 && child < n && !seen[child]) << context;
        seen[child] = true;
        EXPECT_EQ(inverse[child], k) << context;
        EXPECT_EQ(sorted[k], keys[child]) << context;
    }
    std::vector<double> expected = keys;
    if (maximize)
        std::sort(expected.begin(), expected.end(), std::greater<>());
    else
        std::sort(expected.begin(), expected.end());
    // A negative count stands for a complete sort. Otherwise only the first top positions are
    // compared in order, and the loop above has already tied the rest to their children.
    const int ordered = top < 0 ? n : top;
    for (int k = 0; k < ordered; ++k) EXPECT_EQ(sorted[k], expected[k]) << context << " position " << k;
}

TEST(SortingTerms, RandomChangesAgreeWithTheValues) {
    // The seed is put into the trace so that a failing run can be repeated.
    const unsigned seed = env_tests::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 60; ++round) {
        Env env;
        const int n = 1 + static_cast<int>(rng() % 40);
        std::vector<Value> values;
        // Few distinct values, so that ties are common.
        for (int i = 0; i < n; ++i) values.emplace_back(static_cast<double>(rng() % 9) * 0.5 - 2.0);
        Inputs in(env, values);
        // Rounds cycle through long, double, smallest-first extreme and largest-first extreme. The
        // extreme kinds get a count from 1 to n, so it stays within the list.
        const int kindCode = round % 4;
        const int top = kindCode >= 2 ? 1 + static_cast<int>(rng() % n) : -1;
        const bool maximize = kindCode == 3;
        const Kind kind = kindCode == 0 ? Kind::Long : Kind::Double;
        SortingTerm* s = kindCode >= 2 ? static_cast<SortingTerm*>(new ExtremeSorting(&env, in.terms, top, maximize))
                                       : makeSorting(kind, env, in.terms);
        for (int step = 0; step < 40; ++step) {
            // Every fifth step may touch up to n children, the others at most three, so large and
            // small batches both occur. A child may be drawn twice in one step, and its last value
            // counts.
            const int changes = 1 + static_cast<int>(rng() % (step % 5 == 0 ? n : 3));
            for (int c = 0; c < changes; ++c)
                in.leaves[rng() % n]->setValue(Value(static_cast<double>(rng() % 9) * 0.5 - 2.0));
            env.drain();
            checkAgainstValues(*s, in.leaves, kind, top, maximize,
                               "round " + std::to_string(round) + " step " + std::to_string(step));
        }
    }
}

}  // namespace
