// Terms, vectors and random data computed by user objects: the facade checks the features and hands the
// work to the builders.

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/UserDefinedBuilders.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "stochastic/RandomData.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

constexpr const char* foreignFeature = "UserDefined operator called on terms that do not share the same environment!\n";
constexpr const char* foreignStochasticFeature =
    "UserDefinedStochastic operator called on terms that do not share the same environment!\n";
// A Python None reaches a user-object parameter as a null pointer: there would be nothing to call.
constexpr const char* missingUserObject = "No user object was given for the user-defined term.\n";
constexpr const char* incrementalTermOverRandomInputs =
    "Cannot create a user defined term based on stochastic inputs with incremental reevaluation!\n"
    "Please use UserEvalTermFactory\n";
constexpr const char* incrementalVectorOverRandomInputs =
    "Cannot create a user defined vector based on stochastic inputs with incremental recompute!\n"
    "Please use UserEvalVectorFactory\n";
constexpr const char* randomFeatureOfTerm =
    "Error when creating user defined stochastic term!\nInput term is not unique for all futures\n";
constexpr const char* randomFeatureOfVector =
    "Error when creating user defined stochastic vector!\nInput term is not unique for all futures\n";
constexpr const char* negativeOutputCount = "The number of outputs of a user-defined vector must not be negative.\n";

// The implementation environment, idle; null after `end()`.
Nevora_Impl::Env* idleEnvironment(const Env& handle) {
    if (handle.env == nullptr) return nullptr;
    checks::requireIdle(*handle.env);
    return handle.env;
}

// The hold is kept with the environment from the start of the build: the nodes call the object as they
// are built. A failed build lets it go with the nodes.
void keep(Nevora_Impl::Env& impl, UserObjectHold& hold) {
    if (hold) impl.userObjects.push_back(std::move(hold));
}

// The features' wrappers in list order, empty handles left out; a foreign one is refused.
std::vector<TermWrapper*> featuresIn(const Nevora_Impl::Env& impl, const std::vector<Term>& features,
                                     const char* foreignMessage) {
    std::vector<TermWrapper*> wrappers;
    wrappers.reserve(features.size());
    for (const Term& feature : features) {
        if (checks::isEmpty(feature)) continue;
        wrappers.push_back(checks::wrapperIn(impl, feature, foreignMessage));
    }
    return wrappers;
}

template <typename Object>
Object* present(Object* object) {
    if (object == nullptr) throw std::runtime_error(missingUserObject);
    return object;
}

bool allDeterministic(const std::vector<TermWrapper*>& features) {
    return std::all_of(features.begin(), features.end(),
                       [](const TermWrapper* feature) { return feature->mainTerm->deterministic; });
}

// What the build of `object` over the features needs, checked before anything is built. One evaluator
// serves every scenario copy, so over features that vary with the scenarios it must recompute in full
// (in an environment without scenarios incremental() is not asked). Random data need a scenario
// environment, whose evaluation replays the samples of a store (refused first, as for all random data),
// and features that are the same in every future.
template <typename Object>
void checkUserObject(const Nevora_Impl::Env& impl, Object& object, const std::vector<TermWrapper*>& features) {
    if constexpr (std::is_same_v<Object, UserEvalTerm> || std::is_same_v<Object, UserEvalVector>) {
        if (impl.scenarioEnv && object.incremental() && !allDeterministic(features))
            throw std::runtime_error(std::is_same_v<Object, UserEvalTerm> ? incrementalTermOverRandomInputs
                                                                          : incrementalVectorOverRandomInputs);
    } else if constexpr (std::is_same_v<Object, UserStochTerm> || std::is_same_v<Object, UserStochVector>) {
        if (!impl.scenarioEnv) throw std::runtime_error(Nevora_Impl::randomDataWithoutScenarios);
        if (!allDeterministic(features))
            throw std::runtime_error(std::is_same_v<Object, UserStochTerm> ? randomFeatureOfTerm
                                                                           : randomFeatureOfVector);
    }
}

std::vector<Term> termsOf(const Nevora_Impl::Env& impl, const std::vector<TermWrapper*>& wrappers) {
    std::vector<Term> terms;
    terms.reserve(wrappers.size());
    for (TermWrapper* wrapper : wrappers) terms.push_back(checks::termOf(impl, wrapper));
    return terms;
}

