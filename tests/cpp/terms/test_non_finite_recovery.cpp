#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/ScalarProduct.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

// The aggregates that follow changes by differences (sums, averages, norms,
// dispersion, products) must come back to the right value once an element
// that was NaN or infinite is finite again: a difference with a non-finite
// old or new value cannot be taken back, so they recount instead.
namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;
using term_tests::describe;
using term_tests::drain;
using term_tests::makeLeaves;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Kind {
    const char* name;
    unsigned code;
};

// Every aggregate code whose value is kept up to date by differences.
const Kind kKinds[] = {
    {"Mean", 2},  {"Norm1", 4},           {"AveAbsValue", 5},   {"Norm2", 6},
    {"RMSV", 7},  {"Prod", 9},            {"SampleVariance", 10}, {"GeoMean", 11},
    {"STDEV", 12}, {"Sum", 13},           {"Variance", 14},
};

const double kBad[] = {kNaN, kInf, -kInf};

// Nine elements, so that one changed element takes the incremental path.
std::vector<Value> startValues() {
    return {Value(1.5), Value(2.0), Value(3.0), Value(0.5), Value(4.0),
            Value(2.5), Value(1.25), Value(3.5), Value(0.75)};
}

std::string badName(double bad) { return std::isnan(bad) ? "NaN" : bad > 0 ? "+inf" : "-inf"; }

void expectSameValue(const Value& got, const Value& fresh) {
    SCOPED_TRACE("got " + describe(got) + ", fresh " + describe(fresh));
    ASSERT_TRUE(std::isfinite(got.toDouble()));
    EXPECT_NEAR(got.toDouble(), fresh.toDouble(), 1e-12 * (1.0 + std::fabs(fresh.toDouble())));
    EXPECT_EQ(got.undefined, fresh.undefined);
}

class NonFiniteRecovery : public ::testing::TestWithParam<Kind> {};

// Plain form: the element goes non-finite, then finite again (and another
// element changes meanwhile, so the recount has more than one change to fold).
TEST_P(NonFiniteRecovery, PlainAggregateMatchesAFreshOneAfterTheElementIsFiniteAgain) {
    const Kind& k = GetParam();
    for (double bad : kBad) {
        SCOPED_TRACE(badName(bad));
        Env env;
        std::vector<MutableData*> e;
        const auto terms = makeLeaves(env, e, startValues());
        Term* term = Nevora_Impl::makeAggregate(k.code, &env, terms);
        e[1]->setValue(Value(bad));
        drain(env);
        e[1]->setValue(Value(5.0));
        drain(env);
        e[4]->setValue(Value(1.75));
        drain(env);
        expectSameValue(term->value, Nevora_Impl::makeAggregate(k.code, &env, terms)->value);
    }
}

// Switched form: the non-finite element is switched off, repaired while off
// and switched on again; in another round it stays on and is repaired there.
TEST_P(NonFiniteRecovery, SwitchedAggregateRecoversWhetherTheElementWasRepairedOnOrOff) {
    const Kind& k = GetParam();
    for (double bad : kBad) {
        for (bool repairWhileOff : {false, true}) {
            SCOPED_TRACE(badName(bad) + (repairWhileOff ? " repaired while off" : " repaired while on"));
            Env env;
            std::vector<MutableData*> e;
            const auto terms = makeLeaves(env, e, startValues());
            auto* selector = term_tests::data(env, Value(0L));
            auto* condition = new term_tests::TestSwitch(&env, selector, 2);
            std::vector<Nevora_Impl::SwitchConditional*> conditions(terms.size(), nullptr);
            conditions[1] = condition;
            Term* term = Nevora_Impl::makeSwitchAggregate(k.code, &env, terms, conditions, 0);
            e[1]->setValue(Value(bad));
            drain(env);
            if (repairWhileOff) {
                selector->setValue(Value(1L));
                drain(env);
                e[1]->setValue(Value(5.0));
                drain(env);
                selector->setValue(Value(0L));
                drain(env);
            } else {
                e[1]->setValue(Value(5.0));
                drain(env);
            }
            expectSameValue(term->value, Nevora_Impl::makeAggregate(k.code, &env, terms)->value);
            // Switched off for good: the fresh value leaves the element out.
            selector->setValue(Value(1L));
            drain(env);
            std::vector<Term*> rest(terms);
            rest.erase(rest.begin() + 1);
            expectSameValue(term->value, Nevora_Impl::makeAggregate(k.code, &env, rest)->value);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DifferenceAggregates, NonFiniteRecovery, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// The scalar product keeps a running total of its pair products the same way.
TEST(NonFiniteRecovery, ScalarProductMatchesAFreshOneAfterAFactorIsFiniteAgain) {
    for (double bad : kBad) {
        SCOPED_TRACE(badName(bad));
        Env env;
        std::vector<MutableData*> e;
        const auto a = makeLeaves(env, e, startValues());
        const auto b = makeLeaves(env, e, startValues());
        auto* product = new Nevora_Impl::ScalarProduct(&env, a, b);
        e[2]->setValue(Value(bad));
        drain(env);
        e[2]->setValue(Value(-1.5));
        drain(env);
        expectSameValue(product->value, (new Nevora_Impl::ScalarProduct(&env, a, b))->value);
    }
}

}  // namespace
