#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/Handles.hpp"
#include "core/NestedVector.hpp"
#include "core/Value.hpp"
#include "stochastic/UserInterfaces.hpp"

namespace Nevora {

// T inside Depth levels of std::vector: the nested lists that `Env::convert`, `Env::tensor` and `Env::canvas`
// take.
template <typename T, int Depth>
using NestedList = Nevora_Impl::NestedVector<T, Depth>;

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
// Every operation that builds (terms, variables, structures, constraints, handles and their getters) is
// one build scope (core/BuildScope.hpp): when it fails, by a refusal, a user object's error or memory that
// runs out, it leaves the environment as it found it, usable. Sizes given as numbers are checked against
// the memory that can be had before anything is made ("Not enough memory to create ... of this size!\n").
//
// A number given in place of a term becomes a new constant of the environment: an int or a long an
// integer, a float (widened exactly) or a double a double, a bool a bool.
class Env {
public:
    // Null after `end()`.
    Nevora_Impl::Env* env = nullptr;

    // --- the environment itself ----------------------------------------------------------------------
    // A handle with a new implementation environment. Process and run number matter only to the
    // optimisation calls, which coordinate a parallel search with them.
    static std::unique_ptr<Env> create(int processNumber, int runNumber, bool stochastic);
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

    // Seeds this environment and its scenario environment, and reseeds the calling thread's generator now.
    void seed(int seed);
    // Brings every term of the model up to date; a stochastic environment draws its live scenarios first
    // when none are drawn yet.
    void evaluate();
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
    // A constant of the value's kind (a double for any kind but bool and integer).
    Term constant(const DataStructures::Value& value);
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

    // --- permutations and convex combinations ----------------------------------------------------------
    // A permutation of the elements 0 .. n-1, n being numberOfPositions or the length of init (the element
    // at each position). With precedences, entry i lists the elements that must come after element i (at
    // most n lists of elements 0 .. n-1), and the order is read through the precedence repair.
    // transitionLevel: how often the search swaps elements rather than moving one to another position.
    Permutation permutation(int numberOfPositions, double transitionLevel);
    Permutation permutation(const std::vector<int>& init, double transitionLevel);
    Permutation permutation(int numberOfPositions, const std::vector<std::vector<int>>& precedences,
                            double transitionLevel);
    Permutation permutation(const std::vector<int>& init, const std::vector<std::vector<int>>& precedences,
                            double transitionLevel);
    // size non-negative terms summing to 1, starting at random or at init (values in [0, 1] summing to 1
    // within 0.001; a faulty init is also reported on standard output).
    ConvexCombination convex_combination(int size);
    ConvexCombination convex_combination(const std::vector<double>& init);
    // size integral parts summing to total, starting at random or at init (values in [0, total] summing to
    // total).
    ConvexCombination split_total(int size, long total);
    ConvexCombination split_total(const std::vector<long>& init, long total);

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

    // --- search hints, search parameters, reports and solution files --------------------------------
    // Hints for the search; `variable` must be a decision variable of this environment ("Must provide a
    // variable to set variable priority!"), the other terms usable terms of it. A value is proposed
    // while its condition is the bool true; a variable's priority is the sum of its priority terms, and a
    // true block term sets it aside.
    void variable_assignment_preference(const Term& variable, const Term& value,
                                        const Term& condition);
    void variable_priority(const Term& variable, const Term& priority);
    void variable_block(const Term& variable, const Term& block);
    // At every new best solution, each record whose condition holds (value at most 0.5) takes `value` out
    // of the variable's available values. The list form takes lists of one length and records nothing
    // when any entry is refused.
    void remove_categorical(const Term& condition, const Term& variable, long value);
    void remove_categorical(const std::vector<Term>& conditions,
                            const std::vector<Term>& categoricals, const std::vector<long>& values);

