// How the user's hints steer the search: per-variable priorities, blocks and
// assignment preferences become one term per variable, from which the
// search picks the variables of the next sweep or perturbation and proposes
// values.
//
// Every random draw comes from the thread's generator in a fixed order,
// so a step-limited search that uses these hints stays reproducible.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "builders/EnvBuilders.hpp"
#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/Heaps.hpp"
#include "core/IndexSet.hpp"
#include "core/Random.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/Sorting.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"
#include "search/MoveProposals.hpp"
#include "terms/OrTerm.hpp"

namespace Nevora_Impl {
namespace {

using DataStructures::Value;

constexpr double wordScale = 1.0 / 4294967296.0;  // one raw word as a fraction of 2^32

double rawFraction() { return static_cast<double>(globalGenerator()) * wordScale; }

// The side of a user term that the proposals read.
const Value& readSide(const Env& env, const TermWrapper& wrapper, bool sampled) {
    if (!env.scenarioEnv || sampled) return wrapper.mainTerm->value;
    return wrapper.firstScenarioTerm()->value;
}

const std::vector<TermWrapper*>* entryOf(const std::map<VariableTerm*, std::vector<TermWrapper*>>& table,
                                         VariableTerm* variable) {
    const auto found = table.find(variable);
    return found == table.end() ? nullptr : &found->second;
}

// The composites of the main and first scenario side of wrappers that an
// earlier build made; they would otherwise go on following their items.
void retire(const Env& env, std::vector<TermWrapper*>& built) {
    for (TermWrapper* wrapper : built) {
        if (auto* node = dynamic_cast<Composite*>(wrapper->mainTerm); node != nullptr) node->deactivate();
        if (env.scenarioEnv && !wrapper->scenarioTerms.empty())
            if (auto* copy = dynamic_cast<Composite*>(wrapper->termForScenario(0)); copy != nullptr)
                copy->deactivate();
    }
    built.clear();
}

// A uniform value of the variable's domain.
double uniformDomainValue(const Dialectic::Variable& v, double current) {
    switch (v.kind) {
        case Dialectic::enumeratedKind: {
            const auto& values = v.availableValues;
            // Nothing left to choose from: the variable keeps its value.
            if (values.empty()) return current;
            const std::size_t count = values.size();
            const std::size_t index = count > 1 ? randomInt(static_cast<std::uint32_t>(count - 1)) : 0;
            return static_cast<double>(values[index]);
        }
        case Dialectic::integerKind:
        case Dialectic::permutationKind: {
            const double lo = std::trunc(v.lower);
            const double hi = std::trunc(v.upper);
            if (lo >= hi) return lo;
            return randomIntBetween(static_cast<int>(lo), static_cast<int>(hi));
        }
        default: {
            if (!(v.lower < v.upper)) return v.lower;
            const double width = v.upper - v.lower;
            // A range wider than the largest double is drawn on its half.
            const bool halved = std::isinf(width);
            const double span = halved ? v.upper * 0.5 - v.lower * 0.5 : width;
            for (;;) {
                const double drawn = rawFraction() * span;
                const double x = v.lower + (halved ? 2.0 * drawn : drawn);
                if (x < v.upper) return x;
            }
        }
    }
}

// Weighted sampling without replacement of `picks` pool entries (reservoir
// with exponential jumps): entries with higher priority are likelier to be
// held by the heap at the end. Returns the pool positions in heap order.
std::vector<int> weightedPoolSample(const std::vector<double>& priorities, int picks) {
    const int poolSize = static_cast<int>(priorities.size());
    double lowest = 1e10;
    double highest = -1e10;
    for (const double p : priorities) {
        lowest = std::min(lowest, p);
        highest = std::max(highest, p);
    }
    const double scale = highest - lowest >= 1e-4 ? 1.0 / (highest - lowest) : 1.0;
    std::vector<double> weights(priorities.size());
    double total = 0;
    for (int k = 0; k < poolSize; ++k) {
        weights[k] = (priorities[k] - lowest) * 100.0 * scale + 1.0;
        total += weights[k];
    }
    for (double& w : weights) w /= total;

    ValueHeap heap;
    heap.init(picks);
    for (int k = 0; k < picks; ++k) {
        const double u = rawFraction();
        heap.push(k, u == 0.0 ? 0.0 : std::pow(u, 1.0 / weights[k]));
    }
    heap.heapify();
    double threshold = heap.top().key;
    double jump = std::log(rawFraction()) / std::log(threshold);
    for (int k = picks; k < poolSize; ++k) {
        jump -= weights[k];
        if (jump > 0) continue;
        const double t = threshold == 0.0 ? 0.0 : std::min(std::pow(threshold, 1.0 / weights[k]), 0.999);
        double r;
        do {
            r = t + (1.0 - t) * rawFraction();
        } while (r >= 1.0);
        heap.pop();
        heap.push(k, std::pow(r, 1.0 / weights[k]));
        threshold = heap.top().key;
        jump = std::log(rawFraction()) / std::log(threshold);
    }
    std::vector<int> taken;
    taken.reserve(static_cast<std::size_t>(heap.size));
    for (long j = 0; j < heap.size; ++j) taken.push_back(heap.slots.data[heap.heap.data[j]].payload);
    return taken;
}

// The first `count` entries of the order that IndexPermutation::shuffle
// makes of 0..n-1, drawing exactly the words the full shuffle draws: the
// swaps of the first `count` steps are kept in a small map (an entry is
// final once its step has passed), the later steps only draw.
std::vector<int> shuffledPrefix(int n, int count) {
    std::unordered_map<int, int> moved;
    moved.reserve(static_cast<std::size_t>(2 * count));
    auto at = [&moved](int place) {
        const auto found = moved.find(place);
        return found == moved.end() ? place : found->second;
    };
    std::vector<int> prefix;
    prefix.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i + 1 < n; ++i) {
        if (i >= count) {
            skipRandomInts(static_cast<std::uint32_t>(n - 1 - i), 1);
            break;
        }
        const int j = randomIntBetween(i, n - 1);
        const int chosen = at(j);
        moved[j] = at(i);
        prefix.push_back(chosen);
    }
    if (static_cast<int>(prefix.size()) < count) prefix.push_back(at(n - 1));
    return prefix;
}

}  // namespace

