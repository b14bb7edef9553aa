#pragma once

#include <pybind11/pybind11.h>

// The direct way of the common method calls.
//
// A model of a million terms calls methods such as `env.continuous(low, high, init)` or `env.abs(t)` a
// million times, and each call goes through pybind11's overload chain: a tuple of the arguments, then every
// registered form in turn, each try building its own call record and converting the arguments anew. For a
// call whose arguments are all of exactly type Term, Env, float, int or str, given by position, the form
// the chain would run is known from the forms' signatures: in the chain's first pass (no conversions) a
// form whose parameter in some place is Term, Env, float, int or str, and differs from the argument's type
// there, refuses the call; a form whose parameters all are the arguments' types takes it. So the direct way
// runs the first form that takes the call, provided every form before it surely refuses it, with the same
// call record and the same conversion flags as the chain. Every other call (keywords, defaults to fill,
// other argument types, subclasses, a form before that might take the call), and a call that the chosen
// form refuses after all (an int beyond the form's range), goes on to the registered overload chain.

namespace Binding {

// Puts the direct way in front of every method of `cls` that has none yet. Called after the last
// registration on the class (a later registration makes a new method object, which goes the registered way
// only).
void installQuickMethods(pybind11::handle cls);

}  // namespace Binding
