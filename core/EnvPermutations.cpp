// Permutation variables: n member variables (member j holds the element at
// position j) and n inverse data terms (entry v holds the position of element
// v), which the environment keeps consistent on every move; optionally read
// through the precedence repair.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/Leaves.hpp"
#include "core/PrecedencePermutation.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/ValueList.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {
namespace {

using DataStructures::Value;

// An initial order names the element of every position, or none is given (identity start); the facade
// passes the length of the order as n, and checks the elements and the precedences.
void checkInitialLength(int n, const std::vector<int>& init) {
    if (n >= 1 && !init.empty() && static_cast<int>(init.size()) != n)
        throw std::runtime_error("Permutation initialization fails!\nMust specify n values\n");
}

// A main term made by `make` and, with a scenario environment, one more there
// as the single scenario term; registered.
template <class Make>
TermWrapper* singleScenarioWrapper(Env& env, Make make) {
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = make(&env);
    if (Env* scenarioEnv = env.scenarioEnv.get(); scenarioEnv != nullptr) {
        wrapper->scenarioTerms.push_back(make(scenarioEnv));
        env.registerWrapper(wrapper);
    }
    return wrapper;
}

// The elements 0 .. n-1 of a permutation, as a move's list of values.
Dialectic::ValueList elementList(int n) {
    std::vector<std::int64_t> values(static_cast<std::size_t>(std::max(n, 0)));
    for (int v = 0; v < n; ++v) values[static_cast<std::size_t>(v)] = v;
    return Dialectic::ValueList(std::move(values));
}

// The lists of a permutation of at most one element, which has no variable.
EfficientPermutationWrapper* trivialPermutation(Env& env, int n) {
    if (n <= 0) return new EfficientPermutationWrapper(&env, {}, {}, {});
    TermWrapper* zero = makeConstant(env, Value(0L));
    return new EfficientPermutationWrapper(&env, {zero}, {zero}, {});
}

// The members and inverse data of a plain permutation of n >= 2 elements
// (checked), entered in the group tables.
std::vector<TermWrapper*> buildGroup(Env& env, int n, const std::vector<int>& init, double transitionLevel,
                                     std::vector<TermWrapper*>& inverse) {
    auto element = [&](int i) { return init.empty() ? i : init[static_cast<std::size_t>(i)]; };
    inverse.assign(static_cast<std::size_t>(n), nullptr);
    for (int i = 0; i < n; ++i)
        inverse[static_cast<std::size_t>(element(i))] = singleScenarioWrapper(
            env, [i](Env* e) { return new MutableData(e, 0, Value(static_cast<long>(i))); });
    env.groupPositions.push_back(inverse);
    const int group = static_cast<int>(env.groupPositions.size()) - 1;
    std::vector<TermWrapper*> members;
    members.reserve(static_cast<std::size_t>(n));
    const Dialectic::ValueList elements = elementList(n);
    for (int j = 0; j < n; ++j)
        members.push_back(env.addPermutationMember(n, group, j, element(j), transitionLevel, &elements));
    env.groupMembers.push_back(members);
    return members;
}

}  // namespace

TermWrapper* Env::addPermutationMember(int n, int permutationNumber, int position, int initialElement,
                                       double transitionLevel, const Dialectic::ValueList* elements) {
    TermWrapper* wrapper = singleScenarioWrapper(*this, [&](Env* e) {
        return new VariableTerm(e, static_cast<long>(initialElement), static_cast<double>(n - 1));
    });
    auto search = std::make_unique<VadrinVariable>(this, wrapper);
    search->kind = Dialectic::permutationKind;
    search->structureMember = true;
    search->lower = 0;
    search->upper = n - 1;
    search->range = n - 1;
    search->transitionLevel = transitionLevel;
    search->allValues = elements != nullptr ? *elements : elementList(n);
    search->availableValues = search->allValues;
    search->group = permutationNumber;
    search->member = position;
    enlistSearchVariable(std::move(search));
    return wrapper;
}

