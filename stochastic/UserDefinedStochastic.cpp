/*
 * Runs user samplers for random terms and vectors and hands their draws to the rest of the model.
 * Each node passes its feature values to the sampler, checks the shape of the answer, and writes
 * it either to scenario stores or, when it has none, to output terms of its own. reevaluate is the
 * common entry: it first tries to copy the draw of a scenario copy, and otherwise calls sampleOnce
 * under retryAfterFailure. The node's own value stays false; the samples travel through the stores
 * and outputs.
 */
#include "stochastic/UserDefinedStochastic.hpp"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "stochastic/UserInterfaces.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "stochastic/UserCallFailure.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

constexpr const char* randomFeatures =
    "Error in creation of user defined stochastic term!\nFeature terms must be deterministic\n";

// The sampler receives the values in the order in which the features were given.
std::vector<double> featureValues(std::span<Term* const> features) {
    std::vector<double> values;
    values.reserve(features.size());
    for (const Term* feature : features) values.push_back(feature->value.toDouble());
    return values;
}

std::string counted(std::size_t count) { return std::to_string(count); }

// A store needs one sample per sample index; outputs take at most one each.
void checkSampleCount(std::size_t returned, int asked, bool exact) {
    // With 100 samples asked and 80 returned, a store (exact) is refused, while outputs accept
    // them and the last 20 keep their earlier values. More than 100 is refused in both cases, as
    // there would be no place to write them.
    const auto wanted = static_cast<std::size_t>(asked);
    if (returned > wanted || (exact && returned < wanted))
        throw std::runtime_error("The user-defined stochastic term's sampler returned " + counted(returned) +
                                 " samples where " + counted(wanted) + " were asked.\n");
}

void checkSampleVectors(const std::vector<std::vector<double>>& samples, int asked, int dimension) {
    // Unlike the single term, a vector needs the full number of samples with or without stores,
    // and each must have exactly `dimension` components. The later loops index by these sizes
    // without checking again.
    if (samples.size() != static_cast<std::size_t>(asked))
        throw std::runtime_error("The user-defined stochastic vector's sampler returned " + counted(samples.size()) +
                                 " sample vectors where " + counted(static_cast<std::size_t>(asked)) +
                                 " were asked.\n");
    for (const std::vector<double>& sample : samples)
        if (sample.size() != static_cast<std::size_t>(dimension))
            throw std::runtime_error("The user-defined stochastic vector's sampler returned a sample vector of " +
                                     counted(sample.size()) + " components where the vector has " +
                                     counted(static_cast<std::size_t>(dimension)) + ".\n");
}

void replaceSamples(StochasticStore& store, const std::vector<double>& samples) {
    store.samples.clear();
    store.samples.reserve(samples.size());
    for (const double sample : samples) store.samples.emplace_back(sample);
}

// The store takes sample j from output(j), for every one of `count` samples.
template <typename Output>
void takeOutputs(StochasticStore& store, std::size_t count, Output output) {
    // Whole values are copied, so kind and undefined flag come along; output(j) must yield a term
    // for each j below count.
    store.samples.clear();
    store.samples.reserve(count);
    for (std::size_t j = 0; j < count; ++j) store.samples.push_back(output(j)->value);
}

}  // namespace

// ---------------------------------------------------------------- UserDefinedStochasticTerm

UserDefinedStochasticTerm::UserDefinedStochasticTerm(Env* env, const std::vector<Term*>& features,
                                                     Nevora::UserStochTerm* sampler, int sampleCount, int store)
    : EnvObject(env), Function(env, features), sampler(sampler), sampleCount(sampleCount), store(store),
      result(false) {
    // The sampler gets one double per feature, so a feature that differs between scenarios could
    // not be passed on.
    if (!deterministic) throw std::runtime_error(randomFeatures);
    if (store >= 0) {
        env->stores[static_cast<std::size_t>(store)].keptByNode = true;
    } else {
        // Without a store the node makes its own outputs, one level above itself. They must exist
        // before the first draw, which writes into them by index.
        outputs.reserve(static_cast<std::size_t>(std::max(sampleCount, 0)));
        for (int j = 0; j < sampleCount; ++j) outputs.push_back(new MutableData(env, level + 1, stage, Value(0L)));
    }
    // `constructed` is still false during this first draw, so a sampler failure leaves the
    // constructor at once instead of being held back for a later run.
    reevaluate();
    constructed = true;
}

// The flag for a full pass is ignored: a sampler cannot update part of its draw, so each update
// asks for all samples again.
Value UserDefinedStochasticTerm::update(bool) { return reevaluate(); }

Value UserDefinedStochasticTerm::reevaluate() {
    // When the copy's draw can be taken, the sampler is not called, so the store shows the same
    // samples as the scenario copy instead of a second, different draw. When it cannot, control
    // falls through to ordinary sampling.
    if (env->followingScenarios && takeScenarioDraw()) return result;
    // Taking a model back after a failed search, a sampler that fails again
    // leaves the samples it drew last, as after any failure.
    return retryAfterFailure(*this, rebuildDue, constructed, [&] { return sampleOnce(); }, [&] { return result; },
                             [&] { return result; });
}

