// Seeded step-limited searches give the same result bit for bit: the final
// assignment and objective of two benchmark models are pinned by a checksum.
// A change to the search's hot path (the draws, the queue, the copies) must
// keep them; only a deliberate change of behaviour may update them.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "api/TermOperators.hpp"
#include "bench/cpp/BenchSupport.hpp"
#include "builders/EnvBuilders.hpp"
#include "core/Env.hpp"
#include "core/Random.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "core/Value.hpp"
#include "search/OptimizationDriver.hpp"

using Nevora_Impl::seedGlobalGenerator;

namespace {

using DataStructures::Value;
using Nevora_Impl::optimizeStepLimited;
using Nevora_Impl::TermWrapper;

// Output of the search (progress lines) is not part of what is compared.
class QuietOutput {
public:
    QuietOutput() : previous_(std::cout.rdbuf(discarded_.rdbuf())) {}
    ~QuietOutput() { std::cout.rdbuf(previous_); }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    std::ostringstream discarded_;
    std::streambuf* previous_;
};

// Minimise the sum of n integers in 0..3 with x_i + x_(i+1 mod n) >= 1 (the
// search benchmark's model, with its settings).
std::string coveringChecksum(int n, double steps) {
    seedGlobalGenerator(5489);
    Nevora_Impl::Env env;
    std::vector<TermWrapper*> x;
    for (int i = 0; i < n; ++i) x.push_back(env.addVariable(1, false, 0, 3, 0));
    TermWrapper* one = makeConstant(env, Value(1L));
    for (int i = 0; i < n; ++i)
        enforceGeq(env, makeSum(env, {x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>((i + 1) % n)]}), one,
                   "");
    auto* objective = new TermWrapper(&env);
    objective->mainTerm = makeSum(env, x)->mainTerm;
    env.objective = objective;
    env.registerWrapper(objective);
    env.reportInterval = 1e18;
    double value = 0;
    {
        QuietOutput quiet;
        value = optimizeStepLimited(env, Value(0.0), false, steps);
    }
    bench::Checksum sum;
    for (int i = 0; i < n; ++i) sum.add(env.variableValue(i));
    sum.add(value);
    return sum.hex();
}

// The grouped-capacity model through the facade, as from Python.
std::string groupedChecksum(int n, long steps) {
    Nevora::Env handle;
    handle.env = new Nevora_Impl::Env(&handle, nullptr, false);
    handle.seed(1);
    std::vector<Nevora::Term> x;
    std::vector<double> c;
    std::vector<Nevora::Term> distances;
    for (int i = 0; i < n; ++i) x.push_back(handle.continuous(-10.0, 10.0, -10.0));
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(n); ++i)
        c.push_back(-5.0 + 10.0 * (static_cast<double>((i * 2654435761ull) & 0xFFFFFFFFull) / 4294967296.0));
    for (int i = 0; i < n; ++i)
        distances.push_back(handle.abs(x[static_cast<std::size_t>(i)] - c[static_cast<std::size_t>(i)]));
    const Nevora::Term total = handle.sum(distances);
    for (int g = 0; g + 10 <= n; g += 10) {
        std::vector<Nevora::Term> group(x.begin() + g, x.begin() + g + 10);
        double capacity = 0;
        for (int k = g; k < g + 10; ++k) capacity += c[static_cast<std::size_t>(k)];
        handle.enforce_leq(handle.sum(group), capacity - 1.0, "");
    }
    double value = 0;
    {
        QuietOutput quiet;
        value = handle.minimize_det(total, steps, -1e20);
    }
    bench::Checksum sum;
    for (const Nevora::Term& term : x) sum.add(term.get_value());
    sum.add(value);
    handle.end();
    return sum.hex();
}

struct SeededCase {
    const char* model;
    int variables;
    long steps;
    const char* checksum;
};

class SeededResult : public testing::TestWithParam<SeededCase> {};

TEST_P(SeededResult, IsTheSameBitForBit) {
    const SeededCase c = GetParam();
    const std::string model = c.model;
    const std::string result = model == "covering" ? coveringChecksum(c.variables, static_cast<double>(c.steps))
                                                   : groupedChecksum(c.variables, c.steps);
    EXPECT_EQ(result, c.checksum) << model << " with " << c.variables << " variables, " << c.steps << " steps";
}

INSTANTIATE_TEST_SUITE_P(Models, SeededResult,
                         testing::Values(SeededCase{"covering", 300, 20000, "0e975626c269f601"},
                                         SeededCase{"covering", 3000, 20000, "daaec69514089be3"},
                                         SeededCase{"grouped", 1000, 100000, "3deccef8afa0a6b2"}));

}  // namespace