void Env::refreshGroupPositions(int group, bool scenarioSide) {
    const std::vector<TermWrapper*>& members = groupMembers[static_cast<std::size_t>(group)];
    const std::vector<TermWrapper*>& positions = groupPositions[static_cast<std::size_t>(group)];
    const int n = static_cast<int>(members.size());
    auto entry = [&](int element) {
        TermWrapper* wrapper = positions[static_cast<std::size_t>(element)];
        return static_cast<MutableData*>(scenarioSide ? wrapper->firstScenarioTerm() : wrapper->mainTerm);
    };
    positionOfElement.assign(static_cast<std::size_t>(n), -1);
    bool permutation = true;
    // In member order, as a move's refresh always wrote them: for a permutation nothing else is written.
    for (int m = 0; m < n; ++m) {
        const TermWrapper& member = *members[static_cast<std::size_t>(m)];
        // A member set by hand may hold its element as a whole double.
        const double x = (scenarioSide ? member.firstScenarioTerm() : member.mainTerm)->value.toDouble();
        const long element = std::lround(x);
        if (element < 0 || element >= n || positionOfElement[static_cast<std::size_t>(element)] >= 0) {
            permutation = false;
            continue;
        }
        positionOfElement[static_cast<std::size_t>(element)] = m;
        entry(static_cast<int>(element))->setValue(Value(static_cast<long>(m)));
    }
    if (permutation) return;
    std::vector<bool> taken(static_cast<std::size_t>(n), false);
    for (const int m : positionOfElement)
        if (m >= 0) taken[static_cast<std::size_t>(m)] = true;
    int spare = 0;
    for (int element = 0; element < n; ++element) {
        if (positionOfElement[static_cast<std::size_t>(element)] >= 0) continue;
        while (taken[static_cast<std::size_t>(spare)]) ++spare;
        taken[static_cast<std::size_t>(spare)] = true;
        entry(element)->setValue(Value(static_cast<long>(spare)));
    }
}

EfficientPermutationWrapper* Env::createPermutation(int n, const std::vector<int>& init, double transitionLevel) {
    checkInitialLength(n, init);
    maxGroupSize = std::max(maxGroupSize, n);
    if (n <= 1) return trivialPermutation(*this, n);
    std::vector<TermWrapper*> inverse;
    std::vector<TermWrapper*> members = buildGroup(*this, n, init, transitionLevel, inverse);
    return new EfficientPermutationWrapper(this, members, inverse, members);
}

EfficientPermutationWrapper* Env::createPrecedencePermutation(int n, const std::vector<int>& init,
                                                               const std::vector<std::vector<int>>& precedences,
                                                               double transitionLevel) {
    checkInitialLength(n, init);
    maxGroupSize = std::max(maxGroupSize, n);
    if (n <= 1) return trivialPermutation(*this, n);
    std::vector<TermWrapper*> inverse;
    std::vector<TermWrapper*> members = buildGroup(*this, n, init, transitionLevel, inverse);

    std::vector<Term*> mainMembers;
    for (TermWrapper* member : members) mainMembers.push_back(member->mainTerm);
    auto* repair = new PrecedencePermutation(this, mainMembers, precedences);
    std::vector<TermWrapper*> order, positions;
    for (int k = 0; k < n; ++k) {
        order.push_back(new TermWrapper(this));
        order.back()->mainTerm = repair->elementAt[static_cast<std::size_t>(k)];
        positions.push_back(new TermWrapper(this));
        positions.back()->mainTerm = repair->positionOf[static_cast<std::size_t>(k)];
    }
    if (Env* scenario = scenarioEnv.get(); scenario != nullptr) {
        std::vector<Term*> scenarioMembers;
        for (TermWrapper* member : members) scenarioMembers.push_back(member->firstScenarioTerm());
        auto* scenarioRepair = new PrecedencePermutation(scenario, scenarioMembers, precedences);
        for (int k = 0; k < n; ++k) {
            order[static_cast<std::size_t>(k)]->scenarioTerms.push_back(
                scenarioRepair->elementAt[static_cast<std::size_t>(k)]);
            positions[static_cast<std::size_t>(k)]->scenarioTerms.push_back(
                scenarioRepair->positionOf[static_cast<std::size_t>(k)]);
            registerWrapper(order[static_cast<std::size_t>(k)]);
            registerWrapper(positions[static_cast<std::size_t>(k)]);
        }
    }
    return new EfficientPermutationWrapper(this, order, positions, members);
}

}  // namespace Nevora_Impl
