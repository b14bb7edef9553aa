// Arithmetic functions of two operands, functions of one operand, and scalar products.

#include <stdexcept>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "api/Operands.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "terms/Binary.hpp"
#include "terms/ScalarProduct.hpp"
#include "terms/Unary.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

constexpr const char* binaryForeign = "Binary operator on terms that do not share the same environment!\n";
constexpr const char* unaryForeign = "Unary operator on term that does not belong to the invoking environment!\n";

// The operation codes are those of the operator nodes themselves.
using Nevora_Impl::BinaryOp;
using Nevora_Impl::UnaryOp;
constexpr int op(BinaryOp code) { return static_cast<int>(code); }
constexpr int op(UnaryOp code) { return static_cast<int>(code); }

// Both operands are tested for emptiness before either is tested for its environment, so an empty
// operand gives an empty term even beside a foreign one.
TermHandle termOpTerm(const Env& handle, int code, const TermHandle& a, const TermHandle& b) {
    if (handle.env == nullptr || checks::isEmpty(a) || checks::isEmpty(b)) return TermHandle();
    Nevora_Impl::Env& impl = *handle.env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* left = checks::wrapperIn(impl, a, binaryForeign);
    TermWrapper* right = checks::wrapperIn(impl, b, binaryForeign);
    return checks::termOf(impl, Nevora_Impl::makeBinaryWrapper(code, left, right));
}

template <typename Number>
TermHandle termOpConst(const Env& handle, int code, const TermHandle& a, Number c) {
    if (handle.env == nullptr || checks::isEmpty(a)) return TermHandle();
    Nevora_Impl::Env& impl = *handle.env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* left = checks::wrapperIn(impl, a, binaryForeign);
    return checks::termOf(impl, Nevora_Impl::makeBinaryWrapperValueRight(code, left, operands::valueOf(c)));
}

// The builder behind every form with the number first.
template <typename Number>
TermHandle constOpTerm(const Env& handle, int code, Number c, const TermHandle& b) {
    if (handle.env == nullptr || checks::isEmpty(b)) return TermHandle();
    Nevora_Impl::Env& impl = *handle.env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* right = checks::wrapperIn(impl, b, binaryForeign);
    return checks::termOf(impl, Nevora_Impl::makeBinaryWrapperValueLeft(code, operands::valueOf(c), right));
}

TermHandle unaryFunction(const Env& handle, int code, const TermHandle& a) {
    if (handle.env == nullptr || checks::isEmpty(a)) return TermHandle();
    Nevora_Impl::Env& impl = *handle.env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    return checks::termOf(impl, Nevora_Impl::makeUnaryWrapper(code, checks::wrapperIn(impl, a, unaryForeign)));
}

}  // namespace

// The operand forms: both terms, the term first (forms A), the number first (forms A and B).
#define NEVORA_TERM_TERM(name, code) \
    TermHandle Env::name(const TermHandle& a, const TermHandle& b) { return termOpTerm(*this, code, a, b); }
#define NEVORA_TERM_NUMBER(name, code, Number) \
    TermHandle Env::name(const TermHandle& a, Number b) { return termOpConst(*this, code, a, b); }
#define NEVORA_NUMBER_TERM(name, code, Number) \
    TermHandle Env::name(Number a, const TermHandle& b) { return constOpTerm(*this, code, a, b); }
#define NEVORA_FORMS_B(name, code)        \
    NEVORA_TERM_TERM(name, code)          \
    NEVORA_NUMBER_TERM(name, code, int)   \
    NEVORA_NUMBER_TERM(name, code, long)  \
    NEVORA_NUMBER_TERM(name, code, float) \
    NEVORA_NUMBER_TERM(name, code, double)
#define NEVORA_FORMS_A(name, code)        \
    NEVORA_FORMS_B(name, code)            \
    NEVORA_TERM_NUMBER(name, code, int)   \
    NEVORA_TERM_NUMBER(name, code, float) \
    NEVORA_TERM_NUMBER(name, code, double)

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

TermHandle Env::abs(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Abs), a); }
TermHandle Env::sqr(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Sqr), a); }
TermHandle Env::sqrt(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Sqrt), a); }
TermHandle Env::norm_cdf(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::NormCdf), a); }
TermHandle Env::probit(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Probit), a); }
TermHandle Env::exp(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Exp), a); }
TermHandle Env::log(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Log), a); }
TermHandle Env::min_0(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Min0), a); }
TermHandle Env::max_0(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Max0), a); }
TermHandle Env::sin(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Sin), a); }
TermHandle Env::cos(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Cos), a); }
TermHandle Env::ceil(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Ceil), a); }
TermHandle Env::floor(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Floor), a); }
TermHandle Env::round(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Round), a); }
TermHandle Env::trunc(const TermHandle& a) { return unaryFunction(*this, op(UnaryOp::Trunc), a); }

TermHandle Env::scalar_product(const std::vector<TermHandle>& a, const std::vector<TermHandle>& b) {
    if (env == nullptr) return TermHandle();
    if (a.size() != b.size()) throw std::runtime_error("ScalProd operator on vectors that do not match in size!\n");
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    std::vector<TermWrapper*> operands;
    operands.reserve(a.size() + b.size());
    for (const TermHandle& t : a)
        operands.push_back(checks::wrapperIn(impl, t, checks::scalarProductForeignMessage));
    for (const TermHandle& t : b)
        operands.push_back(checks::wrapperIn(impl, t, checks::scalarProductForeignMessage));
    const auto n = static_cast<std::ptrdiff_t>(a.size());
    // Pair i is operand i times operand n + i, in every environment of the chain.
    auto build = [n](Nevora_Impl::Env* in, const std::vector<Nevora_Impl::Term*>& terms) -> Nevora_Impl::Term* {
        const std::vector<Nevora_Impl::Term*> left(terms.begin(), terms.begin() + n);
        const std::vector<Nevora_Impl::Term*> right(terms.begin() + n, terms.end());
        return new Nevora_Impl::ScalarProduct(in, left, right);
    };
    TermWrapper* product = Nevora_Impl::buildListWrapper(impl, operands, build);
    return checks::termOf(impl, product);
}

}  // namespace Nevora
