#pragma once

#include <cmath>
#include <cstring>
#include <utility>

namespace Nevora_Impl {

// Small operations with which the move loops try and apply moves on the
// drivers' value arrays without touching the model. None allocates: they run
// for every tried and every applied permutation move.

// Nearest integer, halves away from zero.
inline double roundHalfAway(double x) { return std::round(x); }

// Takes the entry at `from` out and puts it in at `to`; the entries between
// shift one place towards `from`.
inline void moveElement(double* values, int from, int to) {
    if (from == to) return;
    const double v = values[from];
    if (from < to)
        std::memmove(values + from, values + from + 1, sizeof(double) * static_cast<std::size_t>(to - from));
    else
        std::memmove(values + to + 1, values + to, sizeof(double) * static_cast<std::size_t>(from - to));
    values[to] = v;
}

// moveElement on a permutation slice, keeping positionOf[elementAt[p]] == p for
// every position it touches. The moved value is stored as a whole element.
inline void moveElementIndexed(double* values, int* elementAt, int* positionOf, int from, int to) {
    if (from == to) return;
    const int e = static_cast<int>(roundHalfAway(values[from]));
    if (from < to) {
        for (int k = from; k < to; ++k) {
            values[k] = values[k + 1];
            elementAt[k] = elementAt[k + 1];
            positionOf[elementAt[k]] = k;
        }
    } else {
        for (int k = from; k > to; --k) {
            values[k] = values[k - 1];
            elementAt[k] = elementAt[k - 1];
            positionOf[elementAt[k]] = k;
        }
    }
    values[to] = e;
    elementAt[to] = e;
    positionOf[e] = to;
}

// Exact exchanges: no arithmetic touches the values, so NaNs and signed zeros
// move bit for bit.
inline void swapDoubles(double* values, int i, int j) { std::swap(values[i], values[j]); }
inline void swapInts(int* values, int i, int j) { std::swap(values[i], values[j]); }

// Processor time the whole process has consumed, in seconds (all threads; time
// spent waiting does not count).
double cpuClockSeconds();

}  // namespace Nevora_Impl
