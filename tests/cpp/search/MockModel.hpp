#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/DialecticEval.hpp"
#include "core/DialecticVariable.hpp"
#include "core/Sorting.hpp"
#include "search/LearnParam.hpp"
#include "search/SearchParameters.hpp"

// A tiny model seen through the search interface: the objective is the sum of
// (x_i - centre_i)^2 and one constraint x_0 + x_1 <= limit, whose violation is
// added with weight 10 to the value the search minimises. Moves follow the
// trial protocol literally (the pending variable gets its value back first),
// so a loop that loses track of the environment's state shows up as a wrong
// objective.
class MockModel : public Dialectic::Eval {
public:
    std::vector<Dialectic::Variable> variables;
    std::vector<double> centre;
    std::vector<double> values;
    double limit = 1e9;
    long evaluations = 0;
    bool maximise = false;
    bool feasibilityPhase = false;
    // Throws from evaluate after this many evaluations (negative: never).
    long throwAfter = -1;
    std::vector<std::array<int, 2>> chooseCalls;

    void add(int kind, double lower, double upper, double start, double target) {
        variables.emplace_back(kind, lower, upper);
        values.push_back(start);
        centre.push_back(target);
    }

    std::vector<Dialectic::Variable*> pointers() {
        std::vector<Dialectic::Variable*> result;
        for (auto& v : variables) result.push_back(&v);
        return result;
    }

    double objective() const {
        double sum = 0;
        for (std::size_t i = 0; i < values.size(); ++i) sum += (values[i] - centre[i]) * (values[i] - centre[i]);
        return sum;
    }
    double violation() const {
        if (values.size() < 2) return 0;
        return std::max(0.0, values[0] + values[1] - limit);
    }
    double score() {
        ++evaluations;
        if (throwAfter >= 0 && evaluations > throwAfter) throw std::domain_error("user callback failed");
        return objective() + 10 * violation();
    }

    double evaluate(const double* x, bool, bool, bool) override {
        values.assign(x, x + values.size());
        return score();
    }
    void setVariableValue(int i, double x) override { values[i] = x; }
    void resampleScenarios() override {}
    double unsupported105(const double*) override { throw std::logic_error("105"); }
    bool safeEvalCheck(double) override { return true; }
    void unsupported101() override { throw std::logic_error("101"); }
    double evaluateMove(int i, int j, bool, bool, bool, double xi, double xj) override {
        if (j >= 0 && j != i) values[j] = xj;
        values[i] = xi;
        return score();
    }
    long numberOfConstraints() override { return 1; }
    std::vector<int> groupSizes() override { return {}; }
    void groupValues(int**, int**) override {}
    void unsupported141() override { throw std::logic_error("141"); }
    bool checkGroups(const double*) override { return true; }
    void unsupported140() override { throw std::logic_error("140"); }
    void unsupported142() override { throw std::logic_error("142"); }
    void printReport(const std::vector<double>&) override {}
    std::uint64_t numberOfEvaluations() override { return static_cast<std::uint64_t>(evaluations); }
    std::vector<double> reportValues() override { return {}; }
    void unsupported198() override { throw std::logic_error("198"); }
    double targetValue(bool) override { return maximise ? -objective() : objective(); }
    double variableValue(int i) override { return values[i]; }
    bool isMaximization() override { return maximise; }
    bool inFeasibilityPhase() override { return feasibilityPhase; }
    double infeasibility(bool) override {
        const double v = violation();
        return v < 0.0009999 ? 0 : v;
    }
    void applyCategoricalRemovals() override {}
    double loadSolution(const double* x, bool) override {
        values.assign(x, x + values.size());
        return score();
    }
    void unsupported197() override { throw std::logic_error("197"); }
    void adaptConstraintWeights() override {}
    long refreshConstraintTerms() override { return 1; }
    void buildTargetTerms() override {}
    bool buildViolationTerms() override { return false; }
    void decayConstraintWeights() override {}
    bool constraintWeighting() override { return false; }
    void resetConstraintWeights() override {}
    bool isStochastic() override { return false; }
    double preferredValue(int i, bool) override { return values[i]; }
    // Without priorities or blocks: the first a + b variables of a random order.
    std::vector<int> chooseMoveVariables(int a, int b, bool) override {
        chooseCalls.push_back({a, b});
        const int n = static_cast<int>(values.size());
        Nevora_Impl::IndexPermutation order;
        order.init(n);
        order.shuffle();
        const int count = std::min(n, a + b);
        return std::vector<int>(order.order.begin(), order.order.begin() + count);
    }
    std::vector<double> variablePriorities(bool) override { return {}; }
};

using Nevora_Impl::biasIndex;
using Nevora_Impl::coefficientsPerModel;
using Nevora_Impl::moveModelCount;
using Nevora_Impl::parameterTableSize;

// The 15 move predictors over a parameter table, owned for a test's lifetime.
struct Predictors {
    std::array<double, parameterTableSize> table{};
    std::vector<std::unique_ptr<Dialectic::LP>> models;
    std::array<Dialectic::LearnParam*, moveModelCount> pointers{};

    Predictors() { Nevora_Impl::setParameterTable(table.data(), 0, nullptr); }
    // Call after changing the table and before building a driver.
    Dialectic::LearnParam* const* build() {
        models.clear();
        for (int k = 0; k < moveModelCount; ++k) {
            models.push_back(std::make_unique<Dialectic::LP>(table.data() + coefficientsPerModel * k));
            pointers[k] = models.back().get();
        }
        return pointers.data();
    }
};
