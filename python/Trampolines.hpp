#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "api/Env.hpp"

// Every Python instance of a user-extension class holds one of these trampolines. Each virtual operation
// calls the Python method of the same name defined by the instance's class (pybind11's override lookup:
// the registered base method and a call from inside the override itself do not count). Without such a
// method a pure operation fails with "Tried to call pure virtual function \"<Interface>::<operation>\"" and
// the others run the interface's default. A Python exception raised by the method leaves as
// pybind11::error_already_set and reaches the Python caller unchanged.
//
// Results are converted here rather than by pybind11's override macros, because the texts of a failed
// conversion reach users and must not change with the pybind11 version.

namespace Nevora {

namespace TrampolineSupport {

inline constexpr const char* castFailure =
    "Unable to cast Python instance to C++ type (#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in "
    "debug mode for details)";

[[noreturn]] inline void pureCall(const char* operation) {
    pybind11::pybind11_fail(std::string("Tried to call pure virtual function \"") + operation + "\"");
}

template <typename Result>
Result convertResult(pybind11::handle result) {
    pybind11::detail::make_caster<Result> caster;
    if (!caster.load(result, true)) {
        throw pybind11::cast_error(castFailure);
    }
    return pybind11::detail::cast_op<Result>(std::move(caster));
}

template <>
inline double convertResult<double>(pybind11::handle result) {
    pybind11::detail::make_caster<double> caster;
    if (!caster.load(result, true)) {
        throw pybind11::cast_error("Unable to cast Python instance of type " +
                                   pybind11::str(pybind11::type::handle_of(result)).cast<std::string>() +
                                   " to C++ type 'double'");
    }
    return caster;
}

// The object behind the returned instance. None is pybind11's reference-cast error, which the binding
// treats as an overload that does not apply rather than as an error of the call.
template <typename Object>
Object& convertReference(pybind11::handle result) {
    if (result.is_none()) {
        throw pybind11::reference_cast_error();
    }
    pybind11::detail::make_caster<Object> caster;
    if (!caster.load(result, true)) {
        throw pybind11::cast_error(castFailure);
    }
    return pybind11::detail::cast_op<Object&>(caster);
}

// Calls the Python override of `name` on the instance that owns `self`, holding the interpreter lock for
// the call and the conversion; nothing when the instance's class defines no override.
template <typename Interface, typename Result, typename... Args>
std::optional<Result> callOverride(const Interface* self, const char* name, const Args&... args) {
    pybind11::gil_scoped_acquire lock;
    pybind11::function override = pybind11::get_override(self, name);
    if (!override) {
        return std::nullopt;
    }
    return convertResult<Result>(override(args...));
}

// An evaluator made by the Python override of `create_user_evaluator`, with the Python object that owns
// it. No override: the pure-call error.
struct MadeEvaluator {
    pybind11::object owner;
    UserEvalTerm* evaluator;
};

inline MadeEvaluator makeEvaluator(const UserTermFactory* factory) {
    pybind11::gil_scoped_acquire lock;
    pybind11::function override = pybind11::get_override(factory, "create_user_evaluator");
    if (!override) pureCall("UserTermFactory::create_user_evaluator");
    pybind11::object owner = override();
    UserEvalTerm& evaluator = convertReference<UserEvalTerm>(owner);
    return {std::move(owner), &evaluator};
}

}  // namespace TrampolineSupport

class PyUserEvalTerm : public UserEvalTerm {
public:
    double evaluate(std::vector<double> args) override {
        if (auto result = TrampolineSupport::callOverride<UserEvalTerm, double>(this, "evaluate", args)) {
            return *result;
        }
        TrampolineSupport::pureCall("UserEvalTerm::evaluate");
    }
    double inc_evaluate(std::vector<int> changed, std::vector<double> oldValues,
                        std::vector<double> newValues) override {
        if (auto result = TrampolineSupport::callOverride<UserEvalTerm, double>(this, "inc_evaluate", changed,
                                                                                oldValues, newValues)) {
            return *result;
        }
        return UserEvalTerm::inc_evaluate(std::move(changed), std::move(oldValues), std::move(newValues));
    }
    bool incremental() override {
        if (auto result = TrampolineSupport::callOverride<UserEvalTerm, bool>(this, "incremental")) {
            return *result;
        }
        TrampolineSupport::pureCall("UserEvalTerm::incremental");
    }
    ~PyUserEvalTerm() override = default;
};

class PyUserEvalVector : public UserEvalVector {
    using Values = std::vector<double>;
    using Changes = std::pair<std::vector<int>, std::vector<double>>;

public:
    Values recompute(std::vector<double> args) override {
        if (auto result = TrampolineSupport::callOverride<UserEvalVector, Values>(this, "recompute", args)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall("UserEvalVector::recompute");
    }
    Changes inc_recompute(std::vector<int> changed, std::vector<double> oldValues,
                          std::vector<double> newValues) override {
        if (auto result = TrampolineSupport::callOverride<UserEvalVector, Changes>(this, "inc_recompute", changed,
                                                                                   oldValues, newValues)) {
            return std::move(*result);
        }
        return UserEvalVector::inc_recompute(std::move(changed), std::move(oldValues), std::move(newValues));
    }
    bool incremental() override {
        if (auto result = TrampolineSupport::callOverride<UserEvalVector, bool>(this, "incremental")) {
            return *result;
        }
        TrampolineSupport::pureCall("UserEvalVector::incremental");
    }
    ~PyUserEvalVector() override = default;
};

// The evaluator returned is the object behind the Python instance that the method returned. The trampoline
// keeps no reference to that instance, so the Python side must keep it alive while the model uses it.
class PyUserTermFactory : public UserTermFactory {
public:
    ~PyUserTermFactory() override = default;
    UserEvalTerm& create_user_evaluator() override {
        TrampolineSupport::MadeEvaluator made =
            TrampolineSupport::makeEvaluator(static_cast<const UserTermFactory*>(this));
        pybind11::gil_scoped_acquire lock;
        made.owner = pybind11::object();
        return *made.evaluator;
    }
};

class PyUserDistribution : public UserDistribution {
    using Samples = std::vector<double>;

public:
    Samples sample_n(int n) override {
        if (auto result = TrampolineSupport::callOverride<UserDistribution, Samples>(this, "sample_n", n)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall("UserDistribution::sample_n");
    }
    ~PyUserDistribution() override = default;
};

class PyUserVectorDistribution : public UserVectorDistribution {
    using Samples = std::vector<std::vector<double>>;

public:
    Samples sample_n(int n) override {
        if (auto result = TrampolineSupport::callOverride<UserVectorDistribution, Samples>(this, "sample_n", n)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall("UserVectorDistribution::sample_n");
    }
    ~PyUserVectorDistribution() override = default;
};

class PyUserStochTerm : public UserStochTerm {
    using Samples = std::vector<double>;

public:
    Samples sample_n(std::vector<double> args, int n) override {
        if (auto result = TrampolineSupport::callOverride<UserStochTerm, Samples>(this, "sample_n", args, n)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall("UserStochTerm::sample_n");
    }
    ~PyUserStochTerm() override = default;
};

class PyUserStochVector : public UserStochVector {
    using Samples = std::vector<std::vector<double>>;

public:
    Samples sample_n(std::vector<double> args, int n) override {
        if (auto result = TrampolineSupport::callOverride<UserStochVector, Samples>(this, "sample_n", args, n)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall("UserStochVector::sample_n");
    }
    ~PyUserStochVector() override = default;
};

}  // namespace Nevora
