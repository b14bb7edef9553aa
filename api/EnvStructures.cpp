// Permutations and convex combinations: their creation through the environment handle, and the getters of
// their handles.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "builders/ConvexCombination.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/IndexSet.hpp"

namespace Nevora {

namespace {

// The indexed getters take positions from the user, so they check them.
Term entry(const std::vector<Nevora_Impl::TermWrapper*>& list, int i, std::uint64_t envSerial,
           const char* outOfRange) {
    // The index is checked against the size of this very list before the subscript, because a
    // vector's own subscript does no check. The serial comes from the structure's handle and
    // travels on into the term.
    return Term(list[checks::checkedIndex(i, list.size(), outOfRange)], envSerial);
}

// Wraps a whole list in its stored order, so entry i of the result stands for the same wrapper as
// the indexed getter with i. The vector is built anew on each call, and a caller who reorders or
// clears it leaves the structure's own list alone.
std::vector<Term> entries(const std::vector<Nevora_Impl::TermWrapper*>& list, std::uint64_t envSerial) {
    std::vector<Term> terms;
    terms.reserve(list.size());
    for (Nevora_Impl::TermWrapper* w : list) terms.emplace_back(w, envSerial);
    return terms;
}

constexpr const char* permutationIndexMessage = "Permutation index out of range!\n";
constexpr const char* combinationIndexMessage = "Convex combination index out of range!\n";

constexpr const char* notAPermutation =
    "Permutation initialization fails!\nInitialization does nor define a permutation\n";

// An initial order names the element at each of its positions: each of 0 .. n-1 once, n its length.
void checkInitialOrder(const std::vector<int>& init) {
    const int n = static_cast<int>(init.size());
    // An empty order passes, since there is no position that could hold a wrong element.
    if (n < 1) return;
    // A single position can only hold element 0, so no set is needed. A wrong value such as {1}
    // gets the message about not being a permutation here, not the range message of the loop.
    if (n == 1) {
        if (init[0] != 0)
            throw std::runtime_error(notAPermutation);
        return;
    }
    // Starts empty with room for 0 .. n-1, which is why the range test below must come before the
    // insertion.
    Nevora_Impl::IndexSet seen;
    seen.reset(n, false);
    for (const int v : init) {
        if (v < 0 || v >= n)
            throw std::runtime_error("Permutation initialization fails!\nAll values must be between 0 and n-1\n");
        // A failed insertion means a duplicate: {0, 2, 2} is refused at its third value. No test
        // for missing elements is needed, because n distinct values within 0 .. n-1 must cover the
        // whole range.
        if (!seen.insert(v))
            throw std::runtime_error(notAPermutation);
    }
}

// The repair indexes its tables by the precedences, so an element outside the permutation, or a list for
// an element that does not exist, is refused before anything is built.
void checkPrecedences(int n, const std::vector<std::vector<int>>& precedences) {
    // Counts the lists, empty ones included, not the precedences in them. Fewer than n lists are
    // fine, and a negative n counts as 0, so that any list at all is refused.
    if (static_cast<long>(precedences.size()) > std::max(n, 0))
        throw std::runtime_error("Permutation initialization fails!\nAt most n precedence lists can be given\n");
    for (const std::vector<int>& successors : precedences)
        for (const int b : successors)
            if (b < 0 || b >= n)
                throw std::runtime_error(
                    "Permutation initialization fails!\nPrecedences must name elements between 0 and n-1\n");
    // Precedences in a cycle (an element after itself included) admit no order: the repair could only put
    // out a sequence that is not a permutation. Counting off the elements without predecessors
    // reaches every element exactly when there is no cycle. A single element has nothing to repair.
    if (n <= 1) return;
    // Entry b holds the number of precedences that name b as successor and whose first element has
    // not been placed yet. A pair given twice is counted twice here and taken off twice below, so
    // duplicates do no harm.
    std::vector<int> predecessors(static_cast<std::size_t>(std::max(n, 0)), 0);
    for (const std::vector<int>& successors : precedences)
        for (const int b : successors) ++predecessors[static_cast<std::size_t>(b)];
    // Holds the elements whose predecessors have all been placed. It is used as a stack; the order
    // of removal does not matter, because only the number of placed elements is evaluated.
    std::vector<int> ready;
    for (int a = 0; a < n; ++a)
        if (predecessors[static_cast<std::size_t>(a)] == 0) ready.push_back(a);
    int placed = 0;
    while (!ready.empty()) {
        const int a = ready.back();
        ready.pop_back();
        ++placed;
        // The lists may end before element n-1; an element past the last list has no successors
        // and releases nothing.
        if (a >= static_cast<int>(precedences.size())) continue;
        for (const int b : precedences[static_cast<std::size_t>(a)])
            if (--predecessors[static_cast<std::size_t>(b)] == 0) ready.push_back(b);
    }
    // Elements on a cycle, and those behind one, never come down to zero. With n = 3, the lists
    // {{1}, {2}} place 0, 1 and 2 and pass, while {{1}, {0}} place only element 2, and 1 < 3 is
    // refused.
    if (placed < n) throw std::runtime_error("Permutation initialization fails!\nPrecedences must not form a cycle\n");
}

// Written apart from std::cout, so that a format left in the stream does not change the text.
void reportInit(const char* label, double value) {
    std::ostringstream line;
    line << label << value;
    // The flush puts the line out before the caller throws.
    std::cout << line.str() << std::endl;
}

// The start of a convex combination: shares in [0, 1] that sum to 1 within 0.001. A faulty one is
// reported on standard output before it is refused.
void checkCombinationInit(const std::vector<double>& init) {
    // An empty vector leaves this at 0 and is therefore refused by the test of the sum.
    double sum = 0;
    for (const double v : init) {
        // Written so that a NaN fails too.
        if (!(v >= 0 && v <= 1)) {
            reportInit("convex init val -> ", v);
            throw std::runtime_error(
                "Initialization of convex combination fails as initialization vector contains values outisde of "
                "[0,1]!\n");
        }
        sum += v;
    }
    // The tolerance admits rounded shares: three times 0.3333 gives 0.9999 and passes, three times
    // 0.33 gives 0.99 and is refused. The shares are not rescaled here.
    if (std::fabs(sum - 1) > 0.001) {
        reportInit("convex init sum -> ", sum);
        throw std::runtime_error(
            "Initialization of convex combination fails as initialization vector does not sum to 1!\n");
    }
}

// The start of a split: parts in [0, total] that sum to total.
void checkSplitInit(const std::vector<long>& init, long total) {
    long sum = 0;
    for (const long v : init) {
        // With a negative total no value can pass this test.
        if (v < 0 || v > total)
            throw std::runtime_error(
                "Initialization of convex combination fails as initialization vector contains values outisde of "
                "[0,total]!\n");
        sum += v;
    }
    // Whole numbers need no tolerance: for a total of 10, {3, 3, 4} passes and {3, 3, 3} is
    // refused. An empty vector passes only for a total of 0.
    if (sum != total)
        throw std::runtime_error(
            "Initialization to Split Distribution fails. Sum if init values must sum to given total!");
}

// The getters of a permutation reach its lists through this function, so the handle is checked on
// every call and not just when it is made.
const Nevora_Impl::EfficientPermutationWrapper& object(const Permutation& p) {
    return checks::usableObject(p.wrapper, p.envSerial, "permutation");
}

const Nevora_Impl::ConvexCombination& object(const ConvexCombination& c) {
    return checks::usableObject(c.wrapper, c.envSerial, "convex combination");
}

// Stores the environment's serial beside the pointer. Both are needed later: object() checks the
// handle with them, and the getters pass the serial on to their terms.
Permutation handleOf(const Nevora_Impl::Env& env, Nevora_Impl::EfficientPermutationWrapper* wrapper) {
    Permutation p;
    p.wrapper = wrapper;
    p.envSerial = env.serial;
    return p;
}

ConvexCombination handleOf(const Nevora_Impl::Env& env, Nevora_Impl::ConvexCombination* wrapper) {
    ConvexCombination c;
    c.wrapper = wrapper;
    c.envSerial = env.serial;
    return c;
}

// Measured footprints per member with a margin; a stochastic environment needs twice as much.
constexpr std::size_t permutationMemberBytes = 4096;
// Reckoned per member, so 1000 shares count as 12,288,000 bytes, three times the figure for a
// permutation of that length.
constexpr std::size_t combinationMemberBytes = 12288;

}  // namespace

// ------------------------------------------------------------------------------------------ permutations

Permutation Env::permutation(int numberOfPositions, double transitionLevel) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    // A named local, so that it lasts until the handle has been made; an unnamed temporary would
    // end with this statement.
    const Nevora_Impl::BuildScope scope(impl);
    // Comes before the creation, so that a size too large for memory is refused while nothing has
    // been built.
    checks::requireMemoryFor(impl, numberOfPositions, permutationMemberBytes, "a permutation");
    // The empty braces mean that no initial order is given.
    return handleOf(impl, impl.createPermutation(numberOfPositions, {}, transitionLevel));
}

