#pragma once

#include <memory>
#include <utility>
#include <vector>

// Interfaces through which the model calls computations written by the user (in Python, through the
// trampolines of the binding). The model keeps plain, non-owning pointers to such objects and calls them
// on the thread that holds the interpreter lock. Objects have no native state: whatever an evaluator
// remembers between calls lives on the user's side.
//
// The order of the virtual operations, destructors included, is deliberate and differs between the
// interfaces; keep it when adding anything.

namespace Nevora {

// What keeps a user object, and whatever its binding needs, alive while a model uses it: an opaque hold
// that the environment keeps until it ends (after every model object is gone). The binding makes it;
// native callers that manage their objects themselves pass none.
using UserObjectHold = std::shared_ptr<void>;

// Deterministic function of the current feature values giving one value.
// Call order per update: `incremental()` first; then `evaluate` for a first value or a full update, or
// `inc_evaluate` with the changed positions (0-based, in feature order) and their previous and new values.
class UserEvalTerm {
public:
    virtual double evaluate(std::vector<double> args) = 0;
    virtual double inc_evaluate([[maybe_unused]] std::vector<int> changed,
                                [[maybe_unused]] std::vector<double> oldValues,
                                [[maybe_unused]] std::vector<double> newValues) {
        return 0.0;
    }
    virtual bool incremental() = 0;
    virtual ~UserEvalTerm() = default;
};

// As UserEvalTerm, with n outputs. `recompute` returns all n values; `inc_recompute` returns the indices
// of the outputs that changed and their new values, the others keeping theirs.
class UserEvalVector {
public:
    virtual std::vector<double> recompute(std::vector<double> args) = 0;
    virtual std::pair<std::vector<int>, std::vector<double>> inc_recompute(
        [[maybe_unused]] std::vector<int> changed, [[maybe_unused]] std::vector<double> oldValues,
        [[maybe_unused]] std::vector<double> newValues) {
        return {};
    }
    virtual bool incremental() = 0;
    virtual ~UserEvalVector() = default;
};

// Hands every copy of a user-defined term (main and per scenario) an evaluator of its own. The returned
// object belongs to the factory's side, which must keep it alive while the model can be evaluated.
class UserTermFactory {
public:
    virtual ~UserTermFactory() = default;
    virtual UserEvalTerm& create_user_evaluator() = 0;
};

// The vector counterpart of UserTermFactory; it has no Python class.
class UserVectorFactory {
public:
    virtual ~UserVectorFactory() = default;
    virtual UserEvalVector& create_user_evaluator() = 0;
};

// n random samples of a scalar.
class UserDistribution {
public:
    virtual std::vector<double> sample_n(int n) = 0;
    virtual ~UserDistribution() = default;
};

// n random samples of a vector.
class UserVectorDistribution {
public:
    virtual std::vector<std::vector<double>> sample_n(int n) = 0;
    virtual ~UserVectorDistribution() = default;
};

// n random samples of a scalar, conditioned on the current feature values.
class UserStochTerm {
public:
    virtual std::vector<double> sample_n(std::vector<double> args, int n) = 0;
    virtual ~UserStochTerm() = default;
};

// n random samples of a vector, conditioned on the current feature values.
class UserStochVector {
public:
    virtual std::vector<std::vector<double>> sample_n(std::vector<double> args, int n) = 0;
    virtual ~UserStochVector() = default;
};

}  // namespace Nevora