    // The move models' likelihoods: each setter writes only the biases it names; a likelihood of 0 or
    // less becomes the bias 100, one of 1 or more the bias -100.
    // Zero weights, and the bias of model k from likelihoods[k]; needs at least 15 entries.
    void set_default_parameters(const std::vector<double>& likelihoods);
    // A parameter file of 191 integers; the table is unchanged when the file cannot be read.
    void set_parameters(const std::string& path);
    // 0 values: the built-in table; 180: the table as given; 191: the user form of a parameter file.
    void set_parameters(const std::vector<double>& values);
    // One entry per coefficient: weights as 0, biases as 250 log10(1 + e^b) within 0 to 1000; prints
    // every bias with its likelihood.
    std::vector<double> get_parameters();
    void set_local_improvement_size(double likelihood);
    void set_global_improvement_size(double likelihood);
    // Also Python's `set_restart_size`.
    void set_exploration_size(double likelihood1, double likelihood2);
    void set_restart_likelihood(double likelihood);
    // Every `interval` seconds the search prints the terms (deterministic terms of this environment)
    // under their names; the lists must be of one length. A refused call changes nothing.
    void set_report(double interval, const std::vector<Term>& terms,
                    const std::vector<std::string>& names);
    // Arms the next optimisation run to start from the file's assignment (one raw double per decision
    // variable, in the order of the search). A file that cannot be read, or is too short, is reported on
    // standard output and leaves the start as it was.
    void initialize_solution(const std::string& path);
    // Writes the current assignment in the same form, through `<path>.help` and a rename; nothing without
    // decision variables.
    void write_solution(const std::string& path);

    // --- optimisation ------------------------------------------------------------------------------------
    // Installs `target` (deterministic, of this environment) as the objective and searches towards the
    // bound within processor seconds (the plain forms) or search steps (the _det forms); returns the best
    // objective value found.
    double minimize(const Term& target, double timeLimit, double lowerBound);
    double minimize_det(const Term& target, long stepLimit, double lowerBound);
    double maximize(const Term& target, double timeLimit, double upperBound);
    double maximize_det(const Term& target, long stepLimit, double upperBound);
    // Several objectives combined into one target that is maximised towards 1000. Each objective i is read
    // as its achievement x = (o - f) / (e - f) between its fair level f (x = 0) and its excellent level e
    // (x = 1), after a minimised objective was negated. Its score falls steeply below fair, grows as
    // w sqrt(x) up to excellent and only slowly beyond; the target is 500 (sum of the scores + smallest
    // achievement). Without factors every weight w is 1/n; with them, factor i over their sum.
    double multi_objective(const std::vector<Term>& objectives, const std::vector<double>& fair,
                           const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                           double timeLimit);
    double multi_objective_det(const std::vector<Term>& objectives, const std::vector<double>& fair,
                               const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                               long stepLimit);
    double multi_objective(const std::vector<Term>& objectives, const std::vector<double>& fair,
                           const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                           const std::vector<double>& factors, double timeLimit);
    double multi_objective_det(const std::vector<Term>& objectives, const std::vector<double>& fair,
                               const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                               const std::vector<double>& factors, long stepLimit);

    // --- aggregates over lists of terms ------------------------------------------------------------------
    // The aggregate of `type` over the terms, in list order, with its scenario copies. An ended environment
    // gives an empty term. An empty list gives a constant: the aggregate's value over nothing (see
    // `Nevora_Impl::Env::emptyAggregateValue`), announced by a warning on standard output, because such a
    // list is usually a modelling slip. Every listed term must be a term of this environment; the first
    // that is not is refused before anything is built.
    Term aggregate(AggregatorType type, const std::vector<Term>& terms);
    // `aggregate` with the type of the name. and_ and or_ over terms are Boolean: all, or any, value true.
    Term and_(const std::vector<Term>& terms);
    Term max(const std::vector<Term>& terms);
    Term mean(const std::vector<Term>& terms);
    Term min(const std::vector<Term>& terms);
    Term norm1(const std::vector<Term>& terms);
    Term average_absolute_value(const std::vector<Term>& terms);
    Term norm2(const std::vector<Term>& terms);
    Term rmsv(const std::vector<Term>& terms);
    Term or_(const std::vector<Term>& terms);
    Term prod(const std::vector<Term>& terms);
    Term sample_variance(const std::vector<Term>& terms);
    Term geometric_mean(const std::vector<Term>& terms);
    Term standard_deviation(const std::vector<Term>& terms);
    Term sum(const std::vector<Term>& terms);
    Term variance(const std::vector<Term>& terms);
    Term argmax(const std::vector<Term>& terms);
    Term argmin(const std::vector<Term>& terms);
    // Conjunction and disjunction of deterministic constraints: the sum of their violations (0 when all
    // hold) and the smallest violation (0 when one holds). Over an empty list: a constraint that always
    // holds, and one of value 1e20 marked undefined. Requires a live environment.
    Constraint and_(const std::vector<Constraint>& constraints);
    Constraint or_(const std::vector<Constraint>& constraints);

