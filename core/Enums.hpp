#pragma once

// Enumerations that the core shares with the public interface. Plain int
// enums: their numbers are part of the Python interface and are stored in
// plain int fields of the implementation environment.
namespace Nevora {

// Outcome of the last optimisation call.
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

}  // namespace Nevora