void buildPriorityTerms(Env& env) {
    const int n = static_cast<int>(env.variableTerms.size());
    if (env.priorityTermCount == n) return;
    retire(env, env.builtPriorityTerms);
    env.variablePriorityTerms.assign(static_cast<std::size_t>(n), nullptr);
    for (int i = 0; i < n; ++i) {
        const std::vector<TermWrapper*>* terms = entryOf(env.priorityTerms, env.variableTerms[i]);
        TermWrapper* entry;
        if (terms != nullptr && terms->size() > 1) {
            entry = makeSum(env, *terms);
            env.builtPriorityTerms.push_back(entry);
        } else if (terms != nullptr && terms->size() == 1) {
            entry = terms->front();
        } else {
            entry = makeConstant(env, Value(0L));
        }
        env.variablePriorityTerms[static_cast<std::size_t>(i)] = entry;
    }
    env.priorityTermCount = n;
}

void buildBlockTerms(Env& env) {
    const int n = static_cast<int>(env.variableTerms.size());
    if (env.blockTermCount == n) return;
    retire(env, env.builtBlockTerms);
    env.variableBlockTerms.assign(static_cast<std::size_t>(n), nullptr);
    for (int i = 0; i < n; ++i) {
        const std::vector<TermWrapper*>* conditions = entryOf(env.blockTerms, env.variableTerms[i]);
        TermWrapper* entry;
        if (conditions != nullptr && conditions->size() > 1) {
            entry = buildListWrapper(env, *conditions,
                                     [](Env* side, const std::vector<Term*>& terms) -> Term* {
                                         return new OrTerm(side, terms);
                                     });
            // The list build registers only in a stochastic environment.
            if (!env.scenarioEnv) env.registerWrapper(entry);
            env.builtBlockTerms.push_back(entry);
        } else if (conditions != nullptr && conditions->size() == 1) {
            entry = conditions->front();
        } else {
            entry = makeConstant(env, Value(false));
        }
        env.variableBlockTerms[static_cast<std::size_t>(i)] = entry;
    }
    env.blockTermCount = n;
}

std::vector<double> variablePriorities(Env& env, bool sampled) {
    if (env.priorityTerms.empty()) return {};
    buildPriorityTerms(env);
    const bool blocks = !env.blockTerms.empty();
    if (blocks) buildBlockTerms(env);
    const std::size_t n = env.variableTerms.size();
    std::vector<double> priorities(n);
    for (std::size_t j = 0; j < n; ++j) {
        if (blocks && readSide(env, *env.variableBlockTerms[j], sampled).toBool())
            priorities[j] = -1e30;
        else
            priorities[j] = readSide(env, *env.variablePriorityTerms[j], sampled).toDouble();
    }
    return priorities;
}

