#include "conditions/Partition.hpp"

#include "conditions/SwitchConditionals.hpp"
#include "core/DialecticVariable.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {
namespace {

// Aggregates over a partition are placed at least one level above it.
constexpr int partitionLevel = 3;

}  // namespace

Partition::Partition(Env* env, int numberOfParts, int numberOfItems)
    : EnvObject(env), numberOfParts(numberOfParts), numberOfItems(numberOfItems) {
    raiseLevel(partitionLevel);
    raiseStage(0);
    const double lastPart = numberOfParts - 1;
    for (int i = 0; i < numberOfItems; ++i)
        itemVariables.push_back(new VariableTerm(env, Dialectic::enumeratedKind, 0.0, lastPart));
    for (long k = 0; k < numberOfParts; ++k) partConstants.push_back(new ConstantData(env, DataStructures::Value(k)));
    for (VariableTerm* variable : itemVariables) {
        std::vector<Term*> terms{variable};
        terms.insert(terms.end(), partConstants.begin(), partConstants.end());
        conditions.push_back(new MapIntSwitchConditional(env, terms, numberOfParts));
    }
    // Listed last: a construction that fails on the way (out of memory) must
    // leave no pointer to the freed partition in the wrapper list. What it
    // made so far belongs to the environment.
    if (env != nullptr) env->wrappers.push_back(this);
}

void Partition::attach(Env* e) {
    env = e;
    raiseLevel(partitionLevel);
    raiseStage(0);
    if (e != nullptr) e->wrappers.push_back(this);
}

std::vector<SwitchConditional*> Partition::itemConditions() const {
    return {conditions.begin(), conditions.end()};
}

}  // namespace Nevora_Impl
