/*
 * Gives the constant for an aggregate over no terms, typed as integer, bool or double to suit the
 * kind.
 */
#include "core/AggregateKinds.hpp"

#include "core/Env.hpp"

namespace Nevora_Impl {

using DataStructures::Value;

Value valueOverNothing(Nevora::EmptyAggregate empty) {
    switch (empty) {
        case Nevora::EmptyAggregate::Zero: return Value(0L);
        case Nevora::EmptyAggregate::One: return Value(1L);
        case Nevora::EmptyAggregate::True: return Value(true);
        case Nevora::EmptyAggregate::False: return Value(false);
        case Nevora::EmptyAggregate::Lowest: return Value(-1e20);
        case Nevora::EmptyAggregate::Highest: return Value(1e20);
        case Nevora::EmptyAggregate::NoPosition: return reciprocalValue(Value(0L));
    }
    // Reached only by a value without a case above, which then counts as integer 0.
    return Value(0L);
}

}  // namespace Nevora_Impl
