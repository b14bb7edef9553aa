#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "api/Handles.hpp"
#include "core/Env.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "core/Value.hpp"
#include "core/VariableTerm.hpp"

// Environments as the Python constructor makes them, and readers of the terms behind handles.
namespace api_tests {

using DataStructures::Value;

// A handle with its implementation environment; ends the environment unless the test did.
class EnvHandle {
public:
    explicit EnvHandle(bool stochastic = false) { handle.env = new Nevora_Impl::Env(&handle, nullptr, stochastic); }
    EnvHandle(const EnvHandle&) = delete;
    EnvHandle& operator=(const EnvHandle&) = delete;
    ~EnvHandle() { handle.end(); }

    Nevora::Env* operator->() { return &handle; }
    Nevora_Impl::Env& impl() { return *handle.env; }

    Nevora::Env handle;
};

inline const Value& valueOf(const Nevora::Term& term) { return term.wrapper->mainTerm->value; }
inline const Value& valueOf(const Nevora::Constraint& constraint) { return constraint.wrapper->mainTerm->value; }

// "long 3", "double 2.5", "bool true", with " undefined" when flagged: kind and number in one comparable
// text.
inline std::string describe(const Value& v) {
    std::string text = v.isBool()   ? (v.boolRef() ? "bool true" : "bool false")
                       : v.isLong() ? "long " + std::to_string(v.longRef())
                                    : "double " + std::to_string(v.doubleRef());
    return v.isUndefined() ? text + " undefined" : text;
}
inline std::string describe(const Nevora::Term& term) { return describe(valueOf(term)); }

// The message of the std::runtime_error that `action` throws; "no error" when it throws none.
template <typename Action>
std::string errorOf(Action&& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// Brings every term up to date after leaf values changed, as Env.evaluate does.
inline void evaluate(Nevora_Impl::Env& env) {
    env.prepareUpdates();
    env.processUpdates(false);
}

}  // namespace api_tests

namespace api_tests {

// Moves a decision variable, as the search or Term.set_value would, and brings the model up to date.
inline void setVariable(Nevora_Impl::Env& env, const Nevora::Term& variable, double x) {
    static_cast<Nevora_Impl::VariableTerm*>(variable.wrapper->mainTerm)->setValue(x);
    evaluate(env);
}

}  // namespace api_tests
