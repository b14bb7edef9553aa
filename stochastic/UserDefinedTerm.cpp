#include "stochastic/UserDefinedTerm.hpp"

#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/Leaves.hpp"
#include "stochastic/UserCallFailure.hpp"
#include "stochastic/UserInterfaces.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

std::vector<double> valuesAsDoubles(std::span<Term* const> features) {
    std::vector<double> values;
    values.reserve(features.size());
    for (const Term* feature : features) values.push_back(feature->value.toDouble());
    return values;
}

// The arguments of an incremental call: the pending slots as reported, each
// with its feature's value before its latest change and its value now.
struct Changes {
    std::vector<int> slots;
    std::vector<double> oldValues;
    std::vector<double> newValues;

    Changes(const std::vector<int>& pending, std::span<Term* const> features) : slots(pending) {
        oldValues.reserve(pending.size());
        newValues.reserve(pending.size());
        for (const int slot : pending) {
            oldValues.push_back(features[slot]->previousValue.toDouble());
            newValues.push_back(features[slot]->value.toDouble());
        }
    }
};

// What a user term or output reads while it is undefined. The number under the flag is the same however
// the term came there, as comparisons read it; not zero, as a zero factor would make a product over the
// term a defined 0.
Value undefinedResult() { return withFlag(Value(1L), 1); }

bool anyUndefined(std::span<Term* const> features) {
    for (const Term* feature : features)
        if (feature->value.isUndefined()) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- UserDefinedTerm

UserDefinedTerm::UserDefinedTerm(Env* env, const std::vector<Term*>& features, Nevora::UserEvalTerm* evaluator)
    : EnvObject(env), CompositeTerm(env, features, Value(0L), true), evaluator(evaluator), lastResult(0L) {
    resetValue(update(true));
    constructed = true;
}

Value UserDefinedTerm::update(bool full) {
    return retryAfterFailure(*this, rebuildDue, constructed, [&] { return updateOnce(full); },
                             [&] { return undefinedPass(true); }, [&] { return value; });
}

Value UserDefinedTerm::undefinedPass(bool notify) {
    // The evaluator has not seen these features: once they are defined again
    // it is asked for a full evaluate().
    rebuildDue = true;
    return commitValue(undefinedResult(), notify);
}

Value UserDefinedTerm::updateOnce(bool full) {
    if (anyUndefined(children)) return undefinedPass(!full);
    // Asked on every update: an evaluator may change its mind between calls.
    const bool incremental = evaluator->incremental();
    if (!incremental || rebuildDue || fullPassDue(full)) {
        const Value v = fullPass(!full);
        if (state == JustActivated) state = Normal;
        return v;
    }
    Changes changes(changedChildren, children);
    return take(evaluator->inc_evaluate(std::move(changes.slots), std::move(changes.oldValues),
                                        std::move(changes.newValues)),
                true);
}

Value UserDefinedTerm::reevaluate() {
    return retryAfterFailure(
        *this, rebuildDue, constructed,
        [&] { return anyUndefined(children) ? undefinedPass(true) : fullPass(true); },
        [&] { return undefinedPass(true); }, [&] { return value; });
}

Value UserDefinedTerm::fullPass(bool notify) { return take(evaluator->evaluate(valuesAsDoubles(children)), notify); }

Value UserDefinedTerm::take(double result, bool notify) {
    lastResult = Value(result);
    rebuildDue = false;
    return commitValue(lastResult, notify);
}

// ---------------------------------------------------------------- UserDefinedVector

namespace {

// The evaluator's results must fit the outputs: a full result gives every output its value, and an
// incremental one names outputs that exist, each with its value. Writing past the outputs would corrupt the
// environment's leaves; a short full result would leave outputs that no longer follow their features.
void checkFullResult(const std::vector<double>& values, int outputCount) {
    if (values.size() != static_cast<std::size_t>(outputCount))
        throw std::runtime_error("UserEvalVector.recompute must return " + std::to_string(outputCount) +
                                 " numbers, one per output of the vector, got " + std::to_string(values.size()) +
                                 "\n");
}

void checkIncrementalResult(const std::vector<int>& indices, const std::vector<double>& values, int outputCount) {
    if (indices.size() != values.size())
        throw std::runtime_error("UserEvalVector.inc_recompute must return as many numbers as output indices, got " +
                                 std::to_string(indices.size()) + " indices and " + std::to_string(values.size()) +
                                 " numbers\n");
    for (const int index : indices)
        if (index < 0 || index >= outputCount)
            throw std::runtime_error("The user-defined vector evaluator returned an output index outside the "
                                     "vector's outputs.\n");
}

}  // namespace

UserDefinedVector::UserDefinedVector(Env* env, const std::vector<Term*>& features, Nevora::UserEvalVector* evaluator,
                                     int n)
    : EnvObject(env), Function(env, features), evaluator(evaluator), outputCount(n), result(false) {
    outputs.reserve(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        auto* output = new MutableData(env, level + 1, stage, Value(0L));
        if (!deterministic) output->deterministic = false;
        outputs.push_back(output);
    }
    update(true);
    constructed = true;
}

Value UserDefinedVector::update(bool full) {
    return retryAfterFailure(*this, rebuildDue, constructed, [&] { return updateOnce(full); },
                             [&] { return undefinedOutputs(); }, [&] { return result; });
}

Value UserDefinedVector::undefinedOutputs() {
    rebuildDue = true;
    for (MutableData* output : outputs) output->setValue(undefinedResult());
    changedChildren.clear();
    return result;
}

Value UserDefinedVector::updateOnce(bool full) {
    if (anyUndefined(children)) return undefinedOutputs();
    const bool incremental = evaluator->incremental();
    if (!incremental || rebuildDue || fullPassDue(full)) {
        recomputeAll();
        if (state == JustActivated) state = Normal;
        return result;
    }
    Changes changes(changedChildren, children);
    const auto [indices, values] = evaluator->inc_recompute(std::move(changes.slots), std::move(changes.oldValues),
                                                            std::move(changes.newValues));
    checkIncrementalResult(indices, values, outputCount);
    for (std::size_t i = 0; i < indices.size(); ++i) outputs[indices[i]]->setValue(Value(values[i]));
    changedChildren.clear();
    return result;
}

Value UserDefinedVector::reevaluate() {
    return retryAfterFailure(
        *this, rebuildDue, constructed,
        [&] { return anyUndefined(children) ? undefinedOutputs() : recomputeAll(); },
        [&] { return undefinedOutputs(); }, [&] { return result; });
}

Value UserDefinedVector::recomputeAll() {
    const std::vector<double> values = evaluator->recompute(valuesAsDoubles(children));
    checkFullResult(values, outputCount);
    rebuildDue = false;
    for (std::size_t j = 0; j < values.size(); ++j) outputs[j]->setValue(Value(values[j]));
    changedChildren.clear();
    return result;
}

UserDefinedVector* makeUserDefinedVector(Env* env, const std::vector<Term*>& features,
                                         Nevora::UserEvalVector* evaluator, int n) {
    return new UserDefinedVector(env, features, evaluator, n);
}

}  // namespace Nevora_Impl
