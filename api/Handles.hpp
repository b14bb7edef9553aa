#pragma once

// Public handles of the modelling interface. A handle is a plain value holding the address of an object
// that the implementation environment owns: copying a handle copies the address, destroying one frees
// nothing. The objects behind them live until their environment ends (`Env::end`).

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

// Outcome of the last optimisation call. The numbers are part of the Python interface.
enum StatusType : int {
    unoptimized = 0,
    malformed = 1,
    infeasibleProblem = 2,
    infeasibleSolution = 3,
    timeout = 4,
    bounded = 5,
    optimal = 6,
};

// Aggregate kinds; the codes select the aggregate class that a factory builds.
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

// Null after `end()`.
class Env {
public:
    Nevora_Impl::Env* env = nullptr;
};

// Null for an empty term: what an operation returns when it declines to build.
class Term {
public:
    Nevora_Impl::TermWrapper* wrapper = nullptr;
};

// The wrapper's terms are the violation terms of a posted constraint (0 while it holds).
class Constraint {
public:
    Nevora_Impl::TermWrapper* wrapper = nullptr;
};

class Permutation {
public:
    Nevora_Impl::EfficientPermutationWrapper* wrapper = nullptr;
};

class ConvexCombination {
public:
    Nevora_Impl::ConvexCombination* wrapper = nullptr;
};

class Partition {
public:
    Nevora_Impl::PartitionWrapper* wrapper = nullptr;
};

class SwitchCondition {
public:
    Nevora_Impl::SwitchConditionWrapper* wrapper = nullptr;
};

class IntervalCondition {
public:
    Nevora_Impl::IntervalConditionWrapper* wrapper = nullptr;
};

// Element access goes through the environment that made the tensor, so the handle keeps the address of
// that environment's handle beside the wrapper.
class Tensor {
public:
    Env* env = nullptr;
    Nevora_Impl::TensorWrapper* wrapper = nullptr;
};

class Canvas {
public:
    Env* env = nullptr;
    Nevora_Impl::CanvasWrapper* wrapper = nullptr;
};

class LP {
public:
    Nevora_Impl::LPWrapper* wrapper = nullptr;
};

class EQSystem {
public:
    Nevora_Impl::LUFactWrapper* wrapper = nullptr;
};

class Sorting {
public:
    Nevora_Impl::SortingWrapper* wrapper = nullptr;
};

}  // namespace Nevora