// Every output is a data term in the main environment and in each scenario copy; the outputs of random data
// keep a store of `resolution` samples each.
template <typename Object>
void requireMemoryForOutputs(const Nevora_Impl::Env& impl, const std::vector<TermWrapper*>& features, int n) {
    if constexpr (std::is_same_v<Object, UserStochVector>) {
        const double perOutput = 32.0 * impl.resolution + 512.0 * impl.activeScenarios;
        checks::requireMemory(impl, perOutput * n, "a user-defined stochastic vector");
    } else {
        checks::requireMemoryFor(impl, static_cast<long>(n) * checks::buildCount(impl, features), 512,
                                 "a user-defined vector");
    }
}

template <typename Object>
Term userTerm(const Env& handle, const std::vector<Term>& features, Object* object,
                    UserObjectHold& hold, const char* foreignMessage) {
    Nevora_Impl::Env* impl = idleEnvironment(handle);
    if (impl == nullptr) return Term();
    const Nevora_Impl::BuildScope scope(*impl);
    keep(*impl, hold);
    const std::vector<TermWrapper*> wrappers = featuresIn(*impl, features, foreignMessage);
    // The user object computes the first value as the term is built.
    const Nevora_Impl::BusyScope busy(*impl);
    Object* user = present(object);
    checkUserObject(*impl, *user, wrappers);
    if constexpr (std::is_same_v<Object, UserStochTerm>)
        return checks::termOf(*impl, Nevora_Impl::buildUserDefinedStochasticTerm(*impl, wrappers, user));
    else
        return checks::termOf(*impl, Nevora_Impl::buildUserDefinedTerm(*impl, wrappers, user));
}

template <typename Object>
std::vector<Term> userVector(const Env& handle, const std::vector<Term>& features, Object* object,
                                   int n, UserObjectHold& hold) {
    Nevora_Impl::Env* impl = idleEnvironment(handle);
    if (impl == nullptr) return {};
    const Nevora_Impl::BuildScope scope(*impl);
    keep(*impl, hold);
    const std::vector<TermWrapper*> wrappers = featuresIn(*impl, features, foreignFeature);
    requireMemoryForOutputs<Object>(*impl, wrappers, n);
    const Nevora_Impl::BusyScope busy(*impl);
    Object* user = present(object);
    if (n < 0) throw std::runtime_error(negativeOutputCount);
    checkUserObject(*impl, *user, wrappers);
    if constexpr (std::is_same_v<Object, UserStochVector>)
        return termsOf(*impl, Nevora_Impl::buildUserDefinedStochasticVector(*impl, wrappers, user, n));
    else
        return termsOf(*impl, Nevora_Impl::buildUserDefinedVector(*impl, wrappers, user, n));
}

}  // namespace

Term Env::user_defined_term(const std::vector<Term>& features, UserEvalTerm* evaluator,
                                  UserObjectHold hold) {
    return userTerm(*this, features, evaluator, hold, foreignFeature);
}

Term Env::user_defined_term(const std::vector<Term>& features, UserTermFactory* factory,
                                  UserObjectHold hold) {
    return userTerm(*this, features, factory, hold, foreignFeature);
}

std::vector<Term> Env::user_defined_vector(const std::vector<Term>& features,
                                                 UserEvalVector* evaluator, int n, UserObjectHold hold) {
    return userVector(*this, features, evaluator, n, hold);
}

std::vector<Term> Env::user_defined_vector(const std::vector<Term>& features,
                                                 UserVectorFactory* factory, int n, UserObjectHold hold) {
    return userVector(*this, features, factory, n, hold);
}

Term Env::user_defined_stochastic_term(const std::vector<Term>& features, UserStochTerm* model,
                                       UserObjectHold hold) {
    return userTerm(*this, features, model, hold, foreignStochasticFeature);
}

std::vector<Term> Env::user_defined_stochastic_vector(const std::vector<Term>& features,
                                                            UserStochVector* model, int n,
                                                            UserObjectHold hold) {
    return userVector(*this, features, model, n, hold);
}

}  // namespace Nevora
