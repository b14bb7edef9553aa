// Conditional terms.

#include <type_traits>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "api/Operands.hpp"
#include "core/Env.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

constexpr const char* ifForeign = "if_ operator on terms that do not share the same environment!\n";

template <typename Operand>
bool emptyOperand(const Operand& operand) {
    if constexpr (std::is_same_v<Operand, TermHandle>)
        return checks::isEmpty(operand);
    else
        return false;
}

template <typename Operand>
TermWrapper* checkedOperand(const Nevora_Impl::Env& impl, const Operand& operand) {
    if constexpr (std::is_same_v<Operand, TermHandle>)
        return checks::wrapperIn(impl, operand, ifForeign);
    else
        return nullptr;
}

// A branch given as a number becomes a constant; one given as a term is used as it is.
template <typename Operand>
TermWrapper* branchOf(Nevora_Impl::Env& impl, TermWrapper* checked, const Operand& operand) {
    if constexpr (std::is_same_v<Operand, TermHandle>)
        return checked;
    else
        return impl.makeConstant(operands::valueOf(operand));
}

// Every operand is tested for emptiness before any is tested for its environment, and every term is
// checked before a number becomes a constant, so a refused call builds nothing.
template <typename Then, typename Otherwise>
TermHandle ifTerm(const Env& handle, const TermHandle& condition, const Then& then,
                  const Otherwise& otherwise) {
    if (handle.env == nullptr) return TermHandle();
    if (checks::isEmpty(condition) || emptyOperand(then) || emptyOperand(otherwise)) return TermHandle();
    Nevora_Impl::Env& impl = *handle.env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* c = checks::wrapperIn(impl, condition, ifForeign);
    TermWrapper* t = checkedOperand(impl, then);
    TermWrapper* o = checkedOperand(impl, otherwise);
    t = branchOf(impl, t, then);
    o = branchOf(impl, o, otherwise);
    return checks::termOf(impl, impl.makeIfTerm({c, t, o}));
}

}  // namespace

TermHandle Env::if_(const TermHandle& condition, const TermHandle& then, const TermHandle& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, const TermHandle& then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, const TermHandle& then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, const TermHandle& then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, const TermHandle& then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, const TermHandle& then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, int then, const TermHandle& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, int then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, int then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, int then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, int then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, int then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, long then, const TermHandle& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, long then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, long then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, long then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, long then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, long then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, float then, const TermHandle& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, float then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, float then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, float then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, float then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, float then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, double then, const TermHandle& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, double then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, double then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, double then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, double then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, double then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, bool then, const TermHandle& otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, bool then, int otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, bool then, long otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, bool then, float otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, bool then, double otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}
TermHandle Env::if_(const TermHandle& condition, bool then, bool otherwise) {
    return ifTerm(*this, condition, then, otherwise);
}

}  // namespace Nevora
