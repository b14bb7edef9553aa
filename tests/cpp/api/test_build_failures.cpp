// Model-building operations of the environment handle that run out of memory: whichever allocation of the
// operation fails, the environment is left as the operation found it, and the model goes on following
// its variables.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "api/TermOperators.hpp"
#include "core/Enums.hpp"
#include "stochastic/UserInterfaces.hpp"
#include "tests/cpp/api/ApiTestSupport.hpp"
#include "tests/cpp/support/EnvFigures.hpp"
#include "tests/cpp/support/FailingAllocations.hpp"

namespace api_tests {
namespace {

using Nevora::NestedList;
using Nevora::Term;

// Adds up the arguments from scratch on each call and keeps no state between calls, which fits
// incremental() returning false.
class Adding : public Nevora::UserEvalTerm {
public:
    double evaluate(std::vector<double> args) override {
        double total = 0;
        for (double a : args) total += a;
        return total;
    }
    bool incremental() override { return false; }
};

class Doubling : public Nevora::UserEvalVector {
public:
    // The arguments arrive by value, so doubling them in place touches only this copy. The result
    // has as many entries as the input, so two arguments give two values, matching the 2 passed to
    // user_defined_vector below.
    std::vector<double> recompute(std::vector<double> args) override {
        for (double& a : args) a *= 2;
        return args;
    }
    bool incremental() override { return false; }
};

class Spread : public Nevora::UserStochTerm {
public:
    // Draws nothing at random, so repeated builds of a model get the same samples: with
    // features[0] = 1 and n = 4 they are 1, 2, 3, 1. At least one feature is required, since
    // features[0] is read unchecked whenever n is positive.
    std::vector<double> sample_n(std::vector<double> features, int n) override {
        std::vector<double> samples(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = features[0] + i % 3;
        return samples;
    }
};

// x (0 .. 2) selects 10, 20 or nothing through a switch condition; total is x + y; in a stochastic
// environment mean is the scenario mean of d + y, d being normal.
struct Model {
    // Declared first, so it is constructed before the terms and destroyed after all the other
    // members, including the picture that was made from it.
    EnvHandle env;
    Term x, y, switched, total, mean;
    Nevora::SwitchCondition condition;
    // The mean of d over the scenarios actually drawn, which need not equal the 1 passed to
    // normal. It stays 0 in a deterministic environment, where nothing reads it.
    double meanOfD = 0;
    Adding adding;
    Doubling doubling;
    Spread spread;
    std::unique_ptr<env_figures::ModelPicture> picture;

    // Builds the terms in dependency order, evaluates, and takes the picture last so that it
    // covers everything built here. The parameters are set before the random term exists.
    explicit Model(bool stochastic) : env(stochastic) {
        if (stochastic) env->set_stochastic_parameters(200, 0.95);
        x = env->ordinal(0, 2, 0);
        y = env->continuous(0, 4, 1);
        condition = env->switch_condition(x, 3);
        // The list {0, 1} pairs 10 with x = 0 and 20 with x = 1. The value x = 2 matches neither
        // entry, which leaves an empty sum of 0.
        switched = env->aggregate_if(Nevora::Sum, {env->convert(10L), env->convert(20L)}, {condition, condition},
                                     std::vector<int>{0, 1});
        total = env->sum({x, y});
        if (stochastic) {
            mean = env->aggregate_mean(env->normal(1, 1) + y);
            env->evaluate();
            // The evaluation above makes the mean readable. As y is 1 at this point, subtracting 1
            // leaves the part contributed by d.
            meanOfD = valueOf(mean).toDouble() - 1;
        }
        env->evaluate();
        picture = std::make_unique<env_figures::ModelPicture>(env.impl());
    }

    // Takes the present figures of the environment relative to the stored picture, so picture must
    // be set, and two results are comparable only if they were taken against the same picture.
    env_figures::Figures figures() { return env_figures::Figures(env.impl(), *picture); }

