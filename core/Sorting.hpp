#pragma once

#include <vector>

namespace Nevora_Impl {

// Sorts and partial sorts of a key array that carry a parallel int array of
// indices along, so that callers learn which element went where. The routines
// with a random pivot draw it from globalGenerator; their results depend on
// its state only through the order of equal keys and the draws consumed.
// Ranges are given by absolute places start..last (both included).

// Ascending, stable; nothing for n < 2.
void insertionSortWithIndex(int n, double keys[], int index[]);

// Lomuto partition around keys[last]; returns the pivot's final place p:
// keys[start..p-1] < pivot <= keys[p+1..last]. Keys equal to the pivot end
// up on its right.
int partitionWithIndex(double keys[], int start, int last, int index[]);

// keys[start..last] ascending (not stable; equal keys in a random order).
void quickSortWithIndex(double keys[], int start, int last, int index[]);

// Places start..k-1 receive the smallest k - start keys of [start, last] in
// ascending order; the rest of the range is left in no particular order.
void partialSortWithIndex(double keys[], int start, int last, int index[], int k);

// Places start..k-1 receive the largest k - start keys of [start, last] in
// descending order; the rest of the range is left in no particular order.
void selectWithIndex(double keys[], int start, int last, int index[], int k);

// Signed 64-bit keys ascending, index alongside; when fillIndex, index is
// first set to 0..n-1. Equal non-negative keys keep their input order, equal
// negative keys come out in the reverse of it.
void sortLongsWithIndex(int n, long keys[], int index[], bool fillIndex);

// base^e for e >= 0, wrapping modulo 2^64 on overflow.
long powInt(long base, long e);

// x^e for e >= 0 by repeated squaring (the rounding of that order).
double powReal(long e, double x);

// A random order of 0..size-1 beside the fixed identity.
struct IndexPermutation {
    int size = 0;
    std::vector<int> identity;
    std::vector<int> order;

    void init(int n);
    void release();
    // Fisher-Yates over order: n - 1 draws for n >= 2, none otherwise.
    void shuffle();
};

// A random subset of size items out of 0..total-1 (callers keep size <= total).
struct RandomSubset {
    int total = 0;
    int size = 0;
    std::vector<int> chosen;  // after draw: the members, increasing
    std::vector<int> work;    // after draw: the membership mask (0/1 per item)

    void init(int total, int size);
    void release();
    void draw();
};

}  // namespace Nevora_Impl
