/*
 * Checks how a relation turns two operands into a score: a constraint scores 0 when it holds and 3
 * or more when it is breached, and a goal scores above 1 until its target is passed and at most 0
 * beyond it. Both rest on two curves, one for the size of a breach and one for the distance gained
 * past a target, whose results are scaled by 0.001. A relation builds its terms on construction
 * and exposes the operands it really compares as left and right and the score as result.
 * Constraints are checked on constants, while one goal is followed through changes of its leaves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "terms/Binary.hpp"
#include "terms/Relation.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Binary;
using Nevora_Impl::BinaryOp;
using Nevora_Impl::ConstantData;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Relation;
using Nevora_Impl::RelationKind;

TEST(ScoreCurves, AreContinuousAtEveryJoint) {
    using Nevora_Impl::overshootCurve;
    using Nevora_Impl::violationCurve;
    EXPECT_DOUBLE_EQ(violationCurve(0.0), 1.0);
    EXPECT_DOUBLE_EQ(overshootCurve(0.0), 0.0);
    // Both curves change formula at these points. A step of 1e-12 moves them far less than 1e-6,
    // so a larger difference means that two pieces do not meet.
    for (const double joint : {2.25, 9.25, 109.25}) {
        EXPECT_NEAR(violationCurve(joint - 1e-12), violationCurve(joint), 1e-6) << joint;
        EXPECT_NEAR(overshootCurve(joint - 1e-12), overshootCurve(joint), 1e-6) << joint;
    }
    // The first piece is 100 * sqrt(x) + 1, so 2.25 gives 100 * 1.5 + 1 = 151.
    EXPECT_DOUBLE_EQ(violationCurve(2.25), 151.0);
    EXPECT_DOUBLE_EQ(violationCurve(9.25), 158.0);
    EXPECT_DOUBLE_EQ(violationCurve(109.25), 1158.0);
    // The last piece grows as a logarithm, log(x - 108.25) + 1157, which would be about 1848 here;
    // the curve stops at 1800.
    EXPECT_DOUBLE_EQ(overshootCurve(1e300), 1800.0);
}

struct ConstraintCase {
    RelationKind kind;
    double x;
    double y;
    double expected;  // a whole number is expected as a long
};

class ConstraintScores : public ::testing::TestWithParam<ConstraintCase> {};

TEST_P(ConstraintScores, MeasureTheBreach) {
    const ConstraintCase& c = GetParam();
    Env env;
    Relation relation(&env, new ConstantData(&env, Value(c.x)), new ConstantData(&env, Value(c.y)), c.kind);
    const Value& v = relation.result->value;
    EXPECT_EQ(v.undefined, 0);
    // Exact comparison works because 0 and 3 come straight from the table. A constraint that holds
    // gives the long 0 and a breached Neq the long 3, having no distance to measure; other
    // breaches give a double.
    if (c.expected == 0.0 || c.expected == 3.0) {
        ASSERT_TRUE(v.isLong()) << term_tests::describe(v);
        EXPECT_EQ(v.longRef(), static_cast<long>(c.expected));
    } else {
        ASSERT_TRUE(v.isDouble()) << term_tests::describe(v);
        EXPECT_NEAR(v.doubleRef(), c.expected, 1e-12);
    }
}

// A breach d scores 3 + 0.001 * (100 * sqrt(d) + 1): for Geq with 0 and 1, d is 1 and the score
// 3.101. Small breaches are forgiven, 1e-9 for Leq and 5e-6 for Eq, but 2e-5 for Eq is not. Strict
// kinds demand a gap of 3e-7, so equal operands breach by 3e-7, while a gap of 2.9e-7 falls short
// by only 1e-8 and passes. Neq treats operands 5e-9 apart as equal.
INSTANTIATE_TEST_SUITE_P(
    Constraints, ConstraintScores,
    ::testing::Values(ConstraintCase{RelationKind::Leq, 1.0, 1.0, 0.0},
                      ConstraintCase{RelationKind::Leq, 1.0 + 1e-9, 1.0, 0.0},
                      ConstraintCase{RelationKind::Leq, 1.01, 1.0, 3.0 + 0.001 * (100 * 0.1 + 1)},
                      ConstraintCase{RelationKind::Geq, 0.0, 1.0, 3.101},
                      ConstraintCase{RelationKind::Geq, 1.0, 0.0, 0.0},
                      ConstraintCase{RelationKind::Lt, 1.0, 1.0, 3.0 + 0.001 * (100 * std::sqrt(3e-7) + 1)},
                      ConstraintCase{RelationKind::Lt, 1.0 - 2.9e-7, 1.0, 0.0},
                      ConstraintCase{RelationKind::Gt, 1.0, 1.0, 3.0 + 0.001 * (100 * std::sqrt(3e-7) + 1)},
                      ConstraintCase{RelationKind::Gt, 1.0 + 2.9e-7, 1.0, 0.0},
                      ConstraintCase{RelationKind::Eq, 1.0 + 5e-6, 1.0, 0.0},
                      ConstraintCase{RelationKind::Eq, 1.0, 1.0 + 2e-5, 3.0 + 0.001 * (100 * std::sqrt(2e-5) + 1)},
                      ConstraintCase{RelationKind::Neq, 1.0 + 5e-9, 1.0, 3.0},
                      ConstraintCase{RelationKind::Neq, 1.0 + 1e-7, 1.0, 0.0}));

TEST(ConstraintScores, StrictKindsShiftTheRightOperand) {
    Env env;
    auto* x = new ConstantData(&env, Value(1L));
    auto* y = new ConstantData(&env, Value(2L));
    Relation lt(&env, x, y, RelationKind::Lt);
    EXPECT_EQ(lt.left, x);
    ASSERT_NE(lt.right, y);
    EXPECT_NEAR(lt.right->value.toDouble(), 2.0 - 3e-7, 1e-15);
    // Gt is measured as y <= x - 3e-7, so here the left operand is replaced by a shifted term and
    // the right one is kept.
    Relation gt(&env, x, y, RelationKind::Gt);
    EXPECT_EQ(gt.right, y);
    EXPECT_NEAR(gt.left->value.toDouble(), 1.0 - 3e-7, 1e-15);
    // Each strict relation adds a constant, the shift and the measure.
    EXPECT_EQ(env.leaves.size(), 4u);
}

TEST(ConstraintScores, AnyOtherKindIsInternalError1100BeforeAnyTerm) {
    // These lie outside the constraint kinds. 7 is valid for a goal, where it maximises, but not
    // for a relation between two terms.
    for (const int kind : {-1, 6, 7}) {
        Env env;
        auto* x = new ConstantData(&env, Value(1L));
        try {
            Relation relation(&env, x, x, kind);
            FAIL() << "kind " << kind;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Internal Nevora Error - Please report error code 1100 to ") +
                                                     Nevora_Impl::supportContact() + "!\n");
        }
        // The kind has to be checked before anything is built, so that a failed construction
        // leaves no composite registered in the environment.
        EXPECT_TRUE(env.composites.empty());
    }
}

struct GoalCase {
    RelationKind kind;
    double objective;
    double target;
    double expected;
};

class GoalScores : public ::testing::TestWithParam<GoalCase> {};

// Short of the target, or exactly on it, the score is 1 + 0.001 * violationCurve(distance); past
// it, -0.001 * overshootCurve(distance). A lower score is therefore better for both directions.
TEST_P(GoalScores, ScoreTheDistanceToTheTarget) {
    const GoalCase& c = GetParam();
    Env env;
    Relation goal(&env, new ConstantData(&env, Value(c.objective)), Value(c.target), c.kind);
    ASSERT_TRUE(goal.result->value.isDouble());
    EXPECT_NEAR(goal.result->value.doubleRef(), c.expected, 1e-9);
    EXPECT_EQ(goal.target.toDouble(), c.target);
}

// Minimising 6 towards 5 misses by 1 and scores 1 + 0.001 * 101 = 1.101. Reaching 1 passes the
// target by 4 and scores -0.001 * (4 + 147.75) = -0.15175. On the target the curve gives 1, hence
// 1.001 and not 1. The distance of 1000 reaches the logarithmic piece.
INSTANTIATE_TEST_SUITE_P(
    Goals, GoalScores,
    ::testing::Values(GoalCase{RelationKind::MinimizeToTarget, 5.0, 5.0, 1.001},
                      GoalCase{RelationKind::MinimizeToTarget, 6.0, 5.0, 1.101},
                      GoalCase{RelationKind::MinimizeToTarget, 1.0, 5.0, -0.15175},
                      GoalCase{RelationKind::MinimizeToTarget, -995.0, 5.0, -0.001 * (std::log(891.75) + 1157)},
                      GoalCase{RelationKind::MaximizeToTarget, 6.0, 5.0, -0.1},
                      GoalCase{RelationKind::MaximizeToTarget, 4.0, 5.0, 1.101},
                      // Every kind but 7 minimises.
                      GoalCase{RelationKind::Leq, 6.0, 5.0, 1.101}));

TEST(GoalScores, FollowTheTargetLeaf) {
    Env env;
    auto* objective = term_tests::data(env, Value(10L));
    Relation goal(&env, objective, Value(10L), RelationKind::MinimizeToTarget);
    // The target is held in a leaf that can be changed later, so the score follows a new target
    // without the relation being rebuilt.
    auto* target = dynamic_cast<MutableData*>(goal.right);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->stage, 0);
    // The objective 10 now misses the target 9 by 1; with the objective at 5 it is passed by 4.
    target->setValue(Value(9L));
    term_tests::drain(env);
    EXPECT_NEAR(goal.result->value.toDouble(), 1.101, 1e-12);
    objective->setValue(Value(5L));
    term_tests::drain(env);
    EXPECT_NEAR(goal.result->value.toDouble(), -0.001 * (4 + 147.75), 1e-12);
}

// An undefined operand must not pass its flag on to a score, whichever of these four operations
// computes it.
TEST(ConstraintScores, NeverUndefined) {
    Env env;
    Value undefinedOne(1L);
    undefinedOne.undefined = 1;
    for (const BinaryOp op : {BinaryOp::LeqViolation, BinaryOp::NeqViolation, BinaryOp::EqViolation,
                              BinaryOp::TargetScore}) {
        auto* node = new Binary(&env, op, new ConstantData(&env, undefinedOne), new ConstantData(&env, Value(0L)));
        EXPECT_EQ(node->value.undefined, 0) << static_cast<int>(op);
    }
}

}  // namespace