    // Checks that values still propagate from x. The order 1, 2, 0 makes each step a real change
    // from the initial 0 and ends where the model started. For v = 1, switched must be 20 and
    // total 1 + 1 = 2, since y keeps its initial 1.
    void expectFollowsX() {
        for (const long v : {1L, 2L, 0L}) {
            x.set_value(v, true);
            EXPECT_EQ(valueOf(switched).toDouble(), v == 0 ? 10 : v == 1 ? 20 : 0) << "x = " << v;
            EXPECT_EQ(valueOf(total).toDouble(), static_cast<double>(v) + 1) << "x = " << v;
            // In a deterministic environment mean was never assigned, so its wrapper is null.
            // Otherwise it does not depend on x and must keep its value through each step.
            if (mean.wrapper != nullptr) {
                EXPECT_DOUBLE_EQ(valueOf(mean).toDouble(), meanOfD + 1);
            }
        }
    }
};

// One operation of the handle, the call under test, after the calls that make what it builds on.
struct Operation {
    const char* name;
    std::function<void(Model&)> call;
    // Does nothing by default, so an entry may stop after call. The entries are initialised by
    // position, which is why one that sets stochasticOnly has to spell out an empty prepare first.
    std::function<void(Model&)> prepare = [](Model&) {};
    bool stochasticOnly = false;
};

// What the preparing calls make, for the call under test.
struct Made {
    // The functions in the table capture nothing and receive only the Model, so handles made by
    // prepare reach call through this shared object. The test resets it before each build, so that
    // no handle of a former model is carried into the next one.
    Nevora::Canvas canvas;
    Nevora::Partition partition;
    Nevora::IntervalCondition interval;
    Nevora::Sorting sorting;
    Nevora::LP lp;
    Nevora::Permutation permutation;
    Nevora::ConvexCombination combination;
    std::vector<Nevora::Constraint> constraints;
    Term random;
};
Made made;

// Each name becomes part of a test name with everything but letters and digits dropped, so two
// entries must still differ after that. Work that is not itself under test belongs in prepare, as
// with the constraints made ahead of the conjunction.
const std::vector<Operation> operations = {
    {"term operator", [](Model& m) { m.x + m.y; }},
    {"number operator", [](Model& m) { 2.5 * m.y; }},
    {"function", [](Model& m) { m.env->sqr(m.total); }},
    {"if", [](Model& m) { m.env->if_(m.x, m.y, 1.5); }},
    {"aggregate",
     [](Model& m) {
         m.env->sum({m.x, m.y, m.total});
     }},
    {"order statistic",
     [](Model& m) {
         m.env->ith_smallest_value(1L, {m.x, m.y});
     }},
    {"conditional value at risk",
     [](Model& m) {
         m.env->cvar({m.x, m.y, m.total}, m.x, false);
     }},
    {"posted constraint", [](Model& m) { m.env->enforce_leq(m.x, 2.5, "upper"); }},
    {"conjunction", [](Model& m) { m.env->and_(made.constraints); },
     [](Model& m) {
         made.constraints = {m.env->leq(m.x, 2L), m.env->geq(m.y, 0.5)};
     }},
    {"categorical",
     [](Model& m) {
         m.env->categorical(0, 5, std::vector<long>{1, 3, 4});
     }},
    {"permutation", [](Model& m) { m.env->permutation(4, 0.5); }},
    {"permutation getter", [](Model&) { made.permutation.get_permutation_inverse(); },
     [](Model& m) { made.permutation = m.env->permutation(3, 0.5); }},
    {"convex combination", [](Model& m) { m.env->convex_combination(3); }},
    {"split total", [](Model& m) { m.env->split_total(3, 10L); }},
    {"partition", [](Model& m) { m.env->partition(3, 4); }},
    {"partition getter", [](Model&) { made.partition.get_variables(); },
     [](Model& m) { made.partition = m.env->partition(2, 2); }},
    {"switch condition", [](Model& m) { m.env->switch_condition(m.y, 5); }},
    {"aggregate over switch conditions",
     [](Model& m) {
         m.env->aggregate_if(Nevora::Sum, {m.x, m.y}, {m.condition, m.condition}, std::vector<int>{2, 1});
     }},
    {"aggregate over interval conditions",
     [](Model& m) {
         m.env->aggregate_if(Nevora::Max, {m.x, m.total}, {made.interval, made.interval}, 0.5, 3.0);
     },
     [](Model& m) { made.interval = m.env->interval_condition(m.y); }},
    {"aggregate over a partition",
     [](Model& m) {
         m.env->aggregate_if(Nevora::Mean, {m.x, m.y}, made.partition, 1);
     },
     [](Model& m) { made.partition = m.env->partition(2, 2); }},
    {"indicators", [](Model& m) { m.env->bool_(m.condition, 2); }},
    {"tensor of terms",
     [](Model& m) {
         m.env->tensor(NestedList<Term, 2>{{m.x, m.y}, {m.total, m.x}});
     }},
    {"tensor of data",
     [](Model& m) {
         m.env->tensor(NestedList<double, 1>{1.5, 2.5, 3.5});
     }},
    {"canvas",
     [](Model& m) {
         m.env->canvas(NestedList<Term, 1>{m.x, m.y, m.total});
     }},
    {"canvas terms", [](Model&) { made.canvas.to_1d(); },
     [](Model& m) {
         made.canvas = m.env->canvas(NestedList<Term, 1>{m.x, m.y, m.total});
     }},
    {"canvas index", [](Model& m) { m.env->index({m.x}, made.canvas); },
     [](Model& m) {
         made.canvas = m.env->canvas(NestedList<Term, 1>{m.x, m.y, m.total});
     }},
    {"assignment", [](Model& m) { m.env->assignment(made.canvas, {{m.x}}, {m.y}); },
     [](Model& m) {
         made.canvas = m.env->canvas(NestedList<Term, 1>{m.x, m.y, m.total});
     }},
    {"sorting",
     [](Model& m) {
         m.env->int_sorting({m.x, m.y, m.total});
     }},
    {"sorting getter", [](Model&) { made.sorting.get_permutation(); },
     [](Model& m) {
         made.sorting = m.env->partial_sorting({m.x, m.y, m.total}, 2, true);
     }},
    // The construction of a linear program is left out: the solver's own set-up does not free what it
    // allocated when a later allocation of it fails.
    {"linear program getter", [](Model&) { made.lp.get_solution(); },
     [](Model& m) {
         // The program is built here, ahead of the call under test, so that call covers only
         // reading the solution.
         made.lp = m.env->lp({m.x, m.y}, {m.x, m.y, m.x, m.total}, {m.x, m.total}, {{m.y, m.y}}, false);
     }},
    {"matrix product",
     [](Model& m) {
         m.env->matrix_multiplication({{m.x, m.y}}, {{m.y}, {m.total}});
     }},
    {"user term",
     [](Model& m) {
         // The term receives a pointer to an object owned by the same Model as the environment, so
         // no separate owner has to be kept for it.
         m.env->user_defined_term({m.x, m.y}, &m.adding);
     }},
    {"user vector",
     [](Model& m) {
         m.env->user_defined_vector({m.x, m.y}, &m.doubling, 2);
     }},
    {"number list",
     [](Model& m) {
         m.env->convert(NestedList<double, 2>{{1.5, 2.5}, {3.5, 4.5}});
     }},
    {"random data", [](Model& m) { m.env->normal(0, 2); }, [](Model&) {}, true},
    {"random data of a list",
     [](Model& m) {
         m.env->categorical_distribution(std::vector<double>{1, 3}, std::vector<long>{10, 20});
     },
     [](Model&) {}, true},
    {"scenario quantile", [](Model& m) { m.env->aggregate_quantile(made.random, 0.5, false); },
     [](Model& m) { made.random = m.env->normal(0, 2) + m.x; }, true},
    {"relative frequency", [](Model& m) { m.env->aggregate_relative_frequency_geq(made.random, 1L); },
     [](Model& m) { made.random = m.env->normal(0, 2) * m.y; }, true},
    {"user random term", [](Model& m) { m.env->user_defined_stochastic_term({m.y}, &m.spread); },
     [](Model&) {}, true},
};

struct Case {
    Operation operation;
    bool stochastic;
};

class FailingAllocationInOperation : public testing::TestWithParam<Case> {};

// The sweep is given three steps: build a fresh model and record its figures, run the operation,
// then check the model after a failed allocation. The build step writes before and the check step
// reads it, so it lives outside both.
TEST_P(FailingAllocationInOperation, LeavesTheEnvironmentAsItWas) {
    const Case c = GetParam();
    std::unique_ptr<env_figures::Figures> before;
    const long failed = failing_allocations::sweep(
        [&] {
            made = Made();
            auto m = std::make_unique<Model>(c.stochastic);
            c.operation.prepare(*m);
            // The constructor's picture predates whatever prepare built. It is taken again here so
            // that before and the later figures are measured against the complete starting state.
            m->picture = std::make_unique<env_figures::ModelPicture>(m->env.impl());
            before = std::make_unique<env_figures::Figures>(m->figures());
            return m;
        },
        [&](Model& m) { c.operation.call(m); },
        [&](Model& m, long k) {
            // Compared before expectFollowsX, which changes x and would itself disturb the
            // figures. Comparing with an empty list makes a failure print the differences
            // themselves.
            EXPECT_EQ(m.figures().differencesFrom(*before), std::vector<std::string>{}) << "allocation " << k;
            m.expectFollowsX();
            // Turns false as soon as any expectation in this test has failed, which tells the
            // sweep that the model did not pass.
            return !testing::Test::HasFailure();
        });
    // Without at least one failed allocation the checks above would never have run, and the test
    // would pass without proving anything.
    EXPECT_GT(failed, 0);
    made = Made();
}

// Pairs each operation with both kinds of environment, deterministic first. One marked
// stochasticOnly gives a single case, the stochastic one.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Operation& operation : operations)
        for (const bool stochastic : {false, true})
            if (stochastic || !operation.stochasticOnly) all.push_back({operation, stochastic});
    return all;
}

INSTANTIATE_TEST_SUITE_P(BuildFailures, FailingAllocationInOperation, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.stochastic ? "Stochastic" : "Deterministic";
                             for (const char c : std::string(info.param.operation.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
}  // namespace api_tests
