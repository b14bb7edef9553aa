// Constant terms from nested lists of numbers.

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "api/Operands.hpp"
#include "core/Env.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora {

namespace {

// One new constant per element, made depth first in index order (row-major), so the environment's
// lists receive the constants in that order.
template <typename T, int Depth>
NestedList<Term, Depth> convertNested(Nevora_Impl::Env& impl, const NestedList<T, Depth>& values) {
    NestedList<Term, Depth> terms(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if constexpr (Depth == 1)
            terms[i] = checks::termOf(impl, impl.makeConstant(operands::valueOf(values[i])));
        else
            terms[i] = convertNested<T, Depth - 1>(impl, values[i]);
    }
    return terms;
}

}  // namespace

// The elements of a bool list become integers, unlike a single bool, which becomes a bool constant.
std::vector<Term> Env::convert(const std::vector<bool>& values) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    std::vector<Term> terms;
    terms.reserve(values.size());
    for (const bool value : values)
        terms.push_back(checks::termOf(impl, impl.makeConstant(operands::valueOf(value ? 1L : 0L))));
    return terms;
}

NestedList<Term, 1> Env::convert(const NestedList<int, 1>& values) {
    return convertNested<int, 1>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 1> Env::convert(const NestedList<long, 1>& values) {
    return convertNested<long, 1>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 1> Env::convert(const NestedList<double, 1>& values) {
    return convertNested<double, 1>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 1> Env::convert(const NestedList<float, 1>& values) {
    return convertNested<float, 1>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 2> Env::convert(const NestedList<int, 2>& values) {
    return convertNested<int, 2>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 2> Env::convert(const NestedList<long, 2>& values) {
    return convertNested<long, 2>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 2> Env::convert(const NestedList<double, 2>& values) {
    return convertNested<double, 2>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 2> Env::convert(const NestedList<float, 2>& values) {
    return convertNested<float, 2>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 3> Env::convert(const NestedList<int, 3>& values) {
    return convertNested<int, 3>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 3> Env::convert(const NestedList<long, 3>& values) {
    return convertNested<long, 3>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 3> Env::convert(const NestedList<double, 3>& values) {
    return convertNested<double, 3>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 3> Env::convert(const NestedList<float, 3>& values) {
    return convertNested<float, 3>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 4> Env::convert(const NestedList<int, 4>& values) {
    return convertNested<int, 4>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 4> Env::convert(const NestedList<long, 4>& values) {
    return convertNested<long, 4>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 4> Env::convert(const NestedList<double, 4>& values) {
    return convertNested<double, 4>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 4> Env::convert(const NestedList<float, 4>& values) {
    return convertNested<float, 4>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 5> Env::convert(const NestedList<int, 5>& values) {
    return convertNested<int, 5>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 5> Env::convert(const NestedList<long, 5>& values) {
    return convertNested<long, 5>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 5> Env::convert(const NestedList<double, 5>& values) {
    return convertNested<double, 5>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 5> Env::convert(const NestedList<float, 5>& values) {
    return convertNested<float, 5>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 6> Env::convert(const NestedList<int, 6>& values) {
    return convertNested<int, 6>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 6> Env::convert(const NestedList<long, 6>& values) {
    return convertNested<long, 6>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 6> Env::convert(const NestedList<double, 6>& values) {
    return convertNested<double, 6>(checks::liveEnvironment(*this), values);
}
NestedList<Term, 6> Env::convert(const NestedList<float, 6>& values) {
    return convertNested<float, 6>(checks::liveEnvironment(*this), values);
}

}  // namespace Nevora
