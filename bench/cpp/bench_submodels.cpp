// Cost of one move on the multi-output terms:
// - an LP of 200 rows and 200 columns whose data are terms: re-solving after
//   one changed coefficient from the kept solver's last basis, against a cold
//   solve of the same LP (a fresh model passed to the solver);
// - a sorting term after one changed element, at 100 and at 100,000
//   elements (integer, float and partial sorting).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "conditions/DoubleSorting.hpp"
#include "conditions/ExtremeSorting.hpp"
#include "conditions/LongSorting.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "submodels/LP.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;

// max c x  s.t.  A x <= b,  x >= 0, with a dense positive A: bounded, and
// with a basis that changes little when one coefficient moves a little.
struct LpModel {
    Env env;
    std::vector<MutableData*> coefficients;
    Nevora_Impl::LP* lp = nullptr;

    explicit LpModel(int size) {
        std::mt19937 rng(5489);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<Term*> children;
        auto leaf = [&](double v) {
            auto* d = new MutableData(&env, 0, Value(v));
            children.push_back(d);
            return d;
        };
        for (int j = 0; j < size; ++j) leaf(1.0 + unit(rng));
        for (int j = 0; j < size; ++j) {
            leaf(0.0);
            leaf(1e30);
        }
        for (int i = 0; i < size; ++i) {
            leaf(-1e30);
            leaf(size * (0.5 + unit(rng)));
        }
        for (int e = 0; e < size * size; ++e) coefficients.push_back(leaf(0.1 + unit(rng)));
        lp = new Nevora_Impl::LP(&env, children, size, size, true, false);
        env.prepareUpdates();
    }
};

void BM_LpWarmResolveOneCoefficient(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    LpModel m(size);
    std::mt19937 rng(7);
    long iterations = 0;
    for (auto _ : state) {
        MutableData* c = m.coefficients[rng() % m.coefficients.size()];
        c->setValue(Value(c->value.toDouble() * 1.05));
        m.env.drain();
        iterations += m.lp->solver.getInfo().simplex_iteration_count;
        benchmark::DoNotOptimize(m.lp->objective->value);
    }
    state.counters["simplex_iterations"] = benchmark::Counter(static_cast<double>(iterations) / state.iterations());
    if (m.lp->solutionStatus->value.longRef() != 1) state.SkipWithError("LP not optimal");
}

void BM_LpColdSolve(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    LpModel m(size);
    long iterations = 0;
    for (auto _ : state) {
        m.lp->reevaluate();
        iterations += m.lp->solver.getInfo().simplex_iteration_count;
        benchmark::DoNotOptimize(m.lp->objective->value);
    }
    state.counters["simplex_iterations"] = benchmark::Counter(static_cast<double>(iterations) / state.iterations());
    if (m.lp->solutionStatus->value.longRef() != 1) state.SkipWithError("LP not optimal");
}

BENCHMARK(BM_LpWarmResolveOneCoefficient)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LpColdSolve)->Arg(200)->Unit(benchmark::kMicrosecond);

enum class SortKind { Long, Double, Partial };

// Element i holds i + 0.25. With `far`, one element moves to a random new
// place in the order on every iteration, so about a third of the positions
// shift; otherwise one element swaps places with its neighbour and back.
void changeOneSortedElement(benchmark::State& state, SortKind kind, bool far) {
    const int n = static_cast<int>(state.range(0));
    Env env;
    std::vector<MutableData*> elements;
    std::vector<Term*> terms;
    for (int i = 0; i < n; ++i) {
        elements.push_back(new MutableData(&env, 0, Value(i + 0.25)));
        terms.push_back(elements.back());
    }
    Nevora_Impl::SortingTerm* sorting = nullptr;
    if (kind == SortKind::Long) sorting = new Nevora_Impl::LongSorting(&env, terms);
    if (kind == SortKind::Double) sorting = new Nevora_Impl::DoubleSorting(&env, terms);
    if (kind == SortKind::Partial) sorting = new Nevora_Impl::ExtremeSorting(&env, terms, 10, false);
    env.prepareUpdates();
    std::mt19937 rng(11);
    long k = 0;
    for (auto _ : state) {
        if (far) {
            elements[rng() % n]->setValue(Value(static_cast<double>(rng() % n) + 0.25));
        } else {
            const int at = static_cast<int>((k / 2) % (n - 1));
            elements[at]->setValue(Value(k % 2 == 0 ? at + 1.5 : at + 0.25));
        }
        env.drain();
        benchmark::DoNotOptimize(sorting->permutation[0]->value);
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_IntSortingOneChange(benchmark::State& state) { changeOneSortedElement(state, SortKind::Long, true); }
void BM_FloatSortingOneChange(benchmark::State& state) { changeOneSortedElement(state, SortKind::Double, true); }
void BM_PartialSortingTop10OneChange(benchmark::State& state) {
    changeOneSortedElement(state, SortKind::Partial, true);
}
void BM_IntSortingNeighbourSwap(benchmark::State& state) { changeOneSortedElement(state, SortKind::Long, false); }
void BM_FloatSortingNeighbourSwap(benchmark::State& state) { changeOneSortedElement(state, SortKind::Double, false); }

BENCHMARK(BM_IntSortingOneChange)->Arg(100)->Arg(100000);
BENCHMARK(BM_FloatSortingOneChange)->Arg(100)->Arg(100000);
BENCHMARK(BM_PartialSortingTop10OneChange)->Arg(100)->Arg(100000);
BENCHMARK(BM_IntSortingNeighbourSwap)->Arg(100)->Arg(100000);
BENCHMARK(BM_FloatSortingNeighbourSwap)->Arg(100)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
