#pragma once

#include <string>
#include <vector>

#include "api/Handles.hpp"

namespace Nevora {

// T inside Depth levels of std::vector: the nested lists that `Env::convert` turns into terms.
template <typename T, int Depth>
struct NestedListOf {
    using type = std::vector<typename NestedListOf<T, Depth - 1>::type>;
};
template <typename T>
struct NestedListOf<T, 0> {
    using type = T;
};
template <typename T, int Depth>
using NestedList = typename NestedListOf<T, Depth>::type;

// The environment handle: the modelling interface of one implementation environment.
//
// Each operation checks its arguments, reports a user error as std::runtime_error (Python's PyExp) with
// the system's own message and delegates the work to the implementation environment. The implementation
// environment lives from the Python constructor until `end()`; afterwards `env` is null. Operations that
// build a term from other terms then quietly return an empty term, as they do for an empty operand;
// every other operation, except `version` and `end`, refuses with "This environment has ended.\n".
// A term of an ended environment is refused by every operation, and so is a term of another environment
// (with the operation's own message where it has one).
//
// A number given in place of a term becomes a new constant of the environment: an int or a long an
// integer, a float (widened exactly) or a double a double, a bool a bool.
class Env {
public:
    // Null after `end()`.
    Nevora_Impl::Env* env = nullptr;

    // --- the environment itself ----------------------------------------------------------------------
    // "Brantovix Nevora Version 2.2.0", also after `end()`.
    std::string version() const;
    // Destroys the implementation environment with every object of the model; a second call does
    // nothing.
    void end();

    // Takes a decision variable out of the search, a data term out of the evaluation, or switches a
    // composite term off; constants are left alone. Lists are handled in order and stop at the first
    // failure, keeping what was done before it.
    void freeze_term(const Term& term);
    void freeze_terms(const std::vector<Term>& terms);
    void unfreeze_term(const Term& term);
    void unfreeze_terms(const std::vector<Term>& terms);

    // Seeds this environment and its scenario environment, and reseeds the process-wide generator now.
    void seed(int seed);
    // Stored for the next optimisation run.
    void prune_seeds();
    void do_not_prune_seeds();
    void set_parallel_coordination_parameters(double coordinationInterval, double initialCoordinationAfter);
    void clean_solution(int maxIter);
    // Keeps `resolution` samples per random term and about 300 * (1 - speed) live scenarios (at least
    // one, at most `resolution`); the next evaluation draws new live scenarios.
    void set_stochastic_parameters(int resolution, double speed);

    long get_number_evaluations();
    long get_number_variables();
    long get_number_constraints();
    StatusType get_status();

    // --- constants ---------------------------------------------------------------------------------------
    Term convert(bool value);
    Term convert(int value);
    Term convert(long value);
    Term convert(float value);
    Term convert(double value);
    // Lists of the same shape, one new constant per element, made in row-major order. The elements of a
    // bool list become the integers 1 and 0.
    std::vector<Term> convert(const std::vector<bool>& values);
    NestedList<Term, 1> convert(const NestedList<int, 1>& values);
    NestedList<Term, 1> convert(const NestedList<long, 1>& values);
    NestedList<Term, 1> convert(const NestedList<double, 1>& values);
    NestedList<Term, 1> convert(const NestedList<float, 1>& values);
    NestedList<Term, 2> convert(const NestedList<int, 2>& values);
    NestedList<Term, 2> convert(const NestedList<long, 2>& values);
    NestedList<Term, 2> convert(const NestedList<double, 2>& values);
    NestedList<Term, 2> convert(const NestedList<float, 2>& values);
    NestedList<Term, 3> convert(const NestedList<int, 3>& values);
    NestedList<Term, 3> convert(const NestedList<long, 3>& values);
    NestedList<Term, 3> convert(const NestedList<double, 3>& values);
    NestedList<Term, 3> convert(const NestedList<float, 3>& values);
    NestedList<Term, 4> convert(const NestedList<int, 4>& values);
    NestedList<Term, 4> convert(const NestedList<long, 4>& values);
    NestedList<Term, 4> convert(const NestedList<double, 4>& values);
    NestedList<Term, 4> convert(const NestedList<float, 4>& values);
    NestedList<Term, 5> convert(const NestedList<int, 5>& values);
    NestedList<Term, 5> convert(const NestedList<long, 5>& values);
    NestedList<Term, 5> convert(const NestedList<double, 5>& values);
    NestedList<Term, 5> convert(const NestedList<float, 5>& values);
    NestedList<Term, 6> convert(const NestedList<int, 6>& values);
    NestedList<Term, 6> convert(const NestedList<long, 6>& values);
    NestedList<Term, 6> convert(const NestedList<double, 6>& values);
    NestedList<Term, 6> convert(const NestedList<float, 6>& values);

