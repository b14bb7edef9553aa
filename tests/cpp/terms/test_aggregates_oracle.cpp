/*
 * Fuzzes the incremental arithmetic of the aggregates against a plain loop over the elements. The
 * build function creates the leaves and the aggregates, act changes values, active sets and the
 * activation of two aggregates, and check computes the expected results from scratch. They are
 * tied together by Model::active, which act keeps in step with the add and remove hooks and check
 * relies on to know what counts. After act, a drain has to run before check, or the aggregates
 * still hold old values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/AndTerm.hpp"
#include "terms/ConditionalElements.hpp"
#include "terms/IfTerm.hpp"
#include "terms/MinTerm.hpp"
#include "terms/OrTerm.hpp"
#include "terms/Prod.hpp"
#include "terms/ScalarProduct.hpp"
#include "terms/Sum.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

// Random changes and random element switching, then a drain, then every
// aggregate against a recomputation from the current element values.
namespace {

using DataStructures::Value;
using Nevora_Impl::Collection;
using Nevora_Impl::DynamicObject;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;

// Values on a grid of halves, so that no two differ by less than the
// ordering margin and the minimum is unambiguous.
Value randomValue(std::mt19937& rng) {
    // Of ten equally likely kinds, four give a long, four a double and two a bool, so mixed kinds
    // meet in one aggregate.
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> grid(-6, 10);
    const int kind = pick(rng);
    // Division truncates toward zero, so the draws -1, 0 and 1 all give 0. Zeros are therefore
    // frequent, which matters for the product: it cannot divide a zero factor out again.
    if (kind < 4) return Value(static_cast<long>(grid(rng) / 2));
    if (kind < 8) return Value(grid(rng) * 0.5);
    return Value(pick(rng) % 2 == 0);
}

struct Model {
    Env env;
    std::vector<MutableData*> elements;
    std::vector<Term*> terms;
    // The aggregates whose elements are switched; `active` mirrors their
    // active sets (the same for all of them).
    std::vector<Collection*> switched;
    std::vector<bool> active;
    Collection* sum;
    Collection* prod;
    Collection* conj;
    Collection* disj;
    Collection* min;
    // Plain aggregates over all elements.
    Collection* plainSum;
    Collection* plainMin;
    Nevora_Impl::ScalarProduct* scalar;
    // Stays null for models with fewer than three elements.
    Nevora_Impl::IfTerm* choice = nullptr;
    // Covers sum and min together; the other aggregates remain activated throughout.
    bool deactivated = false;
};

template <class Aggregate>
Aggregate* inactiveAggregate(Model& m, std::mt19937& rng) {
    auto* aggregate = new Aggregate(&m.env, m.terms, Nevora_Impl::startInactive);
    // Sized once before the addresses are taken, since growth would invalidate them. The pointers
    // only have to be non-null: the predicate below ignores them and goes by index.
    std::vector<int> markers(m.terms.size());
    std::vector<int*> conditions;
    for (int& marker : markers) conditions.push_back(&marker);
    std::bernoulli_distribution on(0.5);
    std::vector<bool> answers;
    for (std::size_t i = 0; i < m.terms.size(); ++i) answers.push_back(on(rng));
    // Every aggregate of the model starts from the first one's answers.
    if (m.active.empty()) m.active = answers;
    Nevora_Impl::switchOnSelected(*aggregate, conditions, [&](int*, int i) { return m.active[i]; });
    Nevora_Impl::settleFirstValue(*aggregate);
    m.switched.push_back(aggregate);
    return aggregate;
}

void build(Model& m, std::mt19937& rng) {
    // At least one element is needed: inactiveAggregate takes an empty active set to mean that no
    // answers have been drawn yet, and act draws an index up to n - 1.
    const int n = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int i = 0; i < n; ++i) {
        m.elements.push_back(term_tests::data(m.env, randomValue(rng)));
        m.terms.push_back(m.elements.back());
    }
    m.sum = inactiveAggregate<Nevora_Impl::Sum>(m, rng);
    m.prod = inactiveAggregate<Nevora_Impl::Prod>(m, rng);
    m.conj = inactiveAggregate<Nevora_Impl::AndTerm>(m, rng);
    m.disj = inactiveAggregate<Nevora_Impl::OrTerm>(m, rng);
    m.min = inactiveAggregate<Nevora_Impl::MinTerm>(m, rng);
    m.plainSum = new Nevora_Impl::Sum(&m.env, m.terms);
    m.plainMin = new Nevora_Impl::MinTerm(&m.env, m.terms);
    // Pairs element i with element n - 1 - i, so an element occurs on both sides. With three
    // elements the result is x0*x2 + x1*x1 + x2*x0, and a single change to x1 alters both factors
    // of one product.
    std::vector<Term*> reversed(m.terms.rbegin(), m.terms.rend());
    m.scalar = new Nevora_Impl::ScalarProduct(&m.env, m.terms, reversed);
    if (n >= 3) m.choice = new Nevora_Impl::IfTerm(&m.env, m.terms[0], m.terms[1], m.terms[2]);
}

void act(Model& m, std::mt19937& rng) {
    const int n = static_cast<int>(m.elements.size());
    std::uniform_int_distribution<int> element(0, n - 1);
    std::uniform_int_distribution<int> action(0, 9);
    const int actions = std::uniform_int_distribution<int>(1, 2 * n)(rng);
    // A term reports at most one change between two updates of its parents
    // (each is set once per move, or updated once per drain).
    std::vector<bool> changed(n, false);
    for (int k = 0; k < actions; ++k) {
        const int a = action(rng);
        const int i = element(rng);
        // The draw decides the action: 0 to 4 sets a value, 5 and 6 switch an element on, 7 and 8
        // switch it off, and 9 toggles the activation of sum and min.
        if (a < 5) {
            if (changed[i]) continue;
            changed[i] = true;
            m.elements[i]->setValue(randomValue(rng));
        } else if (a < 9) {
            const bool on = a < 7;
            // The mirror keeps just the last state, while the hooks also see repeats, such as
            // switching on an element that is on already, or on and off within one round.
            m.active[i] = on;
            for (Collection* aggregate : m.switched) {
                DynamicObject* hooks = aggregate;
                if (on)
                    hooks->addElement(i);
                else
                    hooks->removeElement(i);
            }
        } else if (!m.deactivated) {
            m.sum->deactivate();
            m.min->deactivate();
            m.deactivated = true;
        } else {
            // What sum and min missed while deactivated has to be made up by the next drain,
            // because check compares them again from then on.
            m.sum->activate();
            m.min->activate();
            m.deactivated = false;
        }
    }
}

void check(const Model& m) {
    double sum = 0, product = 1, plainSum = 0, dot = 0;
    bool conj = true, disj = false, any = false, zero = false;
    double min = 1e20, plainMin = 1e20;
    const int n = static_cast<int>(m.elements.size());
    for (int i = 0; i < n; ++i) {
        const Value& v = m.elements[i]->value;
        const double x = v.toDouble();
        plainSum += x;
        plainMin = std::min(plainMin, x);
        dot += x * m.elements[n - 1 - i]->value.toDouble();
        // The totals above cover all elements, those below only the active ones.
        if (!m.active[i]) continue;
        any = true;
        sum += x;
        if (std::fabs(x) < globalTolerance) zero = true;
        product *= x;
        conj = conj && v.toBool();
        disj = disj || v.toBool();
        min = std::min(min, x);
    }
    // Deactivated aggregates may lag behind, so they are left out until they are activated again.
    if (!m.deactivated) {
        EXPECT_NEAR(m.sum->value.toDouble(), sum, 1e-9);
        EXPECT_EQ(m.min->value.toDouble(), min);
        // The minimum is flagged undefined exactly when no element is active; its value is then
        // the 1e20 that the scan here starts from.
        EXPECT_EQ(m.min->value.undefined == 1, !any);
    }
    // The margin grows with the product. Twelve factors of 5 give about 2.4e8, which allows an
    // error of about 0.24, while products up to 1 get the plain 1e-9.
    EXPECT_NEAR(m.prod->value.toDouble(), zero ? 0.0 : product, 1e-9 * std::max(1.0, std::fabs(product)));
    EXPECT_EQ(m.conj->value.toBool(), conj);
    EXPECT_TRUE(m.conj->value.isBool());
    EXPECT_EQ(m.disj->value.toBool(), disj);
    EXPECT_NEAR(m.plainSum->value.toDouble(), plainSum, 1e-9);
    EXPECT_EQ(m.plainMin->value.toDouble(), plainMin);
    EXPECT_NEAR(m.scalar->value.toDouble(), dot, 1e-9);
    if (m.choice != nullptr) {
        const Value& expected = m.elements[0]->value.toBool() ? m.elements[1]->value : m.elements[2]->value;
        EXPECT_EQ(m.choice->value.toDouble(), expected.toDouble());
    }
}

TEST(AggregateOracle, IncrementalUpdatesMatchARecomputation) {
    // A new seed for every run; it is printed and attached to failures so that a failing sequence
    // can be replayed.
    const unsigned seed = std::random_device{}();
    std::cout << "aggregate oracle seed " << seed << std::endl;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (int model = 0; model < 300; ++model) {
        Model m;
        build(m, rng);
        // Checks the values set by construction, before any incremental update has touched them.
        check(m);
        for (int round = 0; round < 30 && !::testing::Test::HasFailure(); ++round) {
            act(m, rng);
            term_tests::drain(m.env);
            check(m);
        }
        // Stops at the first failing model, since later ones would only bury the message that
        // names it.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "model " << model << " of seed " << seed;
            return;
        }
    }
}

}  // namespace
