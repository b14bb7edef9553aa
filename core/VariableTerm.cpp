/*
 * Builds variable leaves and stores values in them. Each constructor works on a candidate apart
 * from the term's value: a long for integral types, moved at most one step towards the range, then
 * checked, and stored through Term::resetValue only when it passes. Registering a variable also
 * marks the environment's preference and priority tables as stale. Later changes go through
 * setValue or resetValue, which round in the same way but check no bounds.
 */
#include "core/VariableTerm.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "core/Env.hpp"

namespace Nevora_Impl {
namespace {

using DataStructures::Value;

// Doubles of this magnitude or more are integers already (or too coarse to
// round); their bounds stay as given.
constexpr double integralMagnitude = 4503599627370496.0;  // 2^52
constexpr int modelErrorExitCode = 999;

double ceilBound(double x) { return std::fabs(x) >= integralMagnitude ? x : std::ceil(x); }
double floorBound(double x) { return std::fabs(x) >= integralMagnitude ? x : std::floor(x); }

}  // namespace

VariableTerm::VariableTerm(Env* env, int type, double lower, double upper)
    : EnvObject(env), BaseTerm(Value(lower)), type(type), lower(lower), upper(upper) {
    this->env = env;
    Value candidate = value;
    // Bounds 1.2 and 4.7 become 2 and 4; the start value 1.2 rounds to 1, below the new lower
    // bound, and one step brings it to 2.
    if (isIntegral()) {
        candidate = value.rounded();
        this->lower = ceilBound(lower);
        this->upper = floorBound(upper);
        stepIntoRange(candidate);
    }
    // Tested after rounding, so an integer range of 1.2 to 1.9, now 2 to 1, is refused, as are
    // equal bounds.
    if (this->upper - this->lower <= 0)
        throw std::runtime_error("Decision variable declared with no range for making decisions\n");
    if (outOfRange(candidate)) throw std::runtime_error("VariableTerm initialized with value outside of range!\n");
    registerIn(env);
    raiseLevel(0);
    raiseStage(0);
    Term::resetValue(candidate);
}

VariableTerm::VariableTerm(Env* env, int type, double lower, double upper, double initial)
    : EnvObject(env), BaseTerm(Value(initial)), type(type), lower(lower), upper(upper) {
    this->env = env;
    registerIn(env);
    Value candidate = value;
    if (isIntegral()) {
        candidate = value.rounded();
        stepIntoRange(candidate);
    }
    if (outOfRange(candidate)) exitOutOfRange();
    raiseLevel(0);
    raiseStage(0);
    Term::resetValue(candidate);
}

VariableTerm::VariableTerm(Env* env, long initial, double upper)
    : EnvObject(env), BaseTerm(Value(initial)), type(3), lower(0.0), upper(upper) {
    this->env = env;
    registerIn(env);
    Value candidate(initial);
    stepIntoRange(candidate);
    if (outOfRange(candidate)) exitOutOfRange();
    raiseLevel(0);
    raiseStage(0);
    Term::resetValue(candidate);
}

void VariableTerm::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    registerIn(e);
}

void VariableTerm::registerIn(Env* e) {
    if (e == nullptr) return;
    // A longer variable list needs fresh preference and priority tables.
    e->preferencesReady = false;
    e->prioritiesReady = false;
    e->variableTerms.push_back(this);
}

// An integral type stores 2.5 as 3 and -2.5 as -3; a continuous one keeps the number.
Value VariableTerm::prepared(double x) const {
    Value candidate = isIntegral() ? Value(x).rounded() : Value(x);
    candidate.undefined = 0;
    return candidate;
}

void VariableTerm::setValue(double x) { store(prepared(x)); }

void VariableTerm::resetValue(double x) { Term::resetValue(prepared(x)); }

// One step is enough where rounding alone carried the value past a bound. A value further out
// stays outside for outOfRange to catch: with a lower bound of 2, a start of -3 becomes -2 and is
// refused.
void VariableTerm::stepIntoRange(Value& candidate) const {
    const double c = candidate.toDouble();
    if (lower > c + rangeMargin)
        candidate += 1;
    else if (c > upper + rangeMargin)
        candidate += -1;
}

// With an upper bound of 5, a continuous start of 5.00000005 passes and is kept as it is, not
// clamped.
bool VariableTerm::outOfRange(const Value& candidate) const {
    const double c = candidate.toDouble();
    return lower > c + rangeMargin || c > upper + rangeMargin;
}

std::string VariableTerm::refusalMessage(const char* headline, const Value& v) const {
    std::ostringstream text;
    // The value's printer leaves the stream at 9 digits, in which the bounds follow.
    text << headline << " value=" << v << " range is [" << lower << "," << upper << "]\n";
    return text.str();
}

// Prints the start value as it was given, before rounding or stepping, because the candidate is
// not stored until it passes the check.
void VariableTerm::exitOutOfRange() const {
    std::cerr << refusalMessage(outOfRangeHeadline, value);
    std::exit(modelErrorExitCode);
}

}  // namespace Nevora_Impl
