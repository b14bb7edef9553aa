/*
 * Brings a condition's change to an aggregate: switchOrFile compares the two stages and either
 * calls applyNow or appends an event to the list sampleSwitchList finds for the current sample.
 */
#include "conditions/ElementSwitches.hpp"

namespace Nevora_Impl {

std::vector<SampleSwitch>* sampleSwitchList(Env& env, int stage, int sample) {
    if (stage < 0 || sample < 0) return nullptr;
    // Storage that does not reach this stage yet is resized once and the bound tested again.
    if (static_cast<std::size_t>(stage) >= env.sampleSwitches.size()) env.resizeLevelStorage();
    if (static_cast<std::size_t>(stage) >= env.sampleSwitches.size()) return nullptr;
    auto& perSample = env.sampleSwitches[static_cast<std::size_t>(stage)];
    if (static_cast<std::size_t>(sample) >= perSample.size()) return nullptr;
    return &perSample[static_cast<std::size_t>(sample)];
}

void applyNow(DynamicCompositeTerm* aggregate, const ElementSwitch& change) {
    if (change.notification) {
        aggregate->childChanged(-1);
        return;
    }
    DynamicObject& switched = *aggregate;
    if (change.on)
        switched.addElement(change.element);
    else
        switched.removeElement(change.element);
}

void switchOrFile(Env& env, int conditionStage, DynamicCompositeTerm* aggregate, const ElementSwitch& change) {
    if (aggregate->stage != conditionStage) {
        // A null list, as for a currentSample of -1, falls through to applyNow, so the change is
        // not dropped.
        if (auto* list = sampleSwitchList(env, aggregate->stage, env.currentSample)) {
            list->push_back({change.notification ? -1 : change.element, aggregate, change.on});
            return;
        }
    }
    applyNow(aggregate, change);
}

}  // namespace Nevora_Impl