    // --- decision variables ------------------------------------------------------------------------------
    // A range of a single value makes no variable but a constant of that value (an integer constant for
    // a categorical variable with a single allowed value and no initial value, a double otherwise).
    // Integer ranges shrink to the integers inside; integer start values are rounded, halves away from
    // zero. Without a start value a variable starts at its lower bound (at its smallest allowed value).
    Term continuous(double low, double high);
    Term continuous(double low, double high, double init);
    Term ordinal(double low, double high);
    // A start value outside the range is moved to the nearest bound.
    Term ordinal(double low, double high, double init);
    Term categorical(double low, double high);
    Term categorical(double low, double high, double init);
    // Only the allowed values inside the range count, each once.
    Term categorical(double low, double high, const std::vector<long>& allowed);
    Term categorical(double low, double high, const std::vector<long>& allowed, double init);

    // --- comparisons and constraints -------------------------------------------------------------------
    // A constraint is a term that is 0 while it holds and at least 3 while it does not. Every term operand
    // must be deterministic. The comparisons only build the constraint; the enforce_ operations build it
    // and post it under `name` (an empty name becomes the constraint's position in the posted list).
    Constraint leq(const Term& a, const Term& b);
    Constraint leq(const Term& a, int b);
    Constraint leq(const Term& a, long b);
    Constraint leq(const Term& a, float b);
    Constraint leq(const Term& a, double b);
    Constraint leq(int a, const Term& b);
    Constraint leq(long a, const Term& b);
    Constraint leq(float a, const Term& b);
    Constraint leq(double a, const Term& b);

    Constraint lt(const Term& a, const Term& b);
    Constraint lt(const Term& a, int b);
    Constraint lt(const Term& a, long b);
    Constraint lt(const Term& a, float b);
    Constraint lt(const Term& a, double b);
    Constraint lt(int a, const Term& b);
    Constraint lt(long a, const Term& b);
    Constraint lt(float a, const Term& b);
    Constraint lt(double a, const Term& b);

    Constraint geq(const Term& a, const Term& b);
    Constraint geq(const Term& a, int b);
    Constraint geq(const Term& a, long b);
    Constraint geq(const Term& a, float b);
    Constraint geq(const Term& a, double b);
    Constraint geq(int a, const Term& b);
    Constraint geq(long a, const Term& b);
    Constraint geq(float a, const Term& b);
    Constraint geq(double a, const Term& b);

    Constraint gt(const Term& a, const Term& b);
    Constraint gt(const Term& a, int b);
    Constraint gt(const Term& a, long b);
    Constraint gt(const Term& a, float b);
    Constraint gt(const Term& a, double b);
    Constraint gt(int a, const Term& b);
    Constraint gt(long a, const Term& b);
    Constraint gt(float a, const Term& b);
    Constraint gt(double a, const Term& b);

    Constraint eq(const Term& a, const Term& b);
    Constraint eq(const Term& a, int b);
    Constraint eq(const Term& a, long b);
    Constraint eq(const Term& a, float b);
    Constraint eq(const Term& a, double b);
    Constraint eq(int a, const Term& b);
    Constraint eq(long a, const Term& b);
    Constraint eq(float a, const Term& b);
    Constraint eq(double a, const Term& b);

    Constraint neq(const Term& a, const Term& b);
    Constraint neq(const Term& a, int b);
    Constraint neq(const Term& a, long b);
    Constraint neq(const Term& a, float b);
    Constraint neq(const Term& a, double b);
    Constraint neq(int a, const Term& b);
    Constraint neq(long a, const Term& b);
    Constraint neq(float a, const Term& b);
    Constraint neq(double a, const Term& b);

    void enforce_leq(const Term& a, const Term& b, const std::string& name);
    void enforce_leq(const Term& a, int b, const std::string& name);
    void enforce_leq(const Term& a, long b, const std::string& name);
    void enforce_leq(const Term& a, float b, const std::string& name);
    void enforce_leq(const Term& a, double b, const std::string& name);
    void enforce_leq(int a, const Term& b, const std::string& name);
    void enforce_leq(long a, const Term& b, const std::string& name);
    void enforce_leq(float a, const Term& b, const std::string& name);
    void enforce_leq(double a, const Term& b, const std::string& name);

