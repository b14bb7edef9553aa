// Random data terms made through the environment handle: what each distribution's samples hold, how the
// sample is spread over the live scenarios, reproducibility from a seed, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ApiTestSupport.hpp"
#include "api/Env.hpp"
#include "stochastic/UserInterfaces.hpp"

namespace api_tests {
namespace {

// A stochastic environment keeping `resolution` samples per random term, 300 of them live.
struct StochasticEnv : EnvHandle {
    // The resolution is set before any random term exists, so each term of the test is drawn with
    // it. Speed 0.0 gives the full 300 live scenarios; a resolution below 300 lowers that number
    // to the resolution itself.
    explicit StochasticEnv(int resolution = 1000) : EnvHandle(true) { handle.set_stochastic_parameters(resolution, 0.0); }
};

using Make = std::function<Nevora::Term(Nevora::Env&)>;

// One row of the table: how to make the term, and what its samples and its data kind must be. The
// name becomes part of the test name.
struct DistributionCase {
    const char* name;
    Make make;
    // What every sample must satisfy.
    std::function<bool(double)> holds;
    // Kind of the data: "long", "double" or "bool".
    const char* kind;
};

// A NaN fails both helpers, since its comparisons are false, so a NaN sample cannot slip through a
// check built on them.
bool isWhole(double x) { return x == std::floor(x); }
bool within(double x, double low, double high) { return x >= low && x <= high; }

// Bool is asked first, then long; whatever is neither counts as double.
const char* kindOf(const Value& v) { return v.isBool() ? "bool" : v.isLong() ? "long" : "double"; }

// The table is a static inside a function, so it is built on first use. The suite below asks for
// it while the program's static objects are still being set up, and a plain global could depend on
// their order.
const std::vector<DistributionCase>& distributionCases() {
    // Several rows pin edge cases. Reversed bounds 7 and 3 give only the first bound, 7. The
    // bounds 0.5 and 3.7 of the discrete exponential leave the whole numbers 1, 2 and 3. The
    // Poisson cap of 6.5 allows at most 6, and its whole numbers are kept as doubles. The
    // triangular row places the mode on the lower bound, which is accepted.
    static const std::vector<DistributionCase> cases = {
        {"discrete_uniform", [](Nevora::Env& e) { return e.discrete_uniform(-3, 4); },
         [](double x) { return isWhole(x) && within(x, -3, 4); }, "long"},
        {"discrete_uniform_0_1", [](Nevora::Env& e) { return e.discrete_uniform(0, 1); },
         [](double x) { return x == 0 || x == 1; }, "long"},
        {"discrete_uniform_single", [](Nevora::Env& e) { return e.discrete_uniform(5, 5); },
         [](double x) { return x == 5; }, "long"},
        {"discrete_uniform_reversed", [](Nevora::Env& e) { return e.discrete_uniform(7, 3); },
         [](double x) { return x == 7; }, "long"},
        {"continuous_uniform", [](Nevora::Env& e) { return e.continuous_uniform(0.0, 1.0); },
         [](double x) { return x >= 0 && x < 1; }, "double"},
        {"continuous_uniform_point", [](Nevora::Env& e) { return e.continuous_uniform(2.0, 2.0); },
         [](double x) { return x == 2.0; }, "double"},
        {"continuous_exponential", [](Nevora::Env& e) { return e.continuous_exponential(2.0, 0.5, 1.0); },
         [](double x) { return within(x, 0.5, 1.0); }, "double"},
        {"discrete_exponential", [](Nevora::Env& e) { return e.discrete_exponential(1.0, 0.5, 3.7); },
         [](double x) { return x == 1 || x == 2 || x == 3; }, "long"},
        {"bernoulli_never", [](Nevora::Env& e) { return e.bernoulli(0.0); }, [](double x) { return x == 0; },
         "long"},
        {"bernoulli_always", [](Nevora::Env& e) { return e.bernoulli(1.0); }, [](double x) { return x == 1; },
         "long"},
        {"triangular", [](Nevora::Env& e) { return e.triangular(1.0, 4.0, 1.0); },
         [](double x) { return within(x, 1.0, 4.0); }, "double"},
        {"categorical_doubles",
         [](Nevora::Env& e) { return e.categorical_distribution(std::vector<double>{1, 3}, std::vector<double>{0.5, 1.5}); },
         [](double x) { return x == 0.5 || x == 1.5; }, "double"},
        {"categorical_longs",
         [](Nevora::Env& e) { return e.categorical_distribution(std::vector<long>{1, 3}, std::vector<long>{10, 20}); },
         [](double x) { return x == 10 || x == 20; }, "long"},
        {"categorical_bools",
         [](Nevora::Env& e) {
             // The values decide the kind: the weights are doubles, but bool values give bool
             // data, which get_values shows as 0 and 1.
             return e.categorical_distribution(std::vector<double>{1, 1}, std::vector<bool>{true, false});
         },
         [](double x) { return x == 0 || x == 1; }, "bool"},
        {"normal_bounded", [](Nevora::Env& e) { return e.normal(0.0, 1.0, -0.5, 0.25); },
         [](double x) { return within(x, -0.5, 0.25); }, "double"},
        {"poisson_capped", [](Nevora::Env& e) { return e.poisson(4.0, 6.5); },
         [](double x) { return isWhole(x) && within(x, 0, 6); }, "double"},
        {"chi2", [](Nevora::Env& e) { return e.chi2(3.0); }, [](double x) { return x >= 0; }, "double"},
        {"gamma_capped", [](Nevora::Env& e) { return e.gamma(2.0, 1.5, 5.0); },
         [](double x) { return within(x, 0, 5.0); }, "double"},
        {"binomial", [](Nevora::Env& e) { return e.binomial(0.3, 10); },
         [](double x) { return isWhole(x) && within(x, 0, 10); }, "long"},
    };
    return cases;
}

class Distribution : public testing::TestWithParam<DistributionCase> {};

TEST_P(Distribution, HoldsResolutionSamplesOfItsKindAndRange) {
    const DistributionCase& c = GetParam();
    StochasticEnv env;
    Nevora::Term t = c.make(env.handle);
    // Holds for the one-point rows too: a range of 5 to 5 still makes a random term, although each
    // of its samples is 5.
    EXPECT_FALSE(t.is_deterministic());
    EXPECT_STREQ(kindOf(valueOf(t)), c.kind);
    // Must pass before the loop at the end indexes the scenario terms up to 299.
    ASSERT_EQ(t.wrapper->scenarioTerms.size(), 300u);
    const std::vector<double> values = t.get_values();
    // The number of values follows the resolution of 1000, not the 300 live scenarios.
    ASSERT_EQ(values.size(), 1000u);
    // ASSERT stops at the first bad sample and prints it, instead of reporting up to a thousand
    // failures.
    for (double x : values) ASSERT_TRUE(c.holds(x)) << x;
    // Every live scenario shows the sample it was drawn for.
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(t.wrapper->scenarioTerms[static_cast<std::size_t>(i)]->value.toDouble(),
                  values[static_cast<std::size_t>(env.impl().activeScenarioIds[static_cast<std::size_t>(i)])]);
}

TEST_P(Distribution, ASeedReproducesTheSample) {
    const DistributionCase& c = GetParam();
    // Each draw gets a new environment, and the seed is set before the term is made because the
    // samples are drawn when the term is built. Seeding afterwards would not affect them.
    auto draw = [&](int seed) {
        StochasticEnv env;
        env.handle.seed(seed);
        return c.make(env.handle).get_values();
    };
    // Compares whole vectors, so the order of the samples must repeat as well as their values.
    EXPECT_EQ(draw(17), draw(17));
}

// The last argument names each test after its row. googletest requires such names to be unique and
// to use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Distributions, Distribution, testing::ValuesIn(distributionCases()),
                         [](const testing::TestParamInfo<DistributionCase>& info) { return std::string(info.param.name); });

TEST(Distributions, DifferentSeedsDrawDifferentSamples) {
    auto draw = [](int seed) {
        StochasticEnv env;
        env.handle.seed(seed);
        return env.handle.continuous_uniform(0.0, 1.0).get_values();
    };
    EXPECT_NE(draw(1), draw(2));
}

// The acceptance of the stratified arrangement at the default sizes: the 300 live scenarios hold one value
// of each of 300 strata of the sorted sample.
TEST(Distributions, TheLiveScenariosOfADefaultEnvironmentAreAStratifiedSample) {
    EnvHandle env(true);
    // The bounds lie so far out, at about half a billion standard deviations, that they cut
    // nothing off in practice.
    Nevora::Term t = env->normal(10.0, 2.0, -1e9, 1e9);
    std::vector<double> live;
    for (const auto* s : t.wrapper->scenarioTerms) live.push_back(s->value.toDouble());
    ASSERT_EQ(live.size(), 300u);
    std::vector<double> sample = t.get_values();
    ASSERT_EQ(sample.size(), 100000u);
    // Both lists are sorted so that the j-th smallest live value can be compared with the j-th
    // stretch of the sample.
    std::sort(sample.begin(), sample.end());
    std::sort(live.begin(), live.end());
    for (std::size_t j = 0; j < live.size(); ++j) {
        // 100000 / 300 is not whole, so the borders are rounded: stratum 0 covers positions 0 to
        // 332, stratum 1 covers 333 to 666, and the last ends at 99999. Each border uses the same
        // formula as the neighbouring one, so the strata neither overlap nor leave a gap.
        const std::size_t low = static_cast<std::size_t>(std::lround(100000.0 / 300 * static_cast<double>(j)));
        const std::size_t high = static_cast<std::size_t>(std::lround(100000.0 / 300 * static_cast<double>(j + 1)));
        // Both ends are inclusive. `high` is the first position of the next stratum, hence the
        // lookup at high - 1.
        EXPECT_GE(live[j], sample[low]) << "stratum " << j;
        EXPECT_LE(live[j], sample[high - 1]) << "stratum " << j;
    }
}

TEST(Distributions, CategoricalWeightsSetTheShares) {
    StochasticEnv env(4000);
    const std::vector<double> values =
        env->categorical_distribution(std::vector<long>{1, 3}, std::vector<long>{10, 20}).get_values();
    const auto twenties = std::count(values.begin(), values.end(), 20.0);
    // Weights 1 and 3 are scaled by their sum, so 20 should take 3 / 4 of the samples. With 4000
    // independent draws the standard error is about 0.007, which leaves the tolerance of 0.03 at
    // more than four of them.
    EXPECT_NEAR(static_cast<double>(twenties) / 4000.0, 0.75, 0.03);
}

TEST(Distributions, BelowOneHundredTheResolutionStillLimitsTheData) {
    // 40 is less than the 100 samples that a user sampler is asked for at the least, yet a term
    // must still hold exactly 40 values.
    StochasticEnv env(40);
    EXPECT_EQ(env->continuous_uniform(0.0, 1.0).get_values().size(), 40u);
    EXPECT_EQ(env->continuous_exponential(1.0, 0.0, 5.0).get_values().size(), 40u);
}

// --- user distributions ------------------------------------------------------------------------------

class Counting : public Nevora::UserDistribution {
public:
    // The size asked for in each call, in call order, so a test can check both how often the
    // sampler was called and with what.
    std::vector<int> requests;
    // How many samples to hand back; a negative number means as many as requested.
    int returned;
    explicit Counting(int returned = -1) : returned(returned) {}
    std::vector<double> sample_n(int n) override {
        requests.push_back(n);
        std::vector<double> out;
        // The samples 0, 0.5, 1 and so on are all different, so a lost or repeated one shows up
        // once they are sorted.
        for (int i = 0; i < (returned < 0 ? n : returned); ++i) out.push_back(0.5 * i);
        return out;
    }
};

TEST(UserDistributions, OneCallForTheResolutionWhoseSamplesAreArranged) {
    StochasticEnv env(1000);
    Counting dist;
    std::vector<double> values = env->user_distribution(&dist).get_values();
    // A single entry proves there was one call for the whole resolution, not one per live
    // scenario.
    EXPECT_EQ(dist.requests, std::vector<int>{1000});
    // The environment may reorder the samples over the scenarios. Sorting removes that order, and
    // the loop then expects each sample exactly once.
    std::sort(values.begin(), values.end());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], 0.5 * static_cast<double>(i));
}

