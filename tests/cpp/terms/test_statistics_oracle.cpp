/*
 * Checks incrementally maintained aggregate nodes against a plain recomputation that shares none
 * of their state. build creates a Model whose elements, selectors and conditions feed all the
 * nodes at once, act applies one round of edits, the drain lets the nodes absorb them, and check
 * works out what each should now hold. Each Tracked entry pairs a node with a predicate over the
 * model's current state, so the expected active set never comes from the node under test. The
 * order act, drain, check matters, because edits are pending until the drain. A single random
 * generator drives building and editing, so one seed fixes the whole run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/CVAR.hpp"
#include "terms/IthValue.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

// Every aggregate code in every condition form, plus the order statistics,
// over random lists; random element changes, selector moves, direct element
// switching (also on and off again within one round), deactivation and
// activation; after each drain every value is compared with a recomputation
// from the current element values. KALNEVORA_ORACLE_SEED replays a seed.
namespace {

using DataStructures::Value;
using Nevora_Impl::Collection;
using Nevora_Impl::Composite;
using Nevora_Impl::DynamicObject;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::SwitchConditional;
using Nevora_Impl::Term;

constexpr int caseCount = 3;
// The only undefined value, so that equal values always carry equal flags
// and the flag of an extremum does not depend on which tied element holds it.
constexpr double undefinedMark = 6.5;

// Draws from a coarse grid so that ties and zeros are frequent: 3% undefined, 37% integers from -3
// to 5, 50% multiples of 0.5 from -3.0 to 5.0, and 10% booleans. All defined values stay below
// undefinedMark, so an undefined element never ties with a defined one.
Value randomValue(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> grid(-6, 10);
    const int kind = pick(rng);
    if (kind < 3) return term_tests::undefinedValue(Value(undefinedMark));
    // Integer division truncates toward zero, so -1, 0 and 1 all become 0, which makes zeros more
    // common than other integers.
    if (kind < 40) return Value(static_cast<long>(grid(rng) / 2));
    if (kind < 90) return Value(grid(rng) * 0.5);
    return Value(kind % 2 == 0);
}

// The forms differ in what decides whether an element counts: nothing, a case per element with
// optional conditions, one shared case, the same through a partition, or direct switching by
// index.
enum class Form { Plain, SwitchCases, SwitchOne, Partition, Manual };

struct Tracked {
    unsigned code;
    Form form;
    Term* term;
    // Element i counts while active(i): depends on the form.
    std::function<bool(int)> active;
    // Mirrors the node's state as act toggles it; check skips the entry while it is set, since a
    // deactivated node need not follow its elements.
    bool deactivated = false;
};

// The predicates built in build capture this object by reference, so a Model must stay at one
// address: copying or moving it would leave them reading the old one.
struct Model {
    Env env;
    std::vector<MutableData*> elements;
    std::vector<Term*> terms;
    std::vector<MutableData*> selectors;
    std::vector<SwitchConditional*> conditions;
    std::vector<bool> manualActive;
    // One int per element, used only for its address, so the vector must not be resized once
    // pointers into it have been handed out.
    std::vector<int> markers;
    term_tests::TestPartition partition{3};
    std::vector<Tracked> tracked;
    MutableData* rank = nullptr;
    Nevora_Impl::IthValue* ith = nullptr;
    Nevora_Impl::CVAR* cvar = nullptr;
    // Covers both ith and cvar, which act always toggles together.
    bool orderDeactivated = false;
    // Whether any element was ever undefined: only then may the sticky flag
    // of an incremental sum outlive the undefined element.
    bool everUndefined = false;
};

// Creates between 1 and 30 elements, never none, so the order statistics always have a valid last
// rank n - 1. The active set of a conditional aggregate can still be empty.
void build(Model& m, std::mt19937& rng) {
    const int n = std::uniform_int_distribution<int>(1, 30)(rng);
    std::uniform_int_distribution<int> someCase(0, caseCount - 1);
    std::bernoulli_distribution coin(0.5);
    for (int i = 0; i < n; ++i) {
        m.elements.push_back(term_tests::data(m.env, randomValue(rng)));
        m.everUndefined = m.everUndefined || m.elements.back()->value.undefined == 1;
        m.terms.push_back(m.elements.back());
        m.selectors.push_back(term_tests::data(m.env, Value(static_cast<long>(someCase(rng)))));
        m.conditions.push_back(new term_tests::TestSwitch(&m.env, m.selectors.back(), caseCount));
        m.manualActive.push_back(coin(rng));
    }
    m.markers.assign(n, 0);
    // Codes 0 to 16 must match the cases in expectedValue; a code without a case there would be
    // compared with 0.
    for (unsigned code = 0; code < 17; ++code) {
        m.tracked.push_back({code, Form::Plain, Nevora_Impl::makeAggregate(code, &m.env, m.terms),
                             [](int) { return true; }});

        std::vector<int> cases;
        // Works on a copy in which about one condition in five is null. A null condition means the
        // element always counts, which the predicate below states explicitly.
        std::vector<SwitchConditional*> some = m.conditions;
        for (int i = 0; i < n; ++i) {
            cases.push_back(someCase(rng));
            if (std::bernoulli_distribution(0.2)(rng)) some[i] = nullptr;
        }
        m.tracked.push_back({code, Form::SwitchCases,
                             Nevora_Impl::makeSwitchAggregate(code, &m.env, m.terms, some, cases),
                             [&m, some, cases](int i) {
                                 // some and cases are captured by value because they are locals of
                                 // this iteration, while the selector is read through m so that
                                 // later moves are seen.
                                 return some[i] == nullptr || m.selectors[i]->value.toLong() == cases[i];
                             }});

        const int one = someCase(rng);
        m.tracked.push_back({code, Form::SwitchOne,
                             Nevora_Impl::makeSwitchAggregate(code, &m.env, m.terms, m.conditions, one),
                             [&m, one](int i) { return m.selectors[i]->value.toLong() == one; }});

        const int part = someCase(rng);
        m.tracked.push_back(
            {code, Form::Partition,
             Nevora_Impl::makePartitionAggregate(code, &m.env, m.terms, m.conditions, part, m.partition),
             [&m, part](int i) { return m.selectors[i]->value.toLong() == part; }});

        m.tracked.push_back({code, Form::Manual,
                             Nevora_Impl::makeConnectedAggregate(code, &m.env, m.terms,
                                                                 [&m](Collection& aggregate) {
                                                                     std::vector<int*> stand;
                                                                     for (int& k : m.markers) stand.push_back(&k);
                                                                     // The selection ignores the marker pointer and goes
                                                                     // by index alone, reading the same manualActive
                                                                     // flags as the predicate used for checking.
                                                                     Nevora_Impl::switchOnSelected(
                                                                         aggregate, stand,
                                                                         [&m](int*, int i) {
                                                                             // Indexing a vector of bool yields a proxy object;
                                                                             // the cast makes the lambda return a plain bool.
                                                                             return static_cast<bool>(
                                                                                 m.manualActive[i]);
                                                                         });
                                                                     Nevora_Impl::settleFirstValue(aggregate);
                                                                 }),
                             [&m](int i) { return static_cast<bool>(m.manualActive[i]); }});
    }
    // Ranks run from -2 to n + 2 in steps of 0.5, so rounding and clamping at both ends are
    // exercised. With n = 10 the draw is -4 to 24, giving -2.0 to 12.0.
    m.rank = term_tests::data(m.env, Value(std::uniform_int_distribution<int>(-4, 2 * n + 4)(rng) * 0.5));
    // The rank comes first and the elements follow, yet the positions checked later count elements
    // only, so position 0 is the first element and not the rank.
    std::vector<Term*> children{m.rank};
    children.insert(children.end(), m.terms.begin(), m.terms.end());
    m.ith = new Nevora_Impl::IthValue(&m.env, children, coin(rng));
    m.cvar = new Nevora_Impl::CVAR(&m.env, children, coin(rng));
}

// Applies 1 to n + 3 random edits without draining in between, so the nodes must cope with several
// kinds of change arriving together. A skipped edit still uses up one of the actions.
void act(Model& m, std::mt19937& rng) {
    const int n = static_cast<int>(m.elements.size());
    std::uniform_int_distribution<int> element(0, n - 1);
    std::uniform_int_distribution<int> action(0, 99);
    std::vector<bool> changed(n, false), moved(n, false);
    const int actions = std::uniform_int_distribution<int>(1, n + 3)(rng);
    for (int k = 0; k < actions; ++k) {
        const int a = action(rng);
        const int i = element(rng);
        if (a < 40) {
            // A term reports at most one change between two updates of its
            // parents.
            if (changed[i]) continue;
            changed[i] = true;
            m.elements[i]->setValue(randomValue(rng));
            m.everUndefined = m.everUndefined || m.elements[i]->value.undefined == 1;
        } else if (a < 60) {
            if (moved[i]) continue;
            moved[i] = true;
            m.selectors[i]->setValue(Value(static_cast<long>(std::uniform_int_distribution<int>(0, caseCount - 1)(rng))));
        } else if (a < 90) {
            // Draws 60 to 74 switch on and 75 to 89 switch off, whatever the current state. Adding
            // an element that is already active, or removing an inactive one, is therefore part of
            // the test and must leave the result unchanged.
            const bool on = a < 75;
            m.manualActive[i] = on;
            // The model has one set of manual flags for all Manual aggregates, so each must
            // receive the same call, including those currently deactivated, or their active sets
            // would diverge from the flags.
            for (Tracked& t : m.tracked) {
                if (t.form != Form::Manual) continue;
                auto* hooks = dynamic_cast<DynamicObject*>(t.term);
                if (on)
                    hooks->addElement(i);
                else
                    hooks->removeElement(i);
            }
        } else if (a < 94) {
            m.rank->setValue(Value(std::uniform_int_distribution<int>(-4, 2 * n + 4)(rng) * 0.5));
        } else if (a < 98) {
            Tracked& t = m.tracked[std::uniform_int_distribution<std::size_t>(0, m.tracked.size() - 1)(rng)];
            auto* node = dynamic_cast<Composite*>(t.term);
            // Elements and selectors go on changing while a node is deactivated, so activation has
            // to bring it up to date with everything it missed.
            if (t.deactivated)
                node->activate();
            else
                node->deactivate();
            t.deactivated = !t.deactivated;
        } else {
            // The casts give both pointers one common type, which the braced list needs for its
            // element type to be deduced.
            for (Composite* node : {static_cast<Composite*>(m.ith), static_cast<Composite*>(m.cvar)}) {
                if (m.orderDeactivated)
                    node->activate();
                else
                    node->deactivate();
            }
            m.orderDeactivated = !m.orderDeactivated;
        }
    }
}

// What a recomputation from the current values gives: the number (for the
// index aggregates, the extreme value the index must point at), whether the
// value must be undefined, and whether it must be defined whatever the flags
// of the elements (the special cases of each class).
struct Expected {
    double number = 0;
    bool undefined = false;
    bool forcedDefined = false;
};

// Recomputes one aggregate from scratch over the active values. Sums and products use long double,
// so the reference carries no more rounding than the double results it judges.
Expected expectedValue(unsigned code, const std::vector<Value>& active) {
    const int n = static_cast<int>(active.size());
    long double s1 = 0, s2 = 0, abs1 = 0, product = 1;
    bool anyUndefined = false, all = true, any = false, zero = false;
    // These limits double as the expected result for an empty active set: code 1 then gives -1e20
    // and code 3 gives 1e20, both undefined.
    double max = -1e20, min = 1e20;
    bool maxUndefined = true, minUndefined = true;
    for (const Value& v : active) {
        const double x = v.toDouble();
        s1 += x;
        s2 += static_cast<long double>(x) * x;
        abs1 += std::fabs(x);
        if (std::fabs(x) < globalTolerance) zero = true;
        product *= x;
        anyUndefined = anyUndefined || v.undefined == 1;
        all = all && v.toBool();
        any = any || v.toBool();
        // The strict comparison keeps the first of several equal values; tied values carry equal
        // flags, so the choice does not affect the result.
        if (x > max) {
            max = x;
            maxUndefined = v.undefined == 1;
        }
        if (x < min) {
            min = x;
            minUndefined = v.undefined == 1;
        }
    }
    // Cases that set only e.number keep this flag, so one undefined active element makes them
    // undefined. Cases that assign the whole struct replace it.
    Expected e;
    e.undefined = anyUndefined;
    switch (code) {
        case 0: e = {static_cast<double>(all), false, true}; break;
        case 8: e = {static_cast<double>(any), false, true}; break;
        // Only the flag of the extreme element counts. For active values 2.0 and an undefined 6.5,
        // code 1 expects 6.5 undefined, while code 3 expects 2.0 and must be defined despite the
        // other element.
        case 1: e = {max, maxUndefined, !maxUndefined}; break;
        case 3: e = {min, minUndefined, !minUndefined}; break;
        case 15: e = {max, false, true}; break;
        case 16: e = {min, false, true}; break;
        case 13: e.number = static_cast<double>(s1); break;
        case 9:
            // A single zero fixes the product at 0, so the result is defined even when another
            // active element is undefined. With no active elements the product is 1.
            if (zero) e = {0.0, false, true};
            else e.number = static_cast<double>(product);
            break;
        case 2:
            if (n == 0) e = {0.0, false, true};
            else e.number = static_cast<double>(s1 / n);
            break;
        case 5:
            if (n == 0) e = {0.0, false, true};
            else e.number = static_cast<double>(abs1 / n);
            break;
        case 7:
            if (n == 0) e = {0.0, false, true};
            else e.number = std::sqrt(static_cast<double>(s2 / n));
            break;
        case 4: e.number = static_cast<double>(abs1); break;
        case 6: e.number = std::sqrt(static_cast<double>(s2)); break;
        // Population variance, the mean of squares minus the squared mean: for 1 and 3 this is
        // 10/2 - 2*2 = 1.
        case 14:
            if (n == 0) e = {0.0, false, true};
            else e.number = static_cast<double>(s2 / n - (s1 / n) * (s1 / n));
            break;
        case 12:
            if (n == 0) e = {0.0, false, true};
            else e.number = std::sqrt(std::max(0.0, static_cast<double>(s2 / n - (s1 / n) * (s1 / n))));
            break;
        case 10:
            // Sample variance divides by n - 1, so fewer than two values give a defined 0. For 1
            // and 3 it is (10 - 16/2) / 1 = 2.
            if (n < 2) e = {0.0, false, true};
            else e.number = static_cast<double>((s2 - s1 * s1 / n) / (n - 1));
            break;
        case 11:
            // Geometric mean through the logarithm, so only a positive product is usable. The sign
            // of the product decides, not that of each value: -2 and -2 multiply to 4 and give 2,
            // whereas -2 and 2 give a defined 0.
            if (n == 0 || zero || product <= 0) e = {0.0, false, true};
            else e.number = std::exp(static_cast<double>(std::log(product) / n));
            break;
    }
    return e;
}

std::string formName(Form f) {
    switch (f) {
        case Form::Plain: return "plain";
        case Form::SwitchCases: return "switch per element";
        case Form::SwitchOne: return "switch one case";
        case Form::Partition: return "partition";
        default: return "manual";
    }
}

// exactFlags: right after a full pass, when no stale flag may remain.
void check(const Model& m, bool exactFlags) {
    const int n = static_cast<int>(m.elements.size());
    for (const Tracked& t : m.tracked) {
        if (t.deactivated) continue;
        SCOPED_TRACE(::testing::Message() << "code " << t.code << ", " << formName(t.form) << ", value "
                                          << term_tests::describe(t.term->value));
        std::vector<Value> active;
        for (int i = 0; i < n; ++i)
            if (t.active(i)) active.push_back(m.elements[i]->value);
        const Expected e = expectedValue(t.code, active);
        const Value& v = t.term->value;
        // Index aggregates are judged by the value they point at, not by the index, because any of
        // several tied active elements is a correct answer. An empty active set must report -1.
        if (t.code == 15 || t.code == 16) {
            const long at = v.longRef();
            if (active.empty()) {
                EXPECT_EQ(at, -1);
            } else {
                // A failed ASSERT returns from check at once, which keeps an out-of-range index
                // from being used below.
                ASSERT_GE(at, 0);
                ASSERT_LT(at, n);
                EXPECT_TRUE(t.active(static_cast<int>(at)));
                EXPECT_EQ(m.elements[at]->value.toDouble(), e.number);
            }
        } else {
            // Relative above magnitude 1 and absolute below it: an expected 250 allows 2.5e-7, an
            // expected 0.01 allows 1e-9.
            const double tolerance = 1e-9 * std::max(1.0, std::fabs(e.number));
            EXPECT_NEAR(v.toDouble(), e.number, tolerance);
        }
        // The flag must match exactly after a full pass or in a special case. Otherwise a missing
        // undefined flag is an error, but a surplus one is accepted if the model has ever held an
        // undefined element.
        if (e.forcedDefined || exactFlags) {
            EXPECT_EQ(v.undefined == 1, e.undefined);
        } else if (e.undefined) {
            EXPECT_EQ(v.undefined, 1);
        } else if (v.undefined == 1) {
            EXPECT_TRUE(m.everUndefined);
        }
    }

    if (m.orderDeactivated) return;
    // Defined elements in order, then the undefined ones in element order.
    std::vector<double> defined;
    std::vector<int> undefinedAt;
    for (int i = 0; i < n; ++i) {
        if (m.elements[i]->value.isUndefined())
            undefinedAt.push_back(i);
        else
            defined.push_back(m.elements[i]->value.toDouble());
    }
    for (const Nevora_Impl::OrderSelection* node :
         {static_cast<const Nevora_Impl::OrderSelection*>(m.ith), static_cast<const Nevora_Impl::OrderSelection*>(m.cvar)}) {
        const bool isCvar = node == m.cvar;
        SCOPED_TRACE(isCvar ? "CVAR" : "IthValue");
        std::vector<double> order = defined;
        if (node->largest)
            std::sort(order.begin(), order.end(), std::greater<>());
        else
            std::sort(order.begin(), order.end());
        // Ranks are zero-based, and std::round takes halves away from zero, so 2.5 selects rank 3.
        double k = std::round(m.rank->value.toDouble());
        if (isCvar) {
            // CVAR raises the rank to at least 1 before capping it at n - 1, and the order
            // matters: with n = 1 a rank of 0 becomes 1 and then 0 again. With n = 5, rank -2
            // becomes 1 and rank 7 becomes 4.
            if (k <= 0) k = 1;
            if (k >= n) k = n - 1;
        } else {
            k = std::clamp(k, 0.0, static_cast<double>(n - 1));
        }
        const int rank = static_cast<int>(k);
        const long at = node->position->value.longRef();
        ASSERT_GE(at, 0);
        ASSERT_LT(at, n);
        // The rank falls among the undefined elements. With five elements, three of them defined,
        // rank 4 must point at the second undefined one; the number itself is not compared.
        if (rank >= static_cast<int>(order.size())) {
            EXPECT_EQ(node->value.undefined, 1);
            EXPECT_EQ(at, undefinedAt[static_cast<std::size_t>(rank) - order.size()]);
            continue;
        }
        double expected = order[rank];
        if (isCvar) {
            // CVAR is the mean of the first rank + 1 values: for 1, 2, 6 in ascending order and
            // rank 1 it is (1 + 2) / 2 = 1.5. Its position still refers to the element at the
            // rank, here the one holding 2.
            double taken = 0;
            for (int j = 0; j <= rank; ++j) taken += order[j];
            expected = taken / (rank + 1);
        }
        ASSERT_TRUE(node->value.isDouble());
        EXPECT_NEAR(node->value.doubleRef(), expected, 1e-12 * std::max(1.0, std::fabs(expected)));
        // Undefined elements sort behind the defined ones, so they do not taint a result taken
        // from the defined part; only the flag of the rank carries over.
        EXPECT_EQ(node->value.undefined, m.rank->value.undefined == 1 ? 1 : 0);
        EXPECT_EQ(m.elements[at]->value.toDouble(), order[rank]);
        EXPECT_FALSE(m.elements[at]->value.isUndefined());
    }
}

// Text that does not start with a number makes std::stoul throw, which fails the test instead of
// silently running another seed.
unsigned oracleSeed() {
    if (const char* text = std::getenv("KALNEVORA_ORACLE_SEED")) return static_cast<unsigned>(std::stoul(text));
    return std::random_device{}();
}

TEST(StatisticsOracle, IncrementalValuesMatchARecomputation) {
    const unsigned seed = oracleSeed();
    // Printed and flushed before any model is built, so the seed is known even if the process
    // crashes later.
    std::cout << "statistics oracle seed " << seed << " (replay with KALNEVORA_ORACLE_SEED=" << seed << ")"
              << std::endl;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // The generator runs on across models, so replaying a failure in a late model means running
    // all the earlier ones too.
    std::mt19937 rng(seed);
    for (int model = 0; model < 150; ++model) {
        Model m;
        build(m, rng);
        check(m, true);
        // Stops at the first failing round, since a failed ASSERT inside check leaves only check
        // and not this test.
        for (int round = 0; round < 40 && !::testing::Test::HasFailure(); ++round) {
            act(m, rng);
            term_tests::drain(m.env);
            check(m, false);
        }
        // A full pass clears every stale flag.
        for (const Tracked& t : m.tracked)
            if (!t.deactivated) dynamic_cast<Composite*>(t.term)->reevaluate();
        // The recomputed values must be propagated before the strict comparison; from here on even
        // a surplus undefined flag counts as a failure.
        term_tests::drain(m.env);
        check(m, true);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "model " << model << " of seed " << seed;
            return;
        }
    }
}

}  // namespace
