// Conditional terms.

#include <type_traits>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/EnvBuilders.hpp"
#include "core/BuildScope.hpp"
#include "api/Operands.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

// Shared by the checks of the condition and of both branches, so the message does not tell which
// operand was foreign.
constexpr const char* ifForeign = "if_ operator on terms that do not share the same environment!\n";

// Lets ifTerm ask the same question of every operand. A number cannot be empty, so only the Term
// case looks at its argument.
template <typename Operand>
bool emptyOperand(const Operand& operand) {
    if constexpr (std::is_same_v<Operand, Term>)
        return checks::isEmpty(operand);
    else
        return false;
}

// A null result means that the operand is a number and had nothing to check, not that a check
// failed. branchOf must replace it before the term is built.
template <typename Operand>
TermWrapper* checkedOperand(const Nevora_Impl::Env& impl, const Operand& operand) {
    if constexpr (std::is_same_v<Operand, Term>)
        return checks::wrapperIn(impl, operand, ifForeign);
    else
        return nullptr;
}

// A branch given as a number becomes a constant; one given as a term is used as it is.
template <typename Operand>
TermWrapper* branchOf(Nevora_Impl::Env& impl, TermWrapper* checked, const Operand& operand) {
    // Exactly one of the two arguments matters: checked for a Term, operand for a number. The null
    // that checkedOperand returned for a number is ignored here.
    if constexpr (std::is_same_v<Operand, Term>)
        return checked;
    else
        return makeConstant(impl, operands::valueOf(operand));
}

// Every operand is tested for emptiness before any is tested for its environment, and every term is
// checked before a number becomes a constant, so a refused call builds nothing.
template <typename Then, typename Otherwise>
Term ifTerm(const Env& handle, const Term& condition, const Then& then,
                  const Otherwise& otherwise) {
    // Must come before the dereference of handle.env below. The caller gets an empty Term, not an
    // exception.
    if (handle.env == nullptr) return Term();
    // An empty operand makes the whole result empty, without a message. This takes precedence over
    // the later checks: with an empty condition and a branch from another environment, the call
    // still returns an empty Term.
    if (checks::isEmpty(condition) || emptyOperand(then) || emptyOperand(otherwise)) return Term();
    Nevora_Impl::Env& impl = *handle.env;
    // Reached only once the quiet returns above are ruled out, so a call with an empty operand
    // never gets as far as this check.
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    // For if_(c, 1, x) with x from another environment, c passes, the 1 gives null and x is
    // refused, all before branchOf could turn the 1 into a constant.
    TermWrapper* c = checks::wrapperIn(impl, condition, ifForeign);
    TermWrapper* t = checkedOperand(impl, then);
    TermWrapper* o = checkedOperand(impl, otherwise);
    // From here on both pointers stand for real branches: a Term keeps its checked wrapper, a
    // number gets the wrapper from makeConstant.
    t = branchOf(impl, t, then);
    o = branchOf(impl, o, otherwise);
    // makeIfTerm tells the three apart by position alone: condition, then, otherwise. Swapping the
    // last two would exchange the branches.
    return checks::termOf(impl, makeIfTerm(impl, {c, t, o}));
}

}  // namespace

// The overloads pair six types for each branch (Term, int, long, float, double, bool), which makes
// 36. A seventh type would need 13 more, since 7 times 7 is 49.
Term Env::if_(const Term& condition, const Term& then, const Term& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, const Term& then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, const Term& then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, const Term& then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, const Term& then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
// The bool reaches operands::valueOf as a bool, whereas the comparison methods have no bool form
// and receive it as an int.
Term Env::if_(const Term& condition, const Term& then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, int then, const Term& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
// With two numbers the condition is the only Term, so it alone is checked against the environment;
// both branches become constants.
Term Env::if_(const Term& condition, int then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, int then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, int then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, int then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, int then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, long then, const Term& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, long then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, long then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, long then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, long then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, long then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, float then, const Term& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
// Mixed forms are spelled out because overload resolution needs them: without this one, the int
// would convert equally well to long, float or double and the call would be ambiguous.
Term Env::if_(const Term& condition, float then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, float then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, float then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, float then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, float then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, double then, const Term& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
// The branches are not brought to a common type here, as the ?: operator would do. In if_(c, 0.5,
// 1) the 0.5 goes to valueOf as a double and the 1 as an int.
Term Env::if_(const Term& condition, double then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, double then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, double then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, double then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, double then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, bool then, const Term& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, bool then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, bool then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, bool then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
Term Env::if_(const Term& condition, bool then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
// makeConstant is called once for each branch, even when both hold the same truth value.
Term Env::if_(const Term& condition, bool then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}

}  // namespace Nevora