    void enforce_lt(const Term& a, const Term& b, const std::string& name);
    void enforce_lt(const Term& a, int b, const std::string& name);
    void enforce_lt(const Term& a, long b, const std::string& name);
    void enforce_lt(const Term& a, float b, const std::string& name);
    void enforce_lt(const Term& a, double b, const std::string& name);
    void enforce_lt(int a, const Term& b, const std::string& name);
    void enforce_lt(long a, const Term& b, const std::string& name);
    void enforce_lt(float a, const Term& b, const std::string& name);
    void enforce_lt(double a, const Term& b, const std::string& name);

    void enforce_geq(const Term& a, const Term& b, const std::string& name);
    void enforce_geq(const Term& a, int b, const std::string& name);
    void enforce_geq(const Term& a, long b, const std::string& name);
    void enforce_geq(const Term& a, float b, const std::string& name);
    void enforce_geq(const Term& a, double b, const std::string& name);
    void enforce_geq(int a, const Term& b, const std::string& name);
    void enforce_geq(long a, const Term& b, const std::string& name);
    void enforce_geq(float a, const Term& b, const std::string& name);
    void enforce_geq(double a, const Term& b, const std::string& name);

    void enforce_gt(const Term& a, const Term& b, const std::string& name);
    void enforce_gt(const Term& a, int b, const std::string& name);
    void enforce_gt(const Term& a, long b, const std::string& name);
    void enforce_gt(const Term& a, float b, const std::string& name);
    void enforce_gt(const Term& a, double b, const std::string& name);
    void enforce_gt(int a, const Term& b, const std::string& name);
    void enforce_gt(long a, const Term& b, const std::string& name);
    void enforce_gt(float a, const Term& b, const std::string& name);
    void enforce_gt(double a, const Term& b, const std::string& name);

    void enforce_eq(const Term& a, const Term& b, const std::string& name);
    void enforce_eq(const Term& a, int b, const std::string& name);
    void enforce_eq(const Term& a, long b, const std::string& name);
    void enforce_eq(const Term& a, float b, const std::string& name);
    void enforce_eq(const Term& a, double b, const std::string& name);
    void enforce_eq(int a, const Term& b, const std::string& name);
    void enforce_eq(long a, const Term& b, const std::string& name);
    void enforce_eq(float a, const Term& b, const std::string& name);
    void enforce_eq(double a, const Term& b, const std::string& name);

    void enforce_neq(const Term& a, const Term& b, const std::string& name);
    void enforce_neq(const Term& a, int b, const std::string& name);
    void enforce_neq(const Term& a, long b, const std::string& name);
    void enforce_neq(const Term& a, float b, const std::string& name);
    void enforce_neq(const Term& a, double b, const std::string& name);
    void enforce_neq(int a, const Term& b, const std::string& name);
    void enforce_neq(long a, const Term& b, const std::string& name);
    void enforce_neq(float a, const Term& b, const std::string& name);
    void enforce_neq(double a, const Term& b, const std::string& name);

    // Posts a constraint built before; nothing about it is checked but that it is a usable handle.
    void enforce(const Constraint& constraint, const std::string& name);
    // Withdraws the first posted entry of the constraint: the last posted constraint takes its place (and
    // its name); nothing happens when it is not posted.
    void unenforce(const Constraint& constraint);
    // The total violation of the constraints posted so far (later posts and withdrawals do not count).
    Term infeasbility();
    // True while that total violation is at most 0.5, that is while none of those constraints is broken.
    Term fulfills_all_constraints_posted_so_far();

    // --- functions ---------------------------------------------------------------------------------------
    // An empty operand, or an ended environment, gives an empty term.
    Term div(const Term& a, const Term& b);
    Term div(const Term& a, int b);
    Term div(const Term& a, float b);
    Term div(const Term& a, double b);
    Term div(int a, const Term& b);
    Term div(long a, const Term& b);
    Term div(float a, const Term& b);
    Term div(double a, const Term& b);

    Term round_div(const Term& a, const Term& b);
    Term round_div(const Term& a, int b);
    Term round_div(const Term& a, float b);
    Term round_div(const Term& a, double b);
    Term round_div(int a, const Term& b);
    Term round_div(long a, const Term& b);
    Term round_div(float a, const Term& b);
    Term round_div(double a, const Term& b);

    Term round_mod(const Term& a, const Term& b);
    Term round_mod(const Term& a, int b);
    Term round_mod(const Term& a, float b);
    Term round_mod(const Term& a, double b);
    Term round_mod(int a, const Term& b);
    Term round_mod(long a, const Term& b);
    Term round_mod(float a, const Term& b);
    Term round_mod(double a, const Term& b);

