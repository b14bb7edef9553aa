#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/DialecticVariable.hpp"

namespace Nevora_Impl {

// The unit of the coordination files: n + 3 raw doubles in the machine's
// layout, no header, where n is the number of decision variables:
//
//   [0]        sequence number of the record in its writer (0, 1, 2, ...)
//   [1 .. n]   one value per decision variable, in the environment's order
//   [n + 1]    infeasibility of that solution
//   [n + 2]    its objective, negated when maximising (smaller is better)
//
// An out-file holds one record, an in-file any number one after the other.
// Records come from other processes: they are outside input, and nothing in
// them is trusted before the checks below.

// The longest in-file read: many times more records than processes cooperate.
inline constexpr std::size_t inFileLimit = std::size_t{64} << 20;

// Appends every record of the file to out. False, appending nothing, unless
// the file is a regular file (not a link) of at most inFileLimit bytes that
// holds one or more whole records of this length.
bool readRecords(std::vector<std::vector<double>>& out, std::size_t recordLength, const std::string& path);

// The sequence number of a record as an int; false when it is not a finite
// number whose nearest integer lies in the 32-bit range.
bool recordSequenceNumber(double field, int& sequence);

// A record may take part in an exchange when it has exactly n + 3 values, all
// finite, a sequence number in the 32-bit range and, outside the feasibility
// phase, an infeasibility below 1e-8.
bool isEligibleRecord(const std::vector<double>& record, int n, bool feasibilityPhase);

// What an exchange compares against the records.
struct RecordSelection {
    int variableCount = 0;
    bool feasibilityPhase = false;
    // The own best: its infeasibility in the feasibility phase, else its
    // objective with the sign of the record format.
    double ownValue = 0;
    // Only records within 1e-8 of the best known value, and only one better
    // than the own value.
    bool nearBestOnly = false;
    // Leave out records whose sequence number is in `adopted`.
    bool skipAdopted = false;
    const std::vector<int>* adopted = nullptr;
};

// Index of the record an exchange takes, or -1: among the eligible candidates
// the one with the lowest compared field (infeasibility in the feasibility
// phase, objective otherwise), the first one on ties.
int chooseRecord(const std::vector<std::vector<double>>& records, const RecordSelection& selection);

// Checks that every value of the solution lies in its variable's domain
// (bounds, integrality, listed values of enumerated variables, each within
// 1e-8). The first value outside ends the check with false; a bound or
// integrality failure is reported on `diagnostics` first.
bool solutionFitsDomains(const double* solution, const std::vector<Dialectic::Variable*>& variables,
                         std::ostream& diagnostics);

}  // namespace Nevora_Impl
