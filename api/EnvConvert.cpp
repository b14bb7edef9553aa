// Constant terms from nested lists of numbers.

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "api/Operands.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora {

namespace {

// One new constant per element, made depth first in index order (row-major), so the environment's
// lists receive the constants in that order.
template <typename T, int Depth>
NestedList<Term, Depth> convertNested(Nevora_Impl::Env& impl, const NestedList<T, Depth>& values) {
    // Each level sizes its result from its own row, so rows may differ in length and an empty row
    // gives an empty row. For {{1, 2}, {3}} the constants are made in the order 1, 2, 3 and come
    // back as rows of two terms and one.
    NestedList<Term, Depth> terms(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The choice has to be made at compile time. With a plain if, both branches would be
        // compiled for every depth, and at depth 1 the recursion would ask for a depth of 0.
        if constexpr (Depth == 1)
            terms[i] = checks::termOf(impl, makeConstant(impl, operands::valueOf(values[i])));
        else
            terms[i] = convertNested<T, Depth - 1>(impl, values[i]);
    }
    return terms;
}

// The whole list is one build: all its constants, or none.
template <typename T, int Depth>
NestedList<Term, Depth> convertList(const Env& handle, const NestedList<T, Depth>& values) {
    // The handle is checked first, because the scope below needs the reference this call returns.
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    // Opened here and not in convertNested, so that one scope spans the whole recursion. It ends
    // only after the returned list has been built.
    const Nevora_Impl::BuildScope scope(impl);
    return convertNested<T, Depth>(impl, values);
}

}  // namespace

// The elements of a bool list become integers, unlike a single bool, which becomes a bool constant.
std::vector<Term> Env::convert(const std::vector<bool>& values) {
    // Follows the same steps as convertList, but with its own loop, since each element is turned
    // into a number before it becomes a constant.
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    std::vector<Term> terms;
    terms.reserve(values.size());
    // A std::vector<bool> holds packed bits, so each element is copied out as a plain bool. {true,
    // false} gives the constants 1 and 0, passed on as long values.
    for (const bool value : values)
        terms.push_back(checks::termOf(impl, makeConstant(impl, operands::valueOf(value ? 1L : 0L))));
    return terms;
}

// The overloads from here on differ only in element type and depth, and each names both explicitly
// to pick its convertList instance. A new element type or depth needs a further overload here and
// its declaration in the class.
NestedList<Term, 1> Env::convert(const NestedList<int, 1>& values) {
    return convertList<int, 1>(*this, values);
}
NestedList<Term, 1> Env::convert(const NestedList<long, 1>& values) {
    return convertList<long, 1>(*this, values);
}
NestedList<Term, 1> Env::convert(const NestedList<double, 1>& values) {
    return convertList<double, 1>(*this, values);
}
// The elements stay float up to operands::valueOf; nothing here widens them to double first.
NestedList<Term, 1> Env::convert(const NestedList<float, 1>& values) {
    return convertList<float, 1>(*this, values);
}
// With two levels, convertNested runs once for the outer list and once for each row.
NestedList<Term, 2> Env::convert(const NestedList<int, 2>& values) {
    return convertList<int, 2>(*this, values);
}
NestedList<Term, 2> Env::convert(const NestedList<long, 2>& values) {
    return convertList<long, 2>(*this, values);
}
NestedList<Term, 2> Env::convert(const NestedList<double, 2>& values) {
    return convertList<double, 2>(*this, values);
}
NestedList<Term, 2> Env::convert(const NestedList<float, 2>& values) {
    return convertList<float, 2>(*this, values);
}
NestedList<Term, 3> Env::convert(const NestedList<int, 3>& values) {
    return convertList<int, 3>(*this, values);
}
NestedList<Term, 3> Env::convert(const NestedList<long, 3>& values) {
    return convertList<long, 3>(*this, values);
}
NestedList<Term, 3> Env::convert(const NestedList<double, 3>& values) {
    return convertList<double, 3>(*this, values);
}
NestedList<Term, 3> Env::convert(const NestedList<float, 3>& values) {
    return convertList<float, 3>(*this, values);
}
NestedList<Term, 4> Env::convert(const NestedList<int, 4>& values) {
    return convertList<int, 4>(*this, values);
}
NestedList<Term, 4> Env::convert(const NestedList<long, 4>& values) {
    return convertList<long, 4>(*this, values);
}
NestedList<Term, 4> Env::convert(const NestedList<double, 4>& values) {
    return convertList<double, 4>(*this, values);
}
NestedList<Term, 4> Env::convert(const NestedList<float, 4>& values) {
    return convertList<float, 4>(*this, values);
}
NestedList<Term, 5> Env::convert(const NestedList<int, 5>& values) {
    return convertList<int, 5>(*this, values);
}
NestedList<Term, 5> Env::convert(const NestedList<long, 5>& values) {
    return convertList<long, 5>(*this, values);
}
NestedList<Term, 5> Env::convert(const NestedList<double, 5>& values) {
    return convertList<double, 5>(*this, values);
}
NestedList<Term, 5> Env::convert(const NestedList<float, 5>& values) {
    return convertList<float, 5>(*this, values);
}
// The deepest form: convertNested goes from depth 6 down to depth 1, and only there are constants
// made.
NestedList<Term, 6> Env::convert(const NestedList<int, 6>& values) {
    return convertList<int, 6>(*this, values);
}
NestedList<Term, 6> Env::convert(const NestedList<long, 6>& values) {
    return convertList<long, 6>(*this, values);
}
NestedList<Term, 6> Env::convert(const NestedList<double, 6>& values) {
    return convertList<double, 6>(*this, values);
}
NestedList<Term, 6> Env::convert(const NestedList<float, 6>& values) {
    return convertList<float, 6>(*this, values);
}

}  // namespace Nevora
