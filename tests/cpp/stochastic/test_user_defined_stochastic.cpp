// Random data drawn by user samplers given deterministic features: what each
// node asks its sampler, where the samples go (the main node's stores, the
// scenario node's outputs), how results of the wrong shape and failures of
// the sampler leave the model, and that the stores outlast the emptying of
// later-stage stores.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "stochastic/UserInterfaces.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "stochastic/UserDefinedStochastic.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::StochasticStore;
using Nevora_Impl::Term;
using Nevora_Impl::UserDefinedStochasticTerm;
using Nevora_Impl::UserDefinedStochasticVector;
using term_tests::drain;
using term_tests::makeLeaves;

// One request as the sampler received it: the feature values converted to doubles, and the number
// of samples asked for.
struct SampleCall {
    std::vector<double> args;
    int n;
};

// Sample i is the sum of the features plus i; the next result can be set,
// and the next call can fail.
class ShiftSampler : public Nevora::UserStochTerm {
public:
    // A call is recorded before it can fail, so the counts in the tests include samplings that
    // threw.
    std::vector<SampleCall> calls;
    std::optional<std::vector<double>> next;
    bool failNext = false;

    std::vector<double> sample_n(std::vector<double> args, int n) override {
        calls.push_back({args, n});
        // The exchange clears the flag before the throw, so exactly one call fails and a retry
        // succeeds.
        if (std::exchange(failNext, false)) throw std::domain_error("sampler failed");
        // A prepared result is used once and then cleared. Later calls compute their samples from
        // the features again.
        if (next) return *std::exchange(next, std::nullopt);
        // Features 1 and 2 with n = 4 give 3, 4, 5, 6, so a result shows both which features were
        // read and the order of the samples.
        double sum = 0;
        for (double a : args) sum += a;
        std::vector<double> samples;
        for (int i = 0; i < n; ++i) samples.push_back(sum + i);
        return samples;
    }
};

// Sample j is (sum + j, 10 * (sum + j), ...) over `dimension` components.
class ShiftVectorSampler : public Nevora::UserStochVector {
public:
    int dimension;
    std::vector<SampleCall> calls;
    // As in ShiftSampler, a result set here replaces that of the next call only.
    std::optional<std::vector<std::vector<double>>> next;

    explicit ShiftVectorSampler(int dimension) : dimension(dimension) {}
    std::vector<std::vector<double>> sample_n(std::vector<double> args, int n) override {
        calls.push_back({args, n});
        if (next) return *std::exchange(next, std::nullopt);
        double sum = 0;
        for (double a : args) sum += a;
        std::vector<std::vector<double>> samples;
        // With a sum of 2, dimension 2 and n = 3 the vectors are (2, 20), (3, 30) and (4, 40). The
        // power of ten shows the component and the leading digit the sample, so a swap of the two
        // indices is visible.
        for (int j = 0; j < n; ++j) {
            std::vector<double> sample;
            double x = sum + j;
            for (int k = 0; k < dimension; ++k, x *= 10) sample.push_back(x);
            samples.push_back(sample);
        }
        return samples;
    }
};

// Appends a store holding a single placeholder sample and returns its index, which stays valid
// when more stores are appended.
int newStore(Env& env, int stage) {
    StochasticStore store;
    store.samples.assign(1, Value(0L));
    store.stage = stage;
    env.stores.push_back(store);
    return static_cast<int>(env.stores.size()) - 1;
}

// Reads the samples as doubles, so the type of a stored value has to be checked separately where
// it matters.
std::vector<double> storeValues(const Env& env, int store) {
    std::vector<double> values;
    for (const Value& v : env.stores[static_cast<std::size_t>(store)].samples) values.push_back(v.toDouble());
    return values;
}

std::vector<double> outputValues(const std::vector<MutableData*>& outputs) {
    std::vector<double> values;
    for (const MutableData* output : outputs) values.push_back(output->value.toDouble());
    return values;
}