TEST(UserDistributions, AtLeastOneHundredSamplesAreAskedFor) {
    StochasticEnv env(30);
    Counting dist;
    // The sampler delivers 100 samples and the term keeps 30 of them, so the resolution limits the
    // data even when more was requested.
    EXPECT_EQ(env->user_distribution(&dist).get_values().size(), 30u);
    EXPECT_EQ(dist.requests, std::vector<int>{100});
}

TEST(UserDistributions, FewerSamplesThanAskedForAreRefusedAndNothingIsBuilt) {
    StochasticEnv env(1000);
    // Half of the 1000 samples requested, so the result cannot fill the resolution.
    Counting dist(500);
    // The arrow of the test handle leads to the public environment, whose `env` member is the
    // implementation that holds the wrappers and stores.
    const std::size_t wrappers = env->env->wrappers.size();
    try {
        env->user_distribution(&dist);
        // Reached only if the call returns normally. An exception of a type not derived from
        // runtime_error is not caught here and fails the test as well.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "User distribution returned fewer samples than the stochastic resolution!\n");
    }
    EXPECT_EQ(env->env->wrappers.size(), wrappers);
    // Besides the wrapper count, no sample store may be left behind by the refused call.
    EXPECT_TRUE(env->env->stores.empty());
}

class Vectors : public Nevora::UserVectorDistribution {
public:
    std::vector<std::vector<double>> samples;
    explicit Vectors(std::vector<std::vector<double>> samples) : samples(std::move(samples)) {}
    // Ignores the requested count and returns the fixed list, so a test can supply too few
    // vectors, uneven ones or none.
    std::vector<std::vector<double>> sample_n(int) override { return samples; }
};

