#pragma once

#include "core/Value.hpp"

// What a number given in place of a term becomes: the value of a new constant, undefined flag clear. An
// int is widened with its sign and a float exactly, so a float 0.1 stays the float's own value rather than
// the double nearest to 0.1.
namespace Nevora::operands {

inline DataStructures::Value valueOf(int x) { return DataStructures::Value(static_cast<long>(x)); }
inline DataStructures::Value valueOf(long x) { return DataStructures::Value(x); }
inline DataStructures::Value valueOf(float x) { return DataStructures::Value(static_cast<double>(x)); }
inline DataStructures::Value valueOf(double x) { return DataStructures::Value(x); }
inline DataStructures::Value valueOf(bool x) { return DataStructures::Value(x); }

}  // namespace Nevora::operands
