// The optimisation calls of the environment: one target minimised or maximised within processor seconds
// or search steps, and several objectives combined into one target.

#include <stdexcept>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Env.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "core/Value.hpp"
#include "terms/Binary.hpp"
#include "terms/Unary.hpp"

namespace Nevora {

namespace {

using DataStructures::Value;
using Nevora_Impl::TermWrapper;

// The driver of a call: processor seconds or search steps as the budget.
double runDriver(Nevora_Impl::Env& impl, const Value& bound, bool maximise, double limit, bool stepLimited) {
    return stepLimited ? impl.optimizeStepLimited(bound, maximise, limit)
                       : impl.optimizeTimeLimited(bound, maximise, limit);
}

// Installs `target` as the objective (a new wrapper sharing its terms) and searches towards `bound`.
double optimise(Env& handle, const TermHandle& target, double limit, double bound, bool maximise,
                bool stepLimited) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BusyScope busy(impl);
    TermWrapper* given = checks::wrapperIn(impl, target);
    auto* objective = new TermWrapper(&impl);
    objective->mainTerm = given->mainTerm;
    objective->scenarioTerms = given->scenarioTerms;
    impl.objective = objective;
    impl.registerWrapper(objective);
    if (!objective->mainTerm->deterministic)
        throw std::runtime_error(
            "Optimization target fluctuates with each setting of stochastic data.\nPlease use a scenario "
            "aggregator\n");
    return runDriver(impl, Value(bound), maximise, limit, stepLimited);
}

// What `Env.evaluate` does: the model brought up to date, with live scenarios drawn when none are.
void bringUpToDate(Nevora_Impl::Env& impl) {
    impl.prepareUpdates();
    if (impl.scenarioEnv != nullptr && impl.activeScenarioSet != nullptr && impl.activeScenarioSet->empty())
        impl.resampleScenarios();
    impl.processUpdates(false);
}

TermWrapper* binary(Nevora_Impl::BinaryOp op, TermWrapper* left, TermWrapper* right) {
    return Nevora_Impl::makeBinaryWrapper(static_cast<int>(op), left, right);
}

// Several objectives combined into one target that is maximised towards 1000. Each objective i is read
// as its achievement x = (o - f) / (e - f) between its fair level f (x = 0) and its excellent level e
// (x = 1), after a minimised objective was negated. Its score falls steeply below fair (10 x sqrt(1 - x)
// - 5), grows as w sqrt(x) up to excellent and only slowly beyond (w min(2.5, 1 + ln(x) / 10)); the
// target is 500 (sum of the scores + smallest achievement), so that no objective is given up for
// another. `factors` is null in the plain form, where every weight is 1/n.
double multiObjective(Env& handle, const std::vector<TermHandle>& objectives,
                      const std::vector<double>& fairLevels, const std::vector<double>& excellentLevels,
                      const std::vector<bool>& directionMax, const std::vector<double>* factors, double limit,
                      bool stepLimited) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BusyScope busy(impl);
    const std::size_t n = objectives.size();
    if (fairLevels.size() != n || excellentLevels.size() != n || directionMax.size() != n ||
        (factors != nullptr && factors->size() != n))
        throw std::runtime_error(
            "Multi-objective optimization input vectors differ in size.\nPlease make sure all vectors are of "
            "the same size\n");
    // Refused before anything is built: an objective without term, and one of another environment, which
    // could not be combined with the terms built here.
    std::vector<TermWrapper*> given;
    given.reserve(n);
    for (const TermHandle& objective : objectives)
        given.push_back(checks::wrapperIn(
            impl, objective, "Created operator on two terms that do not belong to the same enviornment.\n"));

    if (factors != nullptr) bringUpToDate(impl);
    TermWrapper* ten = impl.makeConstant(Value(10L));
    TermWrapper* five = impl.makeConstant(Value(5L));
    TermWrapper* one = impl.makeConstant(Value(1L));
    TermWrapper* zero = impl.makeConstant(Value(0L));
    TermWrapper* twoAndAHalf = impl.makeConstant(Value(2.5));
    TermWrapper* share = nullptr;
    double factorSum = 0.0;
    if (factors == nullptr) {
        share = impl.makeConstant(Value(1.0 / static_cast<double>(n)));
    } else {
        for (const double factor : *factors) {
            if (!(factor > 0.0))
                throw std::runtime_error("Multi-Objective optimization requires positive scaling factors!");
            factorSum += factor;
        }
    }

