#pragma once

#include <cstdint>
#include <vector>

namespace Dialectic {

// The search engine's only view of a model. The implementation environment is
// the one implementation; the search drivers and their move loops hold an
// Eval* and never see terms, wrappers or scenarios.
//
// Variables are addressed by their index in the environment's decision-variable
// order; every value array passed in has one entry per variable in that order.
//
// Trial protocol between the move loops and the environment:
//   1. evaluate(x, ...) sets every variable from x and evaluates the model;
//      the environment then holds x.
//   2. evaluateMove(i, j, ..., xi, xj) is a trial: when j >= 0 and j != i,
//      variable j first gets xj back (that is how the loop reverts the
//      previous trial), then variable i takes xi; the model is re-evaluated
//      incrementally. A permutation member moved to an element exchanges that
//      element with the member that holds it.
//   3. To accept, the loop keeps the trial applied (or replays it with
//      evaluateMove); to revert, it passes the old value back as xj of the
//      next trial, or re-evaluates a whole array with evaluate.
// So the environment is at most one trial away from the loop's working array;
// when the loop cannot tell (it lost track), it evaluates in full.
// setVariableValue changes a variable without evaluating; the next evaluate
// or evaluateMove takes it in.
// targetValue and infeasibility read the assignment evaluated last, so they
// are only meaningful after an evaluate or evaluateMove with the same
// sampled flag.
//
// sampled = true works on the live scenarios only (the scenario environment of
// a stochastic model); sampled = false brings the main environment up to date
// as well. The virtual operations stand in a fixed slot order.
class Eval {
public:
    // Slots 0 and 1.
    virtual ~Eval() = default;

    // Slot 2: sets every variable from values and returns the value the search
    // minimises (the current evaluation target).
    virtual double evaluate(const double* values, bool sampled, bool check, bool alsoMain) = 0;
    // Slot 3: sets variable i to x without evaluating.
    virtual void setVariableValue(int i, double x) = 0;
    // Slot 4: redraws the live scenarios of a stochastic model.
    virtual void resampleScenarios() = 0;
    // Slot 5: unsupported; throws internal error 105.
    virtual double unsupported105(const double* values) = 0;
    // Slot 6: self-check of incremental evaluation; not used by the search.
    virtual bool safeEvalCheck(double x) = 0;
    // Slot 7: unsupported; throws internal error 101.
    virtual void unsupported101() = 0;
    // Slot 8: the incremental trial of the protocol above.
    virtual double evaluateMove(int i, int j, bool sampled, bool check, bool alsoMain, double xi,
                                double xj) = 0;
    // Slot 9.
    virtual long numberOfConstraints() = 0;
    // Slot 10: member count of every permutation group.
    virtual std::vector<int> groupSizes() = 0;
    // Slot 11: elementAt[g][position] and positionOf[g][element] of every group;
    // the caller sizes the arrays by groupSizes().
    virtual void groupValues(int** elementAt, int** positionOf) = 0;
    // Slot 12: unsupported; throws internal error 141.
    virtual void unsupported141() = 0;
    // Slot 13: true when every group's members hold pairwise different values.
    virtual bool checkGroups(const double* values) = 0;
    // Slot 14: unsupported; throws internal error 140.
    virtual void unsupported140() = 0;
    // Slot 15: unsupported; throws internal error 142.
    virtual void unsupported142() = 0;
    // Slot 16: writes the report terms' line for the given values.
    virtual void printReport(const std::vector<double>& values) = 0;
    // Slot 17.
    virtual std::uint64_t numberOfEvaluations() = 0;
    // Slot 18: current values of the report terms.
    virtual std::vector<double> reportValues() = 0;
    // Slot 19: unsupported; throws internal error 198.
    virtual void unsupported198() = 0;
    // Slot 20: the user's objective for the assignment evaluated last.
    virtual double targetValue(bool sampled) = 0;
    // Slot 21: current value of variable i.
    virtual double variableValue(int i) = 0;
    // Slot 22.
    virtual bool isMaximization() = 0;
    // Slot 23.
    virtual bool inFeasibilityPhase() = 0;
    // Slot 24: total constraint violation, 0 below the feasibility threshold.
    virtual double infeasibility(bool sampled) = 0;
    // Slot 25: removes categorical values whose removal condition now holds;
    // called when the best solution improves.
    virtual void applyCategoricalRemovals() = 0;
    // Slot 26.
    virtual double loadSolution(const double* values, bool check) = 0;
    // Slot 27: unsupported; throws internal error 197.
    virtual void unsupported197() = 0;
    // Slots 28 to 34: constraint weighting; not used by the search.
    virtual void adaptConstraintWeights() = 0;
    virtual long refreshConstraintTerms() = 0;
    virtual void buildTargetTerms() = 0;
    virtual bool buildViolationTerms() = 0;
    virtual void decayConstraintWeights() = 0;
    virtual bool constraintWeighting() = 0;
    virtual void resetConstraintWeights() = 0;
    // Slot 35.
    virtual bool isStochastic() = 0;
    // Slot 36: a proposed value for variable i; not used by the search.
    virtual double preferredValue(int i, bool sampled) = 0;
    // Slot 37: the variables of the next sweep or perturbation: up to a picked
    // by priority and b uniformly, without blocked variables.
    virtual std::vector<int> chooseMoveVariables(int a, int b, bool sampled) = 0;
    // Slot 38: one priority per variable, or empty; not used by the search.
    virtual std::vector<double> variablePriorities(bool sampled) = 0;

    // The forms the hot loops call: sampled, no check, main environment left
    // alone. They behave exactly like the slots with those flags.
    double evaluateSampled(const double* values) { return evaluate(values, true, false, false); }
    double evaluateMoveSampled(int i, int j, double xi, double xj) {
        return evaluateMove(i, j, true, false, false, xi, xj);
    }
    double targetValueSampled() { return targetValue(true); }
    double targetValueFull() { return targetValue(false); }

protected:
    Eval() = default;
    Eval(const Eval&) = default;
    Eval& operator=(const Eval&) = default;
};

}  // namespace Dialectic
