#pragma once

#include <cstdint>
#include <vector>

#include "core/Enums.hpp"

// Public handles of the modelling interface. A handle is a plain value holding the address of an object
// that the implementation environment owns, plus the serial number of that environment: copying a handle
// copies both, destroying one frees nothing. The objects behind them live until their environment ends
// (`Env::end`); the serial lets every operation tell a handle of an ended environment, or of another
// environment, from a usable one without touching the object behind it (see api/HandleChecks.hpp).
//
// The environment handle itself is declared in api/Env.hpp, which this header includes at its end, so
// that including either header gives all handles.

namespace Nevora_Impl {
class Env;
class TermWrapper;
class EfficientPermutationWrapper;
class ConvexCombination;
class PartitionWrapper;
class SwitchConditionWrapper;
class IntervalConditionWrapper;
class TensorWrapper;
class CanvasWrapper;
class LPWrapper;
class LUFactWrapper;
class SortingWrapper;
}  // namespace Nevora_Impl

namespace Nevora {

class Env;

// A term of a model, or an empty term (no wrapper): what an operation returns when it declines to build,
// and what Python's `Term()` holds.
//
// The operations read the values that the last evaluation left; only `get_values` evaluates. Every one of
// them refuses a handle whose environment has ended.
class Term {
public:
    Nevora_Impl::TermWrapper* wrapper = nullptr;
    // Serial of the environment that made the term; 0 for an empty term.
    std::uint64_t envSerial = 0;

    Term() = default;
    Term(Nevora_Impl::TermWrapper* wrapper, std::uint64_t envSerial)
        : wrapper(wrapper), envSerial(envSerial) {}

    // Whether the term has the same value in every scenario.
    bool is_deterministic() const;
    // False while the current value is undefined.
    bool status_ok() const;
    // The current value as a double; refused for a random or an undefined term.
    double get_value() const;
    // The sampled values of a random term, one per sample; brings the samples up to date first.
    std::vector<double> get_values() const;
    // Negation and logical not; an empty term gives an empty term.
    Term operator-() const;
    Term not_() const;
    // Stores the value straight into the term and its scenario copies, whatever kind of term it is (no
    // bounds, integrality or frozen state is looked at), and with `evaluate` brings the model up to date.
    void set_value(double value, bool evaluate) const;
    void set_value(long value, bool evaluate) const;
    void set_value(bool value, bool evaluate) const;
};

// The wrapper's terms are the violation terms of a constraint (0 while it holds).
class Constraint {
public:
    Nevora_Impl::TermWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;

    Constraint() = default;
    Constraint(Nevora_Impl::TermWrapper* wrapper, std::uint64_t envSerial) : wrapper(wrapper), envSerial(envSerial) {}
};

// The getters hand out the permutation's terms; an index outside 0 .. n-1, and a handle of an ended
// environment, are refused.
class Permutation {
public:
    Nevora_Impl::EfficientPermutationWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;

    // Entry j: the element at position j.
    Term get_permutation(int i) const;
    std::vector<Term> get_permutation() const;
    // Entry v: the position of element v.
    Term get_permutation_inverse(int i) const;
    std::vector<Term> get_permutation_inverse() const;
    // The decision variables the search moves (those of the plain permutation under a repaired one).
    Term get_variable(int i) const;
    std::vector<Term> get_variables() const;
};

// The same conventions as Permutation.
class ConvexCombination {
public:
    Nevora_Impl::ConvexCombination* wrapper = nullptr;
    std::uint64_t envSerial = 0;

    std::vector<Term> get_combination() const;
    Term get_combination(int i) const;
    std::vector<Term> get_variables() const;
    Term get_variable(int i) const;
};

// The getters hand out new terms over the item variables (the part of each item); an index outside the
// items, and a handle of an ended environment, are refused.
class Partition {
public:
    Nevora_Impl::PartitionWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;

    std::vector<Term> get_variables() const;
    Term get_variable(int i) const;
};

class SwitchCondition {
public:
    Nevora_Impl::SwitchConditionWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;
};

class IntervalCondition {
public:
    Nevora_Impl::IntervalConditionWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;
};

// Element access goes through the environment that made the tensor, so the handle keeps the address of
// that environment's handle beside the wrapper; whoever holds a tensor keeps that handle alive.
class Tensor {
public:
    Env* env = nullptr;
    Nevora_Impl::TensorWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;

    // Env::index(indices, *this) on the creating environment handle.
    Term get(const std::vector<Term>& indices) const;
};

// The same conventions as Tensor. The views refuse a canvas of an ended environment.
class Canvas {
public:
    Env* env = nullptr;
    Nevora_Impl::CanvasWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;

    // The elements as new terms (each following its cell), refused unless the canvas has that many
    // dimensions.
    std::vector<Term> to_1d() const;
    std::vector<std::vector<Term>> to_2d() const;
    std::vector<std::vector<std::vector<Term>>> to_3d() const;
    std::vector<std::vector<std::vector<std::vector<Term>>>> to_4d() const;
    std::vector<std::vector<std::vector<std::vector<std::vector<Term>>>>> to_5d() const;
    std::vector<std::vector<std::vector<std::vector<std::vector<std::vector<Term>>>>>> to_6d() const;
    Term get(const std::vector<Term>& indices) const;
    // Fixes dimensions[k] at positions[k]; a slice of cells shares its cells with this canvas.
    Canvas slice(const std::vector<int>& dimensions, const std::vector<int>& positions) const;
};

// The getters of the three multi-output handles make new terms over the outputs of the term behind the
// handle (and over the same outputs of its scenario copies); two calls give two terms that always show the
// same value. They evaluate nothing. A handle of an ended environment, and an index outside the list, are
// refused.

// A linear program's results.
class LP {
public:
    Nevora_Impl::LPWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;

    // One term per column: its value in the last solution.
    std::vector<Term> get_solution() const;
    // 1 optimal, 0 infeasible, 2 unbounded, -1 any other outcome of the solver, 3 not solved because the
    // condition was false.
    Term get_solution_status() const;
    // True while the solver reports a dual solution.
    Term get_dual_status() const;
    Term get_objective() const;
    std::vector<Term> get_row_duals() const;
    std::vector<Term> get_column_duals() const;
    // One term per row: the sum of its coefficients times the column values.
    std::vector<Term> get_row_sums() const;
};

// An equation system's results.
class EQSystem {
public:
    Nevora_Impl::LUFactWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;

    // One list per right-hand side, in the order given, of one term per component.
    std::vector<std::vector<Term>> get_solutions() const;
    std::vector<Term> get_solution(int i) const;
    // -1 while the condition is false, 0 when the matrix could not be factorised, 1 after a solve.
    Term get_solution_status() const;
};

// A sorting's three views of the order.
class Sorting {
public:
    Nevora_Impl::SortingWrapper* wrapper = nullptr;
    std::uint64_t envSerial = 0;

    // Entry k: the value at sorted position k.
    std::vector<Term> get() const;
    Term get(int i) const;
    // Entry k: the input position of the term at sorted position k.
    std::vector<Term> get_permutation() const;
    // Entry i: the sorted position of input term i.
    std::vector<Term> get_permutation_inverse() const;
    Term get_position(int i) const;
    Term get_original_position(int i) const;
};

}  // namespace Nevora

#include "api/Env.hpp"
