// Canvas cells carried into a later stochastic stage: the reference copy of
// a cell points at a wrapper over the stage copy of the cell's current
// target, and the stochastic pass points it at the new target's copy when
// the cell is re-targeted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"
#include "tests/cpp/core/TermGraphTestTerms.hpp"

namespace env_tests {
namespace {

using Nevora_Impl::MutableData;
using Nevora_Impl::ReferenceTerm;

struct Cells {
    Env env;
    TermWrapper* first = dataWrapper(env, Value(4L));
    ReferenceTerm* cell = new ReferenceTerm(&env, 2, 0, first);
};

TEST(TransduceReferences, ACellGetsAReferenceCopyOverTheStageCopyOfItsTarget) {
    Cells c;
    std::vector<ReferenceTerm*> cells{c.cell};
    c.env.transduceReferences(cells, 1);
    ReferenceTerm* copy = cells[0];
    ASSERT_NE(copy, c.cell);
    EXPECT_EQ(copy->stage, 1);
    EXPECT_EQ(copy->level, c.cell->level + 1);
    ASSERT_NE(copy->target, c.first);
    Term* targetCopy = c.env.stageCopies.at({c.first->mainTerm, 1});
    EXPECT_EQ(copy->target->mainTerm, targetCopy);
    EXPECT_EQ(valueOf(targetCopy), 4.0);
    EXPECT_EQ(c.env.stageCopies.at({c.cell, 1}), copy);
    ASSERT_EQ(c.env.stageTransductors.at(1).size(), 2u);
    EXPECT_FALSE(c.env.stageTransductors[1][0].isReference);
    EXPECT_TRUE(c.env.stageTransductors[1][1].isReference);
    EXPECT_EQ(c.env.stageTransductors[1][1].referenceCopy, copy);
    EXPECT_EQ(c.env.stageTransductors[1][1].source, c.cell);

    // A second request finds the copy and makes nothing.
    const std::size_t wrappers = c.env.wrappers.size();
    std::vector<ReferenceTerm*> again{c.cell};
    c.env.transduceReferences(again, 1);
    EXPECT_EQ(again[0], copy);
    EXPECT_EQ(c.env.wrappers.size(), wrappers);
    EXPECT_EQ(c.env.stageTransductors[1].size(), 2u);
}

TEST(TransduceReferences, CellsWithoutTargetTermOrAtTheStageStay) {
    Cells c;
    auto* empty = new ReferenceTerm(&c.env, 0, 0, new TermWrapper(&c.env));
    auto* later = dataWrapper(c.env, Value(1L));
    later->mainTerm->stage = 1;
    auto* sameStage = new ReferenceTerm(&c.env, 0, 0, later);
    std::vector<ReferenceTerm*> cells{empty, sameStage};
    c.env.transduceReferences(cells, 1);
    EXPECT_EQ(cells, (std::vector<ReferenceTerm*>{empty, sameStage}));
    EXPECT_TRUE(c.env.stageCopies.empty());
}

TEST(TransduceReferences, ARandomTargetIsReadThroughItsLiftedCopy) {
    Cells c;
    c.first->mainTerm->deterministic = false;
    std::vector<ReferenceTerm*> cells{c.cell};
    c.env.transduceReferences(cells, 1);
    ReferenceTerm* copy = cells[0];
    ASSERT_NE(copy, c.cell);
    EXPECT_EQ(copy->stage, 1);
    // The target's copy at the stage is the lifted one, which reads the target's samples: no value mirror.
    Term* lifted = c.env.stageCopies.at({c.first->mainTerm, 1});
    EXPECT_NE(dynamic_cast<MutableData*>(lifted), nullptr);
    EXPECT_FALSE(lifted->deterministic);
    EXPECT_EQ(copy->target->mainTerm, lifted);
    EXPECT_EQ(c.env.storeIndexByTerm.count(c.first->mainTerm), 1u);
    ASSERT_EQ(c.env.stageTransductors.at(1).size(), 1u);
    EXPECT_TRUE(c.env.stageTransductors[1][0].isReference);
}

TEST(TransduceReferences, RandomCellsAreRefused) {
    Cells c;
    c.cell->deterministic = false;
    std::vector<ReferenceTerm*> cells{c.cell};
    EXPECT_EQ(runtimeErrorOf([&] { c.env.transduceReferences(cells, 1); }),
              internalMessage("Error in Transductor!\nTransducing from non-deterministic Term. Must use Stochastic "
                              "instead! Please report Error 803 to ",
                              "\n"));
    // The copy of the target made before the refusal stays.
    EXPECT_EQ(c.env.stageCopies.count({c.first->mainTerm, 1}), 1u);
    EXPECT_EQ(cells[0], c.cell);
}

TEST(TransduceReferences, TheStochasticPassFollowsARetargetedCell) {
    Cells c;
    c.env.resolution = 1;
    c.env.stageCount = 2;
    c.env.resizeLevelStorage();
    TermWrapper* second = dataWrapper(c.env, Value(9L));
    std::vector<Term*> secondAtStageOne{second->mainTerm};
    c.env.transduceTerms(secondAtStageOne, 1);
    std::vector<ReferenceTerm*> cells{c.cell};
    c.env.transduceReferences(cells, 1);
    ReferenceTerm* copy = cells[0];
    std::vector<std::string> log;
    new termgraph_test::Listener(&c.env, &log, "reader", {copy});
    c.env.prepareUpdates();

    c.cell->target = second;
    c.env.processUpdates(false);
    EXPECT_EQ(copy->target->mainTerm, secondAtStageOne[0]);
    EXPECT_EQ(copy->value.toLong(), 1);  // flipped to tell the readers
    EXPECT_EQ(log, std::vector<std::string>{"reader:0"});

    // Nothing changes while the target stays.
    c.env.processUpdates(false);
    EXPECT_EQ(copy->value.toLong(), 1);
    EXPECT_EQ(log.size(), 1u);

    // A target without a copy at the stage is an internal error.
    c.cell->target = dataWrapper(c.env, Value(0L));
    EXPECT_EQ(runtimeErrorOf([&] { c.env.processUpdates(false); }),
              internalMessage("Nevora Internal Error! Transductor finds not matching term. Please report Error 800 to ",
                              "!"));
}

}  // namespace
}  // namespace env_tests
