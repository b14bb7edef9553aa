// Incremental evaluation of a move of one or two variables, including the
// exchanges within permutation groups, and the slots that report on the
// groups.
//
// A permutation member is a variable of kind 3 with a group and a position
// m: its value is the element at position m, and the group's inverse entry of
// element v holds the position of v. Moving a member to element v exchanges
// it with the member that holds v, so a move writes two members and two
// inverse entries.

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {
namespace {

using DataStructures::Value;

Term* sideTerm(const TermWrapper& wrapper, bool scenarioSide) {
    return scenarioSide ? wrapper.firstScenarioTerm() : wrapper.mainTerm;
}

// Reads and writes of one group on one side.
struct GroupSide {
    const std::vector<TermWrapper*>& members;
    const std::vector<TermWrapper*>& positions;
    bool scenarioSide;

    long element(int member) const {
        return sideTerm(*members[static_cast<std::size_t>(member)], scenarioSide)->value.longRef();
    }
    // What the moves last wrote, also while a user froze the entry: the
    // exchanges find the holder of an element here.
    long position(int element) const {
        return static_cast<const MutableData*>(sideTerm(*positions[static_cast<std::size_t>(element)], scenarioSide))
            ->latest()
            .longRef();
    }
    void setElement(int member, int element) const {
        static_cast<VariableTerm*>(sideTerm(*members[static_cast<std::size_t>(member)], scenarioSide))
            ->setValue(element);
    }
    void setPosition(int element, int member) const {
        static_cast<MutableData*>(sideTerm(*positions[static_cast<std::size_t>(element)], scenarioSide))
            ->setValue(Value(static_cast<long>(member)));
    }
};

}  // namespace

double Env::evaluateMove(int i, int j, bool sampled, bool check, bool alsoMain, double xi, double xj) {
    evaluated = false;
    ensureMoveScratch();
    if (scenarioEnv) {
        applyMove(true, i, j, xi, xj);
        if (sampled) return evaluateObjective(true, check, alsoMain, nullptr);
        syncMainFromScenario();
        applyMove(false, i, j, xi, xj);
        return evaluateObjective(false, check, alsoMain, nullptr);
    }
    applyMove(false, i, j, xi, xj);
    return evaluateObjective(sampled, check, alsoMain, nullptr);
}

void Env::applyMove(bool scenarioSide, int i, int j, double xi, double xj) {
    pendingMembers->clear();
    pendingPositions->clear();
    // The exchange that the second variable brings, written last: members
    // M[k] take elements E[k], inverse entries P[k] take positions Q[k].
    int M[2], E[2], P[2], Q[2];
    int pendingCount = 0;
    int secondGroup = -1;

    if (j >= 0) {
        const VadrinVariable& second = *searchVariables[static_cast<std::size_t>(j)];
        if (second.kind == Dialectic::permutationKind) {
            secondGroup = second.group;
            const GroupSide group{groupMembers[static_cast<std::size_t>(secondGroup)],
                                  groupPositions[static_cast<std::size_t>(secondGroup)], scenarioSide};
            const int m2 = second.member;
            const int e2 = static_cast<int>(group.element(m2));
            if (xj != static_cast<double>(e2)) {
                const int t2 = static_cast<int>(xj);
                const int holder = static_cast<int>(group.position(t2));
                pendingMembers->insert(m2);
                pendingMembers->insert(holder);
                pendingPositions->insert(e2);
                pendingPositions->insert(t2);
                pendingMemberValues[static_cast<std::size_t>(m2)] = t2;
                pendingMemberValues[static_cast<std::size_t>(holder)] = e2;
                pendingPositionMembers[static_cast<std::size_t>(e2)] = holder;
                pendingPositionMembers[static_cast<std::size_t>(t2)] = m2;
                M[0] = m2, E[0] = t2, P[0] = e2, Q[0] = holder;
                M[1] = holder, E[1] = e2, P[1] = t2, Q[1] = m2;
                pendingCount = 2;
            }
        } else if (j != i) {
            setVariableSide(scenarioSide, j, xj);
        }
    }

    const VadrinVariable& first = *searchVariables[static_cast<std::size_t>(i)];
    if (first.kind == Dialectic::permutationKind) {
        const int g1 = first.group;
        const GroupSide group{groupMembers[static_cast<std::size_t>(g1)], groupPositions[static_cast<std::size_t>(g1)],
                              scenarioSide};
        const bool sameGroup = g1 == secondGroup;
        const int m1 = first.member;
        writtenMembers->clear();
        writtenPositions->clear();
        const int e1 = sameGroup && pendingMembers->contains(m1) ? pendingMemberValues[static_cast<std::size_t>(m1)]
                                                                 : static_cast<int>(group.element(m1));
        if (xi != static_cast<double>(e1)) {
            const int t1 = static_cast<int>(xi);
            const int holder = sameGroup && pendingPositions->contains(t1)
                                   ? pendingPositionMembers[static_cast<std::size_t>(t1)]
                                   : static_cast<int>(group.position(t1));
            writtenMembers->insert(m1);
            writtenMembers->insert(holder);
            writtenPositions->insert(e1);
            writtenPositions->insert(t1);
            group.setElement(holder, e1);
            group.setPosition(t1, m1);
            group.setPosition(e1, holder);
            group.setElement(m1, t1);
        }
        if (sameGroup) {
            // Where the first exchange wrote a member or an entry, it already
            // holds its final value.
            for (int k = 0; k < pendingCount; ++k)
                if (!writtenMembers->contains(M[k])) group.setElement(M[k], E[k]);
            for (int k = 0; k < pendingCount; ++k)
                if (!writtenPositions->contains(P[k])) group.setPosition(P[k], Q[k]);
            return;
        }
    } else {
        setVariableSide(scenarioSide, i, xi);
    }

    if (pendingCount == 0) return;
    const GroupSide group{groupMembers[static_cast<std::size_t>(secondGroup)],
                          groupPositions[static_cast<std::size_t>(secondGroup)], scenarioSide};
    for (int k = 0; k < pendingCount; ++k) group.setElement(M[k], E[k]);
    for (int k = 0; k < pendingCount; ++k) group.setPosition(P[k], Q[k]);
}

void Env::syncMainFromScenario() {
    const int n = static_cast<int>(searchVariables.size());
    for (int i = 0; i < n; ++i)
        variableTerms[static_cast<std::size_t>(i)]->setValue(
            searchVariables[static_cast<std::size_t>(i)]->wrapper->firstScenarioTerm()->value.toDouble());
    refreshPositions(false);
}

// ---------------------------------------------------------------- group slots

std::vector<int> Env::groupSizes() {
    std::vector<int> sizes;
    sizes.reserve(groupMembers.size());
    for (const auto& members : groupMembers) sizes.push_back(static_cast<int>(members.size()));
    return sizes;
}

void Env::groupValues(int** elementAt, int** positionOf) {
    const bool scenarioSide = scenarioEnv != nullptr;
    for (std::size_t g = 0; g < groupMembers.size(); ++g) {
        const std::vector<TermWrapper*>& members = groupMembers[g];
        for (std::size_t m = 0; m < members.size(); ++m) {
            const Value& v = sideTerm(*members[m], scenarioSide)->value;
            const int e = v.isBool() ? (v.boolRef() ? 1 : 0) : static_cast<int>(v.toLong());
            elementAt[g][m] = e;
            positionOf[g][e] = static_cast<int>(m);
        }
    }
}

bool Env::checkGroups(const double* values) {
    std::map<const Term*, int> positionOfTerm;
    for (std::size_t i = 0; i < variableTerms.size(); ++i) positionOfTerm[variableTerms[i]] = static_cast<int>(i);
    IndexSet seen;
    for (const auto& members : groupMembers) {
        const int size = static_cast<int>(members.size());
        seen.reset(size, false);
        for (const TermWrapper* member : members) {
            const auto found = positionOfTerm.find(member->mainTerm);
            if (found == positionOfTerm.end()) return false;
            const int v = static_cast<int>(values[found->second]);
            // Values outside the group are not a permutation either.
            if (v < 0 || v >= size || !seen.insert(v)) return false;
        }
    }
    return true;
}

}  // namespace Nevora_Impl
