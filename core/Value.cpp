#include "core/Value.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <variant>

double globalTolerance = 1e-8;

namespace DataStructures {
namespace {

// Divisors below this magnitude make operator/ give up (the in-place division
// uses the global tolerance instead).
constexpr double divisorGuard = 1e-7;
// The largest double below 0.5, so that 0.49999999999999994 itself rounds to 0.
constexpr double justBelowHalf = 0.49999999999999994;

[[noreturn]] void throwBadGet() { throw std::bad_variant_access(); }

// Long arithmetic wraps on overflow, as two's complement hardware does, but
// goes through unsigned numbers so that no signed overflow is ever evaluated.
long wrapAdd(long a, long b) {
    return static_cast<long>(static_cast<unsigned long>(a) + static_cast<unsigned long>(b));
}
long wrapSub(long a, long b) {
    return static_cast<long>(static_cast<unsigned long>(a) - static_cast<unsigned long>(b));
}
long wrapMul(long a, long b) {
    return static_cast<long>(static_cast<unsigned long>(a) * static_cast<unsigned long>(b));
}
long wrapNeg(long a) { return static_cast<long>(0UL - static_cast<unsigned long>(a)); }

// Truncation toward zero. Converting a double outside the range of long is
// undefined behaviour, so out-of-range values saturate and NaN gives 0.
long truncateToLong(double x) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(x)) return 0;
    if (x >= limit) return std::numeric_limits<long>::max();
    if (x < -limit) return std::numeric_limits<long>::min();
    return static_cast<long>(x);
}

long roundHalfAway(double x) {
    const double r = std::signbit(x) ? x - justBelowHalf : x + justBelowHalf;
    return truncateToLong(r);
}

// Exact integer quotient when m divides n; LONG_MIN / -1 would trap, so -1
// is answered by negation (it divides everything).
bool exactQuotient(long n, long m, long& q) {
    if (m == -1) {
        q = wrapNeg(n);
        return true;
    }
    if (n % m != 0) return false;
    q = n / m;
    return true;
}

bool bothIntegral(const Value& a, const Value& b) { return !a.isDouble() && !b.isDouble(); }

}  // namespace

const std::type_info& Value::heldType() const {
    switch (kind_) {
        case Bool: return typeid(bool);
        case Long: return typeid(long);
        default: return typeid(double);
    }
}

bool& Value::boolRef() {
    if (kind_ != Bool) throwBadGet();
    return num_.b;
}
long& Value::longRef() {
    if (kind_ != Long) throwBadGet();
    return num_.l;
}
double& Value::doubleRef() {
    if (kind_ != Double) throwBadGet();
    return num_.d;
}
bool Value::boolRef() const {
    if (kind_ != Bool) throwBadGet();
    return num_.b;
}
long Value::longRef() const {
    if (kind_ != Long) throwBadGet();
    return num_.l;
}
double Value::doubleRef() const {
    if (kind_ != Double) throwBadGet();
    return num_.d;
}

long Value::toLong() const {
    switch (kind_) {
        case Bool: return num_.b ? 1 : 0;
        case Long: return num_.l;
        default: throwBadGet();
    }
}

bool Value::toBool() const {
    switch (kind_) {
        case Bool: return num_.b;
        case Long: return num_.l != 0;
        default: return std::fabs(num_.d) >= globalTolerance;
    }
}

bool Value::operator==(const Value& other) const {
    return std::fabs(toDouble() - other.toDouble()) < globalTolerance;
}

bool sameNumber(const Value& a, const Value& b) {
    if (!a.isDouble() && !b.isDouble()) return a.toLong() == b.toLong();
    if (a.toDouble() != b.toDouble()) return false;
    if (a.isDouble() && b.isDouble()) return true;
    // A long and a double of the same double image: the same number only when
    // the double is that long, which it can only be inside the long range.
    const double d = a.isDouble() ? a.doubleRef() : b.doubleRef();
    const long n = a.isDouble() ? b.toLong() : a.toLong();
    constexpr double twoTo63 = 9223372036854775808.0;
    return d >= -twoTo63 && d < twoTo63 && static_cast<long>(d) == n;
}

Value operator+(const Value& a, const Value& b) {
    const int u = combinedFlag(a, b);
    if (bothIntegral(a, b)) return withFlag(Value(wrapAdd(a.toLong(), b.toLong())), u);
    return withFlag(Value(a.toDouble() + b.toDouble()), u);
}