Permutation Env::permutation(const std::vector<int>& init, double transitionLevel) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, static_cast<long>(init.size()), permutationMemberBytes, "a permutation");
    // The length of the vector sets the number of positions, so the values are checked against
    // that same length. The check follows the memory test because it allocates a set of that size
    // itself.
    checkInitialOrder(init);
    return handleOf(impl, impl.createPermutation(static_cast<int>(init.size()), init, transitionLevel));
}

Permutation Env::permutation(int numberOfPositions, const std::vector<std::vector<int>>& precedences,
                             double transitionLevel) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, numberOfPositions, permutationMemberBytes, "a permutation");
    // Must precede the creation, which receives the lists as they are.
    checkPrecedences(numberOfPositions, precedences);
    return handleOf(impl, impl.createPrecedencePermutation(numberOfPositions, {}, precedences, transitionLevel));
}

Permutation Env::permutation(const std::vector<int>& init, const std::vector<std::vector<int>>& precedences,
                             double transitionLevel) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, static_cast<long>(init.size()), permutationMemberBytes, "a permutation");
    // If both arguments are faulty, the message about the order is the one the user sees.
    checkInitialOrder(init);
    checkPrecedences(static_cast<int>(init.size()), precedences);
    return handleOf(impl, impl.createPrecedencePermutation(static_cast<int>(init.size()), init, precedences,
                                                           transitionLevel));
}

