// Arithmetic functions of two operands, functions of one operand, and scalar products.

#include <stdexcept>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "api/Operands.hpp"
#include "builders/EnvBuilders.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/TermWrapper.hpp"
#include "terms/Binary.hpp"
#include "terms/Unary.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

// Also used by the forms with a number operand, where only the one term can be foreign.
constexpr const char* binaryForeign = "Binary operator on terms that do not share the same environment!\n";
constexpr const char* unaryForeign = "Unary operator on term that does not belong to the invoking environment!\n";

// The operation codes are those of the operator nodes themselves.
using Nevora_Impl::BinaryOp;
using Nevora_Impl::UnaryOp;
// The builders take plain integer codes. Once converted, a code no longer shows which enumeration
// it came from, so a BinaryOp code must go only to the binary builders and a UnaryOp code only to
// the unary one.
constexpr int op(BinaryOp code) { return static_cast<int>(code); }
constexpr int op(UnaryOp code) { return static_cast<int>(code); }

// Both operands are tested for emptiness before either is tested for its environment, so an empty
// operand gives an empty term even beside a foreign one.
Term termOpTerm(const Env& handle, int code, const Term& a, const Term& b) {
    // A handle without an environment is answered with an empty term too, not with an exception.
    // The test has to come before the dereference below.
    if (handle.env == nullptr || checks::isEmpty(a) || checks::isEmpty(b)) return Term();
    Nevora_Impl::Env& impl = *handle.env;
    // Comes before the build scope, so no build is opened on an environment that is not idle.
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    // Both operands are resolved to wrappers of this environment before the builder is called, so
    // a foreign operand is refused before the operator is made.
    TermWrapper* left = checks::wrapperIn(impl, a, binaryForeign);
    TermWrapper* right = checks::wrapperIn(impl, b, binaryForeign);
    return checks::termOf(impl, Nevora_Impl::makeBinaryWrapper(code, left, right));
}

// The number cannot be empty or foreign, so only the term is tested. Number keeps the caller's
// type up to operands::valueOf.
template <typename Number>
Term termOpConst(const Env& handle, int code, const Term& a, Number c) {
    if (handle.env == nullptr || checks::isEmpty(a)) return Term();
    Nevora_Impl::Env& impl = *handle.env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* left = checks::wrapperIn(impl, a, binaryForeign);
    // The number stays the right operand, which matters where the order counts: div(a, 2) has `a`
    // on the left and 2 on the right.
    return checks::termOf(impl, Nevora_Impl::makeBinaryWrapperValueRight(code, left, operands::valueOf(c)));
}

// The builder behind every form with the number first.
template <typename Number>
Term constOpTerm(const Env& handle, int code, Number c, const Term& b) {
    if (handle.env == nullptr || checks::isEmpty(b)) return Term();
    Nevora_Impl::Env& impl = *handle.env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* right = checks::wrapperIn(impl, b, binaryForeign);
    // Mirror image of termOpConst: div(10, b) keeps 10 on the left. Exchanging the operands to
    // reuse the other builder would change the result of a division or a power.
    return checks::termOf(impl, Nevora_Impl::makeBinaryWrapperValueLeft(code, operands::valueOf(c), right));
}

Term unaryFunction(const Env& handle, int code, const Term& a) {
    if (handle.env == nullptr || checks::isEmpty(a)) return Term();
    Nevora_Impl::Env& impl = *handle.env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    // The inner call is evaluated first, so a foreign term is refused before makeUnaryWrapper
    // starts.
    return checks::termOf(impl, Nevora_Impl::makeUnaryWrapper(code, checks::wrapperIn(impl, a, unaryForeign)));
}

}  // namespace

// The operand forms: both terms, the term first (forms A), the number first (forms A and B).
#define NEVORA_TERM_TERM(name, code) \
    Term Env::name(const Term& a, const Term& b) { return termOpTerm(*this, code, a, b); }
// These macros define members outside the class, so each expansion needs a matching declaration in
// Env, or the file does not compile.
#define NEVORA_TERM_NUMBER(name, code, Number) \
    Term Env::name(const Term& a, Number b) { return termOpConst(*this, code, a, b); }
#define NEVORA_NUMBER_TERM(name, code, Number) \
    Term Env::name(Number a, const Term& b) { return constOpTerm(*this, code, a, b); }
// Gives five overloads: two terms, and a number of four types before a term.
#define NEVORA_FORMS_B(name, code)        \
    NEVORA_TERM_TERM(name, code)          \
    NEVORA_NUMBER_TERM(name, code, int)   \
    NEVORA_NUMBER_TERM(name, code, long)  \
    NEVORA_NUMBER_TERM(name, code, float) \
    NEVORA_NUMBER_TERM(name, code, double)
