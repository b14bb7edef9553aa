#pragma once

#include <cstddef>
#include <vector>

#include "api/HandleChecks.hpp"
#include "api/Handles.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/TermWrapper.hpp"

// Terms over the outputs of a multi-output node (sorting, LP, equation system): one new wrapper per output,
// whose main term is the output of the main-environment node and whose scenario terms are the same output of
// every scenario copy, in copy order (a single copy serves every scenario; a deterministic environment has
// none). The wrappers belong to the environment and are registered with it in output order once complete.
namespace Nevora::outputs {

// The outputs 0 .. count-1 of `main`, output(node, k) naming output k of a node. With `clearDeterminism`
// (an LP or equation system whose main node is not deterministic) the main outputs are marked random,
// lastingly, once the environment has a scenario environment.
template <typename Node, typename Output>
std::vector<Term> wrap(Nevora_Impl::Env& env, Node* main, const std::vector<Node*>& copies,
                             std::size_t count, Output output, bool clearDeterminism) {
    const Nevora_Impl::BuildScope scope(env);
    std::vector<Nevora_Impl::TermWrapper*> wrappers;
    wrappers.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        auto* wrapper = new Nevora_Impl::TermWrapper(&env);
        wrapper->mainTerm = output(main, k);
        wrappers.push_back(wrapper);
    }
    if (env.scenarioEnv != nullptr) {
        for (Node* copy : copies)
            for (std::size_t k = 0; k < count; ++k) wrappers[k]->scenarioTerms.push_back(output(copy, k));
        for (Nevora_Impl::TermWrapper* wrapper : wrappers) {
            if (clearDeterminism) wrapper->mainTerm->deterministic = false;
            env.registerWrapper(wrapper);
        }
    }
    std::vector<Term> terms;
    terms.reserve(count);
    for (Nevora_Impl::TermWrapper* wrapper : wrappers) terms.push_back(checks::termOf(env, wrapper));
    return terms;
}

}  // namespace Nevora::outputs