Value operator-(const Value& a, const Value& b) {
    const int u = combinedFlag(a, b);
    if (bothIntegral(a, b)) return withFlag(Value(wrapSub(a.toLong(), b.toLong())), u);
    return withFlag(Value(a.toDouble() - b.toDouble()), u);
}

Value operator*(const Value& a, const Value& b) {
    const int u = combinedFlag(a, b);
    if (bothIntegral(a, b)) return withFlag(Value(wrapMul(a.toLong(), b.toLong())), u);
    return withFlag(Value(a.toDouble() * b.toDouble()), u);
}

Value operator/(const Value& a, const Value& b) {
    const double d = b.toDouble();
    const int u = combinedFlag(a, b);
    if (std::fabs(d) < divisorGuard) return withFlag(Value(a.toDouble() / globalTolerance), 1);
    if (!bothIntegral(a, b)) return withFlag(Value(a.toDouble() / d), u);
    // The divisor is integral, so its exact long is the integer the quotient
    // test needs; going through the double would lose digits above 2^53.
    const long n = a.toLong();
    long q;
    if (exactQuotient(n, b.toLong(), q)) return withFlag(Value(q), u);
    return withFlag(Value(static_cast<double>(n) / d), u);
}

Value Value::rounded() const {
    // An integral number is its own nearest integer.
    const long r = isDouble() ? roundHalfAway(num_.d) : toLong();
    return withFlag(Value(r), undefined);
}

Value Value::absolute() const {
    if (isDouble()) return withFlag(Value(std::fabs(num_.d)), undefined);
    const long n = toLong();
    return withFlag(Value(n < 0 ? wrapNeg(n) : n), undefined);
}

Value Value::squared() const {
    if (isDouble()) return withFlag(Value(num_.d * num_.d), undefined);
    const long n = toLong();
    return withFlag(Value(wrapMul(n, n)), undefined);
}

Value Value::squareRoot() const {
    const double x = toDouble();
    if (x < -divisorGuard) return withFlag(Value(0L), 1);
    return withFlag(Value(std::sqrt(std::max(x, 0.0))), undefined);
}

Value& Value::operator+=(const Value& b) {
    if (b.undefined == 1) undefined = 1;
    if (bothIntegral(*this, b))
        setLong(wrapAdd(toLong(), b.toLong()));
    else
        setDouble(toDouble() + b.toDouble());
    return *this;
}

Value& Value::operator-=(const Value& b) {
    if (b.undefined == 1) undefined = 1;
    if (bothIntegral(*this, b))
        setLong(wrapSub(toLong(), b.toLong()));
    else
        setDouble(toDouble() - b.toDouble());
    return *this;
}

Value& Value::operator*=(const Value& b) {
    if (b.undefined == 1) undefined = 1;
    if (bothIntegral(*this, b))
        setLong(wrapMul(toLong(), b.toLong()));
    else
        setDouble(toDouble() * b.toDouble());
    return *this;
}

Value& Value::operator/=(const Value& b) {
    if (b.undefined == 1) undefined = 1;
    const double d = b.toDouble();
    if (std::fabs(d) < globalTolerance) {
        undefined = 1;
        return *this;
    }
    if (!bothIntegral(*this, b)) {
        setDouble(toDouble() / d);
        return *this;
    }
    const long n = toLong();
    long q;
    if (exactQuotient(n, b.toLong(), q))
        setLong(q);
    else
        setDouble(static_cast<double>(n) / d);
    return *this;
}

Value& Value::operator*=(double x) {
    setDouble(toDouble() * x);
    return *this;
}

Value& Value::operator+=(int k) {
    if (isDouble())
        setDouble(num_.d + k);
    else
        setLong(wrapAdd(toLong(), k));
    return *this;
}

std::ostream& operator<<(std::ostream& os, const Value& v) {
    os.precision(30);
    switch (v.kind()) {
        case Value::Bool:
            os << (v.boolRef() ? "true (bool)" : "false (bool)  ");
            break;
        case Value::Double: {
            // "%f" of the largest double takes 317 characters.
            char text[400];
            std::snprintf(text, sizeof text, "%f", v.doubleRef());
            os << text << " (double)";
            break;
        }
        case Value::Long:
            os << v.longRef() << " (long_64)";
            break;
    }
    if (v.undefined == 1) os << "undefined";
    os.precision(9);
    return os;
}

}  // namespace DataStructures
