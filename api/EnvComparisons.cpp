// Comparison constraints, posting and withdrawing constraints, and the total violation.

#include <stdexcept>
#include <string>
#include <type_traits>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/EnvBuilders.hpp"
#include "core/BuildScope.hpp"
#include "api/Operands.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "terms/Binary.hpp"
#include "terms/Relation.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

using Nevora_Impl::RelationKind;

// A constraint on a value that varies with the scenarios has no single truth value to search for.
TermWrapper* deterministicOperand(Nevora_Impl::Env& impl, const Term& term) {
    // The wrapper is resolved first because the determinism flag is read through it. Numbers never
    // come here: operandsOf calls this for Term operands only.
    TermWrapper* wrapper = checks::wrapperIn(impl, term);
    if (!wrapper->mainTerm->deterministic)
        throw std::runtime_error("Constraint arguments must be deterministic! Please aggregate first.");
    return wrapper;
}

// Plain pointers that own nothing. operandsOf starts both at null and then fills each side by
// exactly one of its branches, depending on the operand's type.
struct Operands {
    TermWrapper* left;
    TermWrapper* right;
};

// Term operands are checked, left before right, before a number becomes a constant, so that a refused
// call leaves nothing behind.
template <typename L, typename R>
Operands operandsOf(Nevora_Impl::Env& impl, const L& a, const R& b) {
    Operands result{nullptr, nullptr};
    // Each branch is chosen at compile time, so a number never has to compile as a Term or the
    // reverse. For leq(5, x) the order is: x is checked, then 5 becomes a constant, then the pair
    // is returned. If x is refused, the throw comes before the constant is made.
    if constexpr (std::is_same_v<L, Term>) result.left = deterministicOperand(impl, a);
    if constexpr (std::is_same_v<R, Term>) result.right = deterministicOperand(impl, b);
    if constexpr (!std::is_same_v<L, Term>) result.left = makeConstant(impl, operands::valueOf(a));
    if constexpr (!std::is_same_v<R, Term>) result.right = makeConstant(impl, operands::valueOf(b));
    return result;
}

// Returns the comparison as a handle and does not itself put it in impl.constraints; a caller who
// wants it to bind passes it to enforce. The handle carries impl.serial along with the wrapper.
template <typename L, typename R>
Constraint compare(const Env& handle, RelationKind kind, const L& a, const R& b) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    const Operands operands = operandsOf(impl, a, b);
    return Constraint(makeComparison(impl, kind, operands.left, operands.right), impl.serial);
}

// Takes the same operand path as compare but returns no handle. A caller who means to withdraw the
// constraint later with unenforce should build it with a comparison method and post it with
// enforce.
template <typename L, typename R>
void post(const Env& handle, RelationKind kind, const L& a, const R& b, const std::string& name) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    const Operands operands = operandsOf(impl, a, b);
    // There is no default label, so compilers that check switches over enums can report a
    // RelationKind added later.
    switch (kind) {
        case RelationKind::Leq:
            enforceLeq(impl, operands.left, operands.right, name);
            break;
        case RelationKind::Eq:
            enforceEq(impl, operands.left, operands.right, name);
            break;
        case RelationKind::Geq:
            enforceGeq(impl, operands.left, operands.right, name);
            break;
        case RelationKind::Neq:
            enforceNeq(impl, operands.left, operands.right, name);
            break;
        case RelationKind::Lt:
            enforceLt(impl, operands.left, operands.right, name);
            break;
        case RelationKind::Gt:
            enforceGt(impl, operands.left, operands.right, name);
            break;
        case RelationKind::MinimizeToTarget:
        case RelationKind::MaximizeToTarget:
            // Goals are no constraints: no operation posts them.
            break;
    }
}

}  // namespace

// The nine operand forms of each comparison and of each posting operation.
#define NEVORA_COMPARISON(name, kind)                                                         \
    Constraint Env::name(const Term& a, const Term& b) { return compare(*this, kind, a, b); } \
    Constraint Env::name(const Term& a, int b) { return compare(*this, kind, a, b); }         \
    Constraint Env::name(const Term& a, long b) { return compare(*this, kind, a, b); }        \
    Constraint Env::name(const Term& a, float b) { return compare(*this, kind, a, b); }       \
    Constraint Env::name(const Term& a, double b) { return compare(*this, kind, a, b); }      \
    Constraint Env::name(int a, const Term& b) { return compare(*this, kind, a, b); }         \
    Constraint Env::name(long a, const Term& b) { return compare(*this, kind, a, b); }        \
    Constraint Env::name(float a, const Term& b) { return compare(*this, kind, a, b); }       \
    Constraint Env::name(double a, const Term& b) { return compare(*this, kind, a, b); }

