#pragma once

// Small concrete terms for exercising the term-graph bases without the
// operator and aggregate classes.

#include <string>
#include <vector>

#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/Value.hpp"

namespace termgraph_test {

using DataStructures::Value;
using Nevora_Impl::Composite;
using Nevora_Impl::Env;
using Nevora_Impl::Term;

// Runs the update queue to empty, lowest level first.
inline void drain(Env& env) { env.drain(); }

inline std::vector<int> queuedIndices(const Env& env) {
    std::vector<int> queued;
    if (env.queuedComposites)
        for (int i : *env.queuedComposites) queued.push_back(i);
    return queued;
}

// A sum over its active children that updates incrementally from the changed
// children and the pending switched elements, and counts its passes.
class CountingSum : public Nevora_Impl::Collection {
public:
    Value pending = Value(0L);
    Value total = Value(0L);
    int fullPasses = 0;
    int incrementalPasses = 0;

    CountingSum(Env* env, const std::vector<Term*>& terms, bool allActive = true)
        : Nevora_Impl::EnvObject(env), Collection(env, terms, allActive) {
        resetValue(update(true));
        fullPasses = 0;
    }

    Value update(bool full) override {
        if (fullPassDue(full)) {
            fullPass();
            if (state == JustActivated) state = Normal;
        } else {
            for (int i : changedChildren) total += children[i]->value - children[i]->previousValue;
            total += pending;
            ++incrementalPasses;
        }
        pending = Value(0L);
        return commitValue(total, !full);
    }

    Value reevaluate() override {
        fullPass();
        pending = Value(0L);
        return commitValue(total, true);
    }

protected:
    void foldIn(int i) override { pending += children[i]->value; }
    void takeOut(int i) override { pending -= children[i]->value; }

private:
    void fullPass() {
        total = Value(0L);
        for (int i : activeChildren)
            if (children[i] != nullptr) total += children[i]->value;
        ++fullPasses;
    }
};

// A composite term that records every notification it receives (into a
// shared log, by name) before doing what every composite does with it.
class Listener : public Nevora_Impl::CompositeTerm {
public:
    std::vector<std::string>* log;
    std::string name;

    Listener(Env* env, std::vector<std::string>* log, std::string name,
             const std::vector<Term*>& children = {})
        : Nevora_Impl::EnvObject(env),
          CompositeTerm(env, children, Value(0L), true),
          log(log),
          name(std::move(name)) {}

    void childChanged(int childSlot) override {
        log->push_back(name + ":" + std::to_string(childSlot));
        Composite::childChanged(childSlot);
    }

    Value update(bool) override { return commitValue(value, false); }
    Value reevaluate() override { return commitValue(value, true); }
};

// A function node with no outputs, for the Function base.
class NullFunction : public Nevora_Impl::Function {
public:
    NullFunction(Env* env, const std::vector<Term*>& children)
        : Nevora_Impl::EnvObject(env), Function(env, children) {}
    Value update(bool) override { return Value(0L); }
    Value reevaluate() override { return Value(0L); }
};

}  // namespace termgraph_test
