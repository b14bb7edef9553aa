/*
 * Builds the weighted target as a sum of products whose weights are mutable data terms.
 * buildViolationTerms comes first and starts the sum; buildTargetTerms then wraps that sum in a
 * larger one. Weights are recorded twice, as terms in weightTerms and as numbers in
 * constraintWeights, and both lists must keep the same order.
 */
#include "search/WeightedTarget.hpp"

#include <vector>

#include "builders/EnvBuilders.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora_Impl {
namespace {

using DataStructures::Value;

// A weight data wrapper (main term and, with a scenario environment, one
// scenario term) holding `weight`, registered.
TermWrapper* makeWeightTerm(Env& env, double weight) {
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = new MutableData(&env, 0, Value(weight));
    if (env.scenarioEnv)
        wrapper->scenarioTerms.push_back(new MutableData(env.scenarioEnv.get(), 0, Value(weight)));
    env.registerWrapper(wrapper);
    return wrapper;
}

}  // namespace

bool buildViolationTerms(Env& env) {
    const std::size_t n = env.constraints.size();
    if (n == 0) return false;
    env.weightTerms.resize(n);
    env.constraintWeights.resize(n);
    env.weightTotal = 0;
    std::vector<TermWrapper*> products;
    products.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        env.weightTerms[i] = makeWeightTerm(env, 1.0);
        env.constraintWeights[i] = 1.0;
        // Ends at the number of constraints; buildTargetTerms does not add its own weight to this
        // total.
        env.weightTotal += 1.0;
        products.push_back(makeProd(env, {env.constraints[i], env.weightTerms[i]}));
    }
    env.weightedTarget = makeSum(env, products);
    return true;
}

void buildTargetTerms(Env& env) {
    if (!env.constraintWeightingOn) return;
    // With 4 constraints the target weighs 10, against 4 for all the initial constraint weights
    // together.
    const double weight = 2.5 * static_cast<double>(env.constraints.size());
    TermWrapper* targetWeight = makeWeightTerm(env, weight);
    // Appended behind the constraints, so the target's weight sits at index n and constraint i
    // keeps index i.
    env.weightTerms.push_back(targetWeight);
    env.constraintWeights.push_back(weight);
    env.weightedTarget = makeSum(env, {env.weightedTarget, makeProd(env, {env.targetScore, targetWeight})});
}

}  // namespace Nevora_Impl
