#pragma once

#include <pybind11/pybind11.h>

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

#include "api/Handles.hpp"
#include "python/HandleCasters.hpp"

// The direct way of the common operator calls.
//
// A model of a million terms makes a million operator calls such as `x - 3`, and the overload chain of an
// operator method tries the registered forms one by one (Term with Term, with long, with int, ...), each try
// converting the arguments anew. Most calls are a Term with a Term, an int or a float, and for these the
// form that the chain would take is known when the forms are registered: the first form of that operand
// kind. So the operator forms are registered as before (their order, signatures and docstrings are what
// `help()` and the overload chain show), each registration is also noted here in the same order, and
// `installQuickForms` puts a call path in front of every noted method that runs the noted form for an
// operand of exactly type Term, int (within 64 bits) or float, given by position. Every other call (a bool,
// an int subclass, an int beyond 64 bits, keywords, a Term of a subclass, an operand no form takes) goes on
// to the registered overload chain unchanged.

namespace Binding {

using TermWithTerm = Nevora::Term (*)(const Nevora::Term&, const Nevora::Term&);
using TermWithLong = Nevora::Term (*)(const Nevora::Term&, long);
using TermWithInt = Nevora::Term (*)(const Nevora::Term&, int);
using TermWithDouble = Nevora::Term (*)(const Nevora::Term&, double);
using TermWithFloat = Nevora::Term (*)(const Nevora::Term&, float);

// Notes the form of one registration, beside it and in the same order. The form receives the Term the
// method is called on first, as the registered forms do.
void noteQuickForm(const char* name, TermWithTerm form);
void noteQuickForm(const char* name, TermWithLong form);
void noteQuickForm(const char* name, TermWithInt form);
void noteQuickForm(const char* name, TermWithDouble form);
void noteQuickForm(const char* name, TermWithFloat form);

// The call as the method object makes it without a direct way: positional tuple, keyword dictionary,
// pybind11's overload chain. `arguments` and `keywords` as a vector call gives them.
PyObject* registeredWay(PyObject* method, PyObject* const* arguments, Py_ssize_t count, PyObject* keywords);

// Runs `call` (which returns a new reference); an exception leaves as the overload chain lets it leave
// (pybind11's translators, PyExp for the system's errors).
template <typename Call>
PyObject* callAsTheChainDoes(Call&& call) {
    try {
        return call();
    } catch (pybind11::error_already_set& error) {
        error.restore();
        return nullptr;
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (...) {
        pybind11::detail::try_translate_exceptions();
        return nullptr;
    }
}

// Puts the direct way in front of every noted method of `termClass`. Called after the last registration of
// the noted names (a later registration of one of them makes a new method object, which goes the registered
// way only).
void installQuickForms(pybind11::handle termClass);

}  // namespace Binding
