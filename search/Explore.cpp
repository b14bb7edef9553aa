#include <algorithm>

#include "core/InternalError.hpp"
#include "core/Random.hpp"
#include "search/Move.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SearchDriver.hpp"
#include "search/VariableKinds.hpp"

namespace Nevora_Impl {

using Nevora_Impl::globalGenerator;
using Nevora_Impl::randomInt;
using Nevora_Impl::randomIntBetween;
using Nevora_Impl::randomIntFromOne;

namespace {
constexpr int explorePrecision = 100;

// Another value of the list than w: the draw covers all but one entry, and
// entries from w's place on shift up by one.
double otherListedValue(const std::vector<std::int64_t>& values, double w, int errorCode) {
    const std::size_t count = values.size();
    if (count <= 1)
        Nevora_Impl::throwInternalError(errorCode, "Internal Error! Please report error code " +
                                                       std::to_string(errorCode) + " to ",
                                        "\n");
    const std::size_t j = count > 2 ? randomInt(static_cast<std::uint32_t>(count - 2)) : 0;
    const double candidate = static_cast<double>(values[j]);
    return candidate >= w ? static_cast<double>(values[j + 1]) : candidate;
}
}  // namespace

// Gives the search a new starting point in the second solution: a record of
// another process when an exchange is due and delivers one, otherwise the
// current solution with a random handful of variables redrawn; then perhaps a
// short local improvement of it.
void explore(LocalSearch& s, bool exchangeDue, double sizeLowPercent, double sizeHighPercent) {
    double* b = s.secondSolution.data();
    if (exchangeDue) {
        const bool skipAdopted = (globalGenerator() & 0x80000000u) == 0;
        if (s.exchange(b, &s.secondValue, false, skipAdopted)) {
            s.secondSampledTarget = s.env->targetValueSampled();
            s.updateFeatures();
            return;
        }
    }

    const int m = std::min(s.variableCount, 100);
    const int lo = std::max(1, static_cast<int>(roundHalfAway(0.01 * sizeLowPercent * m)));
    const int hi =
        std::min(m, static_cast<int>(roundHalfAway(0.01 * std::max(sizeLowPercent, sizeHighPercent) * m)));
    const int k = hi > lo ? randomIntBetween(lo, hi) : lo;
    const std::vector<int> chosen = globalGenerator() > 0x99999999u ? s.env->chooseMoveVariables(k, 0, false)
                                                                    : s.env->chooseMoveVariables(0, k, false);

    if (!chosen.empty()) {
        s.secondSolution = s.currentSolution;
        s.refreshGroups();
        for (int i : chosen) {
            const Dialectic::Variable& v = *s.variables[i];
            const double w = s.workingSolution[i];
            auto clamp = [&v](double x) { return std::min(std::max(x, v.lower), v.upper); };
            visitKind(v, KindHandlers{
                [&](WholeNumberKind) {
                    const int a = static_cast<int>(roundHalfAway(v.lower));
                    const int top = static_cast<int>(roundHalfAway(v.upper)) - 1;
                    const int d = a < top ? randomIntBetween(a, top) : a;
                    b[i] = clamp(w <= d ? d + 1 : d);
                },
                [&](ListedKind) {
                    // With fewer than two values left (the categorical
                    // removals may take all but one) there is no other value
                    // to move to: the variable keeps its value.
                    if (v.availableValues.size() >= 2)
                        b[i] = clamp(otherListedValue(v.availableValues, w, 233));
                },
                [&](PermutationMemberKind) {
                    s.placeValue(b, i, clamp(otherListedValue(v.availableValues, w, 207)), true);
                },
                [&](OneOf<NumberKind, ConvexComponentKind> auto) {
                    const double u = randomInt(100000) * 1e-5;
                    const double z = s.drawNormal();
                    b[i] = clamp(v.lower + v.range * (u + 0.01 * z));
                },
            });
        }
    }

    s.secondValue = s.env->evaluateSampled(b);
    s.secondSampledTarget = s.env->targetValueSampled();
    s.updateFeatures();

    const double r = randomIntFromOne(10000) * 0.01;
    if (s.prediction(MoveModel::exploreLocal) >= r)
        s.localImprovement(explorePrecision, true, s.prediction(MoveModel::exploreLocalSize));
}

// The first step of every pass: explores from the current solution and offers
// the explored solution to the best.
StepOutcome explorePass(LocalSearch& s, Pass& pass) {
    const bool exportDue = pass.exportAllowed && s.processID >= 0 && pass.startClock >= s.nextExportTime;
    explore(s, exportDue, s.prediction(MoveModel::exploreLow), s.prediction(MoveModel::exploreHigh));
    if (s.targetReached()) return StepOutcome::targetReached;
    if (s.bestValue > s.secondValue) {
        s.acceptSecond();
        if (s.targetReached()) return StepOutcome::targetReached;
    }
    return StepOutcome::goOn;
}

}  // namespace Nevora_Impl
