// The operator members of TermWrapper: new wrappers over a term, made by the wrapper builders.

#include "builders/WrapperBuilders.hpp"
#include "core/TermWrapper.hpp"
#include "terms/Unary.hpp"

namespace Nevora_Impl {

TermWrapper* TermWrapper::log() { return makeUnaryWrapper(static_cast<int>(UnaryOp::Log), this); }

TermWrapper* TermWrapper::sqrt() { return makeUnaryWrapper(static_cast<int>(UnaryOp::Sqrt), this); }

TermWrapper* TermWrapper::positivePart() { return makeUnaryWrapper(static_cast<int>(UnaryOp::Max0), this); }

TermWrapper* TermWrapper::multiply(TermWrapper* other) { return makeSumProdWrapper(sumProdProduct, this, other); }

TermWrapper* TermWrapper::add(TermWrapper* other) { return makeSumProdWrapper(sumProdSum, this, other); }

}  // namespace Nevora_Impl