    Term power(const Term& a, const Term& b);
    Term power(const Term& a, int b);
    Term power(const Term& a, float b);
    Term power(const Term& a, double b);
    Term power(int a, const Term& b);
    Term power(long a, const Term& b);
    Term power(float a, const Term& b);
    Term power(double a, const Term& b);

    Term eucl(const Term& a, const Term& b);
    Term eucl(const Term& a, int b);
    Term eucl(const Term& a, float b);
    Term eucl(const Term& a, double b);
    Term eucl(int a, const Term& b);
    Term eucl(long a, const Term& b);
    Term eucl(float a, const Term& b);
    Term eucl(double a, const Term& b);

    Term abs(const Term& a, const Term& b);
    Term abs(const Term& a, int b);
    Term abs(const Term& a, long b);
    Term abs(const Term& a, float b);
    Term abs(const Term& a, double b);
    Term abs(int a, const Term& b);
    Term abs(long a, const Term& b);
    Term abs(float a, const Term& b);
    Term abs(double a, const Term& b);

    Term power_round_exp(const Term& a, const Term& b);
    Term power_round_exp(int a, const Term& b);
    Term power_round_exp(long a, const Term& b);
    Term power_round_exp(float a, const Term& b);
    Term power_round_exp(double a, const Term& b);

    Term abs(const Term& a);
    Term sqr(const Term& a);
    Term sqrt(const Term& a);
    Term norm_cdf(const Term& a);
    Term probit(const Term& a);
    Term exp(const Term& a);
    Term log(const Term& a);
    Term min_0(const Term& a);
    Term max_0(const Term& a);
    Term sin(const Term& a);
    Term cos(const Term& a);
    Term ceil(const Term& a);
    Term floor(const Term& a);
    Term round(const Term& a);
    Term trunc(const Term& a);

    // The sum of a[i] * b[i]; lists of different lengths are refused.
    Term scalar_product(const std::vector<Term>& a, const std::vector<Term>& b);

    // --- conditional terms -------------------------------------------------------------------------------
    // The value of `then` while `condition` is true, of `otherwise` while it is false; the term follows
    // only the condition and the branch it selects. An empty operand gives an empty term.
    Term if_(const Term& condition, const Term& then, const Term& otherwise);
    Term if_(const Term& condition, const Term& then, int otherwise);
    Term if_(const Term& condition, const Term& then, long otherwise);
    Term if_(const Term& condition, const Term& then, float otherwise);
    Term if_(const Term& condition, const Term& then, double otherwise);
    Term if_(const Term& condition, const Term& then, bool otherwise);
    Term if_(const Term& condition, int then, const Term& otherwise);
    Term if_(const Term& condition, int then, int otherwise);
    Term if_(const Term& condition, int then, long otherwise);
    Term if_(const Term& condition, int then, float otherwise);
    Term if_(const Term& condition, int then, double otherwise);
    Term if_(const Term& condition, int then, bool otherwise);
    Term if_(const Term& condition, long then, const Term& otherwise);
    Term if_(const Term& condition, long then, int otherwise);
    Term if_(const Term& condition, long then, long otherwise);
    Term if_(const Term& condition, long then, float otherwise);
    Term if_(const Term& condition, long then, double otherwise);
    Term if_(const Term& condition, long then, bool otherwise);
    Term if_(const Term& condition, float then, const Term& otherwise);
    Term if_(const Term& condition, float then, int otherwise);
    Term if_(const Term& condition, float then, long otherwise);
    Term if_(const Term& condition, float then, float otherwise);
    Term if_(const Term& condition, float then, double otherwise);
    Term if_(const Term& condition, float then, bool otherwise);
    Term if_(const Term& condition, double then, const Term& otherwise);
    Term if_(const Term& condition, double then, int otherwise);
    Term if_(const Term& condition, double then, long otherwise);
    Term if_(const Term& condition, double then, float otherwise);
    Term if_(const Term& condition, double then, double otherwise);
    Term if_(const Term& condition, double then, bool otherwise);
    Term if_(const Term& condition, bool then, const Term& otherwise);
    Term if_(const Term& condition, bool then, int otherwise);
    Term if_(const Term& condition, bool then, long otherwise);
    Term if_(const Term& condition, bool then, float otherwise);
    Term if_(const Term& condition, bool then, double otherwise);
    Term if_(const Term& condition, bool then, bool otherwise);
};

}  // namespace Nevora