TEST(UserDistributions, VectorComponentsStayTogether) {
    std::vector<std::vector<double>> samples;
    // The second and third components are computed from the first, which ties each vector
    // together: any value that lands in another scenario than its partners breaks the relation.
    for (int i = 0; i < 1000; ++i) {
        const double x = std::sin(0.37 * i) * 10 + 0.001 * i;
        samples.push_back({x, 2 * x + 1, -x});
    }
    StochasticEnv env(1000);
    Vectors dist(samples);
    std::vector<Nevora::Term> terms = env->user_vector_distribution(&dist);
    ASSERT_EQ(terms.size(), 3u);
    const std::vector<double> a = terms[0].get_values();
    const std::vector<double> b = terms[1].get_values();
    const std::vector<double> c = terms[2].get_values();
    ASSERT_EQ(a.size(), 1000u);
    std::set<double> firsts;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Exact equality is intended, as the same arithmetic on the same double was used to make
        // the samples.
        EXPECT_EQ(b[i], 2 * a[i] + 1);
        EXPECT_EQ(c[i], -a[i]);
        firsts.insert(a[i]);
    }
    // 1000 different first components out of 1000 means the vectors were only reordered, with none
    // dropped or used twice.
    EXPECT_EQ(firsts.size(), 1000u);
}

