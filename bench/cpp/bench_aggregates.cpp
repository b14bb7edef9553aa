// Cost of one move on an aggregate: one element changes and the environment
// drains its update queue. Incremental aggregates should cost about the same
// for 100 and for 100,000 elements; only a maximum whose own element gets
// worse pays for a scan.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/AggregateFactory.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;

constexpr unsigned sumCode = 13, meanCode = 2, varianceCode = 14, maxCode = 1;

struct Model {
    Env env;
    std::vector<MutableData*> elements;
    Term* aggregate = nullptr;

    // Element i holds the double i; the maximum is the last element.
    Model(unsigned code, int n) {
        std::vector<Term*> terms;
        for (int i = 0; i < n; ++i) {
            elements.push_back(new MutableData(&env, 0, Value(static_cast<double>(i))));
            terms.push_back(elements.back());
        }
        aggregate = Nevora_Impl::makeAggregate(code, &env, terms);
        env.drain();
    }
};

// Element `at` moves by a quarter and back on alternate iterations, so that it
// never reaches another element's value.
void changeOneElement(benchmark::State& state, unsigned code, bool maximumItself) {
    const int n = static_cast<int>(state.range(0));
    Model m(code, n);
    long k = 0;
    for (auto _ : state) {
        const int at = maximumItself ? n - 1 : static_cast<int>(k % (n - 1));
        const double base = at;
        // The maximum gets worse (a scan) on every other iteration.
        const double moved = maximumItself ? base - 0.25 : base + 0.25;
        MutableData* element = m.elements[at];
        element->setValue(Value(element->value.toDouble() == base ? moved : base));
        m.env.drain();
        benchmark::DoNotOptimize(m.aggregate->value);
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Sum(benchmark::State& state) { changeOneElement(state, sumCode, false); }
void BM_Mean(benchmark::State& state) { changeOneElement(state, meanCode, false); }
void BM_Variance(benchmark::State& state) { changeOneElement(state, varianceCode, false); }
void BM_MaxOtherElement(benchmark::State& state) { changeOneElement(state, maxCode, false); }
void BM_MaxExtremumElement(benchmark::State& state) { changeOneElement(state, maxCode, true); }

BENCHMARK(BM_Sum)->Arg(100)->Arg(100000);
BENCHMARK(BM_Mean)->Arg(100)->Arg(100000);
BENCHMARK(BM_Variance)->Arg(100)->Arg(100000);
BENCHMARK(BM_MaxOtherElement)->Arg(100)->Arg(100000);
BENCHMARK(BM_MaxExtremumElement)->Arg(100)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
