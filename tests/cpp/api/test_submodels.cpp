// Sortings, matrices, linear programs and equation systems through the environment handle: argument checks
// that refuse before anything is built, scenario copies, and the getters of the result handles.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "conditions/DoubleSorting.hpp"
#include "conditions/ExtremeSorting.hpp"
#include "core/HandleObjects.hpp"
#include "submodels/LP.hpp"
#include "submodels/LUFact.hpp"
#include "tests/cpp/api/ApiTestSupport.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

namespace api_tests {
namespace {

using Nevora::Term;
using Terms = std::vector<Term>;
using Matrix = std::vector<std::vector<Term>>;

// The values go in as doubles, so even a 1 becomes a double term; tests that need an integer or
// Boolean term convert it separately.
Terms constants(EnvHandle& env, const std::vector<double>& values) {
    Terms terms;
    for (double v : values) terms.push_back(env->convert(v));
    return terms;
}

// Keeps the shape of the input, row by row.
Matrix matrixOf(EnvHandle& env, const std::vector<std::vector<double>>& rows) {
    Matrix m;
    for (const auto& row : rows) m.push_back(constants(env, row));
    return m;
}

// Wraps a term whose value differs by scenario: scenario i holds first + i. The handle gets the
// environment's serial, which marks the term as belonging to it, so calls on env accept it.
Term randomTerm(EnvHandle& env, long first) {
    return Term(env_tests::randomWrapper(env.impl(), first), env.impl().serial);
}

// Reads integer, Boolean and double terms alike as a double, so one comparison serves them all.
double number(const Term& t) { return valueOf(t).toDouble(); }

std::vector<double> numbers(const Terms& terms) {
    std::vector<double> out;
    for (const Term& t : terms) out.push_back(number(t));
    return out;
}

// ------------------------------------------------------------------------------------------ refusals

// What an environment holds, to show that a refused call built nothing.
struct Counts {
    std::size_t composites, leaves, wrappers;
    // Taken at construction: a Counts is a snapshot of the three sizes and does not follow the
    // environment afterwards.
    explicit Counts(Nevora_Impl::Env& env)
        : composites(env.composites.size()), leaves(env.leaves.size()), wrappers(env.wrappers.size()) {}
    bool operator==(const Counts&) const = default;
};

// c: four constants 1, 2, 3, 4 and, last, the bool true; made before the counts are taken.
using Call = std::function<void(Nevora::Env&, const Terms& c)>;

// The name becomes the test's suffix and must be unique. The call receives the ready-made terms
// because constants created inside it would be counted as something built.
struct RefusalCase {
    std::string name;
    Call call;
    std::string message;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, BeforeAnythingIsBuilt) {
    EnvHandle env;
    Terms c = constants(env, {1, 2, 3, 4});
    c.push_back(env->convert(true));
    // Must stay behind the creation of c, including the Boolean pushed last; these terms are part
    // of the starting state.
    const Counts before(env.impl());
    EXPECT_EQ(errorOf([&] { GetParam().call(env.handle, c); }), GetParam().message);
    EXPECT_TRUE(Counts(env.impl()) == before);
}

// Common first lines of the messages. They are defined above the table that uses them, and within
// one source file such objects are initialised in the order of their definition.
const std::string lpError = "Error when creating LP Term\n";
const std::string systemError = "Error when creating EQSystem Term\n";

INSTANTIATE_TEST_SUITE_P(
    Submodels, Refusals,
    ::testing::Values(
        RefusalCase{"LpBoundsPerColumn",
                    [](Nevora::Env& e, const Terms& c) { e.lp({c[0]}, {c[0]}, {}, {}, false); },
                    lpError + "You must specify lower and upper bound for each variable!\n"},
        RefusalCase{"LpOddRowBounds",
                    [](Nevora::Env& e, const Terms& c) {
                        // The variable bounds are complete now; a single row bound can't form a
                        // lower and upper pair.
                        e.lp({c[0]}, {c[0], c[1]}, {c[0]}, {}, false);
                    },
                    lpError + "You must specify lower and upper bound for each row in the matrix!\n"},
        RefusalCase{"LpRowCount",
                    [](Nevora::Env& e, const Terms& c) {
                        // Four row bounds describe two rows, but the matrix has one.
                        e.lp({c[0]}, {c[0], c[1]}, {c[0], c[1], c[2], c[3]}, {{c[0]}}, false);
                    },
                    lpError +
                        "Matrix does not have the same number of rows as there are upper and lower bounds on "
                        "them!\n"},
        RefusalCase{"LpRaggedMatrix",
                    [](Nevora::Env& e, const Terms& c) {
                        // The row count agrees with the bounds and the condition c[4] is a proper
                        // Boolean, so the second row with one entry for two variables is the only
                        // fault.
                        e.lp({c[0], c[1]}, {c[0], c[1], c[0], c[1]}, {c[0], c[1], c[0], c[1]},
                             {{c[0], c[1]}, {c[0]}}, true, c[4]);
                    },
                    lpError + "Matrix does not have the same number of columns as the objective!\n"},
        RefusalCase{"LpEmptyTerm",
                    [](Nevora::Env& e, const Terms& c) {
                        // All sizes fit, which leaves the empty objective term as the reason for
                        // the refusal.
                        e.lp({Term()}, {c[0], c[1]}, {}, {}, false);
                    },
                    "This term is empty.\n"},
        RefusalCase{"DenseNotSquare",
                    [](Nevora::Env& e, const Terms& c) {
                        e.equation_system({{c[0], c[1], c[2]}, {c[0], c[1], c[2]}}, {});
                    },
                    systemError + "Matrix is not square!\n"},
        RefusalCase{"DenseRaggedIsNotSquare",
                    [](Nevora::Env& e, const Terms& c) {
                        // Two rows, the first with two entries: the width has to be checked on
                        // each row, not only on the first.
                        e.equation_system({{c[0], c[1]}, {c[0]}}, {});
                    },
                    systemError + "Matrix is not square!\n"},
        RefusalCase{"DenseRhsLength",
                    [](Nevora::Env& e, const Terms& c) {
                        // The matrix is a correct 2 x 2; the right-hand side has three entries.
                        e.equation_system({{c[0], c[1]}, {c[2], c[3]}}, {{c[0], c[1], c[2]}});
                    },
                    systemError + "Right hand side vectors must match matrix size!\n"},
        RefusalCase{"DenseConditionNotBoolean",
                    [](Nevora::Env& e, const Terms& c) {
                        // Matrix and right-hand side fit. c[0] is the number 1, which is not taken
                        // as true; among the prepared terms only c[4] is Boolean.
                        e.equation_system({{c[0], c[1]}, {c[2], c[3]}}, {{c[0], c[1]}}, c[0]);
                    },
                    systemError + "The condition must be a Boolean term!\n"},
        RefusalCase{"SparseIndexCount",
                    [](Nevora::Env& e, const Terms& c) {
                        // The sparse form takes values, row indices and column indices in
                        // parallel. Three values and three columns meet only two rows.
                        e.equation_system({c[0], c[1], c[2]}, {0, 1}, {0, 1, 1}, {{c[0], c[1]}});
                    },
                    systemError + "Must specify row and column indices for each non-zero marix entry!\n"},
        RefusalCase{"SparseNoRhs",
                    [](Nevora::Env& e, const Terms& c) { e.equation_system({c[0]}, {0}, {0}, {}); },
                    systemError + "Must provide at least one right-hand-side vector!\n"},
        RefusalCase{"SparseRhsLengths",
                    [](Nevora::Env& e, const Terms& c) {
                        e.equation_system({c[0]}, {0}, {0}, {{c[0]}, {c[0], c[1]}});
                    },
                    systemError + "Right hand side vectors do not all have the same dimensionality!\n"},
        RefusalCase{"SparseNoEntry",
                    [](Nevora::Env& e, const Terms& c) {
                        e.equation_system(Terms{}, {}, {}, {{c[0], c[1]}});
                    },
                    systemError + "Must specify at least one non-zero matrix entry!\n"},
        RefusalCase{
            "SparseRowBeyond",
            [](Nevora::Env& e, const Terms& c) {
                // Two right-hand side entries make the dimension 2, so row 2 is the first index
                // past the end.
                e.equation_system({c[0], c[1]}, {0, 2}, {0, 1}, {{c[0], c[1]}});
            },
            systemError + "Row and column indices must lie between 0 and the matrix dimension minus 1!\n"},
        RefusalCase{
            "SparseNegativeColumn",
            [](Nevora::Env& e, const Terms& c) {
                // The rows are valid here; a negative column must be refused just as one that is
                // too large.
                e.equation_system({c[0], c[1]}, {0, 1}, {0, -1}, {{c[0], c[1]}}, c[4]);
            },
            systemError + "Row and column indices must lie between 0 and the matrix dimension minus 1!\n"},
        RefusalCase{
            "PartialSortingTopZero",
            [](Nevora::Env& e, const Terms& c) { e.partial_sorting({c[0]}, 0, false); },
            "Partial sorting needs a number of leading positions between 1 and the number of terms!\n"},
        RefusalCase{
            "PartialSortingTopAboveCount",
            [](Nevora::Env& e, const Terms& c) {
                e.partial_sorting({c[0], c[1]}, 3, true);
            },
            "Partial sorting needs a number of leading positions between 1 and the number of terms!\n"},
        RefusalCase{
            "PartialSortingOfNothing", [](Nevora::Env& e, const Terms&) { e.partial_sorting({}, 1, true); },
            "Partial sorting needs a number of leading positions between 1 and the number of terms!\n"},
        RefusalCase{"SortingEmptyTerm",
                    [](Nevora::Env& e, const Terms& c) {
                        e.int_sorting({c[0], Term()});
                    },
                    "This term is empty.\n"},
        RefusalCase{"TransposeRagged",
                    [](Nevora::Env& e, const Terms& c) {
                        e.matrix_transpose({{c[0], c[1]}, {c[2]}});
                    },
                    "Input to transpose is not a matrix!\n"},
        RefusalCase{"MultiplyIncompatible",
                    [](Nevora::Env& e, const Terms& c) {
                        // Both matrices are 2 x 3: the 3 columns of the first do not meet the 2
                        // rows of the second.
                        e.matrix_multiplication({{c[0], c[1], c[2]}, {c[0], c[1], c[2]}},
                                                {{c[0], c[1], c[2]}, {c[0], c[1], c[2]}});
                    },
                    "Incompatible matrices for multiplication!\n"},
        RefusalCase{"MultiplyRaggedA",
                    [](Nevora::Env& e, const Terms& c) {
                        e.matrix_multiplication({{c[0], c[1]}, {c[2]}}, {{c[0]}, {c[1]}});
                    },
                    "Matrix A is not a valid matrix for multiplication!\n"},
        RefusalCase{"MultiplyRaggedB",
                    [](Nevora::Env& e, const Terms& c) {
                        // The 2 columns of A do match the 2 rows of B, so only the short second
                        // row of B is left to refuse.
                        e.matrix_multiplication({{c[0], c[1]}}, {{c[0], c[1]}, {c[2]}});
                    },
                    "Matrix B is not a valid matrix for multiplication!\n"},
        // An empty entry late in the matrix: no product of an earlier entry is left behind.
        RefusalCase{"MultiplyEmptyEntry",
                    [](Nevora::Env& e, const Terms& c) {
                        e.matrix_multiplication({{c[0]}, {c[1]}}, {{c[0], Term()}});
                    },
                    "This term is empty.\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(Submodels, TermsOfAnotherEnvironmentAreRefused) {
    EnvHandle env;
    EnvHandle other;
    const Terms mine = constants(env, {1, 2});
    const Term foreign = other->convert(1.0);
    EXPECT_EQ(errorOf([&] { env->float_sorting({mine[0], foreign}); }), "This term belongs to another environment.\n");
    EXPECT_EQ(errorOf([&] { env->lp({foreign}, mine, {}, {}, false); }), "This term belongs to another environment.\n");
    // The product reports a foreign term in the words of the scalar product from which its entries
    // are made, not with the message of the calls above.
    EXPECT_EQ(errorOf([&] { env->matrix_multiplication({{mine[0]}}, {{foreign}}); }),
              "ScalProd operator on terms that do not share the same environment!\n");
}

TEST(Submodels, EndedEnvironmentIsRefused) {
    EnvHandle env;
    const Terms c = constants(env, {3, 1, 2});
    // The three results are made while the environment is alive; afterwards each handle has to
    // notice the end by itself and names its own kind in the message.
    const Nevora::Sorting sorting = env->float_sorting(c);
    const Nevora::LP lp = env->lp({c[0]}, {c[1], c[2]}, {}, {}, false);
    const Nevora::EQSystem system = env->equation_system({{c[0]}}, {{c[1]}});
    env.handle.end();
    EXPECT_EQ(errorOf([&] { sorting.get(); }), "This sorting belongs to an environment that has ended.\n");
    EXPECT_EQ(errorOf([&] { lp.get_objective(); }), "This LP belongs to an environment that has ended.\n");
    EXPECT_EQ(errorOf([&] { system.get_solutions(); }),
              "This equation system belongs to an environment that has ended.\n");
    // The arguments are empty but acceptable, as other tests show, so the refusal comes from the
    // ended environment alone.
    EXPECT_EQ(errorOf([&] { env->int_sorting({}); }), "This environment has ended.\n");
    EXPECT_EQ(errorOf([&] { env->matrix_transpose({}); }), "This environment has ended.\n");
    // A handle that was never filled has no environment to ask and must say that it is empty.
    EXPECT_EQ(errorOf([&] { Nevora::Sorting().get(0); }), "This sorting is empty.\n");
}

// ------------------------------------------------------------------------------------------ matrices

TEST(Submodels, TransposeKeepsTheHandles) {
    EnvHandle env;
    const Matrix m = matrixOf(env, {{1, 2, 3}, {4, 5, 6}});
    const std::size_t composites = env.impl().composites.size();
    const Matrix t = env->matrix_transpose(m);
    ASSERT_EQ(t.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
        ASSERT_EQ(t[j].size(), 2u);
        // The result refers to the same wrappers with the indices swapped. Nothing is computed,
        // which is why the number of composites must stay the same below.
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(t[j][i].wrapper, m[i][j].wrapper);
    }
    EXPECT_EQ(env.impl().composites.size(), composites);
    // Without rows there is nothing to turn. A single row without columns gives an empty result
    // too, since the result has one row per column of the input.
    EXPECT_TRUE(env->matrix_transpose({}).empty());
    EXPECT_TRUE(env->matrix_transpose({{}}).empty());
    EXPECT_EQ(env->matrix_transpose({{m[0][0]}})[0][0].wrapper, m[0][0].wrapper);
}

TEST(Submodels, ProductEntriesAreNewScalarProducts) {
    EnvHandle env;
    const Matrix a = matrixOf(env, {{1, 2, 3}, {4, 5, 6}});
    const Matrix b = matrixOf(env, {{1, 0}, {0, 1}, {2, 2}});
    const Matrix p = env->matrix_multiplication(a, b);
    ASSERT_EQ(p.size(), 2u);
    // Row times column: 1*1 + 2*0 + 3*2 = 7 and 1*0 + 2*1 + 3*2 = 8; the second row gives 4 + 12 =
    // 16 and 5 + 12 = 17.
    EXPECT_EQ(numbers(p[0]), (std::vector<double>{7, 8}));
    EXPECT_EQ(numbers(p[1]), (std::vector<double>{16, 17}));
    EXPECT_NE(p[0][0].wrapper, p[0][1].wrapper);
    // A first matrix without entries gives an empty product before its size is compared with the
    // three rows of b.
    EXPECT_TRUE(env->matrix_multiplication({{}}, b).empty());
    EXPECT_TRUE(env->matrix_multiplication({}, b).empty());
}

// ------------------------------------------------------------------------------------------ getters

TEST(Submodels, SortingGettersAgree) {
    EnvHandle env;
    const Nevora::Sorting s = env->int_sorting(constants(env, {5, 3, 9}));
    EXPECT_EQ(numbers(s.get()), (std::vector<double>{3, 5, 9}));
    // Place k of the permutation tells where the k-th smallest value stood: 3 stood at 1, 5 at 0
    // and 9 at 2. This exchange of the first two places is its own inverse, so both lists read the
    // same.
    EXPECT_EQ(numbers(s.get_permutation()), (std::vector<double>{1, 0, 2}));
    EXPECT_EQ(numbers(s.get_permutation_inverse()), (std::vector<double>{1, 0, 2}));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(number(s.get(k)), number(s.get()[k]));
        // Going from a sorted place to the original position and back must lead to k again, which
        // ties the two single getters to each other.
        const int p = static_cast<int>(number(s.get_original_position(k)));
        EXPECT_EQ(number(s.get_position(p)), k);
    }
    // The kind of sorting decides the type of the result: the inputs are double terms in both
    // cases, but int_sorting yields integers.
    EXPECT_TRUE(valueOf(s.get(0)).isLong());
    EXPECT_TRUE(valueOf(env->float_sorting(constants(env, {1})).get(0)).isDouble());
    // The first positions outside 0 to 2 on either side, tried on all three getters that take an
    // index.
    for (int bad : {-1, 3})
        for (const auto& getter : std::vector<std::function<Term(int)>>{
                 [&](int i) { return s.get(i); }, [&](int i) { return s.get_position(i); },
                 [&](int i) { return s.get_original_position(i); }})
            EXPECT_EQ(errorOf([&] { getter(bad); }), "Sorting index out of range!\n");
    const Nevora::Sorting empty = env->float_sorting({});
    EXPECT_TRUE(empty.get().empty());
    EXPECT_EQ(errorOf([&] { empty.get(0); }), "Sorting index out of range!\n");
}

TEST(Submodels, EquationSystemGettersAgree) {
    EnvHandle env;
    // One matrix with two right-hand sides gives two solutions. The first solves 2x + y = 3 and x
    // + 3y = 5, so x = 0.8 and y = 1.4; the tolerance allows for rounding in the elimination.
    const Nevora::EQSystem s = env->equation_system(matrixOf(env, {{2, 1}, {1, 3}}), matrixOf(env, {{3, 5}, {1, 0}}));
    const std::vector<std::vector<Term>> all = s.get_solutions();
    ASSERT_EQ(all.size(), 2u);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(numbers(all[k]), numbers(s.get_solution(k)));
    EXPECT_NEAR(number(all[0][0]), 0.8, 1e-12);
    EXPECT_EQ(number(s.get_solution_status()), 1.0);
    // Solutions are numbered by right-hand side, here 0 and 1, so 2 and -1 are the nearest indices
    // outside.
    EXPECT_EQ(errorOf([&] { s.get_solution(2); }), "Equation system index out of range!\n");
    EXPECT_EQ(errorOf([&] { s.get_solution(-1); }), "Equation system index out of range!\n");
}

// ------------------------------------------------------------------------------------------ scenarios

TEST(Submodels, DeterministicDataGetOneSharedScenarioCopy) {
    // The argument true makes an environment with scenarios. All inputs are constants, so every
    // scenario would give the same result and one copy is enough.
    EnvHandle env(true);
    const Terms c = constants(env, {2, 1, 1, 3});
    const Nevora::Sorting s = env->float_sorting(c);
    EXPECT_EQ(s.wrapper->scenarioDoubleSortings.size(), 1u);
    const Term first = s.get(0);
    ASSERT_EQ(first.wrapper->scenarioTerms.size(), 1u);
    // The getter hands out the very node inside the sorting's single copy, not a new term with the
    // same value.
    EXPECT_EQ(first.wrapper->scenarioTerms[0], s.wrapper->scenarioDoubleSortings[0]->sortedValues[0]);
    EXPECT_TRUE(first.is_deterministic());

    // A condition that varies with the scenarios does not make copies: the single copy reads its term for
    // scenario 0.
    const Term condition = randomTerm(env, 0);
    const Nevora::LP lp = env->lp({c[0]}, {c[1], c[3]}, {}, {}, false, condition);
    ASSERT_EQ(lp.wrapper->scenarioLPs.size(), 1u);
    // The condition is the last child of the LP, so this checks which scenario's term the single
    // copy was tied to.
    EXPECT_EQ(lp.wrapper->scenarioLPs[0]->children.back(), condition.wrapper->termForScenario(0));
    EXPECT_EQ(lp.get_objective().wrapper->scenarioTerms.size(), 1u);

    const Nevora::EQSystem system = env->equation_system({{c[0], c[1]}, {c[2], c[3]}}, {{c[0], c[1]}});
    EXPECT_EQ(system.wrapper->scenarioSystems.size(), 1u);
    EXPECT_EQ(system.get_solutions()[0][1].wrapper->scenarioTerms.size(), 1u);
}

TEST(Submodels, RandomDataGetOneCopyPerScenario) {
    EnvHandle env(true);
    // The number of copies is taken from the environment instead of being written here; the checks
    // below index scenario 20 and so need at least 21.
    const int live = env.impl().activeScenarios;
    const Terms c = constants(env, {0, 10});
    const Term random = randomTerm(env, 1);
    // One random term among the inputs is enough to make the whole sorting random. With top 1 and
    // the last argument false it keeps only the smallest value.
    const Nevora::Sorting s = env->partial_sorting({c[1], random}, 1, false);
    ASSERT_EQ(s.wrapper->scenarioExtremeSortings.size(), static_cast<std::size_t>(live));
    const Term smallest = s.get(0);
    EXPECT_FALSE(smallest.is_deterministic());
    ASSERT_EQ(smallest.wrapper->scenarioTerms.size(), static_cast<std::size_t>(live));
    // Scenario i holds 1 + i, so the smallest is 1 + i up to scenario 8 and 10 from there on.
    EXPECT_EQ(smallest.wrapper->scenarioTerms[3]->value.toDouble(), 4.0);
    EXPECT_EQ(smallest.wrapper->scenarioTerms[20]->value.toDouble(), 10.0);

    // min random * x over 0 <= x <= 10: the objective of an LP with a random cost is random, for terms
    // fetched before and after.
    const Nevora::LP lp = env->lp({random}, {c[0], c[1]}, {}, {}, false);
    ASSERT_EQ(lp.wrapper->scenarioLPs.size(), static_cast<std::size_t>(live));
    // The status is fetched twice on purpose: the later fetch must be marked as random just like
    // the first one, and so must the solution entries, with one term per scenario.
    const Term status = lp.get_solution_status();
    EXPECT_FALSE(status.is_deterministic());
    EXPECT_FALSE(lp.get_solution_status().is_deterministic());
    EXPECT_FALSE(lp.get_solution()[0].is_deterministic());
    EXPECT_EQ(lp.get_solution()[0].wrapper->scenarioTerms.size(), static_cast<std::size_t>(live));
}

}  // namespace
}  // namespace api_tests