std::vector<int> chooseMoveVariables(Env& env, int a, int b, bool sampled) {
    const int n = static_cast<int>(env.variableTerms.size());
    int priorityPicks = 0;
    int others = n;
    if (!env.priorityTerms.empty()) {
        priorityPicks = std::min(n, a);
        others = n - priorityPicks;
    } else {
        b = a + b;
    }

    const int uniformPicks = std::min({n, others, b});
    const int wanted = priorityPicks + uniformPicks;
    // Without priorities and blocks only the front of the random order is
    // used; on large models the shuffle of the rest would cost more than the
    // moves the variables are chosen for.
    if (priorityPicks == 0 && env.blockTerms.empty() && wanted < n) return shuffledPrefix(n, wanted);

    IndexPermutation randomOrder;
    randomOrder.init(n);
    randomOrder.shuffle();

    std::vector<int> candidates;
    if (!env.blockTerms.empty()) {
        buildBlockTerms(env);
        candidates.reserve(static_cast<std::size_t>(n));
        for (const int i : randomOrder.order)
            if (!readSide(env, *env.variableBlockTerms[static_cast<std::size_t>(i)], sampled).toBool())
                candidates.push_back(i);
    } else {
        candidates = randomOrder.order;
    }
    const int candidateCount = static_cast<int>(candidates.size());

    if (wanted >= candidateCount) return candidates;

    // Without priority picks the uniform picks are the first candidates of
    // the random order.
    if (priorityPicks == 0) {
        candidates.resize(static_cast<std::size_t>(wanted));
        return candidates;
    }

    IndexSet left;
    left.reset(candidateCount, true);
    std::vector<int> result;
    result.reserve(static_cast<std::size_t>(wanted));
    auto take = [&](int position) {
        result.push_back(candidates[static_cast<std::size_t>(position)]);
        left.erase(position);
    };

    // The pool: the first 40 to 70 percent of the candidates.
    buildPriorityTerms(env);
    const double f = std::round((rawFraction() * 0.3 + 0.4) * candidateCount);
    const int poolSize = static_cast<int>(std::min(static_cast<double>(candidateCount), f));
    if (priorityPicks >= poolSize) {
        for (int k = 0; k < priorityPicks; ++k) take(k);
    } else {
        const bool greedy = globalGenerator() > 3435973836u;
        std::vector<double> priorities(static_cast<std::size_t>(poolSize));
        for (int k = 0; k < poolSize; ++k)
            priorities[static_cast<std::size_t>(k)] =
                readSide(env, *env.variablePriorityTerms[static_cast<std::size_t>(candidates[k])], sampled)
                    .toDouble();
        if (greedy) {
            std::vector<double> keys(priorities.size());
            std::vector<int> index(priorities.size());
            for (int k = 0; k < poolSize; ++k) {
                keys[static_cast<std::size_t>(k)] = -priorities[static_cast<std::size_t>(k)];
                index[static_cast<std::size_t>(k)] = k;
            }
            partialSortWithIndex(keys.data(), 0, poolSize - 1, index.data(), priorityPicks);
            for (int k = 0; k < priorityPicks; ++k) take(index[static_cast<std::size_t>(k)]);
        } else {
            for (const int k : weightedPoolSample(priorities, priorityPicks)) take(k);
        }
    }

    if (uniformPicks > 0) {
        const int count = std::min(left.size, wanted - static_cast<int>(result.size()));
        // Taken by place in the set, without erasing while walking it.
        for (int j = 0; j < count; ++j)
            result.push_back(candidates[static_cast<std::size_t>(left.items[static_cast<std::size_t>(j)])]);
        // Priority and uniform picks mixed in a random order.
        IndexPermutation mix;
        mix.init(static_cast<int>(result.size()));
        mix.shuffle();
        std::vector<int> mixed(result.size());
        for (std::size_t k = 0; k < result.size(); ++k) mixed[k] = result[static_cast<std::size_t>(mix.order[k])];
        result = std::move(mixed);
    }
    return result;
}

double preferredValue(Env& env, int i, bool sampled) {
    VariableTerm* variable = env.variableTerms[static_cast<std::size_t>(i)];
    const std::vector<TermWrapper*>* values = entryOf(env.preferenceValues, variable);
    const std::vector<TermWrapper*>* conditions = entryOf(env.preferenceConditions, variable);
    const bool hasPreferences = values != nullptr && !values->empty();
    std::size_t chosen = 0;
    if (hasPreferences && values->size() > 1) chosen = randomInt(static_cast<std::uint32_t>(values->size() - 1));
    const std::uint32_t w = globalGenerator();
    // The condition list runs parallel to the value list; one that is shorter
    // cannot hold the chosen preference.
    if (w > 644245094u && hasPreferences && conditions != nullptr && chosen < conditions->size() &&
        readSide(env, *(*conditions)[chosen], sampled).toBool())
        return readSide(env, *(*values)[chosen], sampled).toDouble();
    return uniformDomainValue(*env.searchVariables[static_cast<std::size_t>(i)], variable->value.toDouble());
}

}  // namespace Nevora_Impl