TEST(UserDistributions, VectorsWithoutVarianceKeepTheirOrderAfterAWarning) {
    StochasticEnv env(200);
    // 150 equal vectors for a resolution of 200. Unlike a scalar sampler that returns too few
    // samples, this is accepted, and each term still shows 200 values.
    Vectors dist(std::vector<std::vector<double>>(150, {1.0, 2.0}));
    // Each capture must be ended by GetCapturedStdout before another starts; the text is fetched
    // right after the one call that should warn.
    testing::internal::CaptureStdout();
    std::vector<Nevora::Term> terms = env->user_vector_distribution(&dist);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Data has no variance!\n");
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[1].get_values(), std::vector<double>(200, 2.0));
}

TEST(UserDistributions, RefusedVectorSamples) {
    StochasticEnv env(200);
    // The second vector has one component where the first has two, so the number of terms to make
    // would be unclear.
    Vectors unequal({{1.0, 2.0}, {3.0}});
    EXPECT_EQ(errorOf([&] { env->user_vector_distribution(&unequal); }),
              "All vectors in data must have the same size.");
    Vectors none({});
    EXPECT_EQ(errorOf([&] { env->user_vector_distribution(&none); }),
              "User vector distribution returned no samples!\n");
    // A null pointer is answered with an error before any sampler could be called through it.
    EXPECT_EQ(errorOf([&] { env->user_distribution(nullptr); }), "No distribution object was given.\n");
    EXPECT_EQ(errorOf([&] { env->user_vector_distribution(nullptr); }), "No distribution object was given.\n");
}

// --- refusals ------------------------------------------------------------------------------------------

