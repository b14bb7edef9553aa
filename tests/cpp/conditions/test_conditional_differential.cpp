/*
 * Random inputs drive conditional aggregates in one environment, and a second environment
 * recomputes what they should hold. Model owns both environments and keeps, next to each
 * aggregate, a plain record of its elements and of what selects them. Each step sets one to four
 * inputs, drains once and then compares all the aggregates, so a comparison is meaningful only
 * after the drain. The random draws come from one generator in a fixed order, which lets a seed
 * repeat a failing run but also means that adding a draw changes everything after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "conditions/IntervalConditionals.hpp"
#include "conditions/Partition.hpp"
#include "conditions/SwitchConditionals.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/VariableTerm.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/ConditionalElements.hpp"

// Random conditions of the three kinds (switch conditions of all four
// classes, interval conditions, a partition), conditional aggregates of every
// code in every condition form over them, and random moves of selectors, case
// terms, partition items and elements. After every drain each aggregate must
// equal the same aggregate computed from scratch over the elements that its
// conditions select now, decided here independently of the conditions.
namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;

// Codes 0 to 16 are all built in addAggregates(), so a code above 16 stays untested until this
// count grows.
constexpr unsigned codeCount = 17;
// The results of codes 15 and 16 are element positions, not element values, so checkAll() compares
// them in a different way.
constexpr unsigned argMaxCode = 15;
constexpr unsigned argMinCode = 16;
// Also the number of partition items, because in the partition form item i decides about element
// i.
constexpr int elementCount = 6;
constexpr int partCount = 4;

// The kind picks the condition class and the numbers its inputs may take: Full uses halves, the
// other three use integers.
enum class Kind { Const, MapInt, Int, Full };

// Keeps the inputs of a condition beside the condition itself, so that selected() can read them
// directly without asking the condition under test.
struct SwitchCase {
    Nevora_Impl::SwitchConditional* condition;
    Kind kind;
    MutableData* selector;
    // Case terms (none for Const, whose case c is the value c).
    std::vector<MutableData*> cases;
    // Needed beside the vector, since a Const condition has five cases but no case terms.
    int caseCount;
};

struct IntervalCase {
    Nevora_Impl::IntervalConditional* condition;
    MutableData* selector;
};

// How element i of an aggregate is selected now.
struct Selection {
    // The form tells which vectors are filled. Switch and Partition use condition and cases;
    // Interval uses condition and the two bound vectors. Entry i of a filled vector belongs to
    // element i.
    enum { Switch, Interval, Partition } form;
    std::vector<int> condition;  // index into switches / intervals; item for partitions
    std::vector<int> cases;      // switch case, or the part
    // When the aggregate has one pair of bounds for all its elements, that pair is repeated here
    // for each of them, so selected() need not tell the two interval forms apart.
    std::vector<double> lowers;
    std::vector<double> uppers;
};

// The aggregate under test with all that is needed to work out its value again. The terms keep
// their positions, because codes 15 and 16 answer with a position.
struct Checked {
    unsigned code;
    Term* aggregate;
    std::vector<Term*> terms;
    Selection selection;
    std::string label;
};

// env holds the terms that move and drain. scratch receives just constants and the aggregates
// built over them, so computing an expected value adds nothing to the environment under test.
struct Model {
    Env env;
    Env scratch;
    std::mt19937 rng;
    std::vector<MutableData*> elements;
    std::vector<SwitchCase> switches;
    std::vector<IntervalCase> intervals;
    Nevora_Impl::Partition* partition = nullptr;
    std::vector<Checked> checked;

    explicit Model(unsigned seed) : rng(seed) {
        for (int i = 0; i < 12; ++i) elements.push_back(new MutableData(&env, 0, elementValue()));
        for (Kind kind : {Kind::Const, Kind::MapInt, Kind::Int, Kind::Full, Kind::Const, Kind::Full})
            switches.push_back(makeSwitch(kind));
        for (int k = 0; k < 3; ++k) {
            auto* selector = new MutableData(&env, 0, Value(halfStep(-4, 8)));
            intervals.push_back({new Nevora_Impl::CursorIntervalConditional(&env, {selector}), selector});
        }
        // Owned by the environment through its wrapper list.
        partition = new Nevora_Impl::Partition(&env, partCount, elementCount);
        // The items get their parts before the drain below, so the aggregates added later are
        // built on settled conditions.
        for (auto* item : partition->itemVariables) item->setValue(pick(0, partCount - 1));
        env.drain();
    }

    // Both ends are included and low must not exceed high, which is why index draws end at size -
    // 1. The standard does not fix how the distribution maps generator output, so a seed may give
    // another run with another standard library.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    // The arguments count halves: halfStep(-4, 8) gives values from -2.0 to 4.0.
    double halfStep(int low, int high) { return 0.5 * pick(low, high); }

    // Distinct-enough integers and halves, a zero now and then.
    Value elementValue() {
        // One draw picks the number and a second picks its type, so longs and doubles mix within
        // an aggregate. A k of 3 becomes either the long 3 or the double 1.5.
        const int k = pick(-8, 8);
        return pick(0, 1) == 0 ? Value(static_cast<long>(k)) : Value(0.5 * k);
    }

    // Where a condition has case terms, its term list starts with the selector and the cases
    // follow in order, so s.cases[c] is the term of case c.
    SwitchCase makeSwitch(Kind kind) {
        SwitchCase s{nullptr, kind, nullptr, {}, 0};
        switch (kind) {
            case Kind::Const:
                // The selector runs from -1 to 5 while the cases are 0 to 4, so at either end no
                // case holds.
                s.selector = new MutableData(&env, 0, Value(static_cast<long>(pick(-1, 5))));
                s.caseCount = 5;
                s.condition = new Nevora_Impl::ConstSwitchConditional(&env, {s.selector}, s.caseCount);
                return s;
            case Kind::MapInt:
            case Kind::Int: {
                s.selector = new MutableData(&env, 0, Value(static_cast<long>(pick(0, 4))));
                std::vector<Term*> terms{s.selector};
                for (int c = 0; c < 4; ++c) {
                    // Four case terms share five possible values, so two cases may hold at the
                    // same time, or none at all.
                    s.cases.push_back(new MutableData(&env, 0, Value(static_cast<long>(pick(0, 4)))));
                    terms.push_back(s.cases.back());
                }
                s.caseCount = 4;
                // The 5 passed to the map form is one more than the largest value drawn for its
                // selector and cases. randomMove() keeps to the same range of 0 to 4.
                if (kind == Kind::MapInt)
                    s.condition = new Nevora_Impl::MapIntSwitchConditional(&env, terms, 5);
                else
                    s.condition = new Nevora_Impl::IntSwitchConditional(&env, terms);
                return s;
            }
            case Kind::Full: {
                // Selector and case terms share the seven values from -1.0 to 2.0 in half steps,
                // so they meet often and also at numbers that are not integers.
                s.selector = new MutableData(&env, 0, Value(halfStep(-2, 4)));
                std::vector<Term*> terms{s.selector};
                for (int c = 0; c < 4; ++c) {
                    s.cases.push_back(new MutableData(&env, 0, Value(halfStep(-2, 4))));
                    terms.push_back(s.cases.back());
                }
                s.caseCount = 4;
                s.condition = new Nevora_Impl::FullSwitchConditional(&env, terms);
                return s;
            }
        }
        return s;
    }

    // Decides from the current input values alone whether element i counts. An error in a
    // condition's own bookkeeping therefore cannot also hide in the expected value.
    bool selected(const Selection& sel, int i) {
        const int c = sel.condition[i];
        switch (sel.form) {
            case Selection::Switch: {
                const SwitchCase& s = switches[c];
                const double x = s.selector->value.toDouble();
                // For Const the case number is itself the value to match, so selector 3 selects
                // case 3. The values in use lie at least a half apart, so the tolerance cannot
                // join two of them.
                if (s.kind == Kind::Const) return std::fabs(x - sel.cases[i]) < 1e-8;
                return std::fabs(x - s.cases[sel.cases[i]]->value.toDouble()) < 1e-8;
            }
            case Selection::Interval: {
                const double x = intervals[c].selector->value.toDouble();
                // Both ends belong to the interval. A lower bound above the upper one selects
                // nothing, as with 0.25 and -0.25.
                return sel.lowers[i] <= x && x <= sel.uppers[i];
            }
            case Selection::Partition:
                return partition->itemVariables[i]->value.toLong() == sel.cases[i];
        }
        return false;
    }

    // Builds one aggregate of every code in every form over random elements
    // and conditions.
    void addAggregates() {
        // 17 codes in 5 forms give 85 aggregates per call. Forms 0 and 1 are switches with own or
        // common cases, 2 and 3 are intervals with own or common bounds, and 4 is the partition.
        for (unsigned code = 0; code < codeCount; ++code) {
            for (int form = 0; form < 5; ++form) {
                Checked c;
                c.code = code;
                std::vector<Term*> terms;
                // Elements are drawn with repetition, so one term may stand at several positions
                // of an aggregate with a different condition at each.
                for (int i = 0; i < elementCount; ++i)
                    terms.push_back(elements[static_cast<std::size_t>(pick(0, static_cast<int>(elements.size()) - 1))]);
                c.terms = terms;
                Selection& sel = c.selection;
                if (form < 2) {
                    sel.form = Selection::Switch;
                    std::vector<Nevora_Impl::SwitchConditional*> conditions;
                    // Stops at 3 because the smallest case count among the switches is 4, so the
                    // common case exists for whichever conditions are drawn.
                    const int common = pick(0, 3);
                    for (int i = 0; i < elementCount; ++i) {
                        sel.condition.push_back(pick(0, static_cast<int>(switches.size()) - 1));
                        const SwitchCase& s = switches[sel.condition.back()];
                        conditions.push_back(s.condition);
                        // The common case is stored once per element too, which lets selected()
                        // treat both switch forms alike.
                        sel.cases.push_back(form == 0 ? pick(0, s.caseCount - 1) : common);
                    }
                    c.aggregate = form == 0 ? Nevora_Impl::makeSwitchAggregate(code, &env, terms, conditions, sel.cases)
                                            : Nevora_Impl::makeSwitchAggregate(code, &env, terms, conditions, common);
                    c.label = form == 0 ? "switch cases" : "switch one case";
                } else if (form < 4) {
                    sel.form = Selection::Interval;
                    std::vector<Nevora_Impl::IntervalConditional*> conditions;
                    // The quarter keeps the bounds off the half steps on which the selectors move,
                    // so a selector cannot land exactly on a bound here.
                    const double lo = halfStep(-4, 4) + 0.25;
                    // The width runs from -0.5 to 3.0, so some intervals are empty on purpose: lo
                    // 0.25 with width -0.5 gives hi -0.25.
                    const double hi = lo + halfStep(-1, 6);
                    for (int i = 0; i < elementCount; ++i) {
                        sel.condition.push_back(pick(0, static_cast<int>(intervals.size()) - 1));
                        conditions.push_back(intervals[sel.condition.back()].condition);
                        const double l = form == 2 ? halfStep(-4, 4) + 0.25 : lo;
                        sel.lowers.push_back(l);
                        sel.uppers.push_back(form == 2 ? l + halfStep(-1, 6) : hi);
                    }
                    c.aggregate =
                        form == 2 ? Nevora_Impl::makeIntervalAggregate(code, &env, terms, conditions, sel.lowers, sel.uppers)
                                  : Nevora_Impl::makeIntervalAggregate(code, &env, terms, conditions, lo, hi);
                    c.label = form == 2 ? "interval bounds" : "interval one pair";
                } else {
                    sel.form = Selection::Partition;
                    const int part = pick(0, partCount - 1);
                    for (int i = 0; i < elementCount; ++i) {
                        sel.condition.push_back(i);
                        sel.cases.push_back(part);
                    }
                    c.aggregate = Nevora_Impl::makePartitionAggregate(code, &env, terms, partition->itemConditions(),
                                                                      part, *partition);
                    c.label = "partition";
                }
                checked.push_back(c);
            }
        }
    }

    // Sets one input and leaves the drain to the caller. Several moves may hit the same term
    // before that drain, and then the last value counts.
    void randomMove() {
        switch (pick(0, 4)) {
            case 0: {
                SwitchCase& s = switches[static_cast<std::size_t>(pick(0, static_cast<int>(switches.size()) - 1))];
                // New values come from the ranges used at creation. For the map form this keeps
                // the selector below the size it was built with.
                if (s.kind == Kind::Full)
                    s.selector->setValue(Value(halfStep(-2, 4)));
                else if (s.kind == Kind::Const)
                    s.selector->setValue(Value(static_cast<long>(pick(-1, 5))));
                else
                    s.selector->setValue(Value(static_cast<long>(pick(0, 4))));
                return;
            }
            case 1: {
                SwitchCase& s = switches[static_cast<std::size_t>(pick(0, static_cast<int>(switches.size()) - 1))];
                // Const conditions have no case terms, so this move does nothing for them, and a
                // whole step may leave every input as it was.
                if (s.cases.empty()) return;
                MutableData* c = s.cases[static_cast<std::size_t>(pick(0, static_cast<int>(s.cases.size()) - 1))];
                c->setValue(s.kind == Kind::Full ? Value(halfStep(-2, 4)) : Value(static_cast<long>(pick(0, 4))));
                return;
            }
            // The selectors range from -3 to 5 here, wider than their start range of -2 to 4. They
            // can thus jump below the lowest possible lower bound, -1.75.
            case 2:
                intervals[static_cast<std::size_t>(pick(0, static_cast<int>(intervals.size()) - 1))].selector->setValue(
                    Value(halfStep(-6, 10)));
                return;
            case 3:
                partition->itemVariables[static_cast<std::size_t>(pick(0, elementCount - 1))]->setValue(
                    pick(0, partCount - 1));
                return;
            default:
                // An element may change while a condition keeps it out of an aggregate. When it is
                // selected later, its new value must count, not the one it had when it left.
                elements[static_cast<std::size_t>(pick(0, static_cast<int>(elements.size()) - 1))]->setValue(
                    elementValue());
        }
    }

    // The aggregate of `code` over exactly `chosen`, built from scratch.
    Value expected(unsigned code, const std::vector<Term*>& chosen) {
        // The values are copied into constants, so the reference aggregate has no link to the
        // moving terms.
        std::vector<Term*> copies;
        for (Term* t : chosen) copies.push_back(new Nevora_Impl::ConstantData(&scratch, t->value));
        // The plain factory is called only with at least one element. With none, the code below
        // builds the aggregate over a placeholder and lets the callback settle its first value.
        if (!copies.empty()) return Nevora_Impl::makeAggregate(code, &scratch, copies)->value;
        // Nothing selected: the value of the aggregate over no element.
        auto* none = new Nevora_Impl::ConstantData(&scratch, Value(0L));
        return Nevora_Impl::makeConnectedAggregate(code, &scratch, {none}, [](Nevora_Impl::Collection& a) {
                   Nevora_Impl::settleFirstValue(a);
               })->value;
    }

    void checkAll(int step) {
        for (const Checked& c : checked) {
            std::vector<Term*> chosen;
            // Maps a place among the chosen elements back to its place in the aggregate. With
            // positions 1, 4 and 5 chosen, a reference answer of 2 means element 5.
            std::vector<int> positions;
            for (int i = 0; i < elementCount; ++i)
                if (selected(c.selection, i)) {
                    chosen.push_back(c.terms[i]);
                    positions.push_back(i);
                }
            const Value want = expected(c.code, chosen);
            const Value& got = c.aggregate->value;
            SCOPED_TRACE("step " + std::to_string(step) + ", code " + std::to_string(c.code) + ", " + c.label +
                         ", selected " + std::to_string(chosen.size()));
            // With nothing selected there is no element to look up, so these two codes then fall
            // through to the plain comparison below.
            if ((c.code == argMaxCode || c.code == argMinCode) && !chosen.empty()) {
                // Ties may go either way: the element found must hold the
                // extreme value among the selected ones.
                const long at = got.toLong();
                // The range is checked with fatal assertions because the position is used as an
                // index right after.
                ASSERT_GE(at, 0);
                ASSERT_LT(at, elementCount);
                ASSERT_TRUE(selected(c.selection, static_cast<int>(at)));
                const long wantAt = positions[static_cast<std::size_t>(want.toLong())];
                EXPECT_NEAR(c.terms[at]->value.toDouble(), c.terms[wantAt]->value.toDouble(), 1e-12);
                continue;
            }
            // Checked apart from the number, so that an undefined result cannot pass as an
            // ordinary value.
            EXPECT_EQ(got.isUndefined(), want.isUndefined()) << got << " vs " << want;
            const double g = got.toDouble();
            const double w = want.toDouble();
            // The tolerance is 1e-9 for values up to 1 in size and grows with larger ones: an
            // expected 5000 allows 5e-6. This leaves room for rounding that updates in a different
            // order add up.
            EXPECT_NEAR(g, w, 1e-9 * std::max(1.0, std::fabs(w))) << got << " vs " << want;
        }
    }
};

class ConditionalDifferential : public ::testing::TestWithParam<unsigned> {};

TEST_P(ConditionalDifferential, EveryConditionalAggregateEqualsAFullEvaluationOfItsSelection) {
    unsigned seed = GetParam();
    // A seed set in the environment replaces the parameter, so all four instances then run the
    // same sequence. Text that is no number gives seed 0.
    if (const char* forced = std::getenv("KALNEVORA_CONDITION_SEED"); forced != nullptr)
        seed = static_cast<unsigned>(std::strtoul(forced, nullptr, 10));
    std::cout << "conditional differential seed " << seed << std::endl;
    RecordProperty("seed", static_cast<int>(seed));
    Model m(seed);
    m.addAggregates();
    // Checks the values given at construction, before any move could correct them.
    m.checkAll(0);
    for (int step = 1; step <= 150; ++step) {
        // Up to four moves share one drain, so an aggregate may have to handle several selection
        // and value changes together.
        const int moves = m.pick(1, 4);
        for (int k = 0; k < moves; ++k) m.randomMove();
        m.env.drain();
        // Registrations after the conditions' first updates are switched
        // like the earlier ones.
        if (step == 40) m.addAggregates();
        m.checkAll(step);
        // The fatal assertions in checkAll() leave just that method, so the loop must stop by
        // itself. Otherwise one fault would be reported again at each later step.
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConditionalDifferential, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
