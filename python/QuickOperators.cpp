#include "python/QuickOperators.hpp"

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace py = pybind11;

namespace Binding {

namespace {

using Nevora::Term;

// What the registered chain takes first, per operand kind. An operand kind whose first form is one the
// direct way does not run (an int form before the long one, a float form before the double one) keeps the
// kind noted with no form, so that its calls go the registered way.
struct QuickForms {
    const char* name = nullptr;
    bool termNoted = false;
    bool integerNoted = false;
    bool realNoted = false;
    TermWithTerm withTerm = nullptr;
    TermWithLong withLong = nullptr;
    TermWithDouble withDouble = nullptr;

    PyObject* call(PyObject* method, PyObject* const* arguments, Py_ssize_t count, PyObject* keywords) const;
};

// Enough for the operator names of Term; `noteQuickForm` refuses more.
constexpr std::size_t quickNames = 24;

struct QuickTable {
    std::array<QuickForms, quickNames> forms;
    std::size_t size = 0;
    // The binding's record of Term, found once at installation instead of by type name per call.
    const py::detail::type_info* termInfo = nullptr;
};

QuickTable table;

QuickForms& formsOf(const char* name) {
    for (std::size_t i = 0; i < table.size; ++i) {
        if (std::strcmp(table.forms[i].name, name) == 0) {
            return table.forms[i];
        }
    }
    if (table.size == quickNames) {
        throw std::logic_error("more operator names than the direct call path has room for");
    }
    QuickForms& added = table.forms[table.size++];
    added.name = name;
    return added;
}

// The value of a Python object of exactly type Term, or null: for any other object, and for a Term whose
// construction never ran (which the registered forms refuse too).
const Term* termOf(PyObject* object) {
    if (Py_TYPE(object) != table.termInfo->type) {
        return nullptr;
    }
    auto* instance = reinterpret_cast<py::detail::instance*>(object);
    return static_cast<const Term*>(instance->get_value_and_holder(table.termInfo, false).value_ptr());
}

// Runs a form; an exception leaves as the overload chain lets it leave.
template <typename Form, typename Operand>
PyObject* run(Form form, const Term& self, const Operand& operand) {
    return callAsTheChainDoes([&]() {
        return py::detail::make_caster<Term>::cast(form(self, operand), py::return_value_policy::move, nullptr)
            .ptr();
    });
}

PyObject* QuickForms::call(PyObject* method, PyObject* const* arguments, Py_ssize_t count,
                           PyObject* keywords) const {
    const bool positionalPair = count == 2 && (keywords == nullptr || PyTuple_GET_SIZE(keywords) == 0);
    if (positionalPair) {
        if (const Term* self = termOf(arguments[0])) {
            PyObject* other = arguments[1];
            if (withTerm != nullptr) {
                if (const Term* term = termOf(other)) {
                    return run(withTerm, *self, *term);
                }
            }
            if (withDouble != nullptr && PyFloat_CheckExact(other)) {
                return run(withDouble, *self, PyFloat_AS_DOUBLE(other));
            }
            if (withLong != nullptr && PyLong_CheckExact(other)) {
                int overflow = 0;
                const long number = PyLong_AsLongAndOverflow(other, &overflow);
                if (overflow == 0 && !(number == -1 && PyErr_Occurred())) {
                    return run(withLong, *self, number);
                }
            }
        }
    }
    return registeredWay(method, arguments, count, keywords);
}

// Only the first form of an operand kind counts: the overload chain never reaches the later ones with it.
template <typename Form>
void noteFirst(const char* name, bool QuickForms::*noted, Form QuickForms::*slot, Form form) {
    QuickForms& forms = formsOf(name);
    if (!(forms.*noted)) {
        forms.*noted = true;
        forms.*slot = form;
    }
}

template <std::size_t Index>
PyObject* quickCall(PyObject* method, PyObject* const* arguments, std::size_t countAndFlags, PyObject* keywords) {
    return table.forms[Index].call(method, arguments, PyVectorcall_NARGS(countAndFlags), keywords);
}

template <std::size_t... Index>
constexpr std::array<vectorcallfunc, sizeof...(Index)> quickCallsOf(std::index_sequence<Index...>) {
    return {&quickCall<Index>...};
}

constexpr auto quickCalls = quickCallsOf(std::make_index_sequence<quickNames>{});

}  // namespace

// The call as the method object makes it without the direct way: positional tuple, keyword dictionary,
// pybind11's overload chain.
PyObject* registeredWay(PyObject* method, PyObject* const* arguments, Py_ssize_t count, PyObject* keywords) {
    PyObject* positional = PyTuple_New(count);
    if (positional == nullptr) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        Py_INCREF(arguments[i]);
        PyTuple_SET_ITEM(positional, i, arguments[i]);
    }
    PyObject* named = nullptr;
    if (keywords != nullptr && PyTuple_GET_SIZE(keywords) > 0) {
        named = PyDict_New();
        for (Py_ssize_t i = 0; named != nullptr && i < PyTuple_GET_SIZE(keywords); ++i) {
            if (PyDict_SetItem(named, PyTuple_GET_ITEM(keywords, i), arguments[count + i]) != 0) {
                Py_CLEAR(named);
            }
        }
        if (named == nullptr) {
            Py_DECREF(positional);
            return nullptr;
        }
    }
    PyObject* result = Py_TYPE(method)->tp_call(method, positional, named);
    Py_DECREF(positional);
    Py_XDECREF(named);
    return result;
}

void noteQuickForm(const char* name, TermWithTerm form) {
    noteFirst(name, &QuickForms::termNoted, &QuickForms::withTerm, form);
}
void noteQuickForm(const char* name, TermWithLong form) {
    noteFirst(name, &QuickForms::integerNoted, &QuickForms::withLong, form);
}
void noteQuickForm(const char* name, TermWithInt) {
    noteFirst(name, &QuickForms::integerNoted, &QuickForms::withLong, TermWithLong{});
}
void noteQuickForm(const char* name, TermWithDouble form) {
    noteFirst(name, &QuickForms::realNoted, &QuickForms::withDouble, form);
}
void noteQuickForm(const char* name, TermWithFloat) {
    noteFirst(name, &QuickForms::realNoted, &QuickForms::withDouble, TermWithDouble{});
}

void installQuickForms(py::handle termClass) {
    table.termInfo = py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(termClass.ptr()));
    if (table.termInfo == nullptr) {
        throw std::logic_error("the direct call path is installed on a class the binding does not know");
    }
    for (std::size_t i = 0; i < table.size; ++i) {
        // The class attribute is the instance method around the function object that Python calls.
        PyObject* attribute = PyDict_GetItemString(reinterpret_cast<PyTypeObject*>(termClass.ptr())->tp_dict,
                                                   table.forms[i].name);
        if (attribute == nullptr || !PyInstanceMethod_Check(attribute) ||
            !PyCFunction_Check(PyInstanceMethod_GET_FUNCTION(attribute))) {
            throw std::logic_error("the direct call path found no registered method to stand in front of");
        }
        reinterpret_cast<PyCFunctionObject*>(PyInstanceMethod_GET_FUNCTION(attribute))->vectorcall = quickCalls[i];
    }
}

}  // namespace Binding
