// Cost of moving one item of a partition to another part: the item's
// condition switches the item's element off in the aggregate over the part it
// leaves and on in the one over the part it enters, and the environment
// drains its queue. The cost should not grow with the number of items.
#include <benchmark/benchmark.h>

#include <vector>

#include "conditions/Partition.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/VariableTerm.hpp"
#include "terms/AggregateFactory.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::Term;

constexpr unsigned sumCode = 13;
constexpr unsigned maxCode = 1;
constexpr unsigned meanCode = 2;
constexpr int parts = 10;

// One aggregate per part and code over the item weights, and their total.
struct Model {
    Env env;
    Nevora_Impl::Partition* partition;
    std::vector<Term*> aggregates;
    Term* total;

    Model(int items, const std::vector<unsigned>& codes) {
        partition = new Nevora_Impl::Partition(&env, parts, items);
        std::vector<Term*> weights;
        for (int i = 0; i < items; ++i) {
            weights.push_back(new Nevora_Impl::ConstantData(&env, Value(static_cast<long>(1 + i % 97))));
            partition->itemVariables[static_cast<std::size_t>(i)]->resetValue(i % parts);
        }
        for (int k = 0; k < parts; ++k) {
            for (unsigned code : codes)
                aggregates.push_back(Nevora_Impl::makePartitionAggregate(code, &env, weights,
                                                                         partition->itemConditions(), k, *partition));
        }
        total = Nevora_Impl::makeAggregate(sumCode, &env, aggregates);
        // Every item's condition builds its groups at its first move.
        for (int i = 0; i < items; ++i) move(i);
    }

    void move(int item) {
        Nevora_Impl::VariableTerm* v = partition->itemVariables[static_cast<std::size_t>(item)];
        v->setValue(static_cast<double>((v->value.toLong() + 1) % parts));
        env.drain();
    }
};

// `touched` items, spread evenly over the partition, move in turn: with the
// same number touched the moves reach the same amount of memory, so what
// remains is the cost of a move itself.
void moveItems(benchmark::State& state, const std::vector<unsigned>& codes, int touched) {
    const int items = static_cast<int>(state.range(0));
    Model m(items, codes);
    const int stride = items / touched;
    long k = 0;
    for (auto _ : state) {
        m.move(static_cast<int>((k % touched) * stride));
        benchmark::DoNotOptimize(m.total->value);
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}

// Sums and means over every part; 100 items move.
void BM_MoveOneItem(benchmark::State& state) { moveItems(state, {sumCode, meanCode}, 100); }
// The same with every item moving in turn: the larger partition pays for
// reaching more memory.
void BM_MoveEveryItemInTurn(benchmark::State& state) {
    moveItems(state, {sumCode, meanCode}, static_cast<int>(state.range(0)));
}
// With a maximum per part as well: a part whose maximum leaves scans its
// elements, so this grows with the items per part.
void BM_MoveOneItemWithMaxima(benchmark::State& state) { moveItems(state, {sumCode, maxCode}, 100); }

}  // namespace

BENCHMARK(BM_MoveOneItem)->Arg(100)->Arg(10000);
BENCHMARK(BM_MoveEveryItemInTurn)->Arg(100)->Arg(10000);
BENCHMARK(BM_MoveOneItemWithMaxima)->Arg(100)->Arg(10000);

BENCHMARK_MAIN();
