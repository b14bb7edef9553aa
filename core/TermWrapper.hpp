#pragma once

#include <vector>

#include "core/EnvObject.hpp"
#include "core/SmallList.hpp"

namespace Nevora_Impl {

class Term;

// The environment object behind every term handle: the term that represents
// the expression in the main environment, and the terms that represent it in
// the chained scenario environment. The scenario list has one of three
// shapes:
// - empty: the environment has no scenario environment;
// - one entry: a term that is the same in every scenario (constants,
//   variables, anything built only from such terms); it serves every
//   scenario index;
// - one entry per live scenario: a term that varies with the scenarios.
//
// The wrapper owns none of its terms; the environments do. It is filled once
// by its builder and never changed afterwards (the stage refresh of canvas
// cells aside), and lives in its environment's wrapper list until the
// environment is destroyed.
class TermWrapper : public EnvObject {
public:
    // Null for a handle of a term without implementation.
    Term* mainTerm = nullptr;
    PackedList<Term*> scenarioTerms;

    // Empty; appended to env's wrapper list (when env is given).
    explicit TermWrapper(Env* env);
    void attach(Env* e) override;

    // The term of scenario i: entry i, or the single entry for every i; any
    // other index prints "i <> count" and throws internal error 501.
    Term* termForScenario(int i) const;
    // Entry 0; internal error 501 when there is none.
    Term* firstScenarioTerm() const;

    // How the scenario terms of this (left) operand and `right` pair up, one
    // of the codes below; writes the operands' environment and its scenario
    // environment, except for noMainTerm. Operands of different environments,
    // a missing scenario list and unequal scenario counts throw
    // std::runtime_error with the messages of the operator builders.
    int scenarioPairing(const TermWrapper& right, Env*& env, Env*& scenarioEnv) const;
    static constexpr int noMainTerm = -1;
    static constexpr int noScenarios = 0;
    static constexpr int bothSingle = 1;
    static constexpr int leftSeveral = 2;
    static constexpr int rightSeveral = 3;
    static constexpr int bothSeveral = 4;

    // New wrappers over this term: ln x, sqrt x, max(x, 0), and the two-item
    // Prod and Sum with `other`. Defined with the builders
    // (builders/TermWrapperOperators.cpp).
    TermWrapper* log();
    TermWrapper* sqrt();
    TermWrapper* positivePart();
    TermWrapper* multiply(TermWrapper* other);
    TermWrapper* add(TermWrapper* other);
};

}  // namespace Nevora_Impl
