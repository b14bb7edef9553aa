#pragma once

#include <vector>

namespace Nevora {
class UserEvalTerm;
class UserEvalVector;
class UserTermFactory;
class UserVectorFactory;
class UserStochTerm;
class UserStochVector;
}  // namespace Nevora

namespace Nevora_Impl {

class Env;
class TermWrapper;

// The builders of the terms that user objects compute. `features` are the
// wrappers of the feature terms, in order, all of this main environment and
// each with a main term (the facade drops empty handles and refuses foreign
// ones); the facade has also checked the user object against the features
// and the environment (see api/EnvUserDefined.cpp). Each builds the node of the main environment and, with a scenario
// environment, the scenario nodes that give the result its per-scenario
// terms, then registers the new wrappers.
//
// Every node computes its first value while it is built, so a user object's
// error (or a result of the wrong size) can end a build half-way: the error
// leaves unchanged, the failed node takes itself out of the environment, and
// the build scope of the calling operation (core/BuildScope.hpp) takes back
// the rest (the nodes and stores made before, nothing being registered yet).
//
// Scenario copies: one per live scenario, or a single one that serves every
// scenario when every feature is deterministic. The evaluator forms share
// the one evaluator among all nodes; the factory forms ask the factory for a
// new evaluator per node, the main node's first.

// In a scenario environment, an evaluator shared by the scenario copies does
// not recompute incrementally unless every feature is deterministic.
TermWrapper* buildUserDefinedTerm(Env& env, const std::vector<TermWrapper*>& features,
                                  Nevora::UserEvalTerm* evaluator);
TermWrapper* buildUserDefinedTerm(Env& env, const std::vector<TermWrapper*>& features,
                                  Nevora::UserTermFactory* factory);

// n wrappers (n >= 0), wrapper j holding output j of the main vector and of
// every scenario copy.
std::vector<TermWrapper*> buildUserDefinedVector(Env& env, const std::vector<TermWrapper*>& features,
                                                 Nevora::UserEvalVector* evaluator, int n);
std::vector<TermWrapper*> buildUserDefinedVector(Env& env, const std::vector<TermWrapper*>& features,
                                                 Nevora::UserVectorFactory* factory, int n);

// Random data drawn by `sampler` given deterministic features, at stage m =
// 1 + the highest feature stage (1 without features; the stage count grows
// to m + 1 when needed). The main node draws `resolution` samples into a new
// store of stage m, which a new data term of stage m (the wrapper's main
// term, listed in stageDataTerms[m]) shows sample by sample during the
// stochastic evaluation; with a scenario environment, a scenario node over
// the features' first scenario terms draws one sample per live scenario into
// its outputs, the wrapper's scenario terms. The environment has a scenario
// environment and every feature is deterministic.
TermWrapper* buildUserDefinedStochasticTerm(Env& env, const std::vector<TermWrapper*>& features,
                                            Nevora::UserStochTerm* sampler);
// The same with n >= 0 components: one store and data term per component,
// and wrapper k gets component k of every live scenario.
std::vector<TermWrapper*> buildUserDefinedStochasticVector(Env& env, const std::vector<TermWrapper*>& features,
                                                           Nevora::UserStochVector* sampler, int n);

}  // namespace Nevora_Impl
