/*
 * Checks how random terms get their collected stores and their copies in later stages. Each test
 * builds a StochasticModel, hands its tables() to the functions under test, and then reads the
 * effect straight from the model's own vectors and maps. The order of calls matters: the first
 * request for a term creates its entry, and a repeated request must find that same entry and add
 * nothing.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/cpp/stochastic/StochasticFixture.hpp"

namespace {

using DataStructures::Value;
using namespace Nevora_Impl;
using stochastic_tests::StochasticModel;

TEST(StochasticStores, OneCollectedStorePerTerm) {
    StochasticModel model(100, 10);
    auto tables = model.tables();
    MutableData* x = model.randomTerm(Value(2.5));
    const int first = getStochasticStore(tables, x);
    EXPECT_EQ(getStochasticStore(tables, x), first);
    ASSERT_EQ(model.stores.size(), 1u);
    const StochasticStore& store = model.stores[first];
    ASSERT_EQ(store.samples.size(), 1u);
    EXPECT_TRUE(store.samples[0].isLong());
    EXPECT_EQ(store.samples[0].toLong(), 0) << "a placeholder until the first stochastic pass";
    EXPECT_EQ(store.stage, 1) << "readable from the stage after its term's";
    EXPECT_TRUE(store.multiSample);
    EXPECT_EQ(model.storeIndexByTerm.at(x), first);
    ASSERT_EQ(model.stageStores[0].size(), 1u);
    // The pair is filed under the term's own stage, 0, although the store itself carries stage 1.
    EXPECT_EQ(model.stageStores[0][0], std::make_pair(static_cast<Term*>(x), first));
}

TEST(StochasticStores, DeterministicTermsHaveNoStoreAndNoLiftedCopy) {
    StochasticModel model(100, 10);
    auto tables = model.tables();
    auto* constant = new ConstantData(&model.env, Value(3L));
    const std::size_t leaves = model.env.leaves.size();
    // The unary plus turns each captureless lambda into a plain function pointer, which gives the
    // braced list one element type to deduce.
    for (auto call : {+[](StochasticTables& t, Term* c) { getStochasticStore(t, c); },
                      +[](StochasticTables& t, Term* c) { liftToStage(t, c, 1); }}) {
        try {
            call(tables, constant);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Creating a Stochastic Store for a deterministic term!\n");
        }
    }
    // Both refusals must come before anything is added, so neither a store nor a leaf is left over
    // from the two calls.
    EXPECT_TRUE(model.stores.empty());
    EXPECT_EQ(model.env.leaves.size(), leaves);
}

TEST(StochasticStores, LiftedCopiesReplayTheOneCollectedStore) {
    StochasticModel model(100, 10);
    model.stageCount = 3;
    model.stageDataTerms.resize(3);
    model.stageStores.resize(3);
    model.stageAggregators.resize(3);
    auto tables = model.tables();
    Value v(7L);
    v.undefined = 1;
    MutableData* x = model.randomTerm(v);

    // Taken before the first lift, so the copy for stage 1 lands at this index. The repeated lift
    // adds no leaf, which is why the copy for stage 2 sits at leaf + 1.
    const int leaf = static_cast<int>(model.env.leaves.size());
    MutableData* atOne = liftToStage(tables, x, 1);
    EXPECT_EQ(liftToStage(tables, x, 1), atOne);
    MutableData* atTwo = liftToStage(tables, x, 2);
    EXPECT_NE(atTwo, atOne);

    EXPECT_EQ(model.stores.size(), 1u);
    EXPECT_EQ(atOne->stage, 1);
    EXPECT_EQ(atOne->level, 0);
    EXPECT_FALSE(atOne->deterministic);
    EXPECT_EQ(atOne->value.toLong(), 7);
    EXPECT_TRUE(atOne->value.isUndefined()) << "the copy starts from the term's value and flag";
    EXPECT_EQ(model.env.leaves[leaf], atOne);
    EXPECT_EQ(model.stageDataTerms[1], (std::vector<std::pair<int, int>>{{leaf, 0}}));
    EXPECT_EQ(model.stageDataTerms[2], (std::vector<std::pair<int, int>>{{leaf + 1, 0}}));
    EXPECT_EQ(model.env.stageCopies.at({x, 2}), atTwo);
    EXPECT_TRUE(atOne->subscribers->count == 0 && x->subscribers->count == 0) << "no subscription either way";
}

TEST(StochasticStores, ResolutionOneMakesSingleSampleStores) {
    StochasticModel model(1, 1);
    auto tables = model.tables();
    const int store = getStochasticStore(tables, model.randomTerm(Value(1.0)));
    EXPECT_FALSE(model.stores[store].multiSample);
    // Dropping the placeholder makes the count start at zero: of the two samples recorded next,
    // one remains.
    model.stores[store].samples.clear();
    model.stores[store].recordSample(Value(4L));
    model.stores[store].recordSample(Value(5L));
    EXPECT_EQ(model.stores[store].samples.size(), 1u);
}

TEST(StochasticStores, GrowStagesResizesOnlyWhenNeeded) {
    StochasticModel model(100, 10);
    auto tables = model.tables();
    growStages(tables, 0);
    EXPECT_EQ(model.resizeCalls, 0);
    // Stage 2 is an index, so three stages are needed. The later call for stage 1 finds them
    // present and neither shrinks nor resizes.
    growStages(tables, 2);
    EXPECT_EQ(model.stageCount, 3);
    EXPECT_EQ(model.stageAggregators.size(), 3u);
    growStages(tables, 1);
    EXPECT_EQ(model.stageCount, 3);
    EXPECT_EQ(model.resizeCalls, 1);
}

}  // namespace