// Every form has at least one Term, so two plain numbers never reach operandsOf. A bool argument
// has no form of its own and is promoted to int. Lines joined by backslashes cannot carry a //
// comment, which would swallow the rest of the macro.
#define NEVORA_POSTING(name, kind)                                                                     \
    void Env::name(const Term& a, const Term& b, const std::string& n) { post(*this, kind, a, b, n); } \
    void Env::name(const Term& a, int b, const std::string& n) { post(*this, kind, a, b, n); }         \
    void Env::name(const Term& a, long b, const std::string& n) { post(*this, kind, a, b, n); }        \
    void Env::name(const Term& a, float b, const std::string& n) { post(*this, kind, a, b, n); }       \
    void Env::name(const Term& a, double b, const std::string& n) { post(*this, kind, a, b, n); }      \
    void Env::name(int a, const Term& b, const std::string& n) { post(*this, kind, a, b, n); }         \
    void Env::name(long a, const Term& b, const std::string& n) { post(*this, kind, a, b, n); }        \
    void Env::name(float a, const Term& b, const std::string& n) { post(*this, kind, a, b, n); }       \
    void Env::name(double a, const Term& b, const std::string& n) { post(*this, kind, a, b, n); }

// Six uses of each macro with nine forms give 54 comparison and 54 posting definitions, each of
// which needs a matching declaration in Env.
NEVORA_COMPARISON(leq, RelationKind::Leq)
NEVORA_COMPARISON(lt, RelationKind::Lt)
NEVORA_COMPARISON(geq, RelationKind::Geq)
NEVORA_COMPARISON(gt, RelationKind::Gt)
NEVORA_COMPARISON(eq, RelationKind::Eq)
NEVORA_COMPARISON(neq, RelationKind::Neq)

NEVORA_POSTING(enforce_leq, RelationKind::Leq)
NEVORA_POSTING(enforce_lt, RelationKind::Lt)
NEVORA_POSTING(enforce_geq, RelationKind::Geq)
NEVORA_POSTING(enforce_gt, RelationKind::Gt)
NEVORA_POSTING(enforce_eq, RelationKind::Eq)
NEVORA_POSTING(enforce_neq, RelationKind::Neq)

#undef NEVORA_COMPARISON
#undef NEVORA_POSTING

void Env::enforce(const Constraint& constraint, const std::string& name) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* wrapper = checks::wrapperIn(impl, constraint);
    // An unnamed constraint is named by its position in the posted list.
    const std::string posted = name.empty() ? std::to_string(impl.constraintNames.size()) : name;
    // The two lists run in parallel: entry i of constraintNames belongs to entry i of constraints,
    // so they must grow together. The first unnamed constraint in an empty environment is called
    // "0". Its name stays the same if unenforce later moves the entry. Posting the same constraint
    // twice makes two entries.
    impl.constraints.push_back(wrapper);
    impl.constraintNames.push_back(posted);
}

// Opens no build scope because it only edits the two lists. A constraint that is not in the list
// leaves both unchanged and raises no error.
void Env::unenforce(const Constraint& constraint) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const TermWrapper* wrapper = checks::wrapperIn(impl, constraint);
    auto& constraints = impl.constraints;
    auto& names = impl.constraintNames;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        // The match is by wrapper identity, not by comparing operands, so the handle must refer to
        // the very wrapper that was posted.
        if (constraints[i] != wrapper) continue;
        // The last posted constraint moves into the gap: constant time, order not kept.
        constraints[i] = constraints.back();
        // The name makes the same move as its constraint, or the lists would fall out of step.
        // Withdrawing A from A, B, C leaves C, B. If the match is already last, it is assigned to
        // itself and then popped.
        names[i] = names.back();
        constraints.pop_back();
        names.pop_back();
        // Stops at the first match, so a constraint posted twice needs two calls to be withdrawn
        // completely.
        return;
    }
}

Term Env::infeasbility() {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    // Sums the violations of the constraints posted at the time of the call; with none posted,
    // makeSum receives an empty list.
    return checks::termOf(impl, makeSum(impl, impl.constraints));
}

Term Env::fulfills_all_constraints_posted_so_far() {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    // A broken comparison constraint is worth at least 3, so 0.5 separates "none broken" from the rest.
    TermWrapper* violation = makeSum(impl, impl.constraints);
    // With nothing broken the sum is 0 and 0 <= 0.5 holds; one broken comparison makes it at least
    // 3 and the test fails. The result is a Term, not a Constraint, so it can serve as a condition
    // for if_.
    return checks::termOf(impl, Nevora_Impl::makeBinaryWrapperValueRight(static_cast<int>(Nevora_Impl::BinaryOp::Le), violation, DataStructures::Value(0.5)));
}

}  // namespace Nevora