// Adds three overloads to the five of the B forms, eight in all. The number after the term comes
// as int, float or double; long is not in the set, and abs gets that form by a separate line
// below.
#define NEVORA_FORMS_A(name, code)        \
    NEVORA_FORMS_B(name, code)            \
    NEVORA_TERM_NUMBER(name, code, int)   \
    NEVORA_TERM_NUMBER(name, code, float) \
    NEVORA_TERM_NUMBER(name, code, double)

// The code is pasted into each of the eight bodies, where op() turns it into an integer. To add an
// operation, choose its set of forms here and declare the same overloads in the class.
NEVORA_FORMS_A(div, op(BinaryOp::IntDiv))
NEVORA_FORMS_A(round_div, op(BinaryOp::RoundIntDiv))
NEVORA_FORMS_A(round_mod, op(BinaryOp::RoundMod))
NEVORA_FORMS_A(power, op(BinaryOp::Pow))
NEVORA_FORMS_A(eucl, op(BinaryOp::SquaredDiff))
NEVORA_FORMS_A(abs, op(BinaryOp::AbsDiff))
NEVORA_TERM_NUMBER(abs, op(BinaryOp::AbsDiff), long)
NEVORA_FORMS_B(power_round_exp, op(BinaryOp::PowRoundExp))

#undef NEVORA_FORMS_A
#undef NEVORA_FORMS_B
#undef NEVORA_NUMBER_TERM
#undef NEVORA_TERM_NUMBER
#undef NEVORA_TERM_TERM

Term Env::abs(const Term& a) { return unaryFunction(*this, op(UnaryOp::Abs), a); }
// Like the other one-operand functions, this returns an empty term for an empty operand, so calls
// can be chained: sqrt(sqr(Term())) is again empty.
Term Env::sqr(const Term& a) { return unaryFunction(*this, op(UnaryOp::Sqr), a); }
Term Env::sqrt(const Term& a) { return unaryFunction(*this, op(UnaryOp::Sqrt), a); }
Term Env::norm_cdf(const Term& a) { return unaryFunction(*this, op(UnaryOp::NormCdf), a); }
Term Env::probit(const Term& a) { return unaryFunction(*this, op(UnaryOp::Probit), a); }
Term Env::exp(const Term& a) { return unaryFunction(*this, op(UnaryOp::Exp), a); }
Term Env::log(const Term& a) { return unaryFunction(*this, op(UnaryOp::Log), a); }
Term Env::min_0(const Term& a) { return unaryFunction(*this, op(UnaryOp::Min0), a); }
Term Env::max_0(const Term& a) { return unaryFunction(*this, op(UnaryOp::Max0), a); }
Term Env::sin(const Term& a) { return unaryFunction(*this, op(UnaryOp::Sin), a); }
Term Env::cos(const Term& a) { return unaryFunction(*this, op(UnaryOp::Cos), a); }
Term Env::ceil(const Term& a) { return unaryFunction(*this, op(UnaryOp::Ceil), a); }
Term Env::floor(const Term& a) { return unaryFunction(*this, op(UnaryOp::Floor), a); }
Term Env::round(const Term& a) { return unaryFunction(*this, op(UnaryOp::Round), a); }
Term Env::trunc(const Term& a) { return unaryFunction(*this, op(UnaryOp::Trunc), a); }

Term Env::scalar_product(const std::vector<Term>& a, const std::vector<Term>& b) {
    // Only a missing environment gives an empty term here. The elements are not tested for
    // emptiness as in the functions above, but go straight to wrapperIn.
    if (env == nullptr) return Term();
    // The sizes are compared before the environment is touched. Two empty vectors pass this test
    // and reach the builder as two empty lists.
    if (a.size() != b.size()) throw std::runtime_error("ScalProd operator on vectors that do not match in size!\n");
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    // The two lists run in parallel: left[i] and right[i] come from a[i] and b[i], so neither loop
    // may skip an element.
    std::vector<TermWrapper*> left;
    std::vector<TermWrapper*> right;
    left.reserve(a.size());
    right.reserve(b.size());
    // The whole of `a` is resolved before `b`, so a refused element of `a` is reported first. The
    // product is built only when both lists are complete.
    for (const Term& t : a)
        left.push_back(checks::wrapperIn(impl, t, checks::scalarProductForeignMessage));
    for (const Term& t : b)
        right.push_back(checks::wrapperIn(impl, t, checks::scalarProductForeignMessage));
    return checks::termOf(impl, Nevora_Impl::makeScalarProduct(impl, left, right));
}

}  // namespace Nevora
