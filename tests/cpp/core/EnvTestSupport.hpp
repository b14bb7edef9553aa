#pragma once

// Helpers for the tests of the implementation environment: the exact text of
// runtime errors, captured standard output, and a handful of builders that
// keep the models of the tests short.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/TermWrapper.hpp"
#include "core/Value.hpp"
#include "core/VariableTerm.hpp"

namespace env_tests {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::Term;
using Nevora_Impl::TermWrapper;

// The message of the std::runtime_error that `action` throws; fails the test
// when it throws nothing.
inline std::string runtimeErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no std::runtime_error thrown";
    return {};
}

// before + the support contact + after: the text of an internal error.
inline std::string internalMessage(const std::string& before, const std::string& after) {
    return before + Nevora_Impl::supportContact() + after;
}

inline std::string undefinedMessage(const std::string& code) {
    return code +
           " Term value is undefined!\nAn objective or constraint is malformed and cannot be evaluated for all "
           "allowed variable settings\n";
}

// A wrapper over a new data term of the main environment and, in a
// stochastic environment, `scenarios` data terms (a single one by default)
// holding the same value; a data term stands for anything the builders take.
inline TermWrapper* dataWrapper(Env& env, const Value& v, int scenarios = 1, bool deterministic = true) {
    auto* w = new TermWrapper(&env);
    auto* main = new Nevora_Impl::MutableData(&env, 0, v);
    main->deterministic = deterministic;
    w->mainTerm = main;
    if (env.scenarioEnv) {
        for (int i = 0; i < scenarios; ++i) {
            auto* s = new Nevora_Impl::MutableData(env.scenarioEnv.get(), 0, v);
            s->deterministic = deterministic;
            w->scenarioTerms.push_back(s);
        }
        env.registerWrapper(w);
    }
    return w;
}

// A random term: one data term per live scenario, scenario i holding
// first + i.
inline TermWrapper* randomWrapper(Env& env, long first) {
    auto* w = dataWrapper(env, Value(first), 0, false);
    for (int i = 0; i < env.activeScenarios; ++i) {
        auto* s = new Nevora_Impl::MutableData(env.scenarioEnv.get(), 0, Value(first + i));
        s->deterministic = false;
        w->scenarioTerms.push_back(s);
    }
    env.registerWrapper(w);
    return w;
}

inline double valueOf(const Term* t) { return t->value.toDouble(); }

// A fresh seed for a randomised test, or KALNEVORA_ORACLE_SEED when set, so
// that a printed seed replays a failure.
inline unsigned testSeed() {
    if (const char* fixed = std::getenv("KALNEVORA_ORACLE_SEED"); fixed != nullptr)
        return static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

}  // namespace env_tests
