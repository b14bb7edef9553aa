#pragma once

#include "core/Value.hpp"

// The builders behind the arithmetic and comparison operators of term
// handles: each makes a new wrapper whose main term is a Binary, Unary, Sum
// or Prod over the operands' main terms, with scenario terms paired by the
// operands' scenario terms (ScenarioBuild.hpp). Operands without main term
// give an empty wrapper; operands of different environments and unmatched
// scenario lists are refused with std::runtime_error before anything is
// built.
namespace Nevora_Impl {

class TermWrapper;

// Kinds of makeSumProdWrapper: a two-item Prod, or (any other kind) Sum.
inline constexpr int sumProdSum = 0;
inline constexpr int sumProdProduct = 1;

// A BinaryOp code, left operand first.
TermWrapper* makeBinaryWrapper(int opCode, TermWrapper* left, TermWrapper* right);
// left op c, and c op right: c becomes a constant of the operand's
// environment (and one that serves every scenario).
TermWrapper* makeBinaryWrapperValueRight(int opCode, TermWrapper* left, const DataStructures::Value& c);
TermWrapper* makeBinaryWrapperValueLeft(int opCode, const DataStructures::Value& c, TermWrapper* right);

TermWrapper* makeSumProdWrapper(int kind, TermWrapper* left, TermWrapper* right);
TermWrapper* makeSumProdWrapperValueRight(int kind, TermWrapper* left, const DataStructures::Value& c);
TermWrapper* makeSumProdWrapperValueLeft(int kind, const DataStructures::Value& c, TermWrapper* right);

// A UnaryOp code.
TermWrapper* makeUnaryWrapper(int opCode, TermWrapper* operand);

}  // namespace Nevora_Impl
