// Cost of a move of a model over random data, per scenario: the newsvendor
// model of bench/bench_stochastic.py (profit = 5 min(order, demand) - 3 order,
// demand normal, 300 live scenarios), built through the facade as Python
// builds it, its order set 2,000 times from the same sequence of values, in
// 10 rounds of 200. The figure is the processor time of one move in the
// fastest round divided by the scenarios (on a shared machine the fastest
// round is the one least disturbed); the aggregate's last value is printed as
// there, and a checksum of the value after every move beside it.
//
//   kalnevora_bench_scenario_moves                      every aggregate
//   kalnevora_bench_scenario_moves <aggregate> <moves>  one round, for a profiler
//
// Under valgrind --tool=callgrind --instr-atstart=no only the moves are
// instrumented.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "api/TermOperators.hpp"
#include "bench/cpp/BenchSupport.hpp"

namespace {

constexpr int scenarios = 300;

struct Aggregate {
    const char* name;
    std::function<Nevora::Term(Nevora::Env&, const Nevora::Term&)> make;
};

const std::vector<Aggregate>& aggregates() {
    static const std::vector<Aggregate> all = {
        {"aggregate_mean", [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_mean(t); }},
        {"aggregate_stdev", [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_stdev(t); }},
        {"aggregate_cvar(0.05)",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_cvar(t, 0.05, true); }},
        {"aggregate_quantile(0.5)",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_quantile(t, 0.5, false); }},
        {"relative_frequency_geq",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_relative_frequency_geq(t, 60.0); }},
    };
    return all;
}

struct Measurement {
    double secondsPerMove;
    double value;
    std::string checksum;
};

Measurement run(const Aggregate& aggregate, int rounds, int moves) {
    const std::unique_ptr<Nevora::Env> env = Nevora::Env::create(-1, 0, true);
    env->set_stochastic_parameters(scenarios, 0.0);
    const Nevora::Term demand = env->normal(50.0, 10.0);
    const Nevora::Term order = env->continuous(0.0, 100.0, 50.0);
    const Nevora::Term profit = env->min({order, demand}) * 5.0 - order * 3.0;
    const Nevora::Term target = aggregate.make(*env, profit);
    // Not Python's sequence: the same values on every run is all that counts.
    std::mt19937_64 generator(5489);
    std::uniform_real_distribution<double> uniform(0.0, 100.0);
    bench::Checksum sum;
    double fastest = 0;
    for (int r = 0; r < rounds; ++r) {
        const double start = bench::cpuSeconds();
        CALLGRIND_START_INSTRUMENTATION;
        for (int k = 0; k < moves; ++k) {
            order.set_value(uniform(generator), true);
            sum.add(target.get_value());
        }
        CALLGRIND_STOP_INSTRUMENTATION;
        const double seconds = bench::cpuSeconds() - start;
        if (r == 0 || seconds < fastest) fastest = seconds;
    }
    Measurement m{fastest / moves, target.get_value(), sum.hex()};
    env->end();
    return m;
}

void print(const Aggregate& aggregate, const Measurement& m) {
    std::printf("%-26s %9.2f us per move   %7.1f ns per scenario   value %.6g   checksum %s\n", aggregate.name,
                m.secondsPerMove * 1e6, m.secondsPerMove / scenarios * 1e9, m.value, m.checksum.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        for (const Aggregate& aggregate : aggregates())
            if (std::string(aggregate.name).rfind(argv[1], 0) == 0) {
                print(aggregate, run(aggregate, 1, std::atoi(argv[2])));
                return 0;
            }
        std::fprintf(stderr, "no aggregate named %s\n", argv[1]);
        return 1;
    }
    std::printf("%d scenarios, 10 rounds of 200 moves; the fastest round\n", scenarios);
    for (const Aggregate& aggregate : aggregates()) print(aggregate, run(aggregate, 10, 200));
    return 0;
}