TEST(UserDefinedStochasticTerm, MainNodeReplacesItsStoreWithEverySampling) {
    Env env;
    std::vector<MutableData*> f;
    ShiftSampler sampler;
    const int store = newStore(env, 1);
    auto* node = new UserDefinedStochasticTerm(&env, makeLeaves(env, f, {Value(true), Value(2L)}), &sampler, 4,
                                               store);
    // The constructor samples by itself, before any drain.
    ASSERT_EQ(sampler.calls.size(), 1u);
    EXPECT_EQ(sampler.calls[0].args, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(sampler.calls[0].n, 4);
    // The placeholder sample is gone: the store holds exactly the samples.
    EXPECT_EQ(storeValues(env, store), (std::vector<double>{3, 4, 5, 6}));
    EXPECT_TRUE(env.stores[store].samples[0].isDouble());
    // newStore leaves this flag alone, so it is the node that marks the store it was given.
    EXPECT_TRUE(env.stores[store].keptByNode);
    // A node with a store index writes there and makes no outputs. The index -1 selects the other
    // form, with one output per sample.
    EXPECT_TRUE(node->outputs.empty());
    EXPECT_FALSE(node->result.boolRef());
    // Any feature change samples again with the new values.
    f[1]->setValue(Value(7.5));
    drain(env);
    ASSERT_EQ(sampler.calls.size(), 2u);
    // The whole argument list is passed again, including the feature that did not change.
    EXPECT_EQ(sampler.calls[1].args, (std::vector<double>{1.0, 7.5}));
    EXPECT_EQ(storeValues(env, store), (std::vector<double>{8.5, 9.5, 10.5, 11.5}));
}

TEST(UserDefinedStochasticTerm, ScenarioNodeWritesSampleJToOutputJ) {
    Env env;
    std::vector<MutableData*> f;
    ShiftSampler sampler;
    // Set before the node exists, because its constructor already takes the first samples.
    sampler.next = std::vector<double>{5.0, -1.0, 2.5};
    auto* node = new UserDefinedStochasticTerm(&env, makeLeaves(env, f, {Value(1.0)}), &sampler, 3, -1);
    EXPECT_EQ(sampler.calls[0].n, 3);
    ASSERT_EQ(node->outputs.size(), 3u);
    // In the order returned, not sorted.
    EXPECT_EQ(outputValues(node->outputs), (std::vector<double>{5.0, -1.0, 2.5}));
    for (const MutableData* output : node->outputs) {
        // One level above the node, so an output comes after the node that writes it.
        EXPECT_EQ(output->level, node->level + 1);
        EXPECT_EQ(output->stage, node->stage);
    }
    // Fewer samples leave the remaining outputs as they were.
    sampler.next = std::vector<double>{9.0};
    f[0]->setValue(Value(3.0));
    drain(env);
    EXPECT_EQ(outputValues(node->outputs), (std::vector<double>{9.0, -1.0, 2.5}));
}

TEST(UserDefinedStochasticTerm, RandomFeaturesAreRefusedAndTheNodeWithdrawn) {
    Env env;
    ShiftSampler sampler;
    auto* random = new MutableData(&env, 0, Value(1.0));
    // This flag alone makes the leaf random for the node's check of its features.
    random->deterministic = false;
    const std::size_t composites = env.composites.size();
    try {
        new UserDefinedStochasticTerm(&env, {random}, &sampler, 2, -1);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Error in creation of user defined stochastic term!\nFeature terms must be deterministic\n");
    }
    // The features are checked before the sampler is called.
    EXPECT_TRUE(sampler.calls.empty());
    // The node had already taken its place in the list. Withdrawing it empties that slot and does
    // not shorten the list, so the positions of other entries stay as they are.
    ASSERT_EQ(env.composites.size(), composites + 1);
    EXPECT_EQ(env.composites.back(), nullptr);
    // A subscription left behind would lead a later change of the leaf to a node that no longer
    // exists.
    EXPECT_EQ(random->subscribers->count, 0);
}

// One result of the wrong size: whether the node has a store or outputs, what the sampler returns,
// and the exact error text. The name becomes part of the test's name.
struct ShapeCase {
    std::string name;
    bool withStore;
    std::vector<double> samples;
    std::string message;
};

class TermSampleShape : public ::testing::TestWithParam<ShapeCase> {};

// A result of the wrong size is refused before anything is written, and the
// next drain samples again.
TEST_P(TermSampleShape, IsRefusedAndChangesNothing) {
    const ShapeCase& c = GetParam();
    Env env;
    std::vector<MutableData*> f;
    ShiftSampler sampler;
    const int store = c.withStore ? newStore(env, 1) : -1;
    auto* node = new UserDefinedStochasticTerm(&env, makeLeaves(env, f, {Value(0.0)}), &sampler, 3, store);
    // Taken after construction, when the feature 0 has given the samples 0, 1, 2.
    const std::vector<double> before = c.withStore ? storeValues(env, store) : outputValues(node->outputs);
    sampler.next = c.samples;
    f[0]->setValue(Value(10.0));
    try {
        drain(env);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
    // The check on the size must come before the first write, or part of the refused result would
    // show here.
    EXPECT_EQ(c.withStore ? storeValues(env, store) : outputValues(node->outputs), before);
    // No value is set again before this drain, so the node must have stayed due for an update
    // after the error. The three calls are the construction, the refused result and this retry,
    // which sees the feature at 10.
    drain(env);
    EXPECT_EQ(sampler.calls.size(), 3u);
    EXPECT_EQ(c.withStore ? storeValues(env, store) : outputValues(node->outputs),
              (std::vector<double>{10, 11, 12}));
}

INSTANTIATE_TEST_SUITE_P(
    Results, TermSampleShape,
    ::testing::Values(
        ShapeCase{"StoreGetsTooMany", true, {1, 2, 3, 4},
                  "The user-defined stochastic term's sampler returned 4 samples where 3 were asked.\n"},
        ShapeCase{"StoreGetsTooFew", true, {1, 2},
                  "The user-defined stochastic term's sampler returned 2 samples where 3 were asked.\n"},
        ShapeCase{"OutputsGetTooMany", false, {1, 2, 3, 4},
                  "The user-defined stochastic term's sampler returned 4 samples where 3 were asked.\n"}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

TEST(UserDefinedStochasticTerm, AFailedSamplingIsRetriedAtTheNextDrain) {
    Env env;
    std::vector<MutableData*> f;
    ShiftSampler sampler;
    auto* node = new UserDefinedStochasticTerm(&env, makeLeaves(env, f, {Value(0.0)}), &sampler, 2, -1);
    // Set after construction, so the first sampling succeeded and left 0 and 1 in the outputs.
    sampler.failNext = true;
    f[0]->setValue(Value(4.0));
    // The sampler's own exception type comes through drain unchanged.
    EXPECT_THROW(drain(env), std::domain_error);
    EXPECT_EQ(outputValues(node->outputs), (std::vector<double>{0, 1}));
    // The retry needs no new change of the feature and reads the value 4 set before the failure.
    drain(env);
    EXPECT_EQ(sampler.calls.size(), 3u);
    EXPECT_EQ(outputValues(node->outputs), (std::vector<double>{4, 5}));
}

TEST(UserDefinedStochasticTerm, AFailedFirstSamplingWithdrawsTheNode) {
    Env env;
    std::vector<MutableData*> f;
    ShiftSampler sampler;
    sampler.failNext = true;
    // Made outside the throwing expression so that the leaf can be inspected and changed after the
    // node is gone.
    std::vector<Term*> features = makeLeaves(env, f, {Value(1.0)});
    EXPECT_THROW(new UserDefinedStochasticTerm(&env, features, &sampler, 2, -1), std::domain_error);
    EXPECT_EQ(env.composites.back(), nullptr);
    EXPECT_EQ(f[0]->subscribers->count, 0);
    f[0]->setValue(Value(2.0));
    drain(env);
    // The one call is the failed construction. The later change of the feature reaches no node.
    EXPECT_EQ(sampler.calls.size(), 1u);
}

// ---------------------------------------------------------------- vectors

TEST(UserDefinedStochasticVector, MainNodeFillsOneStorePerComponent) {
    Env env;
    std::vector<MutableData*> f;
    ShiftVectorSampler sampler(2);
    // The elements of a braced list are evaluated from left to right, so component k gets the kth
    // store created.
    const std::vector<int> stores{newStore(env, 1), newStore(env, 1)};
    auto* node =
        new UserDefinedStochasticVector(&env, makeLeaves(env, f, {Value(1.0), Value(1.0)}), &sampler, 3, 2, stores);
    EXPECT_EQ(sampler.calls[0].n, 3);
    EXPECT_TRUE(node->outputs.empty());
    // The features sum to 2 and the samples are (2, 20), (3, 30) and (4, 40). They arrive sample
    // by sample and are stored by component, so store 0 collects the first entry of each.
    EXPECT_EQ(storeValues(env, stores[0]), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(storeValues(env, stores[1]), (std::vector<double>{20, 30, 40}));
    f[0]->setValue(Value(0.0));
    drain(env);
    EXPECT_EQ(sampler.calls[1].args, (std::vector<double>{0.0, 1.0}));
    // The sum is now 1, so the second components are 10, 20 and 30.
    EXPECT_EQ(storeValues(env, stores[1]), (std::vector<double>{10, 20, 30}));
}

TEST(UserDefinedStochasticVector, ScenarioNodeWritesComponentKOfSampleJ) {
    Env env;
    std::vector<MutableData*> f;
    ShiftVectorSampler sampler(3);
    // An empty list of stores selects the scenario form, with outputs[j][k] for component k of
    // sample j.
    auto* node = new UserDefinedStochasticVector(&env, makeLeaves(env, f, {Value(1L)}), &sampler, 2, 3, {});
    ASSERT_EQ(node->outputs.size(), 2u);
    EXPECT_EQ(outputValues(node->outputs[0]), (std::vector<double>{1, 10, 100}));
    EXPECT_EQ(outputValues(node->outputs[1]), (std::vector<double>{2, 20, 200}));
    // Outputs were made scenario by scenario, component by component.
    auto leafPosition = [&](const MutableData* leaf) {
        return std::find(env.leaves.begin(), env.leaves.end(), leaf) - env.leaves.begin();
    };
    // The last component of scenario 0 is directly followed by the first of scenario 1 in the
    // environment's leaves.
    EXPECT_EQ(leafPosition(node->outputs[0][2]) + 1, leafPosition(node->outputs[1][0]));
    // A frozen output keeps its value.
    node->outputs[1][1]->frozen = true;
    f[0]->setValue(Value(5L));
    drain(env);
    EXPECT_EQ(outputValues(node->outputs[0]), (std::vector<double>{5, 50, 500}));
    EXPECT_EQ(outputValues(node->outputs[1]), (std::vector<double>{6, 20, 600}));
}

// A vector result of the wrong shape. There is no choice of store or outputs here, because the
// test runs each case both ways.
struct VectorShapeCase {
    std::string name;
    std::vector<std::vector<double>> samples;
    std::string message;
};

class VectorSampleShape : public ::testing::TestWithParam<VectorShapeCase> {};

TEST_P(VectorSampleShape, IsRefusedAndChangesNothing) {
    const VectorShapeCase& c = GetParam();
    // Both forms refuse each shape with the same message. Too few vectors are an error for outputs
    // as well, unlike in the single-valued term, where a short result leaves the remaining outputs
    // as they were.
    for (const bool withStores : {true, false}) {
        Env env;
        std::vector<MutableData*> f;
        ShiftVectorSampler sampler(2);
        const std::vector<int> stores = withStores ? std::vector<int>{newStore(env, 1), newStore(env, 1)}
                                                   : std::vector<int>{};
        auto* node = new UserDefinedStochasticVector(&env, makeLeaves(env, f, {Value(0.0)}), &sampler, 2, 2, stores);
        // Collects whatever the node writes. A node with stores has no outputs, and the first loop
        // is skipped without stores, so one comparison serves both forms.
        auto snapshot = [&] {
            std::vector<double> all;
            for (int k = 0; k < 2 && withStores; ++k)
                for (double v : storeValues(env, stores[k])) all.push_back(v);
            for (const auto& scenario : node->outputs)
                for (double v : outputValues(scenario)) all.push_back(v);
            return all;
        };
        const std::vector<double> before = snapshot();
        sampler.next = c.samples;
        f[0]->setValue(Value(1.0));
        try {
            drain(env);
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // In ShortVector the first vector has the right length and only the second is wrong. For
        // nothing to change, all vectors must be checked before the first is written.
        EXPECT_EQ(snapshot(), before);
    }
}

// The cases with a wrong component count return exactly two vectors, so they pass the check on the
// number of vectors and reach the one on the length.
INSTANTIATE_TEST_SUITE_P(
    Results, VectorSampleShape,
    ::testing::Values(
        VectorShapeCase{"TooFewVectors", {{1, 2}},
                        "The user-defined stochastic vector's sampler returned 1 sample vectors where 2 were "
                        "asked.\n"},
        VectorShapeCase{"TooManyVectors", {{1, 2}, {3, 4}, {5, 6}},
                        "The user-defined stochastic vector's sampler returned 3 sample vectors where 2 were "
                        "asked.\n"},
        VectorShapeCase{"ShortVector", {{1, 2}, {3}},
                        "The user-defined stochastic vector's sampler returned a sample vector of 1 components "
                        "where the vector has 2.\n"},
        VectorShapeCase{"LongVector", {{1, 2, 3}, {3, 4}},
                        "The user-defined stochastic vector's sampler returned a sample vector of 3 components "
                        "where the vector has 2.\n"}),
    [](const ::testing::TestParamInfo<VectorShapeCase>& info) { return info.param.name; });

TEST(UserDefinedStochasticVector, RandomFeaturesAreRefused) {
    Env env;
    ShiftVectorSampler sampler(1);
    auto* random = new MutableData(&env, 0, Value(1.0));
    random->deterministic = false;
    // The error also covers the vector node: it is raised before the sampler is asked, and the
    // node's slot is emptied.
    EXPECT_THROW(new UserDefinedStochasticVector(&env, {random}, &sampler, 2, 1, {}), std::runtime_error);
    EXPECT_TRUE(sampler.calls.empty());
    EXPECT_EQ(env.composites.back(), nullptr);
}

}  // namespace
