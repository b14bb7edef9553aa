#pragma once

#include <new>

// Memory that runs out on demand: the test program replaces the global allocation functions with ones
// that fail, by throwing std::bad_alloc as an exhausted heap would, once a given number of further
// allocations of the calling thread has succeeded. Until armed, and after a failure, they allocate as
// usual.
namespace failing_allocations {

// The allocation after the next `count` ones fails (0: the next one).
void failAfter(long count);
// No allocation fails any more.
void disarm();

// Runs a build once for every allocation it makes, with that allocation failing: `prepare()` makes a
// fresh state (allocating freely), `build(state)` runs with the k-th allocation failing, k = 0, 1, ...,
// and after every build that failed `check(state, k)` says whether to go on. Ends at the first build that
// needs no more allocations than it was given; returns how many builds failed.
template <class Prepare, class Build, class Check>
long sweep(Prepare prepare, Build build, Check check) {
    for (long k = 0;; ++k) {
        auto state = prepare();
        bool failed = false;
        failAfter(k);
        try {
            build(*state);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        disarm();
        if (!failed || !check(*state, k)) return k;
    }
}

}  // namespace failing_allocations