    using Nevora_Impl::BinaryOp;
    std::vector<TermWrapper*> scores;
    std::vector<TermWrapper*> achievements;
    for (std::size_t i = 0; i < n; ++i) {
        TermWrapper* o = given[i];
        if (!o->mainTerm->deterministic)
            throw std::runtime_error(
                "Multi-objective optimization target fluctuates with each detting of stochastic data.\nPlease use "
                "a scenario aggregator\n");
        double fair = fairLevels[i];
        double excellent = excellentLevels[i];
        if (!directionMax[i]) {
            o = Nevora_Impl::makeUnaryWrapper(static_cast<int>(Nevora_Impl::UnaryOp::Neg), o);
            fair = -fair;
            excellent = -excellent;
        }
        if (excellent <= fair + globalTolerance)
            throw std::runtime_error(
                "Multi-objective optimization quality range is inverted or too small.\nPlease make sure that your "
                "targets for 'fair' and 'excellent' performance are correct\n");

        TermWrapper* w = factors == nullptr ? share : impl.makeConstant(Value((1.0 / factorSum) * (*factors)[i]));
        TermWrapper* range = impl.makeConstant(Value(excellent - fair));
        TermWrapper* fairConstant = impl.makeConstant(Value(fair));
        TermWrapper* difference = binary(BinaryOp::Sub, o, fairConstant);
        TermWrapper* x = binary(BinaryOp::Div, difference, range);
        TermWrapper* belowFair = binary(BinaryOp::Lt, x, zero);
        TermWrapper* complement = binary(BinaryOp::Sub, one, x);
        TermWrapper* tenfold = ten->multiply(x);
        TermWrapper* rootOfComplement = complement->sqrt();
        TermWrapper* product = tenfold->multiply(rootOfComplement);
        TermWrapper* lowBranch = binary(BinaryOp::Sub, product, five);
        TermWrapper* upToExcellent = binary(BinaryOp::Le, x, one);
        TermWrapper* clipped = x->positivePart();
        TermWrapper* root = clipped->sqrt();
        TermWrapper* middleBranch = root->multiply(w);
        TermWrapper* logarithm = x->log();
        TermWrapper* tenthOfLogarithm = binary(BinaryOp::Div, logarithm, ten);
        TermWrapper* growth = one->add(tenthOfLogarithm);
        TermWrapper* cappedGrowth = impl.makeMin({twoAndAHalf, growth});
        TermWrapper* highBranch = cappedGrowth->multiply(w);
        TermWrapper* upperPart = impl.makeIfTerm({upToExcellent, middleBranch, highBranch});
        scores.push_back(impl.makeIfTerm({belowFair, lowBranch, upperPart}));
        if (factors == nullptr) {
            achievements.push_back(x);
        } else {
            TermWrapper* weightedAchievement = x->multiply(w);
            achievements.push_back(impl.makeIfTerm({belowFair, x, weightedAchievement}));
        }
    }

    TermWrapper* scoreSum = impl.makeSum(scores);
    TermWrapper* smallestAchievement = impl.makeMin(achievements);
    TermWrapper* fiveHundred = impl.makeConstant(Value(500L));
    impl.objective = fiveHundred->multiply(scoreSum->add(smallestAchievement));
    const double result = runDriver(impl, Value(1000L), true, limit, stepLimited);
    // The combined target keeps its final value; the scores and achievements beneath go on following the
    // model.
    impl.freezeVariable(scoreSum);
    impl.freezeVariable(smallestAchievement);
    return result;
}

}  // namespace

double Env::minimize(const TermHandle& target, double timeLimit, double lowerBound) {
    return optimise(*this, target, timeLimit, lowerBound, false, false);
}

double Env::minimize_det(const TermHandle& target, long stepLimit, double lowerBound) {
    return optimise(*this, target, static_cast<double>(stepLimit), lowerBound, false, true);
}

double Env::maximize(const TermHandle& target, double timeLimit, double upperBound) {
    return optimise(*this, target, timeLimit, upperBound, true, false);
}

double Env::maximize_det(const TermHandle& target, long stepLimit, double upperBound) {
    return optimise(*this, target, static_cast<double>(stepLimit), upperBound, true, true);
}

double Env::multi_objective(const std::vector<TermHandle>& objectives, const std::vector<double>& fair,
                            const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                            double timeLimit) {
    return multiObjective(*this, objectives, fair, excellent, directionMax, nullptr, timeLimit, false);
}

double Env::multi_objective_det(const std::vector<TermHandle>& objectives, const std::vector<double>& fair,
                                const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                                long stepLimit) {
    return multiObjective(*this, objectives, fair, excellent, directionMax, nullptr, static_cast<double>(stepLimit),
                          true);
}

double Env::multi_objective(const std::vector<TermHandle>& objectives, const std::vector<double>& fair,
                            const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                            const std::vector<double>& factors, double timeLimit) {
    return multiObjective(*this, objectives, fair, excellent, directionMax, &factors, timeLimit, false);
}

double Env::multi_objective_det(const std::vector<TermHandle>& objectives, const std::vector<double>& fair,
                                const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                                const std::vector<double>& factors, long stepLimit) {
    return multiObjective(*this, objectives, fair, excellent, directionMax, &factors, static_cast<double>(stepLimit),
                          true);
}

void Env::evaluate() {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BusyScope busy(impl);
    bringUpToDate(impl);
}

}  // namespace Nevora