struct Refusal {
    // Used as the test name, while `message` must match the exception text completely, including
    // line breaks.
    const char* name;
    Make make;
    const char* message;
};

class RefusedDistribution : public testing::TestWithParam<Refusal> {};

// The checks come before anything is drawn or built, so a deterministic environment gives the same
// messages.
TEST_P(RefusedDistribution, IsRefusedWithItsMessageInEveryEnvironment) {
    const Refusal& r = GetParam();
    for (bool stochastic : {true, false}) {
        // A new environment for each kind, so nothing from the stochastic round can influence the
        // deterministic one.
        EnvHandle env(stochastic);
        const std::size_t wrappers = env.impl().wrappers.size();
        EXPECT_EQ(errorOf([&] { r.make(env.handle); }), r.message) << (stochastic ? "stochastic" : "deterministic");
        // The number of wrappers is compared with that before the call, so a refusal that had
        // already built a term would fail here.
        EXPECT_EQ(env.impl().wrappers.size(), wrappers);
    }
}

// Some rows fix where a limit lies or which check comes first. A rate of 1e-8 is positive but
// still too small, and NaN gets the same answer. The triangular range 1 to 1 is refused although
// its mode lies inside it. Weights {1, -1} also sum to zero, but the message is about the negative
// weight, so signs are checked before the total.
INSTANTIATE_TEST_SUITE_P(
    Distributions, RefusedDistribution,
    testing::Values(
        Refusal{"exponential_rate", [](Nevora::Env& e) { return e.continuous_exponential(1e-8, 0, 10); },
                "Creating continuous expnential distribution: Parameter lamba is too small\n"},
        Refusal{"exponential_nan", [](Nevora::Env& e) { return e.continuous_exponential(std::nan(""), 0, 10); },
                "Creating continuous expnential distribution: Parameter lamba is too small\n"},
        Refusal{"discrete_exponential_rate", [](Nevora::Env& e) { return e.discrete_exponential(0.0, 0, 10); },
                "Creating discrete expnential distribution: Parameter lamba is too small\n"},
        Refusal{"bernoulli_above", [](Nevora::Env& e) { return e.bernoulli(1.5); },
                "Creating Bernoulli distribution: Probability must be in [0,1]!\n"},
        Refusal{"bernoulli_below", [](Nevora::Env& e) { return e.bernoulli(-0.1); },
                "Creating Bernoulli distribution: Probability must be in [0,1]!\n"},
        Refusal{"chi2", [](Nevora::Env& e) { return e.chi2(0.0); },
                "Error creating chi-square distribution. Be sure that degrees of freedom are positive\n"},
        Refusal{"triangular_empty", [](Nevora::Env& e) { return e.triangular(1, 1, 1); },
                "Error creating triangular distribution. Be sure that mode in [a,b]\n"},
        Refusal{"triangular_mode", [](Nevora::Env& e) { return e.triangular(0, 1, 2); },
                "Error creating triangular distribution. Be sure that mode in [a,b]\n"},
        Refusal{"categorical_empty",
                [](Nevora::Env& e) { return e.categorical_distribution(std::vector<double>{}, std::vector<double>{}); },
                "Creating categorical distribution: Vector of weights is empty!\n"},
        Refusal{"categorical_lengths",
                [](Nevora::Env& e) {
                    // Two weights against one value: the lengths are compared before values are
                    // matched to weights.
                    return e.categorical_distribution(std::vector<long>{1, 2}, std::vector<bool>{true});
                },
                "Creating categorical distribution: Vectors of weights and values cannot be of different "
                "dimensions!\n"},
        Refusal{"categorical_negative",
                [](Nevora::Env& e) { return e.categorical_distribution(std::vector<long>{1, -1}, std::vector<long>{1, 2}); },
                "All weights must be greater or equal zero when creating a categorical distribution!\n"},
        Refusal{"categorical_zero",
                [](Nevora::Env& e) { return e.categorical_distribution(std::vector<double>{0, 0}, std::vector<long>{1, 2}); },
                "Weights too small when creating categorical distribution!\n"},
        Refusal{"gamma_shape", [](Nevora::Env& e) { return e.gamma(0.0, 1.0, 10.0); },
                "Error when creating gamma distribution!\ngamma - shape and scale parameters must be positive!\n"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(Distributions, ADeterministicEnvironmentDrawsAndThenRefuses) {
    EnvHandle env;
    Counting dist;
    EXPECT_EQ(errorOf([&] { env->user_distribution(&dist); }), "Creating random data for non-stochastic environment!\n");
    // The sampler is called before the environment is found to be deterministic, and with the
    // default resolution of 100000. User code can therefore run, and have effects, in a call that
    // ends in a refusal.
    EXPECT_EQ(dist.requests, std::vector<int>{100000});
    // Valid parameters are used here, so the only reason to refuse is the kind of environment.
    EXPECT_EQ(errorOf([&] { env->bernoulli(0.5); }), "Creating random data for non-stochastic environment!\n");
    EXPECT_EQ(errorOf([&] { env->binomial(0.5, 3); }), "Creating random data for non-stochastic environment!\n");
}

TEST(Distributions, AnEndedEnvironmentIsRefused) {
    EnvHandle env(true);
    // Ends through the public handle, which itself stays usable: the calls below reach it and get
    // an error message.
    env.handle.end();
    EXPECT_EQ(errorOf([&] { env->bernoulli(0.5); }), "This environment has ended.\n");
    EXPECT_EQ(errorOf([&] { env->normal(0, 1, -1, 1); }), "This environment has ended.\n");
    // -1.0 would be refused on its own account; the ended environment is reported first, so that
    // check comes before the parameters are looked at.
    EXPECT_EQ(errorOf([&] { env->chi2(-1.0); }), "This environment has ended.\n");
}

namespace {

// A sampler that tries to change or end its own environment while it is asked for samples.
class Intruding : public Nevora::UserDistribution {
public:
    // Must be set before the sampler is used, since sample_n dereferences it without a check.
    Nevora::Env* env = nullptr;
    std::function<void(Nevora::Env&)> intrusion;
    // Starts at -1, which no count can be, so a test can tell that the sampler never ran from a
    // model with 0 variables.
    long variablesSeen = -1;
    std::vector<double> sample_n(int n) override {
        variablesSeen = env->get_number_variables();  // reading is allowed
        intrusion(*env);
        // Reached only if the intrusion did not throw; the samples are then valid in number, all
        // equal to 1.
        return std::vector<double>(static_cast<std::size_t>(n), 1.0);
    }
};

}  // namespace

TEST(UserDistributions, CannotChangeOrEndTheirEnvironmentWhileAskedForSamples) {
    // The four attempts cover ending, building, evaluating and seeding. Each has to fail with the
    // same message, thrown inside the sampler and passed on through the call that asked for
    // samples.
    const std::vector<std::pair<const char*, std::function<void(Nevora::Env&)>>> intrusions = {
        {"end", [](Nevora::Env& e) { e.end(); }},
        {"new variable", [](Nevora::Env& e) { e.continuous(0, 1); }},
        {"evaluate", [](Nevora::Env& e) { e.evaluate(); }},
        {"seed", [](Nevora::Env& e) { e.seed(3); }},
    };
    for (const auto& [name, intrusion] : intrusions) {
        // Adds the name of the attempt to any failure below, which would otherwise not show the
        // round of the loop it came from.
        SCOPED_TRACE(name);
        StochasticEnv env(100);
        Intruding dist;
        // Points to the very handle used for the call, so that end() would act on the environment
        // in use and not on a copy.
        dist.env = &env.handle;
        dist.intrusion = intrusion;
        try {
            env->user_distribution(&dist);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(),
                         "This environment cannot be changed or ended while a search or an evaluation of it is "
                         "running.\n");
        }
        // Reading worked and found an empty model. A value of -1 here would mean the sampler was
        // never entered.
        EXPECT_EQ(dist.variablesSeen, 0);
        ASSERT_NE(env.handle.env, nullptr);
        // `busy` must return to 0 even when the call is left by an exception. If it stayed raised,
        // later changes would be refused as if a search were still running.
        EXPECT_EQ(env.impl().busy, 0);
        EXPECT_TRUE(env.impl().stores.empty());
        // Usable afterwards.
        dist.intrusion = [](Nevora::Env&) {};
        // Shows that the environment has really recovered: the same sampler, now doing nothing
        // forbidden, yields its 100 values.
        EXPECT_EQ(env->user_distribution(&dist).get_values().size(), 100u);
    }
}

}  // namespace
}  // namespace api_tests
