#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "core/Value.hpp"

// The aggregate kinds: one record per kind, in the order of its code. Every other list of the kinds is
// made from the records or checked against them when it compiles: the factory table of the aggregate
// classes (terms/AggregateFactory.cpp), the table of scenario kernels (stochastic/ScenarioKernels.cpp), the
// empty values, the name in the empty-list warning, and the Python enumeration and Env methods.
//
// To add a kind:
//   1. core/AggregateKinds.hpp: its code at the end of AggregatorType, its record at the end of
//      aggregateKinds (the next rank of its group);
//   2. terms/<Class>.hpp and 3. terms/<Class>.cpp: the aggregate, a Collection built by
//      (env, terms) with every element active and by (env, terms, startInactive) with none;
//   4. terms/AggregateFactory.cpp: its line in the factory table.
// A kind with a form over the samples of a random term sets overScenarios in its record (and the
// scenario method's fields for Python), and adds
//   5. stochastic/ScenarioKernels.cpp: its kernel and its line in the kernel table.
// A new sort of empty value also takes a line in valueOverNothing (core/AggregateKinds.cpp). The Python
// methods are registered from the record (tests/python/api_reference.json then lists them); the named
// members of the C++ facade (Env::sum, Env::aggregate_mean, ...) are shorthands for Env::aggregate and
// Env::aggregate_scenarios; a new kind needs none.
//
// The records live in namespace Nevora beside AggregatorType: the facade and the binding read them.
namespace Nevora {

// The codes are part of the Python interface (AggregatorType) and are stored in plain int fields.
enum AggregatorType : int {
    And = 0,
    Max = 1,
    Mean = 2,
    Min = 3,
    Norm_1 = 4,
    Average_Absolute_Value = 5,
    Norm_2 = 6,
    RMSV = 7,
    Or = 8,
    Product = 9,
    Sample_Variance = 10,
    Geometric_Mean = 11,
    STDEV = 12,
    Sum = 13,
    Variance = 14,
    ArgMax = 15,
    ArgMin = 16,
};

// The constant that an aggregate over an empty list gives.
enum class EmptyAggregate : unsigned char {
    Zero,        // the integer 0
    One,         // the integer 1
    True,
    False,
    Lowest,      // the double -1e20
    Highest,     // the double 1e20
    NoPosition,  // the reciprocal of 0: a large double marked undefined
};

// Where the Env class registers a kind's methods over lists of terms: each group at its own place among
// the methods, its kinds in the order of their rank (0, 1, ...).
enum class AggregateGroup : unsigned char { Extreme, Boolean, Statistical };

struct AggregateKind {
    AggregatorType code;
    // The enumerator's name, in Python and in the warning over an empty list.
    const char* name;
    EmptyAggregate empty;
    // The Env method over a list of terms, and its conditional forms (a condition per term), whose
    // docstrings read "Compute " + phrase + " conditioned on ...".
    const char* method;
    const char* conditional;
    const char* phrase;
    AggregateGroup group;
    int rank;
    // Whether the kind aggregates the samples of a random term (it has a scenario kernel).
    bool overScenarios = false;
    // The Env method of that form, where Python has one: its name, its place among the scenario
    // statistics (0, 1, ...) and its docstring.
    const char* scenarioMethod = nullptr;
    int scenarioRank = -1;
    const char* scenarioDoc = nullptr;
};

inline constexpr AggregateKind aggregateKinds[] = {
    {.code = And, .name = "And", .empty = EmptyAggregate::True,
     .method = "and_", .conditional = "and_if", .phrase = "Boolean 'and'",
     .group = AggregateGroup::Boolean, .rank = 0},
    {.code = Max, .name = "Max", .empty = EmptyAggregate::Lowest,
     .method = "max", .conditional = "max_if", .phrase = "the 'max'",
     .group = AggregateGroup::Extreme, .rank = 4,
     .overScenarios = true, .scenarioMethod = "aggregate_max", .scenarioRank = 2,
     .scenarioDoc = "Computes the estimated maximum over the uncertain stochastic target"},
    {.code = Mean, .name = "Mean", .empty = EmptyAggregate::Zero,
     .method = "mean", .conditional = "mean_if", .phrase = "the mean",
     .group = AggregateGroup::Statistical, .rank = 5,
     .overScenarios = true, .scenarioMethod = "aggregate_mean", .scenarioRank = 0,
     .scenarioDoc = "Computes the arithmetic mean over the uncertainty in the data"},
    {.code = Min, .name = "Min", .empty = EmptyAggregate::Highest,
     .method = "min", .conditional = "min_if", .phrase = "the 'min'",
     .group = AggregateGroup::Extreme, .rank = 2,
     .overScenarios = true, .scenarioMethod = "aggregate_min", .scenarioRank = 1,
     .scenarioDoc = "Computes the estimated minimum over the uncertain stochastic target"},
    {.code = Norm_1, .name = "Norm_1", .empty = EmptyAggregate::Zero,
     .method = "norm1", .conditional = "norm1_if", .phrase = "the norm1",
     .group = AggregateGroup::Statistical, .rank = 3},
    {.code = Average_Absolute_Value, .name = "Average_Absolute_Value", .empty = EmptyAggregate::Zero,
     .method = "average_absolute_value", .conditional = "average_absolute_value_if",
     .phrase = "the average absolute value", .group = AggregateGroup::Statistical, .rank = 8,
     .overScenarios = true, .scenarioMethod = "aggregate_aav", .scenarioRank = 3,
     .scenarioDoc = "Computes the average absolute value  over the uncertain stochastic target"},
    {.code = Norm_2, .name = "Norm_2", .empty = EmptyAggregate::Zero,
     .method = "norm2", .conditional = "norm2_if", .phrase = "the norm2",
     .group = AggregateGroup::Statistical, .rank = 4},
    {.code = RMSV, .name = "RMSV", .empty = EmptyAggregate::Zero,
     .method = "rmsv", .conditional = "rmsv_if", .phrase = "the root mean square value",
     .group = AggregateGroup::Statistical, .rank = 7,
     .overScenarios = true, .scenarioMethod = "aggregate_rmsv", .scenarioRank = 4,
     .scenarioDoc = "Computes the root mean square value over the uncertain stochastic target"},
    // Or aggregates samples too, though Python has no method for it.
    {.code = Or, .name = "Or", .empty = EmptyAggregate::False,
     .method = "or_", .conditional = "or_if", .phrase = "Boolean 'or'",
     .group = AggregateGroup::Boolean, .rank = 1,
     .overScenarios = true},
    {.code = Product, .name = "Product", .empty = EmptyAggregate::One,
     .method = "prod", .conditional = "prod_if", .phrase = "the 'prod'",
     .group = AggregateGroup::Extreme, .rank = 1},
    {.code = Sample_Variance, .name = "Sample_Variance", .empty = EmptyAggregate::Zero,
     .method = "sample_variance", .conditional = "sample_variance_if", .phrase = "the sample variance",
     .group = AggregateGroup::Statistical, .rank = 0,
     .overScenarios = true, .scenarioMethod = "aggregate_sample_variance", .scenarioRank = 7,
     .scenarioDoc = "Computes the unbiased variance estimate over the uncertain stochastic target"},
    {.code = Geometric_Mean, .name = "Geometric_Mean", .empty = EmptyAggregate::One,
     .method = "geometric_mean", .conditional = "geometric_mean_if", .phrase = "the geometric mean",
     .group = AggregateGroup::Statistical, .rank = 6,
     .overScenarios = true, .scenarioMethod = "aggregate_geometric_mean", .scenarioRank = 5,
     .scenarioDoc = "Computes the geometric mean over the uncertain stochastic target"},
    {.code = STDEV, .name = "STDEV", .empty = EmptyAggregate::Zero,
     .method = "standard_deviation", .conditional = "standard_deviation_if",
     .phrase = "the standard deviation", .group = AggregateGroup::Statistical, .rank = 1,
     .overScenarios = true, .scenarioMethod = "aggregate_stdev", .scenarioRank = 8,
     .scenarioDoc = "Computes the biased standard deviation estimate over the uncertain stochastic target"},
    {.code = Sum, .name = "Sum", .empty = EmptyAggregate::Zero,
     .method = "sum", .conditional = "sum_if", .phrase = "the 'sum'",
     .group = AggregateGroup::Extreme, .rank = 0},
    {.code = Variance, .name = "Variance", .empty = EmptyAggregate::Zero,
     .method = "variance", .conditional = "variance_if", .phrase = "the variance",
     .group = AggregateGroup::Statistical, .rank = 2,
     .overScenarios = true, .scenarioMethod = "aggregate_variance", .scenarioRank = 6,
     .scenarioDoc = "Computes the biased variance estimate over the uncertain stochastic target"},
    {.code = ArgMax, .name = "ArgMax", .empty = EmptyAggregate::NoPosition,
     .method = "argmax", .conditional = "argmax_if", .phrase = "the 'argmax'",
     .group = AggregateGroup::Extreme, .rank = 5},
    {.code = ArgMin, .name = "ArgMin", .empty = EmptyAggregate::NoPosition,
     .method = "argmin", .conditional = "argmin_if", .phrase = "the 'argmin'",
     .group = AggregateGroup::Extreme, .rank = 3},
};

inline constexpr std::size_t aggregateKindCount = std::size(aggregateKinds);

// The record of a code; null for a code outside the table.
constexpr const AggregateKind* aggregateKind(unsigned code) {
    return code < aggregateKindCount ? &aggregateKinds[code] : nullptr;
}

// The kind of `group` at `rank`; null past the group's last.
constexpr const AggregateKind* aggregateKindAt(AggregateGroup group, int rank) {
    for (const AggregateKind& kind : aggregateKinds)
        if (kind.group == group && kind.rank == rank) return &kind;
    return nullptr;
}

// The kind whose scenario method comes at `rank`; null past the last.
constexpr const AggregateKind* scenarioKindAt(int rank) {
    for (const AggregateKind& kind : aggregateKinds)
        if (kind.scenarioMethod != nullptr && kind.scenarioRank == rank) return &kind;
    return nullptr;
}

// Whether a table of a room above, whose entries carry the member `code`, has one entry per kind in the
// order of the records.
template <typename Entry, std::size_t N>
constexpr bool followsAggregateKinds(const Entry (&entries)[N]) {
    if (N != aggregateKindCount) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (entries[i].code != aggregateKinds[i].code) return false;
    return true;
}

// Whether such a table has one entry per kind over scenarios, in the order of the records.
template <typename Entry, std::size_t N>
constexpr bool followsScenarioKinds(const Entry (&entries)[N]) {
    std::size_t next = 0;
    for (const AggregateKind& kind : aggregateKinds) {
        if (!kind.overScenarios) continue;
        if (next == N || entries[next].code != kind.code) return false;
        ++next;
    }
    return next == N;
}

namespace aggregate_kind_checks {

constexpr bool codesInOrder() {
    for (std::size_t i = 0; i < aggregateKindCount; ++i)
        if (aggregateKinds[i].code != static_cast<int>(i)) return false;
    return true;
}

// Ranks 0, 1, ... without gaps or repeats, as the registration loops expect.
constexpr bool ranksDense() {
    constexpr AggregateGroup groups[] = {AggregateGroup::Extreme, AggregateGroup::Boolean,
                                         AggregateGroup::Statistical};
    for (AggregateGroup group : groups) {
        std::size_t members = 0;
        for (const AggregateKind& kind : aggregateKinds) members += kind.group == group;
        for (std::size_t rank = 0; rank < members; ++rank) {
            std::size_t found = 0;
            for (const AggregateKind& kind : aggregateKinds)
                found += kind.group == group && kind.rank == static_cast<int>(rank);
            if (found != 1) return false;
        }
    }
    return true;
}

// A scenario method needs a kernel; its fields come together, its ranks run 0, 1, ... as the group ranks.
constexpr bool scenarioMethodsComplete() {
    std::size_t methods = 0;
    for (const AggregateKind& kind : aggregateKinds) {
        const bool named = kind.scenarioMethod != nullptr;
        if (named != (kind.scenarioDoc != nullptr) || named != (kind.scenarioRank >= 0)) return false;
        if (named && !kind.overScenarios) return false;
        methods += named;
    }
    for (std::size_t rank = 0; rank < methods; ++rank) {
        std::size_t found = 0;
        for (const AggregateKind& kind : aggregateKinds)
            found += kind.scenarioMethod != nullptr && kind.scenarioRank == static_cast<int>(rank);
        if (found != 1) return false;
    }
    return true;
}

// No two kinds share a name, a method or a conditional form's name, nor two scenario methods a name.
constexpr bool namesUnique() {
    for (std::size_t i = 0; i < aggregateKindCount; ++i) {
        const AggregateKind& a = aggregateKinds[i];
        for (std::size_t j = i + 1; j < aggregateKindCount; ++j) {
            const AggregateKind& b = aggregateKinds[j];
            if (std::string_view(a.name) == b.name || std::string_view(a.method) == b.method ||
                std::string_view(a.conditional) == b.conditional)
                return false;
            if (a.scenarioMethod != nullptr && b.scenarioMethod != nullptr &&
                std::string_view(a.scenarioMethod) == b.scenarioMethod)
                return false;
        }
    }
    return true;
}

static_assert(codesInOrder(), "aggregateKinds lists the kinds in the order of their codes");
static_assert(ranksDense(), "the ranks of each group run 0, 1, ... without gaps or repeats");
static_assert(scenarioMethodsComplete(), "a scenario method has a kernel, a rank and a docstring");
static_assert(namesUnique(), "two aggregate kinds share a name");

}  // namespace aggregate_kind_checks

}  // namespace Nevora

namespace Nevora_Impl {

// The value of an aggregate over no element.
DataStructures::Value valueOverNothing(Nevora::EmptyAggregate empty);

}  // namespace Nevora_Impl
