// Throughput of the step-limited search on sum-of-violations models of 10^3
// to 10^6 terms: objective evaluations per processor second, and the
// processor time per evaluation.
//
// The model over n integer variables x_i in 0..3: minimise the sum of the x_i
// subject to x_i + x_(i+1 mod n) >= 1 for every i, so every move changes one
// variable, two pair sums, two constraint terms and the two sums at the top.
//
//   kalnevora_bench_search                   the table over all sizes
//   kalnevora_bench_search <n> <steps>       one search, for a profiler
//   kalnevora_bench_search words             generator words per ns of the
//                                            sweep draw's bulk skip
//
// Instructions per evaluation: run the second form under
//   valgrind --tool=callgrind --instr-atstart=no
// for two step limits; only the optimisation call is instrumented, so the
// difference of the two instruction counts divided by the difference of the
// evaluation counts is the cost of one evaluated move without the set-up.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/cpp/BenchSupport.hpp"
#include "builders/EnvBuilders.hpp"
#include "core/Env.hpp"
#include "core/Random.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "core/Value.hpp"
#include "search/OptimizationDriver.hpp"

using Nevora_Impl::globalGenerator;
using Nevora_Impl::seedGlobalGenerator;
using Nevora_Impl::skipRandomInts;

namespace {

using bench::cpuSeconds;
using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::optimizeStepLimited;
using Nevora_Impl::TermWrapper;

struct Model {
    std::unique_ptr<Env> env = std::make_unique<Env>();
    std::size_t terms = 0;
};

Model coveringModel(int n) {
    Model model;
    Env& env = *model.env;
    std::vector<TermWrapper*> x;
    x.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x.push_back(env.addVariable(1, false, 0, 3, 0));
    TermWrapper* one = makeConstant(env, Value(1L));
    for (int i = 0; i < n; ++i)
        enforceGeq(env, makeSum(env, {x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>((i + 1) % n)]}), one,
                   "");
    TermWrapper* total = makeSum(env, x);
    auto* objective = new TermWrapper(&env);
    objective->mainTerm = total->mainTerm;
    env.objective = objective;
    env.registerWrapper(objective);
    // Progress lines only at the end.
    env.reportInterval = 1e18;
    model.terms = env.composites.size() + env.leaves.size() + env.variableTerms.size();
    return model;
}

struct Measurement {
    std::size_t terms;
    std::uint64_t evaluations;
    double seconds;
    double objective;
    int status;
    std::string checksum;
};

// The final assignment (the environment is left at the best solution) and
// the objective.
std::string resultChecksum(Env& env, double objective) {
    bench::Checksum sum;
    for (std::size_t i = 0; i < env.variableTerms.size(); ++i) sum.add(env.variableValue(static_cast<int>(i)));
    sum.add(objective);
    return sum.hex();
}

Measurement search(int n, double steps) {
    Model model = coveringModel(n);
    std::ostringstream discarded;
    std::streambuf* previous = std::cout.rdbuf(discarded.rdbuf());
    const std::uint64_t before = model.env->numberOfEvaluations();
    const double start = cpuSeconds();
    CALLGRIND_START_INSTRUMENTATION;
    const double objective = optimizeStepLimited(*model.env, Value(0.0), false, steps);
    CALLGRIND_STOP_INSTRUMENTATION;
    const double seconds = cpuSeconds() - start;
    std::cout.rdbuf(previous);
    return {model.terms, model.env->numberOfEvaluations() - before, seconds, objective, model.env->status,
            resultChecksum(*model.env, objective)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "words") {
        // The draws of the unused steps of shuffles of 300,000 entries, as a
        // sweep makes them, repeated.
        const std::uint32_t n = 300000;
        const int repeats = 1000;
        seedGlobalGenerator(1);
        const double start = cpuSeconds();
        for (int r = 0; r < repeats; ++r) skipRandomInts(n - 1, 1);
        const double seconds = cpuSeconds() - start;
        const double words = static_cast<double>(n - 1) * repeats;
        std::printf("%.0f words in %.3f s: %.2f words per ns (next word %u)\n", words, seconds,
                    words / seconds * 1e-9, static_cast<unsigned>(globalGenerator()));
        return 0;
    }
    if (argc == 3) {
        const Measurement m = search(std::atoi(argv[1]), std::atof(argv[2]));
        std::printf("terms %zu evaluations %llu cpu %.3f s objective %.0f status %d checksum %s\n", m.terms,
                    static_cast<unsigned long long>(m.evaluations), m.seconds, m.objective, m.status,
                    m.checksum.c_str());
        return 0;
    }
    std::printf("%10s %10s %10s %12s %10s %14s %10s  %-16s\n", "variables", "terms", "steps", "evaluations",
                "cpu s", "evals/cpu s", "ns/eval", "checksum");
    for (const int n : {300, 3000, 30000, 100000, 300000}) {
        const double steps = 20000;
        const Measurement m = search(n, steps);
        std::printf("%10d %10zu %10.0f %12llu %10.3f %14.0f %10.0f  %s\n", n, m.terms, steps,
                    static_cast<unsigned long long>(m.evaluations), m.seconds,
                    static_cast<double>(m.evaluations) / m.seconds,
                    1e9 * m.seconds / static_cast<double>(m.evaluations), m.checksum.c_str());
    }
    return 0;
}
