#include <stdexcept>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "api/TermOperators.hpp"
#include "python/BindApi.hpp"
#include "python/QuickOperators.hpp"
#include "python/StdoutRedirect.hpp"

namespace py = pybind11;

namespace Binding {

namespace {

using TermClass = py::class_<Nevora::Term>;

constexpr const char* truthValueRefusal =
    "You cannot use Nevora::Term in combination with 'and', 'or', and 'not'\n\t Please use the corresponding "
    "environment functions\nNOTE: This message may be the result of Python trying to convert a Term into a "
    "Boolean value implicitly, for example when using Env::convert on a list that contains Terms.\n";

// How the forms of one operator share their Python names. Python answers `c op t` for a number c by calling
// the reflected method of t: `__radd__` and the like for arithmetic, the mirrored comparison for an order
// (`c <= t` calls `t.__ge__(c)`), and the same name for `==` and `!=`.
enum class Layout {
    // Per number type, the Term-first form and then the number-first form.
    TermFirst,
    // Both forms of a number type share one name; the number-first form comes first.
    NumberFirst,
};

// The forms as plain functions of the Term the method is called on, for the direct way of the common calls
// (python/QuickOperators.hpp). The operators are lambdas without captures.
template <typename Operator>
Nevora::Term withTerm(const Nevora::Term& self, const Nevora::Term& other) {
    return Operator{}(self, other);
}
template <typename Operator, typename Number>
Nevora::Term termFirst(const Nevora::Term& self, Number number) {
    return Operator{}(self, number);
}
template <typename Operator, typename Number>
Nevora::Term numberFirst(const Nevora::Term& self, Number number) {
    return Operator{}(number, self);
}

template <typename Number, typename Operator>
void defNumberForms(TermClass& term, const char* forward, const char* reflected, Layout layout, Operator) {
    auto defTermFirst = [&term, forward]() {
        term.def(forward, &termFirst<Operator, Number>, py::is_operator());
        noteQuickForm(forward, &termFirst<Operator, Number>);
    };
    auto defNumberFirst = [&term, reflected]() {
        term.def(reflected, &numberFirst<Operator, Number>, py::is_operator());
        noteQuickForm(reflected, &numberFirst<Operator, Number>);
    };
    if (layout == Layout::NumberFirst) {
        defNumberFirst();
        defTermFirst();
    } else {
        defTermFirst();
        defNumberFirst();
    }
}

// The nine forms of one operator: Term with Term, then long, int, double and float, each on both sides. The
// operator flag makes an operand that no form takes give NotImplemented, so Python goes on to the other
// operand and finally raises its own TypeError (or, for == and !=, compares identities).
template <typename Operator>
void defOperator(TermClass& term, const char* forward, const char* reflected, Layout layout, Operator op) {
    term.def(forward, &withTerm<Operator>, py::is_operator());
    noteQuickForm(forward, &withTerm<Operator>);
    defNumberForms<long>(term, forward, reflected, layout, op);
    defNumberForms<int>(term, forward, reflected, layout, op);
    defNumberForms<double>(term, forward, reflected, layout, op);
    defNumberForms<float>(term, forward, reflected, layout, op);
}

// The operators in their registration order; Python's `^` is the power.
void defOperators(TermClass& term) {
    defOperator(term, "__add__", "__radd__", Layout::TermFirst, [](const auto& a, const auto& b) { return a + b; });
    defOperator(term, "__sub__", "__rsub__", Layout::TermFirst, [](const auto& a, const auto& b) { return a - b; });
    defOperator(term, "__mul__", "__rmul__", Layout::TermFirst, [](const auto& a, const auto& b) { return a * b; });
    defOperator(term, "__truediv__", "__rtruediv__", Layout::TermFirst,
                [](const auto& a, const auto& b) { return a / b; });
    defOperator(term, "__mod__", "__rmod__", Layout::TermFirst, [](const auto& a, const auto& b) { return a % b; });
    defOperator(term, "__xor__", "__rxor__", Layout::TermFirst, [](const auto& a, const auto& b) { return a ^ b; });
    defOperator(term, "__le__", "__ge__", Layout::TermFirst, [](const auto& a, const auto& b) { return a <= b; });
    defOperator(term, "__lt__", "__gt__", Layout::TermFirst, [](const auto& a, const auto& b) { return a < b; });
    defOperator(term, "__ge__", "__le__", Layout::TermFirst, [](const auto& a, const auto& b) { return a >= b; });
    defOperator(term, "__gt__", "__lt__", Layout::TermFirst, [](const auto& a, const auto& b) { return a > b; });
    defOperator(term, "__eq__", "__eq__", Layout::NumberFirst, [](const auto& a, const auto& b) { return a == b; });
    defOperator(term, "__ne__", "__ne__", Layout::NumberFirst, [](const auto& a, const auto& b) { return a != b; });
}

}  // namespace

void bindTermClasses(py::module_& module) {
    // No constructor and no methods: constraints come from Env methods and only go back into them.
    py::class_<Nevora::Constraint>(module, "Constraint");

    TermClass term(module, "Term");
    term.def(py::init([]() { return Nevora::Term(); }));
    // No Python value converts to the value type, so this form only serves C++.
    term.def(py::init([](Nevora::Env& env, DataStructures::Value value) { return env.constant(value); }));

    defOperators(term);
    installQuickForms(term);

    term.def("__bool__",
             [](const Nevora::Term&) -> bool { throw std::runtime_error(truthValueRefusal); });
    term.def("not_", [](const Nevora::Term& self) { return self.not_(); });
    term.def("__neg__", [](const Nevora::Term& self) { return -self; });
    term.def("get_value", &Nevora::Term::get_value);
    term.def("status_ok", &Nevora::Term::status_ok);
    term.def("is_deterministic", &Nevora::Term::is_deterministic);
    term.def("get_values", &Nevora::Term::get_values);

    // A float reaches the first form; an int, and so a bool, the second: True is stored as the integer 1.
    // The Boolean form is reached only in the converting pass (None stores false).
    constexpr const char* setValueDoc = "Assign value to term, update other terms if evaluate=True";
    using Redirect = py::call_guard<StdoutRedirect>;
    term.def("set_value", py::overload_cast<double, bool>(&Nevora::Term::set_value, py::const_),
             setValueDoc, py::arg("value"), py::arg("evaluate") = true, Redirect());
    term.def("set_value", py::overload_cast<long, bool>(&Nevora::Term::set_value, py::const_),
             setValueDoc, py::arg("value"), py::arg("evaluate") = true, Redirect());
    term.def("set_value", py::overload_cast<bool, bool>(&Nevora::Term::set_value, py::const_),
             setValueDoc, py::arg("value"), py::arg("evaluate") = true, Redirect());
}

}  // namespace Binding