Term Permutation::get_permutation(int i) const {
    // The handle is checked while the arguments are evaluated, so an unusable handle is reported
    // before an index out of range.
    return entry(object(*this).permutation, i, envSerial, permutationIndexMessage);
}

std::vector<Term> Permutation::get_permutation() const {
    return entries(object(*this).permutation, envSerial);
}

Term Permutation::get_permutation_inverse(int i) const {
    return entry(object(*this).inverse, i, envSerial, permutationIndexMessage);
}

std::vector<Term> Permutation::get_permutation_inverse() const {
    return entries(object(*this).inverse, envSerial);
}

Term Permutation::get_variable(int i) const {
    return entry(object(*this).variables, i, envSerial, permutationIndexMessage);
}

std::vector<Term> Permutation::get_variables() const {
    return entries(object(*this).variables, envSerial);
}

// ------------------------------------------------------------------------------------------ convex combinations

ConvexCombination Env::convex_combination(int size) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, size, combinationMemberBytes, "a convex combination");
    return handleOf(impl, new Nevora_Impl::ConvexCombination(&impl, size));
}

ConvexCombination Env::convex_combination(const std::vector<double>& init) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, static_cast<long>(init.size()), combinationMemberBytes, "a convex combination");
    // A refused start throws before the object below is allocated.
    checkCombinationInit(init);
    return handleOf(impl, new Nevora_Impl::ConvexCombination(&impl, init));
}

ConvexCombination Env::split_total(int size, long total) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, size, combinationMemberBytes, "a split total");
    // The total as a further argument is what sets a split apart from a combination of shares;
    // both are the same class and share the handle and its getters.
    return handleOf(impl, new Nevora_Impl::ConvexCombination(&impl, size, total));
}

ConvexCombination Env::split_total(const std::vector<long>& init, long total) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    checks::requireMemoryFor(impl, static_cast<long>(init.size()), combinationMemberBytes, "a split total");
    // Parts are whole numbers measured against the total, so the check for shares in [0, 1] does
    // not apply here.
    checkSplitInit(init, total);
    return handleOf(impl, new Nevora_Impl::ConvexCombination(&impl, init, total));
}

std::vector<Term> ConvexCombination::get_combination() const {
    return entries(object(*this).combination, envSerial);
}

Term ConvexCombination::get_combination(int i) const {
    return entry(object(*this).combination, i, envSerial, combinationIndexMessage);
}

std::vector<Term> ConvexCombination::get_variables() const {
    return entries(object(*this).variables, envSerial);
}

Term ConvexCombination::get_variable(int i) const {
    // The index runs over the list of variables, whose size is taken separately from that of the
    // combination; the two getters share only the message.
    return entry(object(*this).variables, i, envSerial, combinationIndexMessage);
}

}  // namespace Nevora
