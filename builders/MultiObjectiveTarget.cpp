/*
 * Builds the combined objective as a graph of terms; only the levels and weights are computed as
 * plain numbers here. One pass turns each objective into an achievement and a score picked by two
 * nested if-terms, reading the parallel lists at the same index. After the loop the scores are
 * summed and the smallest achievement is taken, and both terms are returned beside the target
 * built on them.
 */
#include "builders/MultiObjectiveTarget.hpp"

#include <vector>

#include "builders/EnvBuilders.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "core/Value.hpp"
#include "terms/Binary.hpp"
#include "terms/Unary.hpp"

namespace Nevora_Impl {

namespace {

using DataStructures::Value;

TermWrapper* binary(BinaryOp op, TermWrapper* left, TermWrapper* right) {
    return makeBinaryWrapper(static_cast<int>(op), left, right);
}

}  // namespace

MultiObjectiveTarget makeMultiObjectiveTarget(Env& env, const std::vector<TermWrapper*>& objectives,
                                              const std::vector<double>& fairLevels,
                                              const std::vector<double>& excellentLevels,
                                              const std::vector<bool>& directionMax,
                                              const std::vector<double>* factors) {
    const std::size_t n = objectives.size();
    TermWrapper* ten = makeConstant(env, Value(10L));
    TermWrapper* five = makeConstant(env, Value(5L));
    TermWrapper* one = makeConstant(env, Value(1L));
    TermWrapper* zero = makeConstant(env, Value(0L));
    TermWrapper* twoAndAHalf = makeConstant(env, Value(2.5));
    TermWrapper* share = nullptr;
    double factorSum = 0.0;
    if (factors == nullptr) {
        share = makeConstant(env, Value(1.0 / static_cast<double>(n)));
    } else {
        // The sum must be complete before the loop, since each weight divides by it: factors 1 and
        // 3 give weights 0.25 and 0.75.
        for (const double factor : *factors) factorSum += factor;
    }

    std::vector<TermWrapper*> scores;
    std::vector<TermWrapper*> achievements;
    for (std::size_t i = 0; i < n; ++i) {
        TermWrapper* o = objectives[i];
        double fair = fairLevels[i];
        double excellent = excellentLevels[i];
        // Negation lets one formula serve both directions. Minimising with fair 100, excellent 60
        // and a value of 70 gives -70, -100 and -60, so x = 30 / 40 = 0.75.
        if (!directionMax[i]) {
            o = makeUnaryWrapper(static_cast<int>(UnaryOp::Neg), o);
            fair = -fair;
            excellent = -excellent;
        }

        TermWrapper* w = factors == nullptr ? share : makeConstant(env, Value((1.0 / factorSum) * (*factors)[i]));
        TermWrapper* range = makeConstant(env, Value(excellent - fair));
        TermWrapper* fairConstant = makeConstant(env, Value(fair));
        TermWrapper* difference = binary(BinaryOp::Sub, o, fairConstant);
        TermWrapper* x = binary(BinaryOp::Div, difference, range);
        // The comparison is strict, so x = 0 takes the middle branch and scores 0, while values
        // just below it score close to -5.
        TermWrapper* belowFair = binary(BinaryOp::Lt, x, zero);
        TermWrapper* complement = binary(BinaryOp::Sub, one, x);
        TermWrapper* tenfold = ten->multiply(x);
        TermWrapper* rootOfComplement = complement->sqrt();
        TermWrapper* product = tenfold->multiply(rootOfComplement);
        TermWrapper* lowBranch = binary(BinaryOp::Sub, product, five);
        TermWrapper* upToExcellent = binary(BinaryOp::Le, x, one);
        // Keeps the operand of the root non-negative even when x is below fair; between 0 and 1 it
        // changes nothing.
        TermWrapper* clipped = x->positivePart();
        TermWrapper* root = clipped->sqrt();
        TermWrapper* middleBranch = root->multiply(w);
        TermWrapper* logarithm = x->log();
        TermWrapper* tenthOfLogarithm = binary(BinaryOp::Div, logarithm, ten);
        // At x = 1 the logarithm is 0 and the growth 1, so this branch meets the middle one at w.
        TermWrapper* growth = one->add(tenthOfLogarithm);
        TermWrapper* cappedGrowth = makeMin(env, {twoAndAHalf, growth});
        TermWrapper* highBranch = cappedGrowth->multiply(w);
        TermWrapper* upperPart = makeIfTerm(env, {upToExcellent, middleBranch, highBranch});
        scores.push_back(makeIfTerm(env, {belowFair, lowBranch, upperPart}));
        if (factors == nullptr) {
            achievements.push_back(x);
        } else {
            TermWrapper* weightedAchievement = x->multiply(w);
            // Below fair the achievement stays unweighted, so a small weight cannot hide a
            // shortfall: with w = 0.25, x = -2 stays -2, while x = 0.8 becomes 0.2.
            achievements.push_back(makeIfTerm(env, {belowFair, x, weightedAchievement}));
        }
    }

    TermWrapper* scoreSum = makeSum(env, scores);
    TermWrapper* smallestAchievement = makeMin(env, achievements);
    TermWrapper* fiveHundred = makeConstant(env, Value(500L));
    return {fiveHundred->multiply(scoreSum->add(smallestAchievement)), scoreSum, smallestAchievement};
}

}  // namespace Nevora_Impl
