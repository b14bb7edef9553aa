#include "search/CoordinationRecords.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <ostream>

#include "core/Value.hpp"
#include "search/FileAccess.hpp"

namespace Nevora_Impl {

bool readRecords(std::vector<std::vector<double>>& out, std::size_t recordLength, const std::string& path) {
    if (recordLength == 0) return false;
    // One read of the whole file: the aggregation program replaces it by a
    // rename, so this sees one version from start to end. Only a regular file
    // of the tree is read, never through a link, and never beyond the limit.
    std::string bytes;
    if (readRegularFile(path, inFileLimit, false, bytes) != ReadOutcome::ok) return false;
    // Records of another length belong to another model: a file that is not
    // whole records of this length holds none that could be taken.
    const std::size_t recordBytes = recordLength * sizeof(double);
    if (bytes.empty() || bytes.size() % recordBytes != 0) return false;
    const std::size_t count = bytes.size() / recordBytes;
    const char* at = bytes.data();
    for (std::size_t r = 0; r < count; ++r) {
        std::vector<double> record(recordLength);
        std::copy_n(at, recordLength * sizeof(double), reinterpret_cast<char*>(record.data()));
        at += recordLength * sizeof(double);
        out.push_back(std::move(record));
    }
    return true;
}

bool recordSequenceNumber(double field, int& sequence) {
    if (!std::isfinite(field)) return false;
    const double rounded = std::round(field);
    if (rounded < static_cast<double>(INT_MIN) || rounded > static_cast<double>(INT_MAX)) return false;
    sequence = static_cast<int>(rounded);
    return true;
}

bool isEligibleRecord(const std::vector<double>& record, int n, bool feasibilityPhase) {
    if (n < 0 || record.size() != static_cast<std::size_t>(n) + 3) return false;
    for (double x : record)
        if (!std::isfinite(x)) return false;
    int sequence = 0;
    if (!recordSequenceNumber(record[0], sequence)) return false;
    return feasibilityPhase || record[static_cast<std::size_t>(n) + 1] < 1e-8;
}

int chooseRecord(const std::vector<std::vector<double>>& records, const RecordSelection& selection) {
    const int n = selection.variableCount;
    const std::size_t field = static_cast<std::size_t>(n) + (selection.feasibilityPhase ? 1 : 2);

    std::vector<char> eligible(records.size(), 0);
    double bestKnown = selection.ownValue;
    for (std::size_t r = 0; r < records.size(); ++r) {
        eligible[r] = isEligibleRecord(records[r], n, selection.feasibilityPhase);
        if (eligible[r] && records[r][field] < bestKnown) bestKnown = records[r][field];
    }

    int chosen = -1;
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (!eligible[r]) continue;
        const double value = records[r][field];
        if (selection.nearBestOnly && value > bestKnown + 1e-8) continue;
        if (selection.skipAdopted && selection.adopted != nullptr) {
            int sequence = 0;
            recordSequenceNumber(records[r][0], sequence);
            if (std::find(selection.adopted->begin(), selection.adopted->end(), sequence) !=
                selection.adopted->end())
                continue;
        }
        if (chosen < 0 || value < records[static_cast<std::size_t>(chosen)][field]) chosen = static_cast<int>(r);
    }
    if (chosen < 0) return -1;
    if (selection.nearBestOnly && !(selection.ownValue > records[static_cast<std::size_t>(chosen)][field]))
        return -1;
    return chosen;
}

bool solutionFitsDomains(const double* solution, const std::vector<Dialectic::Variable*>& variables,
                         std::ostream& diagnostics) {
    using Fit = Dialectic::Variable::Fit;
    for (std::size_t j = 0; j < variables.size(); ++j) {
        const Dialectic::Variable& v = *variables[j];
        const double x = solution[j];
        switch (v.fit(x, globalTolerance)) {
            case Fit::inside:
                continue;
            case Fit::outsideBounds:
                // An undefined or infinite value is refused without a line.
                if (std::isfinite(x))
                    diagnostics << "1: " << j << " " << v.kind << " " << v.lower << " " << v.upper << " " << x
                                << std::endl;
                return false;
            case Fit::notWhole:
                diagnostics << "2: " << j << " " << v.kind << " " << x << std::endl;
                return false;
            case Fit::notListed:
                // Against the whole domain: a value removed here may still be allowed in the process that
                // found it.
                return false;
        }
    }
    return true;
}

}  // namespace Nevora_Impl
