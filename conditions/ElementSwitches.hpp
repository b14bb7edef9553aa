#pragma once

#include "core/Composite.hpp"
#include "core/Env.hpp"

// How a condition reaches an aggregate: at once when the aggregate lies at the
// condition's stage, otherwise through an element event that the environment
// applies when it evaluates the aggregate's stage for the current sample.
namespace Nevora_Impl {

// The pending switches of `stage` for `sample`, or null when the
// environment keeps no such list.
std::vector<SampleSwitch>* sampleSwitchList(Env& env, int stage, int sample);

// What reaches the aggregate: element `element` switched on or off (a
// Boolean term registers as element -1), or, for a notification, the
// aggregate scheduled for a full recomputation.
struct ElementSwitch {
    int element;
    bool on;
    bool notification;
};

void applyNow(DynamicCompositeTerm* aggregate, const ElementSwitch& change);

// The stage rule: at once when the aggregate's stage is `conditionStage` (or
// no event list exists for its stage), else an event for the current sample
// (element -1 for a notification).
void switchOrFile(Env& env, int conditionStage, DynamicCompositeTerm* aggregate, const ElementSwitch& change);

}  // namespace Nevora_Impl
