#pragma once

#include "core/AggregateKinds.hpp"

// Enumerations that the core shares with the public interface. Plain int
// enums: their numbers are part of the Python interface and are stored in
// plain int fields of the implementation environment. The aggregate kinds,
// AggregatorType with their records, are in core/AggregateKinds.hpp.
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

}  // namespace Nevora
