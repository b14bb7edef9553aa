#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Composite.hpp"
#include "core/ConditionSeams.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/Value.hpp"

// Test-only helpers for the operator terms: the level-ordered drain of an
// environment's update queue, and a switch condition over an integer
// selector that switches its registered elements as a real condition does.
namespace term_tests {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;

// Updates every queued composite, lowest level first, until the queue is
// empty, as the environment's own drain does (a node whose update threw is
// queued again).
inline void drain(Env& env) { env.drain(); }

inline MutableData* data(Env& env, const Value& v) { return new MutableData(&env, 0, v); }

// One data leaf per value, appended to `out`; returns them as element terms.
inline std::vector<Term*> makeLeaves(Env& env, std::vector<MutableData*>& out, const std::vector<Value>& values) {
    std::vector<Term*> terms;
    for (const Value& v : values) {
        out.push_back(data(env, v));
        terms.push_back(out.back());
    }
    return terms;
}

inline Value undefinedValue(Value v) {
    v.undefined = 1;
    return v;
}

// Kind, number and flag, for readable failure messages.
inline std::string describe(const Value& v) {
    std::string kind = v.isBool() ? "bool " : v.isLong() ? "long " : "double ";
    std::string number = v.isBool() ? (v.boolRef() ? "true" : "false")
                         : v.isLong() ? std::to_string(v.longRef())
                                      : std::to_string(v.doubleRef());
    return kind + number + (v.undefined == 1 ? " undefined" : "");
}

// Case c is selected while the selector's value equals c; the cases are
// 0 .. caseCount - 1.
class TestSwitch : public Nevora_Impl::SwitchConditional {
public:
    int caseCount;
    long current;
    std::map<long, std::vector<std::pair<Nevora_Impl::DynamicCompositeTerm*, int>>> registered;

    TestSwitch(Env* env, Term* selector, int caseCount)
        : EnvObject(env), SwitchConditional(env, {selector}), caseCount(caseCount),
          current(selector->value.toLong()) {}

    bool registerItem(Nevora_Impl::DynamicCompositeTerm* aggregate, int item, int caseIndex) override {
        if (caseIndex < 0 || caseIndex >= caseCount)
            throw std::runtime_error(
                "Conditional aggregator tied to a case of a switch condition that exceeds the number of cases for "
                "that condition!\n");
        registered[caseIndex].emplace_back(aggregate, item);
        return current == caseIndex;
    }

    void withdraw(const Nevora_Impl::DiscardedAggregates& discarded) override {
        for (auto& [caseIndex, list] : registered)
            std::erase_if(list, [&discarded](const auto& entry) { return discarded(entry.first); });
    }

    Value update(bool) override {
        changedChildren.clear();
        const long next = children[0]->value.toLong();
        if (next == current) return Value(0L);
        for (auto& [aggregate, item] : registered[current])
            static_cast<Nevora_Impl::DynamicObject*>(aggregate)->removeElement(item);
        current = next;
        for (auto& [aggregate, item] : registered[current])
            static_cast<Nevora_Impl::DynamicObject*>(aggregate)->addElement(item);
        return Value(0L);
    }
    Value reevaluate() override { return update(false); }
};

// Stands for a partition object where an aggregate only reads its level and
// stage; its item conditions are TestSwitch objects with one case per part.
class TestPartition : public Nevora_Impl::EnvObject {
public:
    explicit TestPartition(int level) : EnvObject(nullptr) {
        this->level = level;
        stage = 0;
    }
    void attach(Env*) override {}
};

}  // namespace term_tests
