#pragma once

#include <vector>

#include "core/HandleObjects.hpp"

namespace Nevora_Impl {

class TermWrapper;

// A convex combination (n terms, never negative, summing to 1) or a split of
// an integer total into n integral parts, built from ordinary terms over
// decision variables. The search moves the variables freely inside [0, 1];
// the component terms normalise them, so every assignment the search tries is
// a valid combination or split.
//
// From three components on, each variable is a convex-combination component
// (kind 4), adjacent in the variable order, which the search moves in pairs;
// two components share one continuous variable x (x and 1 - x); a single
// component is a constant.
//
// Lives in the environment's wrapper list and owns nothing but its lists.
class ConvexCombination : public HandleObject {
public:
    int size;
    // The component terms, in component order.
    std::vector<TermWrapper*> combination;
    // From three components on: the guarded variables of a combination (0
    // below 0.00001), or the shares of a split.
    std::vector<TermWrapper*> guarded;
    // The decision variables behind the components.
    std::vector<TermWrapper*> variables;

    // Components start at random.
    ConvexCombination(Env* env, int size);
    // Components start at init, which lies in [0, 1] and sums to 1 within
    // 0.001 (the facade checks it).
    ConvexCombination(Env* env, const std::vector<double>& init);
    // `size` integral parts of `total`; shares start at random.
    ConvexCombination(Env* env, int size, long total);
    // Parts start at init, which lies in [0, total] and sums to total (the
    // facade checks it).
    ConvexCombination(Env* env, const std::vector<long>& init, long total);

private:
    // Enters the object in the wrapper list, then builds; an exception while
    // building takes the object out again, so that the list never holds an
    // object that failed construction.
    template <class Build>
    void enlistAndBuild(Env* env, Build build);
    void buildCombination(const std::vector<double>& starts);
    void buildSplit(long total, const std::vector<double>& starts);
};

// One component variable of a combination of n components (kind 4 on [0, 1],
// group n, member `index`), started at `start`.
TermWrapper* makeConvexComponent(Env* env, int n, int index, double start);

}  // namespace Nevora_Impl