bool UserDefinedStochasticTerm::takeScenarioDraw() {
    const auto count = static_cast<std::size_t>(sampleCount);
    // The draw is usable only if there is a copy, this node writes to a store, and the copy has
    // exactly one output per sample; otherwise nothing is touched.
    if (scenarioCopy == nullptr || store < 0 || scenarioCopy->outputs.size() != count) return false;
    const std::vector<MutableData*>& drawn = scenarioCopy->outputs;
    takeOutputs(env->stores[static_cast<std::size_t>(store)], count, [&](std::size_t j) { return drawn[j]; });
    // The store now holds a complete set, so an earlier failure no longer calls for a retry, and
    // the noted feature changes are settled.
    rebuildDue = false;
    changedChildren.clear();
    return true;
}

Value UserDefinedStochasticTerm::sampleOnce() {
    // The samples are held locally until they pass the check. If the sampler throws or returns a
    // wrong count, the store or outputs still hold the previous draw.
    const std::vector<double> samples = sampler->sample_n(featureValues(children), sampleCount);
    checkSampleCount(samples.size(), sampleCount, store >= 0);
    rebuildDue = false;
    if (store >= 0)
        replaceSamples(env->stores[static_cast<std::size_t>(store)], samples);
    else
        for (std::size_t j = 0; j < samples.size(); ++j) outputs[j]->setValue(Value(samples[j]));
    // Reached only after a successful draw; a failure skips it and leaves the changed features
    // listed.
    changedChildren.clear();
    return result;
}

// ---------------------------------------------------------------- UserDefinedStochasticVector

UserDefinedStochasticVector::UserDefinedStochasticVector(Env* env, const std::vector<Term*>& features,
                                                         Nevora::UserStochVector* sampler, int sampleCount,
                                                         int dimension, std::vector<int> storeIndices)
    : EnvObject(env), Function(env, features), sampler(sampler), sampleCount(sampleCount), dimension(dimension),
      storeIndices(std::move(storeIndices)), result(false) {
    if (!deterministic) throw std::runtime_error(randomFeatures);
    // `this->` is needed: the parameter of the same name has been moved from by now and hides the
    // member.
    for (const int index : this->storeIndices) env->stores[static_cast<std::size_t>(index)].keptByNode = true;
    if (this->storeIndices.empty()) {
        for (int j = 0; j < sampleCount; ++j) {
            // The outputs are laid out by sample first and component second, the same shape as the
            // sampler's answer, so outputs[j][k] receives samples[j][k].
            std::vector<MutableData*> scenario;
            scenario.reserve(static_cast<std::size_t>(std::max(dimension, 0)));
            for (int k = 0; k < dimension; ++k) scenario.push_back(new MutableData(env, level + 1, stage, Value(0L)));
            outputs.push_back(std::move(scenario));
        }
    }
    reevaluate();
    constructed = true;
}

Value UserDefinedStochasticVector::update(bool) { return reevaluate(); }

Value UserDefinedStochasticVector::reevaluate() {
    if (env->followingScenarios && takeScenarioDraw()) return result;
    // Taking a model back after a failed search, a sampler that fails again
    // leaves the samples it drew last, as after any failure.
    return retryAfterFailure(*this, rebuildDue, constructed, [&] { return sampleOnce(); }, [&] { return result; },
                             [&] { return result; });
}

bool UserDefinedStochasticVector::takeScenarioDraw() {
    const auto count = static_cast<std::size_t>(sampleCount);
    // An empty index list means the vector writes to its own outputs, so there is no store to copy
    // into. Only the number of samples is compared; the copy's inner vectors must have at least as
    // many components as there are stores here.
    if (scenarioCopy == nullptr || storeIndices.empty() || scenarioCopy->outputs.size() != count) return false;
    const std::vector<std::vector<MutableData*>>& drawn = scenarioCopy->outputs;
    for (std::size_t k = 0; k < storeIndices.size(); ++k)
        takeOutputs(env->stores[static_cast<std::size_t>(storeIndices[k])], count,
                    [&](std::size_t j) { return drawn[j][k]; });
    rebuildDue = false;
    changedChildren.clear();
    return true;
}

Value UserDefinedStochasticVector::sampleOnce() {
    const std::vector<std::vector<double>> samples = sampler->sample_n(featureValues(children), sampleCount);
    // Must come before any write: a malformed vector found halfway would leave some stores with
    // new samples and others with old ones.
    checkSampleVectors(samples, sampleCount, dimension);
    rebuildDue = false;
    if (!storeIndices.empty()) {
        // Stores hold one component across all samples, so the answer is transposed. Samples (1,
        // 2) and (3, 4) give store 0 the values 1, 3 and store 1 the values 2, 4. One buffer
        // serves all components because replaceSamples copies it. Position k in storeIndices is
        // also the component number, so the list may not be longer than `dimension`.
        std::vector<double> component(samples.size());
        for (std::size_t k = 0; k < storeIndices.size(); ++k) {
            for (std::size_t j = 0; j < samples.size(); ++j) component[j] = samples[j][k];
            replaceSamples(env->stores[static_cast<std::size_t>(storeIndices[k])], component);
        }
    } else {
        for (std::size_t j = 0; j < samples.size(); ++j)
            for (std::size_t k = 0; k < samples[j].size(); ++k) outputs[j][k]->setValue(Value(samples[j][k]));
    }
    changedChildren.clear();
    return result;
}

}  // namespace Nevora_Impl
