// Throughput of the step-limited search on the grouped-capacity model, built
// through the same facade calls as the Python interface uses:
//
//   n continuous x_i in [-10, 10] starting at -10; minimise
//   sum_i |x_i - c_i| subject to, for every group of 10 consecutive
//   variables, sum of the group's x <= sum of the group's c - 1.
//
// The c_i lie in [-5, 5] and come from a fixed integer sequence (no library
// generator), so bench/bench_grouped_capacity.py builds the very same model
// and prints the same checksum of the result.
//
//   kalnevora_bench_grouped_capacity                  the table (10^3 and 10^5 variables)
//   kalnevora_bench_grouped_capacity <n> <steps>      one search, for a profiler
//
// Progress lines come at the default interval, as from Python, into a
// discarded stream. Under valgrind --tool=callgrind --instr-atstart=no only
// the optimisation call is instrumented.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "api/TermOperators.hpp"
#include "bench/cpp/BenchSupport.hpp"
#include "core/Env.hpp"

namespace {

using bench::cpuSeconds;

// c_i in [-5, 5): a multiplicative Weyl sequence in 32 bits, exact in doubles.
double centre(std::uint64_t i) {
    const std::uint64_t word = (i * 2654435761ull) & 0xFFFFFFFFull;
    return -5.0 + 10.0 * (static_cast<double>(word) / 4294967296.0);
}

struct Measurement {
    std::uint64_t evaluations;
    double buildSeconds;
    double seconds;
    double objective;
    std::string checksum;
};

Measurement search(int n, double steps) {
    Nevora::Env handle;
    handle.env = new Nevora_Impl::Env(&handle, nullptr, false);
    handle.seed(1);
    const double buildStart = cpuSeconds();
    std::vector<Nevora::Term> x;
    std::vector<double> c;
    std::vector<Nevora::Term> distances;
    x.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x.push_back(handle.continuous(-10.0, 10.0, -10.0));
    for (int i = 0; i < n; ++i) c.push_back(centre(static_cast<std::uint64_t>(i)));
    for (int i = 0; i < n; ++i)
        distances.push_back(handle.abs(x[static_cast<std::size_t>(i)] - c[static_cast<std::size_t>(i)]));
    const Nevora::Term total = handle.sum(distances);
    for (int g = 0; g + 10 <= n; g += 10) {
        std::vector<Nevora::Term> group(x.begin() + g, x.begin() + g + 10);
        double capacity = 0;
        for (int k = g; k < g + 10; ++k) capacity += c[static_cast<std::size_t>(k)];
        handle.enforce_leq(handle.sum(group), capacity - 1.0, "");
    }
    const double buildSeconds = cpuSeconds() - buildStart;

    Nevora_Impl::Env& env = *handle.env;
    std::ostringstream discarded;
    std::streambuf* previous = std::cout.rdbuf(discarded.rdbuf());
    const std::uint64_t before = env.numberOfEvaluations();
    const double start = cpuSeconds();
    CALLGRIND_START_INSTRUMENTATION;
    const double value = handle.minimize_det(total, static_cast<long>(steps), -1e20);
    CALLGRIND_STOP_INSTRUMENTATION;
    const double seconds = cpuSeconds() - start;
    std::cout.rdbuf(previous);

    bench::Checksum sum;
    for (const Nevora::Term& term : x) sum.add(term.get_value());
    sum.add(value);
    Measurement m{env.numberOfEvaluations() - before, buildSeconds, seconds, value, sum.hex()};
    handle.end();
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        const Measurement m = search(std::atoi(argv[1]), std::atof(argv[2]));
        std::printf("evaluations %llu cpu %.3f s objective %.17g checksum %s\n",
                    static_cast<unsigned long long>(m.evaluations), m.seconds, m.objective, m.checksum.c_str());
        return 0;
    }
    std::printf("%10s %10s %12s %10s %14s %10s %22s  %-16s\n", "variables", "steps", "evaluations", "cpu s",
                "evals/cpu s", "ns/eval", "objective", "checksum");
    const std::pair<int, double> runs[] = {{1000, 1e6}, {100000, 1e5}};
    for (const auto& [n, steps] : runs) {
        const Measurement m = search(n, steps);
        std::printf("%10d %10.0f %12llu %10.3f %14.0f %10.0f %22.17g  %s\n", n, steps,
                    static_cast<unsigned long long>(m.evaluations), m.seconds,
                    static_cast<double>(m.evaluations) / m.seconds,
                    1e9 * m.seconds / static_cast<double>(m.evaluations), m.objective, m.checksum.c_str());
    }
    return 0;
}
