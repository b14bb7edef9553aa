// Sortings: their creation through the environment handle, and the getters of their handles.

#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/SortingBuilders.hpp"
#include "core/BuildScope.hpp"
#include "api/OutputTerms.hpp"
#include "conditions/DoubleSorting.hpp"
#include "conditions/ExtremeSorting.hpp"
#include "conditions/LongSorting.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::MutableData;
using Nevora_Impl::SortingTerm;

constexpr const char* sortingIndexMessage = "Sorting index out of range!\n";
constexpr const char* topNumberMessage =
    "Partial sorting needs a number of leading positions between 1 and the number of terms!\n";

Sorting handleOf(const Nevora_Impl::Env& env, Nevora_Impl::SortingWrapper* wrapper) {
    Sorting s;
    s.wrapper = wrapper;
    s.envSerial = env.serial;
    return s;
}

// The filled slot of the handle object: the main sorting and its scenario copies.
struct Filled {
    Nevora_Impl::Env& env;
    SortingTerm* main;
    std::vector<SortingTerm*> copies;
};

template <typename Kind>
Filled filledWith(Nevora_Impl::Env& env, Kind* main, const std::vector<Kind*>& copies) {
    return Filled{env, main, std::vector<SortingTerm*>(copies.begin(), copies.end())};
}

Filled filled(const Sorting& handle) {
    Nevora_Impl::SortingWrapper& w = checks::usableObject(handle.wrapper, handle.envSerial, "sorting");
    // The getters add wrappers to the environment.
    checks::requireIdle(*w.env);
    if (w.doubleSorting != nullptr) return filledWith(*w.env, w.doubleSorting, w.scenarioDoubleSortings);
    if (w.longSorting != nullptr) return filledWith(*w.env, w.longSorting, w.scenarioLongSortings);
    return filledWith(*w.env, w.extremeSorting, w.scenarioExtremeSortings);
}

using OutputList = std::vector<MutableData*> SortingTerm::*;

// Terms over entries first .. first + count - 1 of one output list.
std::vector<Term> wrapList(const Filled& s, OutputList list, std::size_t first, std::size_t count) {
    return outputs::wrap(
        s.env, s.main, s.copies, count,
        [list, first](SortingTerm* node, std::size_t k) { return (node->*list)[first + k]; }, false);
}

std::vector<Term> wrapAll(const Sorting& handle, OutputList list) {
    const Filled s = filled(handle);
    return wrapList(s, list, 0, (s.main->*list).size());
}

Term wrapOne(const Sorting& handle, OutputList list, int i) {
    const Filled s = filled(handle);
    return wrapList(s, list, checks::checkedIndex(i, (s.main->*list).size(), sortingIndexMessage), 1)[0];
}

// The wrappers of the terms to sort, once there is memory for a sorting over them: three outputs and the
// order's tables per term, in the main environment and in each scenario copy.
std::vector<Nevora_Impl::TermWrapper*> sortedItems(const Nevora_Impl::Env& impl,
                                                   const std::vector<Term>& terms) {
    std::vector<Nevora_Impl::TermWrapper*> items = checks::wrappersIn(impl, terms);
    checks::requireMemoryFor(impl, static_cast<long>(items.size()) * checks::buildCount(impl, items), 1024,
                             "a sorting");
    return items;
}

}  // namespace

Sorting Env::int_sorting(const std::vector<Term>& terms) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    return handleOf(impl, makeIntSorting(impl, sortedItems(impl, terms)));
}

Sorting Env::float_sorting(const std::vector<Term>& terms) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    return handleOf(impl, makeFloatSorting(impl, sortedItems(impl, terms)));
}

Sorting Env::partial_sorting(const std::vector<Term>& terms, int topNumber, bool maximize) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    const std::vector<Nevora_Impl::TermWrapper*> items = sortedItems(impl, terms);
    // The partial order is kept against the value at position topNumber - 1.
    if (topNumber < 1 || static_cast<std::size_t>(topNumber) > items.size()) throw std::runtime_error(topNumberMessage);
    return handleOf(impl, makePartialSorting(impl, items, topNumber, maximize));
}

std::vector<Term> Sorting::get() const { return wrapAll(*this, &SortingTerm::sortedValues); }
Term Sorting::get(int i) const { return wrapOne(*this, &SortingTerm::sortedValues, i); }
std::vector<Term> Sorting::get_permutation() const { return wrapAll(*this, &SortingTerm::permutation); }
std::vector<Term> Sorting::get_permutation_inverse() const {
    return wrapAll(*this, &SortingTerm::inversePermutation);
}
Term Sorting::get_position(int i) const { return wrapOne(*this, &SortingTerm::inversePermutation, i); }
Term Sorting::get_original_position(int i) const {
    return wrapOne(*this, &SortingTerm::permutation, i);
}

}  // namespace Nevora
