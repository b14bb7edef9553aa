#pragma once

#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

// Registration of overload families from tables of parameter types.
//
// Many Python methods exist in a fixed set of operand forms (Term with Term, Term with each number type,
// each number type with Term, ...) that differ only in the parameter types. The order of the forms is part
// of the interface, because the binding tries the overloads of a name in registration order: a form list
// states it once, and `defForms` registers one overload per entry, in list order, each calling the same
// operation with the parameters converted to that entry's types.
//
//   using Forms = FormList<Form<Term, Term>, Form<Term, long>, Form<long, Term>>;
//   defForms(env, "leq", Forms{}, [](Nevora::Env& e, const auto&... a) { return e.leq(a...); });
//
// The operation receives the bound object (or, for `defRawForms`, nothing) followed by the converted
// arguments; `Tail` types are appended to every form (the name of the `enforce_` family, for example), and
// `extra` (argument names, defaults, docstrings, flags) goes to every definition.

namespace Binding {

template <typename... Parameters>
struct Form {};

template <typename... Forms>
struct FormList {};

// Concatenation of form lists, for families whose order is built from smaller lists.
template <typename... Lists>
struct JoinForms;
template <typename... A>
struct JoinForms<FormList<A...>> {
    using type = FormList<A...>;
};
template <typename... A, typename... B, typename... Rest>
struct JoinForms<FormList<A...>, FormList<B...>, Rest...> {
    using type = typename JoinForms<FormList<A..., B...>, Rest...>::type;
};
template <typename... Lists>
using Join = typename JoinForms<Lists...>::type;

// Numbers are taken by value, everything else (handles, lists, strings) by constant reference, so that a
// missing handle (`None`) is refused by the binding and the next form is tried.
template <typename T>
using Parameter = std::conditional_t<std::is_arithmetic_v<T>, T, const T&>;

namespace detail {

template <typename Class, typename Tail, typename FormT>
struct FormDefiner;

template <typename Class, typename... Tail, typename... Parameters>
struct FormDefiner<Class, Form<Tail...>, Form<Parameters...>> {
    template <typename Operation, typename... Extra>
    static void define(Class& cls, const char* name, Operation operation, const Extra&... extra) {
        using Self = typename Class::type;
        cls.def(
            name,
            [operation](Self& self, Parameter<Parameters>... arguments, Parameter<Tail>... tail) {
                return operation(self, arguments..., tail...);
            },
            extra...);
    }
};

}  // namespace detail

// One overload of `name` on `cls` per form, in list order.
template <typename... Tail, typename Class, typename Operation, typename... Forms, typename... Extra>
void defForms(Class& cls, const char* name, FormList<Forms...>, Operation operation, const Extra&... extra) {
    (detail::FormDefiner<Class, Form<Tail...>, Forms>::define(cls, name, operation, extra...), ...);
}

// The number types of an operand position, in the order in which their forms are registered: 64-bit before
// 32-bit integers and double before single precision, so that an int reaches the 64-bit form and a float
// the double form while the narrower forms stay registered behind them.
template <typename Term>
using TermWithNumbers = FormList<Form<Term, long>, Form<Term, int>, Form<Term, double>,
                                 Form<Term, float>>;
template <typename Term>
using NumbersWithTerm = FormList<Form<long, Term>, Form<int, Term>, Form<double, Term>,
                                 Form<float, Term>>;

}  // namespace Binding
