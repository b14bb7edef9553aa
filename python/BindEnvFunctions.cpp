#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindEnv.hpp"
#include "python/Forms.hpp"

namespace py = pybind11;

namespace Binding {

namespace {

using Nevora::Constraint;
using Nevora::Env;
using Nevora::Term;

// Operand forms of the comparisons and of the enforce_ family: per number type, the Term-first form before
// the number-first form.
using ComparisonForms = FormList<Form<Term, Term>, Form<Term, long>, Form<long, Term>,
                                 Form<Term, int>, Form<int, Term>, Form<Term, double>,
                                 Form<double, Term>, Form<Term, float>, Form<float, Term>>;

// The two-operand abs: every Term-first form, then every number-first form.
using AbsoluteDifferenceForms =
    Join<FormList<Form<Term, Term>>, TermWithNumbers<Term>, NumbersWithTerm<Term>>;

// eucl, power, round_mod, round_div and div have no 64-bit form for a number on the right: an int beyond 32
// bits goes on to the double form.
using ArithmeticForms = Join<FormList<Form<Term, Term>, Form<Term, int>,
                                      Form<Term, double>, Form<Term, float>>,
                             NumbersWithTerm<Term>>;

// power_round_exp has no form with a number as exponent.
using RoundedExponentForms = Join<NumbersWithTerm<Term>, FormList<Form<Term, Term>>>;

// if_: a Term branch with each kind of other branch, each kind of constant branch with a Term, then every
// pair of constants. The order lets the 64-bit and double forms take every int and float, and the integer
// forms take True and False before a bool form can; bool forms are reached by None and other objects that
// only have a truth value.
template <typename Then>
using ConstantOtherwise =
    FormList<Form<Term, Then, long>, Form<Term, Then, double>, Form<Term, Then, int>,
             Form<Term, Then, float>, Form<Term, Then, bool>>;
using ConditionalForms =
    Join<FormList<Form<Term, Term, Term>, Form<Term, Term, long>,
                  Form<Term, Term, int>, Form<Term, Term, double>,
                  Form<Term, Term, float>, Form<Term, Term, bool>>,
         FormList<Form<Term, long, Term>, Form<Term, int, Term>,
                  Form<Term, double, Term>, Form<Term, float, Term>,
                  Form<Term, bool, Term>>,
         ConstantOtherwise<long>, ConstantOtherwise<double>, ConstantOtherwise<int>, ConstantOtherwise<float>,
         ConstantOtherwise<bool>>;

using UnaryFunction = Term (Env::*)(const Term&);
// The one-operand functions in their registration order.
const std::pair<const char*, UnaryFunction> unaryFunctions[] = {
    {"abs", &Env::abs},     {"sqr", &Env::sqr},       {"sqrt", &Env::sqrt},   {"norm_cdf", &Env::norm_cdf},
    {"probit", &Env::probit}, {"exp", &Env::exp},     {"log", &Env::log},     {"min_0", &Env::min_0},
    {"max_0", &Env::max_0}, {"sin", &Env::sin},       {"cos", &Env::cos},     {"ceil", &Env::ceil},
    {"floor", &Env::floor}, {"round", &Env::round},   {"trunc", &Env::trunc},
};

// The facade operation of each name, for every operand form at once.
#define KALNEVORA_FACADE(NAME) [](Env& self, const auto&... operands) { return self.NAME(operands...); }

}  // namespace

void bindConstraintsAndFunctions(EnvClass& env) {
    env.def("enforce", &Env::enforce, py::arg("constraint"), py::arg("name") = "");
    env.def("unenforce", &Env::unenforce, py::arg("constraint"));

    auto defPosting = [&env](const char* name, auto operation) {
        defForms<std::string>(env, name, ComparisonForms{}, operation, py::arg("term_a"), py::arg("term_b"),
                              py::arg("name") = "");
    };
    defPosting("enforce_leq", KALNEVORA_FACADE(enforce_leq));
    defPosting("enforce_lt", KALNEVORA_FACADE(enforce_lt));
    defPosting("enforce_geq", KALNEVORA_FACADE(enforce_geq));
    defPosting("enforce_gt", KALNEVORA_FACADE(enforce_gt));
    defPosting("enforce_eq", KALNEVORA_FACADE(enforce_eq));
    defPosting("enforce_neq", KALNEVORA_FACADE(enforce_neq));

    for (const auto& [name, function] : unaryFunctions) {
        env.def(name, function);
    }
    defForms(env, "abs", AbsoluteDifferenceForms{}, KALNEVORA_FACADE(abs));

    defForms(env, "eucl", ArithmeticForms{}, KALNEVORA_FACADE(eucl));
    defForms(env, "power_round_exp", RoundedExponentForms{}, KALNEVORA_FACADE(power_round_exp), py::arg("base"),
             py::arg("exponent"));
    defForms(env, "power", ArithmeticForms{}, KALNEVORA_FACADE(power), py::arg("base"), py::arg("exponent"));
    defForms(env, "round_mod", ArithmeticForms{}, KALNEVORA_FACADE(round_mod), py::arg("target"),
             py::arg("modulus"));
    defForms(env, "round_div", ArithmeticForms{}, KALNEVORA_FACADE(round_div), py::arg("target"),
             py::arg("divisor"));
    defForms(env, "div", ArithmeticForms{}, KALNEVORA_FACADE(div), py::arg("target"), py::arg("divisor"));
}

void bindConditionalTerms(EnvClass& env) {
    defForms(env, "if_", ConditionalForms{}, KALNEVORA_FACADE(if_), py::arg("condition"), py::arg("then"),
             py::arg("otherwise"));
    env.def("scalar_product", &Env::scalar_product);
}

void bindViolationTerms(EnvClass& env) {
    env.def("infeasbility", &Env::infeasbility);
    env.def("fulfills_all_constraints_posted_so_far", &Env::fulfills_all_constraints_posted_so_far);
}

void bindComparisons(EnvClass& env) {
    defForms(env, "leq", ComparisonForms{}, KALNEVORA_FACADE(leq));
    defForms(env, "lt", ComparisonForms{}, KALNEVORA_FACADE(lt));
    defForms(env, "geq", ComparisonForms{}, KALNEVORA_FACADE(geq));
    defForms(env, "gt", ComparisonForms{}, KALNEVORA_FACADE(gt));
    defForms(env, "eq", ComparisonForms{}, KALNEVORA_FACADE(eq));
    defForms(env, "neq", ComparisonForms{}, KALNEVORA_FACADE(neq));
    // A second registration of enforce, without argument names: the first one takes every call it could.
    env.def("enforce", &Env::enforce);
}

#undef KALNEVORA_FACADE

}  // namespace Binding
