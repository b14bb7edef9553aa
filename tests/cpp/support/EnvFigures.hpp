#pragma once

#include <map>
#include <string>
#include <vector>

#include "conditions/SwitchConditionals.hpp"
#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/Term.hpp"
#include "core/VariableTerm.hpp"

// What a build can add to or change in an environment and its scenario environment, by name, for the
// tests of failed builds: taken before a build, taken again after it failed, the two must not differ.
namespace env_figures {

// The terms and switch conditions of a model at one moment, whose subscribers and registrations the
// figures follow, and its number of composites per side (updates of those may stay queued: a build that
// evaluates can leave them so).
class ModelPicture {
public:
    explicit ModelPicture(const Nevora_Impl::Env& env) {
        for (const Nevora_Impl::Env* e = &env; e != nullptr; e = e->scenarioEnv.get()) {
            composites.push_back(static_cast<int>(e->composites.size()));
            for (const Nevora_Impl::Composite* c : e->composites) {
                if (c == nullptr) continue;
                if (const auto* t = dynamic_cast<const Nevora_Impl::Term*>(c)) terms.push_back(t);
                if (const auto* s = dynamic_cast<const Nevora_Impl::SwitchConditionalBase*>(c)) conditions.push_back(s);
            }
            for (const Nevora_Impl::Term* leaf : e->leaves)
                if (leaf != nullptr) terms.push_back(leaf);
            for (const Nevora_Impl::Term* v : e->variableTerms) terms.push_back(v);
        }
    }

    std::vector<const Nevora_Impl::Term*> terms;
    std::vector<const Nevora_Impl::SwitchConditionalBase*> conditions;
    std::vector<int> composites;
};

// The lengths of the tables and maps, the per-stage lists, the queued updates of other composites than
// the model's, the pending sample switches, and for every term and condition of the picture its number
// of subscribers and registrations.
class Figures {
public:
    Figures(const Nevora_Impl::Env& env, const ModelPicture& picture) {
        std::size_t side = 0;
        for (const Nevora_Impl::Env* e = &env; e != nullptr; e = e->scenarioEnv.get(), ++side) {
            const int model = side < picture.composites.size() ? picture.composites[side] : 0;
            take(side == 0 ? "" : "scenario.", *e, picture, model);
        }
    }

    // The figures that differ, as "name: this / other", for a readable failure.
    std::vector<std::string> differencesFrom(const Figures& other) const {
        std::vector<std::string> out;
        std::map<std::string, long> all = values;
        all.insert(other.values.begin(), other.values.end());
        for (const auto& entry : all) {
            const auto a = values.find(entry.first);
            const auto b = other.values.find(entry.first);
            const std::string left = a == values.end() ? "-" : std::to_string(a->second);
            const std::string right = b == other.values.end() ? "-" : std::to_string(b->second);
            if (left != right) out.push_back(entry.first + ": " + left + " / " + right);
        }
        return out;
    }

    std::map<std::string, long> values;

private:
    void take(const std::string& side, const Nevora_Impl::Env& env, const ModelPicture& picture, int model) {
        auto put = [&](const std::string& name, long v) { values[side + name] = v; };
        auto length = [](const auto& list) { return static_cast<long>(list.size()); };
        put("composites", length(env.composites));
        put("compositeLevels", length(env.compositeLevels));
        put("leaves", length(env.leaves));
        put("variableTerms", length(env.variableTerms));
        put("searchVariables", length(env.searchVariables));
        put("variableByTerm", length(env.variableByTerm));
        put("wrappers", length(env.wrappers));
        put("canvases", length(env.canvases));
        put("canvasStageCopies", length(env.canvasStageCopies));
        put("stores", length(env.stores));
        put("storeIndexByTerm", length(env.storeIndexByTerm));
        put("stageCopies", length(env.stageCopies));
        put("scenarioOwners", length(env.scenarioOwners));
        put("mirroredWrappers", length(env.mirroredWrappers));
        put("stageZeroWrappers", length(env.stageZeroWrappers));
        put("liveScenarioValues", length(env.liveScenarioValues));
        put("stageCount", env.stageCount);
        for (std::size_t s = 0; s < env.stageDataTerms.size(); ++s)
            put("stage" + std::to_string(s) + ".dataTerms", length(env.stageDataTerms[s]));
        for (std::size_t s = 0; s < env.stageStores.size(); ++s)
            put("stage" + std::to_string(s) + ".stores", length(env.stageStores[s]));
        for (std::size_t s = 0; s < env.stageAggregators.size(); ++s)
            put("stage" + std::to_string(s) + ".aggregators", length(env.stageAggregators[s]));
        for (std::size_t s = 0; s < env.stageTransductors.size(); ++s)
            put("stage" + std::to_string(s) + ".transductors", length(env.stageTransductors[s]));
        long pendingSwitches = 0;
        for (const auto& stage : env.sampleSwitches)
            for (const auto& list : stage) pendingSwitches += length(list);
        put("sampleSwitches", pendingSwitches);
        put("groupMembers", length(env.groupMembers));
        put("groupPositions", length(env.groupPositions));
        put("maxGroupSize", env.maxGroupSize);
        put("constraints", length(env.constraints));
        put("constraintNames", length(env.constraintNames));
        put("targetScores", length(env.targetScores));
        put("categoricalRemovals", length(env.categoricalRemovals));
        put("userObjects", length(env.userObjects));
        put("preferencesReady", env.preferencesReady);
        long queuedOthers = 0;
        if (env.queuedComposites)
            for (const int index : *env.queuedComposites) queuedOthers += index >= model ? 1 : 0;
        put("queued updates of other composites than the model's", queuedOthers);
        for (std::size_t i = 0; i < picture.terms.size(); ++i)
            if (picture.terms[i]->env == &env)
                put("subscribers of term " + std::to_string(i),
                    picture.terms[i]->subscribers.exists() ? picture.terms[i]->subscribers->count : 0);
        for (std::size_t i = 0; i < picture.conditions.size(); ++i)
            if (picture.conditions[i]->env == &env)
                put("registrations of condition " + std::to_string(i), length(picture.conditions[i]->aggregates));
    }
};

}  // namespace env_figures
