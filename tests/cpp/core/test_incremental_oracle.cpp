// Incremental evaluation against an oracle: random models of operator and
// aggregate terms over random variables are changed by random moves through
// the environment's evaluation operations, and after every change each
// term's value must equal the value a fresh build of the same model over the
// same assignment computes from scratch. The seed is printed;
// KALNEVORA_ORACLE_SEED replays it.
//
// Also here: a change of one variable updates exactly the terms above it,
// each once and in level order; and a model of 100,000 terms is built,
// prepared and evaluated without work that grows with the square of its
// size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "builders/EnvBuilders.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "terms/Binary.hpp"
#include "terms/Unary.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

namespace env_tests {
namespace {

using Nevora_Impl::BinaryOp;
using Nevora_Impl::UnaryOp;

// ------------------------------------------------------------ random models

enum class NodeKind { IntegerVariable, RealVariable, Constant, Random, Binary, Unary, Sum, Prod, Min, If, Compare };

struct Node {
    NodeKind kind;
    int op = 0;
    std::vector<int> inputs;
    long constant = 0;
    // A bound of the node's magnitude, so that products stay far from the
    // range where doubles round.
    double bound = 0;
};

struct Recipe {
    std::vector<Node> nodes;
    std::vector<int> variables;  // node index of variable k
    std::vector<int> tops;       // nodes that nothing reads
};

// Operations that keep every value defined and away from rounding
// boundaries: no division, powers, roots or roundings.
constexpr BinaryOp binaryOps[] = {BinaryOp::Sub, BinaryOp::AbsDiff, BinaryOp::Lt, BinaryOp::Le,
                                  BinaryOp::Gt,  BinaryOp::Ge,      BinaryOp::Eq, BinaryOp::Ne};
constexpr UnaryOp unaryOps[] = {UnaryOp::Neg, UnaryOp::Abs, UnaryOp::Min0, UnaryOp::Max0, UnaryOp::Not, UnaryOp::ToBool};

Recipe randomRecipe(std::mt19937& random, bool stochastic) {
    Recipe r;
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const int variableCount = 4 + pick(6);
    for (int k = 0; k < variableCount; ++k) {
        r.variables.push_back(static_cast<int>(r.nodes.size()));
        r.nodes.push_back({k % 2 == 0 ? NodeKind::IntegerVariable : NodeKind::RealVariable, 0, {}, 0, 8});
    }
    for (int k = 0; k < 2; ++k) r.nodes.push_back({NodeKind::Constant, 0, {}, pick(7) - 3, 3});
    if (stochastic)
        for (int k = 0; k < 2; ++k) r.nodes.push_back({NodeKind::Random, 0, {}, pick(5) - 2, 2 + 8});
    const int leaves = static_cast<int>(r.nodes.size());
    const int composites = 25 + pick(30);
    // Inputs favour recent nodes, so that the graph gets deep.
    auto input = [&] {
        const int n = static_cast<int>(r.nodes.size());
        if (pick(3) == 0) return pick(leaves);
        return std::max(0, n - 1 - pick(std::min(n, 8)));
    };
    for (int c = 0; c < composites; ++c) {
        Node node{};
        const int choice = pick(8);
        if (choice == 0) {
            node.kind = NodeKind::Binary;
            node.op = static_cast<int>(binaryOps[pick(8)]);
            node.inputs = {input(), input()};
        } else if (choice == 1) {
            node.kind = NodeKind::Unary;
            node.op = static_cast<int>(unaryOps[pick(6)]);
            node.inputs = {input()};
        } else if (choice <= 3) {
            // Some sums are wide enough to update from a few changed elements
            // rather than by a full pass.
            node.kind = NodeKind::Sum;
            for (int k = choice == 3 ? 8 + pick(8) : 1 + pick(5); k > 0; --k) node.inputs.push_back(input());
        } else if (choice == 4) {
            node.kind = NodeKind::Min;
            for (int k = 1 + pick(4); k > 0; --k) node.inputs.push_back(input());
        } else if (choice == 5) {
            node.kind = NodeKind::If;
            node.inputs = {input(), input(), input()};
        } else if (choice == 6) {
            node.kind = NodeKind::Compare;
            node.op = pick(6);
            node.inputs = {input(), input()};
        } else {
            node.kind = NodeKind::Prod;
            node.inputs = {input(), input()};
        }
        double sum = 0, product = 1, largest = 0;
        for (int in : node.inputs) {
            const double b = r.nodes[static_cast<std::size_t>(in)].bound;
            sum += b;
            product *= std::max(1.0, b);
            largest = std::max(largest, b);
        }
        switch (node.kind) {
            case NodeKind::Binary: node.bound = node.op <= static_cast<int>(BinaryOp::AbsDiff) ? sum : 1; break;
            case NodeKind::Unary: node.bound = largest + 1; break;
            case NodeKind::Sum: node.bound = sum; break;
            case NodeKind::Min:
            case NodeKind::If: node.bound = largest; break;
            case NodeKind::Compare: node.bound = 1200; break;
            default: node.bound = product; break;
        }
        // A product of large factors becomes a sum of them instead.
        if (node.kind == NodeKind::Prod && node.bound > 1e6) {
            node.kind = NodeKind::Sum;
            node.bound = sum;
        }
        r.nodes.push_back(node);
    }
    std::vector<bool> read(r.nodes.size(), false);
    for (const Node& n : r.nodes)
        for (int in : n.inputs) read[static_cast<std::size_t>(in)] = true;
    for (int i = leaves; i < static_cast<int>(r.nodes.size()); ++i)
        if (!read[static_cast<std::size_t>(i)]) r.tops.push_back(i);
    return r;
}

// Integer variables on [-4, 4], real ones on [-2, 2] in steps of 1/4: sums
// of such values are exact in doubles.
double randomValue(std::mt19937& random, const Recipe& r, int k) {
    const bool integer = r.nodes[static_cast<std::size_t>(r.variables[static_cast<std::size_t>(k)])].kind ==
                         NodeKind::IntegerVariable;
    return integer ? std::uniform_int_distribution<int>(-4, 4)(random)
                   : 0.25 * std::uniform_int_distribution<int>(-8, 8)(random);
}

// The model in env, the variables starting at `values`. Returns the wrapper
// of every node; the target is the sum of the tops.
std::vector<TermWrapper*> build(Env& env, const Recipe& r, const std::vector<double>& values) {
    std::vector<TermWrapper*> w;
    int variable = 0;
    for (const Node& n : r.nodes) {
        std::vector<TermWrapper*> in;
        for (int i : n.inputs) in.push_back(w[static_cast<std::size_t>(i)]);
        switch (n.kind) {
            case NodeKind::IntegerVariable:
                w.push_back(env.addVariable(1, true, -4, 4, values[static_cast<std::size_t>(variable++)]));
                break;
            case NodeKind::RealVariable:
                w.push_back(env.addVariable(0, true, -2, 2, values[static_cast<std::size_t>(variable++)]));
                break;
            case NodeKind::Constant: w.push_back(makeConstant(env, Value(n.constant))); break;
            case NodeKind::Random: w.push_back(randomWrapper(env, n.constant)); break;
            case NodeKind::Binary: w.push_back(Nevora_Impl::makeBinaryWrapper(n.op, in[0], in[1])); break;
            case NodeKind::Unary: w.push_back(Nevora_Impl::makeUnaryWrapper(n.op, in[0])); break;
            case NodeKind::Sum: w.push_back(makeSum(env, in)); break;
            case NodeKind::Prod: w.push_back(makeProd(env, in)); break;
            case NodeKind::Min: w.push_back(makeMin(env, in)); break;
            case NodeKind::If: w.push_back(makeIfTerm(env, in)); break;
            case NodeKind::Compare: w.push_back(makeComparison(env, n.op, in[0], in[1])); break;
        }
    }
    std::vector<TermWrapper*> tops;
    for (int t : r.tops) tops.push_back(w[static_cast<std::size_t>(t)]);
    env.evaluationTarget = makeSum(env, tops);
    w.push_back(env.evaluationTarget);
    return w;
}

// Equal up to what incremental evaluation may leave behind by design:
// changes below the propagation tolerance stop where they occur, and a
// product updated by ratios rounds differently from one multiplied out. A
// term updated wrongly or not at all is off by far more.
bool close(const Value& got, const Value& expected) {
    if (got.isUndefined() != expected.isUndefined()) return false;
    const double a = got.toDouble();
    const double b = expected.toDouble();
    return std::fabs(a - b) <= 1e-7 * std::max(1.0, std::fabs(b));
}

// Every term of `model` against the fresh build `fresh`: the main terms
// when `mainSide`, the scenario terms when `scenarioSide`.
void expectSameValues(const std::vector<TermWrapper*>& model, const std::vector<TermWrapper*>& fresh, bool mainSide,
                      bool scenarioSide, const std::string& where) {
    for (std::size_t i = 0; i < model.size(); ++i) {
        if (mainSide) {
            ASSERT_TRUE(close(model[i]->mainTerm->value, fresh[i]->mainTerm->value))
                << where << ": node " << i << " main " << std::setprecision(17) << model[i]->mainTerm->value.toDouble()
                << " expected " << fresh[i]->mainTerm->value.toDouble();
        }
        if (!scenarioSide) continue;
        ASSERT_EQ(model[i]->scenarioTerms.size(), fresh[i]->scenarioTerms.size()) << where << ": node " << i;
        for (std::size_t s = 0; s < model[i]->scenarioTerms.size(); ++s)
            ASSERT_TRUE(close(model[i]->scenarioTerms[s]->value, fresh[i]->scenarioTerms[s]->value))
                << where << ": node " << i << " scenario " << s << " " << std::setprecision(17)
                << model[i]->scenarioTerms[s]->value.toDouble() << " expected "
                << fresh[i]->scenarioTerms[s]->value.toDouble();
    }
}

class IncrementalOracle : public ::testing::TestWithParam<bool> {};

TEST_P(IncrementalOracle, RandomMovesLeaveEveryTermAsAFreshFullEvaluation) {
    const bool stochastic = GetParam();
    const unsigned seed = testSeed();
    std::cout << "incremental oracle seed " << seed << " (replay with KALNEVORA_ORACLE_SEED=" << seed << ")\n";
    std::mt19937 random(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    for (int model = 0; model < 12; ++model) {
        const Recipe recipe = randomRecipe(random, stochastic);
        const int n = static_cast<int>(recipe.variables.size());
        std::vector<double> values(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) values[static_cast<std::size_t>(k)] = randomValue(random, recipe, k);

        Env env(nullptr, nullptr, stochastic);
        env.activeScenarios = 4;
        const std::vector<TermWrapper*> terms = build(env, recipe, values);
        env.prepareUpdates();
        bool mainCurrent = true;

        for (int step = 0; step < 60; ++step) {
            const int kind = pick(5);
            const bool sampled = stochastic && pick(2) == 0;
            int justSet = -1;
            if (kind == 4) {
                // The search's way of changing a variable between trials: set
                // without evaluating, then a move that may write it again.
                justSet = pick(n);
                const double x = randomValue(random, recipe, justSet);
                values[static_cast<std::size_t>(justSet)] = x;
                env.setVariableValue(justSet, x);
            }
            if (kind == 0) {
                for (int k = 0; k < n; ++k) values[static_cast<std::size_t>(k)] = randomValue(random, recipe, k);
                env.evaluate(values.data(), sampled, false, false);
            } else {
                const int i = pick(n);
                const int j = kind == 1 ? -1 : justSet >= 0 && pick(2) == 0 ? justSet : pick(n);
                const double xi = randomValue(random, recipe, i);
                const double xj = j >= 0 ? randomValue(random, recipe, j) : 0;
                if (j >= 0 && j != i) values[static_cast<std::size_t>(j)] = xj;
                values[static_cast<std::size_t>(i)] = xi;
                env.evaluateMove(i, j, sampled, false, false, xi, xj);
            }
            // A sampled change leaves the main side behind until the next
            // full one.
            mainCurrent = !sampled;

            Env freshEnv(nullptr, nullptr, stochastic);
            freshEnv.activeScenarios = 4;
            const std::vector<TermWrapper*> fresh = build(freshEnv, recipe, values);
            const std::string where = "model " + std::to_string(model) + " step " + std::to_string(step);
            expectSameValues(terms, fresh, mainCurrent, stochastic, where);
            if (HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, IncrementalOracle, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Stochastic") : std::string("Deterministic");
                         });

// ------------------------------------------------------------ each term once, in level order

// A sum that logs its updates: (index, level) of each.
class RecordingSum : public Nevora_Impl::CompositeTerm {
public:
    std::vector<std::pair<int, int>>* log;

    RecordingSum(Env* env, const std::vector<Term*>& children, std::vector<std::pair<int, int>>* log)
        : Nevora_Impl::EnvObject(env), CompositeTerm(env, children, Value(0L), true), log(log) {
        resetValue(total());
    }
    Value update(bool full) override {
        if (!full) log->emplace_back(index, level);
        return commitValue(total(), !full);
    }
    Value reevaluate() override { return update(false); }

private:
    Value total() const {
        Value t(0L);
        for (const Term* c : children) t += c->value;
        return t;
    }
};

TEST(UpdateOrder, SettingOneVariableUpdatesExactlyTheTermsAboveItEachOnceInLevelOrder) {
    const unsigned seed = testSeed();
    std::cout << "update order seed " << seed << " (replay with KALNEVORA_ORACLE_SEED=" << seed << ")\n";
    std::mt19937 random(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    Env env;
    std::vector<std::pair<int, int>> log;
    std::vector<TermWrapper*> nodes;
    std::vector<std::set<int>> reads;  // per node, the variables below it
    const int variables = 6;
    for (int k = 0; k < variables; ++k) {
        nodes.push_back(env.addVariable(1, true, 0, 1000, 1));
        reads.push_back({k});
    }
    for (int c = 0; c < 80; ++c) {
        std::vector<TermWrapper*> in;
        std::set<int> below;
        for (int k = 1 + pick(3); k > 0; --k) {
            const int at = std::max(0, static_cast<int>(nodes.size()) - 1 - pick(10));
            in.push_back(nodes[static_cast<std::size_t>(at)]);
            below.insert(reads[static_cast<std::size_t>(at)].begin(), reads[static_cast<std::size_t>(at)].end());
        }
        nodes.push_back(Nevora_Impl::buildListWrapper(env, in, [&](Env* e, const std::vector<Term*>& children) -> Term* {
            return new RecordingSum(e, children, &log);
        }));
        reads.push_back(below);
    }
    env.evaluationTarget = nodes.back();
    env.prepareUpdates();

    for (int round = 0; round < 30; ++round) {
        const int k = pick(variables);
        log.clear();
        env.evaluateMove(k, -1, false, false, false, nodes[static_cast<std::size_t>(k)]->mainTerm->value.toDouble() + 1, 0);
        std::set<int> expected;
        for (std::size_t i = variables; i < nodes.size(); ++i)
            if (reads[i].count(k) != 0) expected.insert(dynamic_cast<Nevora_Impl::Composite*>(nodes[i]->mainTerm)->index);
        std::set<int> updated;
        for (std::size_t u = 0; u < log.size(); ++u) {
            EXPECT_TRUE(updated.insert(log[u].first).second) << "composite " << log[u].first << " updated twice";
            if (u > 0) {
                EXPECT_LE(log[u - 1].second, log[u].second) << "levels out of order";
            }
        }
        EXPECT_EQ(updated, expected);
    }
}

// ------------------------------------------------------------ size

TEST(LargeModels, AHundredThousandTermsBuildPrepareAndEvaluate) {
    Env env(nullptr, nullptr, true);
    TermWrapper* x = env.addVariable(1, true, 0, 10, 1);
    TermWrapper* chain = x;
    std::vector<TermWrapper*> layer;
    for (int k = 0; k < 100000; ++k) {
        chain = Nevora_Impl::makeBinaryWrapperValueRight(static_cast<int>(BinaryOp::Sub), chain, Value(1L));
        if (k % 1000 == 0) layer.push_back(chain);
    }
    env.evaluationTarget = makeSum(env, layer);
    EXPECT_GE(env.composites.size(), 100000u);
    for (int k = 0; k < 1000; ++k) env.prepareUpdates();
    const double values[] = {5};
    const double expected = 100 * 5.0 - 1.0 * (100 * 99 / 2 * 1000 + 100);
    EXPECT_EQ(env.evaluate(values, false, false, true), expected);
    EXPECT_EQ(valueOf(chain->mainTerm), 5.0 - 100000);
    EXPECT_EQ(valueOf(chain->firstScenarioTerm()), 5.0 - 100000);
}

}  // namespace
}  // namespace env_tests
