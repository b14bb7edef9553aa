#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"

namespace Nevora {
class UserEvalTerm;
class UserEvalVector;
}  // namespace Nevora

namespace Nevora_Impl {

class MutableData;

// A scalar term computed by a user evaluator from the values of its features
// (the children; a feature's position is its child slot). Every value reaches
// the evaluator as a double.
//
// Per update the evaluator is first asked incremental(); then
// - evaluate(all feature values) on a full pass: when it answers false, on
//   update(true), right after activation, or when more features changed than
//   a third of them;
// - otherwise inc_evaluate(changed slots in report order, repeats kept, each
//   with the feature's previous and current value), whose result is the new
//   value, not a difference.
// While a feature is undefined the term is undefined and the evaluator is
// not called at all; once every feature is defined again the first update is
// a full evaluate().
// Whatever the evaluator throws leaves the update unchanged, with the term's
// value and the pending changes as they were. The evaluator may have taken in
// part of the changes before it failed, so the drain queues the term again
// and its next update is a full evaluate() whatever the evaluator answers.
//
// The evaluator is not owned; whoever builds the term keeps it alive as long
// as the environment can evaluate the term.
class UserDefinedTerm : public CompositeTerm {
public:
    Nevora::UserEvalTerm* evaluator;
    // What the evaluator last returned; long 0 before its first call.
    DataStructures::Value lastResult;

    // Computes the first value with a full evaluation; that value is not a
    // change. When the evaluator throws, the node leaves the environment's
    // tables and its children's subscriber lists before the error leaves.
    UserDefinedTerm(Env* env, const std::vector<Term*>& features, Nevora::UserEvalTerm* evaluator);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    // Set when an evaluator call failed: the next update is a full pass.
    bool rebuildDue = false;

private:
    DataStructures::Value updateOnce(bool full);
    // Undefined, without a call: a feature is undefined (the evaluator is
    // never handed the number under the flag), or the evaluator failed while
    // a search was taking the model back. The next defined update is a full
    // evaluate().
    DataStructures::Value undefinedPass(bool notify);
    DataStructures::Value fullPass(bool notify);
    DataStructures::Value take(double result, bool notify);
    bool constructed = false;
};

// The vector counterpart: the evaluator computes n outputs, data leaves one
// level above the node that it sets through MutableData::setValue (so only
// changes of at least the global tolerance reach their parents). The node's
// own value is a constant false.
//
// Per update incremental() is asked first; a full pass calls recompute(all
// feature values) and sets outputs 0, 1, ... from the list, leaving outputs
// beyond a shorter list as they were; an incremental one calls
// inc_recompute(changed, old, new) and sets the outputs it names. A result
// that does not fit the outputs (a longer list, an index outside 0 .. n-1,
// index and value lists of different lengths) is refused before any output
// is set. After a failed call (the evaluator's or such a refusal) the vector
// queues itself again and its next update is a full recompute().
class UserDefinedVector : public Function {
public:
    Nevora::UserEvalVector* evaluator;
    int outputCount;
    std::vector<MutableData*> outputs;
    DataStructures::Value result;

    // Creates the outputs (long 0; not deterministic when the vector is not)
    // and computes them with a full evaluation. When the evaluator throws,
    // the node is withdrawn as for UserDefinedTerm; the outputs stay with the
    // environment, which owns them.
    UserDefinedVector(Env* env, const std::vector<Term*>& features, Nevora::UserEvalVector* evaluator, int n);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    bool rebuildDue = false;

private:
    DataStructures::Value updateOnce(bool full);
    // Every output undefined, without a call (as UserDefinedTerm::undefinedPass).
    DataStructures::Value undefinedOutputs();
    DataStructures::Value recomputeAll();
    bool constructed = false;
};

UserDefinedVector* makeUserDefinedVector(Env* env, const std::vector<Term*>& features,
                                         Nevora::UserEvalVector* evaluator, int n);

}  // namespace Nevora_Impl
