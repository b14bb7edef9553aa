#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <typeinfo>

// The process-wide comparison tolerance: change propagation, equality and
// integrality tests all read it. Constant-initialised to 1e-8, so it holds
// before any dynamic initialiser of the module runs; nothing changes it.
extern double globalTolerance;

namespace DataStructures {

// The value of every term. It keeps the kind of a number so that integer
// models stay exact until a double enters, and an undefined flag that every
// arithmetic result inherits from its operands (domain problems never throw,
// they only mark the result).
//
// A hand-made tagged union rather than a library variant: the record stays
// 16 bytes and trivially copyable, which matters because it is copied by
// value in every term update on the hot path of each move.
class Value {
public:
    enum Kind : std::uint8_t { Bool = 0, Long = 1, Double = 2 };

private:
    union Number {
        bool b;
        long l;
        double d;
    };
    // Number first, then the tag, then the flag: 8 + 1 (+3 padding) + 4
    // gives the 16-byte record.
    Number num_;
    Kind kind_;

public:

    // long 0, defined.
    constexpr Value() : num_{.l = 0}, kind_(Long) {}
    constexpr Value(long x) : num_{.l = x}, kind_(Long) {}
    // An int literal is a long; without this, Value(3) would be ambiguous.
    constexpr Value(int x) : num_{.l = x}, kind_(Long) {}
    constexpr Value(double x) : num_{.d = x}, kind_(Double) {}
    // Only a real bool makes a bool Value: pointers and integers must not
    // slip in through the bool conversion.
    template <typename B>
        requires std::same_as<B, bool>
    constexpr Value(B x) : num_{.b = x}, kind_(Bool) {}

    // 1 means undefined; any other content counts as defined.
    int undefined = 0;

    // --- kind tests and access ---------------------------------------------
    Kind kind() const { return kind_; }
    const std::type_info& heldType() const;
    bool isBool() const { return kind_ == Bool; }
    bool isLong() const { return kind_ == Long; }
    bool isDouble() const { return kind_ == Double; }
    bool isUndefined() const { return undefined == 1; }
    // Neither NaN nor infinite; integral kinds always are.
    bool isFinite() const { return kind_ != Double || std::isfinite(num_.d); }

    // Checked access; another kind throws std::bad_variant_access.
    bool& boolRef();
    long& longRef();
    double& doubleRef();
    bool boolRef() const;
    long longRef() const;
    double doubleRef() const;

    double toDouble() const {
        switch (kind_) {
            case Bool: return num_.b ? 1.0 : 0.0;
            case Long: return static_cast<double>(num_.l);
            default: return num_.d;
        }
    }
    // Integral kinds only; a double throws std::bad_variant_access (callers
    // test isDouble first).
    long toLong() const;
    // The long of a Value that isLong(), unchecked: for the hot paths of
    // running sums.
    long heldLong() const { return num_.l; }
    bool toBool() const;

    // --- copies that leave the flag alone ------------------------------------
    // Kind and number into this Value; `undefined` untouched.
    void assignNumber(const Value& other) {
        kind_ = other.kind_;
        num_ = other.num_;
    }
    // Kind and number for a Value whose flag the caller sets itself.
    void initNumber(const Value& other) { assignNumber(other); }
    void setBool(bool x) {
        kind_ = Bool;
        num_.b = x;
    }
    void setLong(long x) {
        kind_ = Long;
        num_.l = x;
    }
    void setDouble(double x) {
        kind_ = Double;
        num_.d = x;
    }

    // --- comparisons (flags take no part) --------------------------------------
    // Within the global tolerance, both read as doubles.
    bool operator==(const Value& other) const;

    // --- derived values (each keeps this Value's flag unless stated) ----------
    // Nearest integer, halves away from zero.
    Value rounded() const;
    Value absolute() const;
    Value squared() const;
    // Below -1e-7: long 0 marked undefined; otherwise sqrt(max(x, 0)).
    Value squareRoot() const;

    // --- compound assignments --------------------------------------------------
    Value& operator+=(const Value& b);
    Value& operator-=(const Value& b);
    Value& operator*=(const Value& b);
    // A divisor below the global tolerance leaves the number as it was and
    // marks this Value undefined.
    Value& operator/=(const Value& b);
    // Always gives a double; flag unchanged.
    Value& operator*=(double x);
    // A double stays double, an integral number becomes a long; flag unchanged.
    Value& operator+=(int k);
};

// The margin of the ordering when a double is involved.
inline constexpr double orderMargin = 1e-7;

// Ordering with a margin of 1e-7 whenever a double is involved; exact between
// integral values. Inline: extrema and thresholds compare on every update.
inline bool operator<(const Value& a, const Value& b) {
    if (a.isDouble() || b.isDouble()) return b.toDouble() > a.toDouble() + orderMargin;
    return a.toLong() < b.toLong();
}
inline bool operator>(const Value& a, const Value& b) {
    if (a.isDouble() || b.isDouble()) return a.toDouble() > b.toDouble() + orderMargin;
    return a.toLong() > b.toLong();
}

// Long while both operands are integral, else double; undefined when either
// operand is.
Value operator+(const Value& a, const Value& b);
Value operator-(const Value& a, const Value& b);
Value operator*(const Value& a, const Value& b);
// A divisor below 1e-7 in magnitude gives the dividend times 1e8, undefined;
// two integral operands give a long only when the division is exact.
Value operator/(const Value& a, const Value& b);

// The value v carrying the undefined flag given.
inline Value withFlag(Value v, int flag) {
    v.undefined = flag;
    return v;
}

// True when a and b hold exactly the same number, whatever their kinds: long 2
// and double 2.0 do, long 2^63 - 1 and double 2^63 do not, though both read
// as the same double. Flags take no part.
bool sameNumber(const Value& a, const Value& b);

// The flag of a result of two operands: undefined when either is.
inline int combinedFlag(const Value& a, const Value& b) { return (a.undefined == 1 || b.undefined == 1) ? 1 : 0; }

// Diagnostic form, e.g. "-12 (long_64)undefined". Leaves the stream at a
// precision of 9 digits.
std::ostream& operator<<(std::ostream& os, const Value& v);

}  // namespace DataStructures
