// The starts that permutations, convex combinations and split totals refuse: refused (a faulty convex
// start also reported) before anything is built.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "tests/cpp/api/ApiTestSupport.hpp"

namespace api_tests {
namespace {

// What `action` writes to std::cout.
std::string coutOf(const std::function<void()>& action) {
    // Puts a string buffer in place of the one std::cout writes to. The old buffer must be back
    // before this function is left, because captured is destroyed on return and std::cout would go
    // on writing to freed memory.
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    try {
        // An exception from the action would skip the normal restore, so the handler restores the
        // buffer and then passes the exception on unchanged.
        action();
    } catch (...) {
        std::cout.rdbuf(previous);
        throw;
    }
    std::cout.rdbuf(previous);
    return captured.str();
}

using Precedences = std::vector<std::vector<int>>;

struct RefusedPermutationCase {
    // Read only when init is empty; otherwise the length of init decides.
    int n;
    std::vector<int> init;
    // List i names the elements that must come after element i. Lists for the last elements may be
    // left out, but there can't be more than n.
    Precedences precedences;
    const char* message;
};

class RefusedPermutationStart : public ::testing::TestWithParam<RefusedPermutationCase> {};

// Nothing of a refused permutation stays in the environment.
void expectNothingBuilt(Nevora_Impl::Env& impl) {
    // Besides the terms themselves this covers the variable group a permutation would register:
    // its position entries and the largest group size must be untouched too.
    EXPECT_TRUE(impl.wrappers.empty());
    EXPECT_TRUE(impl.leaves.empty());
    EXPECT_TRUE(impl.composites.empty());
    EXPECT_TRUE(impl.variableTerms.empty());
    EXPECT_TRUE(impl.groupPositions.empty());
    EXPECT_EQ(impl.maxGroupSize, 0);
}

// A case without initial order is a permutation of n positions; with one, n is its length.
TEST_P(RefusedPermutationStart, IsRefusedBeforeAnythingIsBuilt) {
    const RefusedPermutationCase& c = GetParam();
    EnvHandle env;
    EXPECT_EQ(errorOf([&] {
                  // The two forms are separate overloads, one taking a count and one an initial
                  // order, so the case picks the call by whether an order is given.
                  if (c.init.empty())
                      env->permutation(c.n, c.precedences, 0.7);
                  else
                      env->permutation(c.init, c.precedences, 0.7);
              }),
              c.message);
    expectNothingBuilt(env.impl());
    // The overload without precedences must refuse in the same way. The cases with an empty
    // precedence list all have an initial order, so c.init is never empty here.
    if (c.precedences.empty()) {
        EXPECT_EQ(errorOf([&] { env->permutation(c.init, 0.7); }), c.message);
        expectNothingBuilt(env.impl());
    }
}

// The messages are compared character for character, line breaks and spelling included, so a
// change of wording in the library has to be repeated here.
constexpr const char* outOfRange = "Permutation initialization fails!\nAll values must be between 0 and n-1\n";
constexpr const char* notAPermutation =
    "Permutation initialization fails!\nInitialization does nor define a permutation\n";
constexpr const char* tooManyLists = "Permutation initialization fails!\nAt most n precedence lists can be given\n";
constexpr const char* foreignElement =
    "Permutation initialization fails!\nPrecedences must name elements between 0 and n-1\n";
constexpr const char* cycle = "Permutation initialization fails!\nPrecedences must not form a cycle\n";

// The order of the checks matters in some cases: {{1}, {2}, {0}, {}} also holds the cycle 0, 1, 2,
// but four lists for three elements are refused first. The list {{}, {1}} puts element 1 before
// itself, the shortest cycle, and {{2}, {0}, {1}} closes its cycle by running 0, 2, 1, 0.
INSTANTIATE_TEST_SUITE_P(
    Permutations, RefusedPermutationStart,
    ::testing::Values(RefusedPermutationCase{3, {1, 0, 0}, {}, notAPermutation},
                      RefusedPermutationCase{3, {0, 3, 1}, {}, outOfRange},
                      RefusedPermutationCase{3, {-1, 0, 1}, {}, outOfRange},
                      // The range is checked entry by entry, so a repeat before a stray value wins.
                      RefusedPermutationCase{3, {0, 0, 7}, {}, notAPermutation},
                      RefusedPermutationCase{1, {1}, {}, notAPermutation},
                      // The initial order is checked before the precedences.
                      RefusedPermutationCase{3, {1, 1, 0}, {{5}}, notAPermutation},
                      RefusedPermutationCase{3, {}, {{1}, {2}, {0}, {}}, tooManyLists},
                      RefusedPermutationCase{3, {}, {{1}, {3}}, foreignElement},
                      RefusedPermutationCase{3, {}, {{-1}}, foreignElement},
                      RefusedPermutationCase{0, {}, {{}}, tooManyLists},
                      RefusedPermutationCase{3, {}, {{1}, {0}}, cycle},
                      RefusedPermutationCase{3, {}, {{1}, {2}, {0}}, cycle},
                      RefusedPermutationCase{3, {}, {{}, {1}}, cycle},
                      RefusedPermutationCase{3, {}, {{2}, {0}, {1}}, cycle}));

TEST(Permutations, PrecedencesAlongAChainAreNoCycle) {
    EnvHandle env;
    // The counterpart to the cycles: list 1 puts 1 before 0 and list 2 puts 2 before 1, so 2, 1, 0
    // is the only order left and the result does not depend on how free choices are made.
    const Nevora::Permutation p = env->permutation(3, Precedences{{}, {0}, {1}}, 0.7);
    std::vector<std::string> order;
    for (const Nevora::Term& t : p.get_permutation()) order.push_back(describe(t));
    EXPECT_EQ(order, (std::vector<std::string>{"long 2", "long 1", "long 0"}));
}

struct RefusedInit {
    std::vector<double> init;
    // A faulty start leaves two traces: this line on std::cout with the offending number, and the
    // error text in message.
    const char* output;
    const char* message;
};

class RefusedConvexInit : public ::testing::TestWithParam<RefusedInit> {};

constexpr const char* outside01 =
    "Initialization of convex combination fails as initialization vector contains values outisde of [0,1]!\n";
constexpr const char* notOne =
    "Initialization of convex combination fails as initialization vector does not sum to 1!\n";

TEST_P(RefusedConvexInit, IsReportedAndRefusedBeforeAnythingIsBuilt) {
    const RefusedInit& c = GetParam();
    EnvHandle env;
    std::string message;
    // errorOf sits inside coutOf, so the exception is already caught when the output is collected,
    // and one call yields both texts.
    const std::string output = coutOf([&] { message = errorOf([&] { env->convex_combination(c.init); }); });
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(env.impl().wrappers.empty());
    EXPECT_TRUE(env.impl().leaves.empty());
    EXPECT_TRUE(env.impl().variableTerms.empty());
}

INSTANTIATE_TEST_SUITE_P(ConvexCombinations, RefusedConvexInit,
                         ::testing::Values(RefusedInit{{0.5, 0.6}, "convex init sum -> 1.1\n", notOne},
                                           RefusedInit{{}, "convex init sum -> 0\n", notOne},
                                           RefusedInit{{0.3, 0.3, 0.3}, "convex init sum -> 0.9\n", notOne},
                                           RefusedInit{{1.5, -0.5}, "convex init val -> 1.5\n", outside01},
                                           RefusedInit{{0.5, -0.25, 0.75}, "convex init val -> -0.25\n", outside01},
                                           RefusedInit{{NAN, 0.5, 0.5}, "convex init val -> nan\n", outside01}));

TEST(SplitTotals, AFaultyInitialVectorIsRefusedBeforeAnythingIsBuilt) {
    EnvHandle env;
    // 3 + 4 = 7 misses the total 8. The next vector, 9 and -1, does sum to 8, so there only the
    // range [0, 8] can refuse it.
    EXPECT_EQ(errorOf([&] { env->split_total(std::vector<long>{3, 4}, 8L); }),
              "Initialization to Split Distribution fails. Sum if init values must sum to given total!");
    EXPECT_EQ(errorOf([&] { env->split_total(std::vector<long>{9, -1}, 8L); }),
              "Initialization of convex combination fails as initialization vector contains values outisde of "
              "[0,total]!\n");
    EXPECT_TRUE(env.impl().wrappers.empty());
    EXPECT_TRUE(env.impl().leaves.empty());
}

}  // namespace
}  // namespace api_tests
