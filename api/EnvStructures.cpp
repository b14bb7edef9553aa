// Permutations and convex combinations: their creation through the environment handle, and the getters of
// their handles.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "builders/ConvexCombination.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"

namespace Nevora {

namespace {

// The indexed getters take positions from the user, so they check them.
TermHandle entry(const std::vector<Nevora_Impl::TermWrapper*>& list, int i, std::uint64_t envSerial,
           const char* outOfRange) {
    return TermHandle(list[checks::checkedIndex(i, list.size(), outOfRange)], envSerial);
}

std::vector<TermHandle> entries(const std::vector<Nevora_Impl::TermWrapper*>& list, std::uint64_t envSerial) {
    std::vector<TermHandle> terms;
    terms.reserve(list.size());
    for (Nevora_Impl::TermWrapper* w : list) terms.emplace_back(w, envSerial);
    return terms;
}

constexpr const char* permutationIndexMessage = "Permutation index out of range!\n";
constexpr const char* combinationIndexMessage = "Convex combination index out of range!\n";

const Nevora_Impl::EfficientPermutationWrapper& object(const Permutation& p) {
    return checks::usableObject(p.wrapper, p.envSerial, "permutation");
}

const Nevora_Impl::ConvexCombination& object(const ConvexCombinationHandle& c) {
    return checks::usableObject(c.wrapper, c.envSerial, "convex combination");
}

Permutation handleOf(const Nevora_Impl::Env& env, Nevora_Impl::EfficientPermutationWrapper* wrapper) {
    Permutation p;
    p.wrapper = wrapper;
    p.envSerial = env.serial;
    return p;
}

ConvexCombinationHandle handleOf(const Nevora_Impl::Env& env, Nevora_Impl::ConvexCombination* wrapper) {
    ConvexCombinationHandle c;
    c.wrapper = wrapper;
    c.envSerial = env.serial;
    return c;
}

// Measured footprints per member with a margin; a stochastic environment needs twice as much.
constexpr std::size_t permutationMemberBytes = 4096;
constexpr std::size_t combinationMemberBytes = 12288;

}  // namespace

// ------------------------------------------------------------------------------------------ permutations

Permutation Env::permutation(int numberOfPositions, double transitionLevel) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, numberOfPositions, permutationMemberBytes, "a permutation");
    return handleOf(impl, impl.createPermutation(numberOfPositions, {}, transitionLevel));
}

Permutation Env::permutation(const std::vector<int>& init, double transitionLevel) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, static_cast<long>(init.size()), permutationMemberBytes, "a permutation");
    return handleOf(impl, impl.createPermutation(static_cast<int>(init.size()), init, transitionLevel));
}

Permutation Env::permutation(int numberOfPositions, const std::vector<std::vector<int>>& precedences,
                             double transitionLevel) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, numberOfPositions, permutationMemberBytes, "a permutation");
    return handleOf(impl, impl.createPrecedencePermutation(numberOfPositions, {}, precedences, transitionLevel));
}

Permutation Env::permutation(const std::vector<int>& init, const std::vector<std::vector<int>>& precedences,
                             double transitionLevel) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, static_cast<long>(init.size()), permutationMemberBytes, "a permutation");
    return handleOf(impl, impl.createPrecedencePermutation(static_cast<int>(init.size()), init, precedences,
                                                           transitionLevel));
}

TermHandle Permutation::get_permutation(int i) const {
    return entry(object(*this).permutation, i, envSerial, permutationIndexMessage);
}

std::vector<TermHandle> Permutation::get_permutation() const {
    return entries(object(*this).permutation, envSerial);
}

TermHandle Permutation::get_permutation_inverse(int i) const {
    return entry(object(*this).inverse, i, envSerial, permutationIndexMessage);
}

std::vector<TermHandle> Permutation::get_permutation_inverse() const {
    return entries(object(*this).inverse, envSerial);
}

TermHandle Permutation::get_variable(int i) const {
    return entry(object(*this).variables, i, envSerial, permutationIndexMessage);
}

std::vector<TermHandle> Permutation::get_variables() const {
    return entries(object(*this).variables, envSerial);
}

// ------------------------------------------------------------------------------------------ convex combinations

ConvexCombinationHandle Env::convex_combination(int size) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, size, combinationMemberBytes, "a convex combination");
    return handleOf(impl, new Nevora_Impl::ConvexCombination(&impl, size));
}

ConvexCombinationHandle Env::convex_combination(const std::vector<double>& init) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, static_cast<long>(init.size()), combinationMemberBytes, "a convex combination");
    return handleOf(impl, new Nevora_Impl::ConvexCombination(&impl, init));
}

ConvexCombinationHandle Env::split_total(int size, long total) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, size, combinationMemberBytes, "a split total");
    return handleOf(impl, new Nevora_Impl::ConvexCombination(&impl, size, total));
}

ConvexCombinationHandle Env::split_total(const std::vector<long>& init, long total) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, static_cast<long>(init.size()), combinationMemberBytes, "a split total");
    return handleOf(impl, new Nevora_Impl::ConvexCombination(&impl, init, total));
}

std::vector<TermHandle> ConvexCombinationHandle::get_combination() const {
    return entries(object(*this).combination, envSerial);
}

TermHandle ConvexCombinationHandle::get_combination(int i) const {
    return entry(object(*this).combination, i, envSerial, combinationIndexMessage);
}

std::vector<TermHandle> ConvexCombinationHandle::get_variables() const {
    return entries(object(*this).variables, envSerial);
}

TermHandle ConvexCombinationHandle::get_variable(int i) const {
    return entry(object(*this).variables, i, envSerial, combinationIndexMessage);
}

}  // namespace Nevora