    // --- conditions, partitions and conditional aggregates (api/EnvConditions.cpp) ---------------------
    // Case k of a switch condition is selected while the selector equals match k (or the integer k in the
    // count form). The selector and matches must be terms of this environment.
    SwitchCondition switch_condition(const Term& condition, const std::vector<Term>& matches);
    SwitchCondition switch_condition(const Term& condition, int caseCount);
    IntervalCondition interval_condition(const Term& selector);
    // Items 0 .. numberOfItems-1 in parts 0 .. numberOfPartitions-1 (a packing: numberOfSets + 1 parts);
    // init gives each item's starting part. Refused before anything is built: fewer than two parts, an
    // init of another length than the items, a part outside the parts.
    Partition partition(int numberOfPartitions, int numberOfItems);
    Partition partition(int numberOfPartitions, int numberOfItems, const std::vector<int>& init);
    Partition packing(int numberOfSets, int numberOfItems);
    Partition packing(int numberOfSets, int numberOfItems, const std::vector<int>& init);
    // The aggregate of `type` over the terms, element i counting while its condition selects its case,
    // while its condition's selector lies in its bounds, or while the partition puts item i into `part`.
    // An ended environment gives an empty term; an empty list the aggregate's value over nothing. Lists of
    // the wrong length, terms or conditions of another environment, a case or part outside the condition's
    // cases, and fewer terms than the partition has items are refused before anything is built.
    Term aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                      const std::vector<SwitchCondition>& conditions, const std::vector<int>& cases);
    Term aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                      const std::vector<SwitchCondition>& conditions, int caseIndex);
    Term aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                      const std::vector<IntervalCondition>& conditions, const std::vector<double>& lowerBounds,
                      const std::vector<double>& upperBounds);
    Term aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                      const std::vector<IntervalCondition>& conditions, double lowerBound, double upperBound);
    Term aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                            const Partition& partition, int part);
    // Python's `bool`: true while the partition puts `item` into part `index`, while the condition selects
    // case `index`, or while the selector lies in [low, high] (never with low above high). An ended
    // environment or an empty condition handle gives an empty term.
    Term bool_(const Partition& partition, int item, int index);
    Term bool_(const SwitchCondition& condition, int index);
    Term bool_(const IntervalCondition& condition, double low, double high);

    // --- order statistics and conditional value at risk ------------------------------------------------
    // Each returns two terms: the selected value (a double) and the 0-based list position of the term that
    // holds it (an integer; among ties any tied position). The index is rounded, halves away from zero,
    // and then moved into the list: index 0 selects the smallest value (the largest for ith_largest_value).
    // The list must not be empty; every term must belong to this live environment.
    std::vector<Term> ith_smallest_value(int index, const std::vector<Term>& terms);
    std::vector<Term> ith_smallest_value(long index, const std::vector<Term>& terms);
    std::vector<Term> ith_smallest_value(const Term& index, const std::vector<Term>& terms);
    std::vector<Term> ith_largest_value(int index, const std::vector<Term>& terms);
    std::vector<Term> ith_largest_value(long index, const std::vector<Term>& terms);
    std::vector<Term> ith_largest_value(const Term& index, const std::vector<Term>& terms);
    // The mean of the k + 1 smallest values (largest with `maximize`), k being `percent` rounded and moved
    // into 1 .. n - 1, so that two values are averaged whenever there are two; `percent` is this index, not
    // a fraction. The position is that of the last value taken.
    std::vector<Term> cvar(const std::vector<Term>& terms, const Term& percent,
                                 bool maximize);

    // --- sortings ----------------------------------------------------------------------------------------
    // The terms' values in ascending order, rounded to integers (halves away from zero) by int_sorting, as
    // doubles by float_sorting, with the permutation and its inverse; they follow the terms incrementally.
    // partial_sorting orders only the first topNumber positions (the smallest values ascending, or the
    // largest descending with `maximize`) and needs 1 <= topNumber <= the number of terms. Every term must
    // belong to this live environment; everything is checked before anything is built.
    Sorting int_sorting(const std::vector<Term>& terms);
    Sorting float_sorting(const std::vector<Term>& terms);
    Sorting partial_sorting(const std::vector<Term>& terms, int topNumber, bool maximize);

    // --- matrices, linear programs and equation systems -----------------------------------------------
    // A matrix is a list of rows of equal length. The transpose holds the same terms; the product makes one
    // new scalar product per entry. Ragged or incompatible matrices are refused before anything is built.
    std::vector<std::vector<Term>> matrix_transpose(const std::vector<std::vector<Term>>& matrix);
    std::vector<std::vector<Term>> matrix_multiplication(const std::vector<std::vector<Term>>& a,
                                                         const std::vector<std::vector<Term>>& b);
    // Optimises objective . x subject to rowBounds[2i] <= (matrix x)_i <= rowBounds[2i + 1] and
    // varBounds[2j] <= x_j <= varBounds[2j + 1], re-solved whenever a term of the data changes; with a
    // condition, only while the condition is not 0. Bounds of magnitude 1e20 or more count as infinite.
    LP lp(const std::vector<Term>& objective, const std::vector<Term>& varBounds,
                const std::vector<Term>& rowBounds, const std::vector<std::vector<Term>>& matrix,
                bool maximize);
    LP lp(const std::vector<Term>& objective, const std::vector<Term>& varBounds,
                const std::vector<Term>& rowBounds, const std::vector<std::vector<Term>>& matrix,
                bool maximize, const Term& condition);
    // Solves matrix x_k = rhs[k] for every right-hand side, re-solved whenever a term of the data changes;
    // with a condition (a Boolean term), only while it is true. The sparse forms give the matrix by its
    // non-zero entries and their 0-based row and column indices; the dimension is the length of the
    // right-hand sides.
    EQSystem equation_system(const std::vector<Term>& nonzeros, const std::vector<int>& rows,
                             const std::vector<int>& columns,
                             const std::vector<std::vector<Term>>& rhs);
    EQSystem equation_system(const std::vector<Term>& nonzeros, const std::vector<int>& rows,
                             const std::vector<int>& columns, const std::vector<std::vector<Term>>& rhs,
                             const Term& condition);
    EQSystem equation_system(const std::vector<std::vector<Term>>& matrix,
                             const std::vector<std::vector<Term>>& rhs);
    EQSystem equation_system(const std::vector<std::vector<Term>>& matrix,
                             const std::vector<std::vector<Term>>& rhs, const Term& condition);

    // --- distributions -----------------------------------------------------------------------------------
    // Random data of a stochastic environment: each draws its sample (max(100, resolution) values, 1000 for
    // the exponentials, as many as a user object returns), arranges it for the live scenarios and returns
    // the new random term. The arguments are checked before anything is drawn; in an environment that is
    // not stochastic the draws are made and "Creating random data for non-stochastic environment!\n"
    // follows.
    Term discrete_uniform(long low, long high);
    Term continuous_uniform(double low, double high);
    // Rate lambda (more than 1e-8), clamped to [low, high]; the discrete form rounds the bounds inwards
    // and the draws down.
    Term continuous_exponential(double lambda, double low, double high);
    Term discrete_exponential(double lambda, double low, double high);
    // The integers 1 (probability p) and 0.
    Term bernoulli(double p);
    // Lower end a, upper end b, peak at mode in [a, b].
    Term triangular(double a, double b, double mode);
    // values[i] with probability weights[i] / sum of the weights; the data keep the kind of the values.
    Term categorical_distribution(const std::vector<double>& weights,
                                        const std::vector<double>& values);
    Term categorical_distribution(const std::vector<double>& weights, const std::vector<long>& values);
    Term categorical_distribution(const std::vector<long>& weights, const std::vector<double>& values);
    Term categorical_distribution(const std::vector<long>& weights, const std::vector<long>& values);
    Term categorical_distribution(const std::vector<double>& weights, const std::vector<bool>& values);
    Term categorical_distribution(const std::vector<long>& weights, const std::vector<bool>& values);
    // One call of the object's sample_n; nothing of the object is kept.
    Term user_distribution(UserDistribution* dist);
    // One term per vector component; every stored position shows the components of one sample vector.
    std::vector<Term> user_vector_distribution(UserVectorDistribution* dist);
    // Forwarded unchanged (binomial's count narrowed to 32 bits) to the creators of the implementation
    // environment; chi2 refuses degrees of freedom that are not positive.
    Term normal(double mean, double stdev, double low, double high);
    // Unbounded.
    Term normal(double mean, double stdev);
    Term poisson(double mean, double cap);
    Term chi2(double df);
    Term gamma(double shape, double scale, double cap);
    Term binomial(double p, long n);

    // --- scenario aggregates and relative frequencies ------------------------------------------------
    // A deterministic term made of a random term of this environment: over all samples in the main
    // environment (refreshed by every full stochastic evaluation), over the live scenarios during the
    // search. A deterministic, empty or foreign term is refused before anything is built.
    //
    // The aggregate of `type` over the samples, for a kind over scenarios (core/AggregateKinds.hpp); any
    // other type is refused. The methods below are this with the type of their name.
    Term aggregate_scenarios(AggregatorType type, const Term& term);
    Term aggregate_mean(const Term& term);
    Term aggregate_min(const Term& term);
    Term aggregate_max(const Term& term);
    // Biased (divisor n); the sample variance is unbiased (divisor n - 1).
    Term aggregate_variance(const Term& term);
    Term aggregate_sample_variance(const Term& term);
    Term aggregate_stdev(const Term& term);
    Term aggregate_rmsv(const Term& term);
    Term aggregate_aav(const Term& term);
    Term aggregate_geometric_mean(const Term& term);
    // The share of the samples at least, at most or equal to (within 1e-8) a deterministic threshold; a
    // number becomes a new constant first.
    Term aggregate_relative_frequency_geq(const Term& term, const Term& threshold);
    Term aggregate_relative_frequency_geq(const Term& term, int threshold);
    Term aggregate_relative_frequency_geq(const Term& term, long threshold);
    Term aggregate_relative_frequency_geq(const Term& term, float threshold);
    Term aggregate_relative_frequency_geq(const Term& term, double threshold);
    Term aggregate_relative_frequency_leq(const Term& term, const Term& threshold);
    Term aggregate_relative_frequency_leq(const Term& term, int threshold);
    Term aggregate_relative_frequency_leq(const Term& term, long threshold);
    Term aggregate_relative_frequency_leq(const Term& term, float threshold);
    Term aggregate_relative_frequency_leq(const Term& term, double threshold);
    Term aggregate_relative_frequency_eq(const Term& term, const Term& threshold);
    Term aggregate_relative_frequency_eq(const Term& term, int threshold);
    Term aggregate_relative_frequency_eq(const Term& term, long threshold);
    Term aggregate_relative_frequency_eq(const Term& term, float threshold);
    Term aggregate_relative_frequency_eq(const Term& term, double threshold);
    // The sample at 0-based order position floor(resolution * ratio), counted from the largest with
    // `largest`, or the conditional value at risk there; ratio in [0, 1].
    Term aggregate_quantile(const Term& term, double ratio, bool largest);
    Term aggregate_cvar(const Term& term, double ratio, bool largest);
    // `aggregate` over all samples (called once now, and at every full stochastic evaluation); over the
    // live scenarios `evaluator` computes it. Both are kept, not owned, until the environment ends (a
    // failed call lets them go).
    Term aggregate_user_defined(const Term& term,
                                      std::function<double(std::vector<double>)> aggregate,
                                      UserEvalTerm* evaluator, UserObjectHold hold = {});

    // --- terms computed by user objects ----------------------------------------------------------------
    // Each builds the node of the main environment and, in a stochastic environment, the scenario nodes,
    // over the feature terms in order; empty handles among the features are skipped, a term of another
    // environment is refused ("UserDefined operator called on terms that do not share the same
    // environment!\n"; "UserDefinedStochastic ..." for user_defined_stochastic_term). After `end()` they
    // return an empty term or list and call nothing. `hold` is kept until the environment ends, unless
    // the operation fails; the user object itself is never owned.
    //
    // A term whose value `evaluator` computes (fully or incrementally) from the feature values. In a
    // stochastic environment an evaluator that works incrementally is refused over random features: it
    // serves every scenario copy, and only a factory gives each copy an evaluator of its own.
    Term user_defined_term(const std::vector<Term>& features, UserEvalTerm* evaluator,
                                 UserObjectHold hold = {});
    // The factory is asked for one evaluator for the main term and one per scenario copy.
    Term user_defined_term(const std::vector<Term>& features, UserTermFactory* factory,
                                 UserObjectHold hold = {});
    // n terms: the outputs of one vector evaluator (the same rules as for the term).
    std::vector<Term> user_defined_vector(const std::vector<Term>& features,
                                                UserEvalVector* evaluator, int n, UserObjectHold hold = {});
    std::vector<Term> user_defined_vector(const std::vector<Term>& features,
                                                UserVectorFactory* factory, int n, UserObjectHold hold = {});
    // A random term whose samples `model` draws given the values of deterministic features (all
    // `resolution` of them for the main environment, one per live scenario for the scenario environment),
    // again after every change of a feature.
    Term user_defined_stochastic_term(const std::vector<Term>& features, UserStochTerm* model,
                                      UserObjectHold hold = {});
    // n random terms: the components of the sample vectors that `model` draws.
    std::vector<Term> user_defined_stochastic_vector(const std::vector<Term>& features,
                                                           UserStochVector* model, int n,
                                                           UserObjectHold hold = {});

    // --- tensors, canvases, index terms and assignments ------------------------------------------------
    // A tensor or canvas from a list nested one to six levels deep (NestedList<E, D>) of long, double or
    // bool data, or of terms. Data make one block of constants; terms a fixed arrangement of terms
    // (tensor) or of re-assignable cells that refer to them (canvas). Refused: an empty list or a shape
    // without elements ("Attempting to create Tensor with no elements!\n", "... Canvas ..."), a term
    // without implementation or of another environment ("Tensor contains Terms with no implementation!\n",
    // "Tensor has terms that do not share the same environment!\n", "Canvas ..." likewise, checked
    // depth-first before the shape), and a list that is no orthotope. Nothing is built before all checks
    // pass. The result holds the address of this handle.
    template <typename Nested>
    Tensor tensor(const Nested& list);
    template <typename Nested>
    Canvas canvas(const Nested& list);
    // The term whose value is the element that the index terms select (nearest integers, halves away
    // from zero; a negative, out-of-range or undefined index reads position 0, and an undefined index makes
    // the value undefined). An ended environment gives an empty term.
    Term index(const std::vector<Term>& indices, const Tensor& tensor);
    Term index(const std::vector<Term>& indices, const Canvas& canvas);
    // A canvas in which the cell at index tuple k refers to values[k] while the tuple selects it.
    Canvas assignment(const Canvas& canvas, const std::vector<std::vector<Term>>& indices,
                      const std::vector<Term>& values);
};

// The deepest list that tensor and canvas take, and the refusal of a deeper one, which the binding makes
// before any list is converted.
inline constexpr int maxNestingDepth = 6;
[[noreturn]] void refuseDeepNesting(bool canvas);

}  // namespace Nevora
