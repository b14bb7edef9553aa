#include "builders/ConvexCombination.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "builders/EnvBuilders.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Env.hpp"
#include "core/Random.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"
#include "terms/Binary.hpp"
#include "terms/Unary.hpp"

namespace Nevora_Impl {
namespace {

using DataStructures::Value;

constexpr int sub = static_cast<int>(BinaryOp::Sub);
constexpr int divide = static_cast<int>(BinaryOp::Div);
constexpr int less = static_cast<int>(BinaryOp::Lt);
constexpr int greater = static_cast<int>(BinaryOp::Gt);
constexpr int roundOp = static_cast<int>(UnaryOp::Round);
// Below this a guarded component counts as 0.
constexpr double negligibleShare = 0.00001;

// One start per decision variable of n components, w * 2^-32 from a raw
// 32-bit draw, in [0, 1): two components share one variable, a single
// component has none.
std::vector<double> randomStarts(int n) {
    const int count = n == 2 ? 1 : n == 1 ? 0 : n;
    std::vector<double> starts;
    for (int i = 0; i < count; ++i) starts.push_back(static_cast<double>(globalGenerator()) * 0x1p-32);
    return starts;
}

}  // namespace

TermWrapper* makeConvexComponent(Env* env, int n, int index, double start) {
    auto* wrapper = new TermWrapper(env);
    wrapper->mainTerm = new VariableTerm(env, Dialectic::convexKind, 0.0, 1.0, start);
    if (Env* scenarioEnv = env->scenarioEnv.get(); scenarioEnv != nullptr) {
        wrapper->scenarioTerms.push_back(new VariableTerm(scenarioEnv, Dialectic::convexKind, 0.0, 1.0, start));
        env->registerWrapper(wrapper);
    }
    auto search = std::make_unique<VadrinVariable>(env, wrapper);
    search->kind = Dialectic::convexKind;
    search->structureMember = true;
    search->lower = 0.0;
    search->upper = 1.0;
    search->range = 1.0;
    search->group = n;
    search->member = index;
    env->enlistSearchVariable(std::move(search));
    return wrapper;
}

template <class Build>
void ConvexCombination::enlistAndBuild(Env* e, Build build) {
    attach(e);
    try {
        build();
    } catch (...) {
        auto& list = e->wrappers;
        list.erase(std::find(list.begin(), list.end(), static_cast<EnvObject*>(this)));
        throw;
    }
}

ConvexCombination::ConvexCombination(Env* env, int size) : HandleObject(nullptr), size(size) {
    enlistAndBuild(env, [&] { buildCombination(randomStarts(size)); });
}

ConvexCombination::ConvexCombination(Env* env, const std::vector<double>& init)
    : HandleObject(nullptr), size(static_cast<int>(init.size())) {
    enlistAndBuild(env, [&] { buildCombination(init); });
}

ConvexCombination::ConvexCombination(Env* env, int size, long total) : HandleObject(nullptr), size(size) {
    enlistAndBuild(env, [&] { buildSplit(total, randomStarts(size)); });
}

ConvexCombination::ConvexCombination(Env* env, const std::vector<long>& init, long total)
    : HandleObject(nullptr), size(static_cast<int>(init.size())) {
    std::vector<double> starts;
    for (const long v : init) {
        // A total of 0 leaves only zero parts; their shares start at 0 rather
        // than at 0 * (1/0).
        starts.push_back(total == 0 ? 0.0 : (1.0 / static_cast<double>(total)) * static_cast<double>(v));
    }
    enlistAndBuild(env, [&] { buildSplit(total, starts); });
}

void ConvexCombination::buildCombination(const std::vector<double>& starts) {
    const int n = size;
    if (n == 1) {
        combination.push_back(makeConstant(*env, Value(1L)));
        return;
    }
    if (n == 2) {
        TermWrapper* x = env->addVariable(Dialectic::continuousKind, true, 0.0, 1.0, starts[0]);
        variables.push_back(x);
        combination.push_back(x);
        combination.push_back(makeBinaryWrapper(sub, makeConstant(*env, Value(1L)), x));
        return;
    }
    for (int i = 0; i < n; ++i) {
        TermWrapper* small = makeConstant(*env, Value(negligibleShare));
        TermWrapper* zero = makeConstant(*env, Value(0L));
        TermWrapper* v = makeConvexComponent(env, n, i, starts[static_cast<std::size_t>(i)]);
        variables.push_back(v);
        guarded.push_back(makeIfTerm(*env, {makeBinaryWrapper(less, v, small), zero, v}));
    }
    TermWrapper* total = makeSum(*env, guarded);
    TermWrapper* even = makeConstant(*env, Value(1.0 / n));
    TermWrapper* tolerance = makeConstant(*env, Value(globalTolerance));
    TermWrapper* holdsMass = makeBinaryWrapper(greater, total, tolerance);
    TermWrapper* one = makeConstant(*env, Value(1.0));
    // The running total may drift a few units in the last place below the
    // exact sum of the variables, and a component that holds all the mass
    // just above 1: c - max(c - 1, 0) is c itself up to 1 and exactly 1 above
    // it (the comparisons of terms have a margin, this has none).
    for (TermWrapper* g : guarded) {
        TermWrapper* c = makeIfTerm(*env, {holdsMass, makeBinaryWrapper(divide, g, total), even});
        TermWrapper* excess = makeBinaryWrapper(sub, c, one)->positivePart();
        combination.push_back(makeBinaryWrapper(sub, c, excess));
    }
}

void ConvexCombination::buildSplit(long total, const std::vector<double>& starts) {
    const int n = size;
    TermWrapper* whole = makeConstant(*env, Value(total));
    if (n <= 1) {
        combination.push_back(whole);
        return;
    }
    if (n == 2) {
        TermWrapper* x = env->addVariable(Dialectic::continuousKind, true, 0.0, 1.0, starts[0]);
        variables.push_back(x);
        TermWrapper* first = makeUnaryWrapper(roundOp, whole->multiply(x));
        combination.push_back(first);
        combination.push_back(makeBinaryWrapper(sub, whole, first));
        return;
    }
    for (int i = 0; i < n; ++i)
        variables.push_back(makeConvexComponent(env, n, i, starts[static_cast<std::size_t>(i)]));
    TermWrapper* sum = makeSum(*env, variables);
    TermWrapper* even = makeConstant(*env, Value(1.0 / n));
    TermWrapper* tolerance = makeConstant(*env, Value(globalTolerance));
    TermWrapper* holdsMass = makeBinaryWrapper(greater, sum, tolerance);
    for (TermWrapper* v : variables)
        guarded.push_back(makeIfTerm(*env, {holdsMass, makeBinaryWrapper(divide, v, sum), even}));
    // Each part takes its rounded share of the total, but never more than is
    // left; the last takes the rest, so the parts sum to the total.
    TermWrapper* left = whole;
    for (int i = 0; i + 1 < n; ++i) {
        TermWrapper* part =
            makeMin(*env, {left, makeUnaryWrapper(roundOp, whole->multiply(guarded[static_cast<std::size_t>(i)]))});
        combination.push_back(part);
        left = makeBinaryWrapper(sub, left, part);
    }
    combination.push_back(left);
}

}  // namespace Nevora_Impl
