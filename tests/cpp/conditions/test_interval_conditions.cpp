#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "conditions/IntervalConditionals.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/Boolean.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Boolean;
using Nevora_Impl::CursorIntervalConditional;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;

struct IntervalModel {
    Env env;
    MutableData* selector;
    CursorIntervalConditional* condition;
    std::vector<std::pair<double, double>> bounds;
    std::vector<Boolean*> on;

    explicit IntervalModel(double start) {
        selector = new MutableData(&env, 0, Value(start));
        condition = new CursorIntervalConditional(&env, {selector});
    }
    void add(double low, double high) {
        bounds.emplace_back(low, high);
        on.push_back(new Boolean(&env, condition, Value(low), Value(high)));
    }
    void move(double x) {
        selector->setValue(Value(x));
        env.drain();
    }
    std::vector<bool> state() const {
        std::vector<bool> s;
        for (const Boolean* b : on) s.push_back(b->value.toBool());
        return s;
    }
    std::vector<bool> exact() const {
        const double x = selector->value.toDouble();
        std::vector<bool> s;
        for (const auto& [low, high] : bounds) s.push_back(low <= x && x <= high);
        return s;
    }
};

TEST(IntervalCondition, ClosedIntervalsFollowTheSelectorFromEitherSide) {
    IntervalModel m(0.0);
    m.add(1.0, 3.0);
    m.add(3.0, 3.0);
    m.add(2.0, 5.0);
    m.add(2.0, 5.0);  // equal bounds switch together
    m.add(5.0, 3.0);  // never registered
    struct Move {
        double x;
        std::vector<bool> expected;
    };
    const std::vector<Move> moves{
        {1.0, {true, false, false, false, false}},   // onto a lower bound
        {3.0, {true, true, true, true, false}},      // onto an upper bound and a point
        {6.0, {false, false, false, false, false}},  // out above
        {0.0, {false, false, false, false, false}},  // jumps over everything
        {4.0, {false, false, true, true, false}},    // jumps over [1,3] from below
        {3.0, {true, true, true, true, false}},      // back in from above
        {2.5, {true, false, true, true, false}},
        {0.5, {false, false, false, false, false}},  // out below
    };
    for (const Move& move : moves) {
        m.move(move.x);
        EXPECT_EQ(m.state(), move.expected) << "x = " << move.x;
    }
}

TEST(IntervalCondition, ASelectorThatIsNoNumberLiesInNoInterval) {
    IntervalModel m(0.0);
    m.add(-1.0, 1.0);
    m.add(0.5, 2.0);
    m.move(1.0);
    m.move(std::nan(""));
    EXPECT_EQ(m.state(), (std::vector<bool>{false, false}));
    for (double x : {0.7, 1.5, -0.5}) {
        m.move(x);
        EXPECT_EQ(m.state(), m.exact()) << "x = " << x;
    }
}

// Registration answers by the rule of every update: x a hair outside a bound
// is outside, at the bound inside, before and after the first update.
TEST(IntervalCondition, RegistrationAnswersByTheExactRuleOfTheUpdates) {
    for (const double x : {3.00000005, 3.0, 0.99999995, 1.0}) {
        IntervalModel m(x);
        m.add(1.0, 3.0);
        const bool inside = x >= 1.0 && x <= 3.0;
        EXPECT_EQ(m.on[0]->value.toBool(), inside) << x;
        m.move(x + 3e-8);
        m.move(x);
        EXPECT_EQ(m.on[0]->value.toBool(), inside) << x;
    }
}

TEST(IntervalCondition, RegistrationsAfterTheFirstUpdateAreSwitchedLikeTheOthers) {
    IntervalModel m(0.0);
    m.add(1.0, 2.0);
    m.move(1.5);
    m.add(1.0, 1.4);   // x beyond it
    m.add(1.2, 1.8);   // x inside
    m.add(1.6, 3.0);   // x below it
    EXPECT_EQ(m.state(), m.exact());
    for (double x : {1.3, 1.7, 2.5, 0.0, 1.65, 1.1}) {
        m.move(x);
        EXPECT_EQ(m.state(), m.exact()) << "x = " << x;
    }
}

// The aggregate withdrawn registered last (its registrations are dropped from the end) or before others
// that stay (the rest are numbered anew).
TEST(IntervalCondition, AWithdrawnAggregateLeavesTheOrdersConsistent) {
    for (const bool registeredLast : {true, false}) {
        IntervalModel m(0.0);
        m.add(-1.0, 1.0);
        m.add(2.0, 4.0);
        m.move(0.5);
        std::vector<Nevora_Impl::Term*> elements{new MutableData(&m.env, 0, Value(1L)),
                                                 new MutableData(&m.env, 0, Value(2L))};
        Nevora_Impl::Term* sum = Nevora_Impl::makeIntervalAggregate(13, &m.env, elements, {m.condition, m.condition},
                                                                    {0.0, 1.0}, {3.0, 5.0});
        if (!registeredLast) {
            m.add(0.7, 2.5);
            m.add(4.5, 6.0);
        }
        const std::size_t registrations = m.condition->aggregates.size();
        const auto* withdrawn = dynamic_cast<Nevora_Impl::DynamicCompositeTerm*>(sum);
        m.condition->withdraw([withdrawn](const Nevora_Impl::DynamicCompositeTerm* a) { return a == withdrawn; });
        EXPECT_EQ(m.condition->aggregates.size(), registrations - 2);
        for (double x : {3.0, -0.5, 2.0, 5.0, 0.8, 4.6}) {
            m.move(x);
            EXPECT_EQ(m.state(), m.exact()) << "x = " << x << (registeredLast ? ", withdrawn last" : "");
        }
    }
}

// Random registrations, some made after the first update, and random moves
// of the selector: the on/off state is the exact rule after every drain.
TEST(IntervalCondition, RandomMovesKeepExactlyTheIntervalsHoldingTheSelector) {
    for (unsigned seed : {11u, 12u, 13u}) {
        std::cout << "interval seed " << seed << std::endl;
        std::mt19937 rng(seed);
        auto grid = [&](int low, int high) { return 0.5 * std::uniform_int_distribution<int>(low, high)(rng); };
        IntervalModel m(grid(-10, 10));
        for (int k = 0; k < 30; ++k) {
            const double low = grid(-10, 10);
            m.add(low, low + grid(-2, 8));
        }
        for (int step = 0; step < 200; ++step) {
            m.move(grid(-12, 12));
            if (step % 50 == 10) {
                const double low = grid(-10, 10);
                m.add(low, low + grid(0, 8));
            }
            ASSERT_EQ(m.state(), m.exact()) << "seed " << seed << " step " << step;
        }
    }
}

}  // namespace
