// Matrices of terms, linear programs and equation systems: their creation through the environment handle,
// and the getters of the LP and EQSystem handles.

#include <stdexcept>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/SubmodelBuilders.hpp"
#include "core/BuildScope.hpp"
#include "api/OutputTerms.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "submodels/LP.hpp"
#include "submodels/LUFact.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::LPWrapper;
using Nevora_Impl::LUFactWrapper;
using Nevora_Impl::MutableData;
using Nevora_Impl::TermWrapper;
using Matrix = std::vector<std::vector<Term>>;

// Matrices are transposed or multiplied by moving and combining term handles, while linear
// programs and equation systems are turned into submodels whose outputs come back as terms. Each
// creation call first resolves the environment, opens a build scope, converts handles to wrappers
// and checks their shapes, and only then calls the builder, so the builders see only shapes that
// passed. The resulting handle carries a wrapper pointer and the serial of its environment. The
// getters present both again before they wrap an output of the main submodel together with its
// scenario copies.
constexpr const char* systemIndexMessage = "Equation system index out of range!\n";

// Whether every row has as many entries as the first.
bool isRectangular(const Matrix& m) {
    // For an empty matrix the loop body never runs, so front() is not touched and the answer is
    // true.
    for (const auto& row : m)
        if (row.size() != m.front().size()) return false;
    return true;
}

// The shape checks measure these converted rows rather than the caller's matrix, so the sizes they
// accept are the sizes the builders receive.
std::vector<std::vector<TermWrapper*>> wrapperRows(const Nevora_Impl::Env& impl, const Matrix& rows) {
    std::vector<std::vector<TermWrapper*>> wrappers;
    wrappers.reserve(rows.size());
    for (const auto& row : rows) wrappers.push_back(checks::wrappersIn(impl, row));
    return wrappers;
}

// The attribute tells the compiler that no path returns, so a check can call this as a plain
// statement and the code after it may rely on the condition.
[[noreturn]] void refuseLp(const char* what) {
    throw std::runtime_error(std::string("Error when creating LP Term\n") + what);
}
[[noreturn]] void refuseSystem(const char* what) {
    throw std::runtime_error(std::string("Error when creating EQSystem Term\n") + what);
}

// Two bounds per column and per row, and one matrix row per row, as long as the objective.
void checkLpShape(std::size_t n, std::size_t varBounds, std::size_t rowBounds,
                  const std::vector<std::vector<TermWrapper*>>& matrix) {
    // The bounds come as one flat list: an objective of 3 terms needs 6 variable bounds, and 4 row
    // bounds go with 2 matrix rows of 3 entries each. A program without rows, with no row bounds
    // and an empty matrix, passes too.
    if (varBounds != 2 * n) refuseLp("You must specify lower and upper bound for each variable!\n");
    // Must come before the division below: 5 row bounds would give 5 / 2 = 2 and match a matrix of
    // two rows, leaving one bound without a partner.
    if (rowBounds % 2 != 0) refuseLp("You must specify lower and upper bound for each row in the matrix!\n");
    if (matrix.size() != rowBounds / 2)
        refuseLp("Matrix does not have the same number of rows as there are upper and lower bounds on them!\n");
    for (const auto& row : matrix)
        if (row.size() != n) refuseLp("Matrix does not have the same number of columns as the objective!\n");
}

// The system's solve reads the condition as a bool; any other kind would make every solve fail.
void checkSystemCondition(const TermWrapper* condition) {
    // A null pointer means that the caller gave no condition, which is accepted; the two checks of
    // system shapes both end here.
    if (condition != nullptr && !condition->mainTerm->value.isBool())
        refuseSystem("The condition must be a Boolean term!\n");
}

// A square matrix and right-hand sides of its size.
void checkDenseSystem(const std::vector<std::vector<TermWrapper*>>& matrix,
                      const std::vector<std::vector<TermWrapper*>>& rhs, const TermWrapper* condition) {
    // The row count sets the dimension: with 3 rows, each row and each right-hand side must have 3
    // entries. The right-hand sides are the outer vector's elements, not its columns.
    const std::size_t n = matrix.size();
    for (const auto& row : matrix)
        if (row.size() != n) refuseSystem("Matrix is not square!\n");
    for (const auto& vector : rhs)
        if (vector.size() != n) refuseSystem("Right hand side vectors must match matrix size!\n");
    checkSystemCondition(condition);
}

// Indices for every entry, right-hand sides of one dimension, and at least one entry inside the matrix.
void checkSparseSystem(std::size_t nonzeros, const std::vector<int>& rows, const std::vector<int>& columns,
                       const std::vector<std::vector<TermWrapper*>>& rhs, const TermWrapper* condition) {
    // The loop over the entries indexes both lists by e, so their lengths have to be settled
    // before it runs.
    if (rows.size() != nonzeros || columns.size() != nonzeros)
        refuseSystem("Must specify row and column indices for each non-zero marix entry!\n");
    // The dimension is read from rhs[0] next, which needs at least one vector to exist.
    if (rhs.empty()) refuseSystem("Must provide at least one right-hand-side vector!\n");
    const std::size_t n = rhs[0].size();
    for (const auto& vector : rhs)
        if (vector.size() != n) refuseSystem("Right hand side vectors do not all have the same dimensionality!\n");
    // Without an entry the system has no matrix at all; an index outside the matrix names no place of it.
    if (nonzeros == 0) refuseSystem("Must specify at least one non-zero matrix entry!\n");
    // Coordinates alone do not tell how large the matrix is, so the right-hand sides decide:
    // vectors of length 3 allow indices 0 to 2, and an index of 3 is refused. With vectors of
    // length 0 no index can pass, and since at least one entry is required, such a system is
    // always refused.
    const int dimension = static_cast<int>(n);
    for (std::size_t e = 0; e < nonzeros; ++e)
        if (rows[e] < 0 || rows[e] >= dimension || columns[e] < 0 || columns[e] >= dimension)
            refuseSystem("Row and column indices must lie between 0 and the matrix dimension minus 1!\n");
    checkSystemCondition(condition);
}

// The serial is stored beside the pointer because the getters hand both to checks::usableObject
// before they use the wrapper. A handle filled without it would not carry what that check
// compares.
LP lpOf(const Nevora_Impl::Env& impl, LPWrapper* wrapper) {
    LP handle;
    handle.wrapper = wrapper;
    handle.envSerial = impl.serial;
    return handle;
}

EQSystem systemOf(const Nevora_Impl::Env& impl, LUFactWrapper* wrapper) {
    EQSystem handle;
    handle.wrapper = wrapper;
    handle.envSerial = impl.serial;
    return handle;
}

// Both public overloads end here; a null condition stands for the overload without one. The steps
// depend on each other: the scope is opened before any handle is resolved, and the shape check
// needs the converted lists, yet must finish before makeLP starts to build.
LP makeLp(const Env& handle, const std::vector<Term>& objective,
                const std::vector<Term>& varBounds, const std::vector<Term>& rowBounds,
                const Matrix& matrix, bool maximize, const Term* condition) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    const auto cost = checks::wrappersIn(impl, objective);
    const auto columnBounds = checks::wrappersIn(impl, varBounds);
    const auto bounds = checks::wrappersIn(impl, rowBounds);
    const auto rows = wrapperRows(impl, matrix);
    // Only a missing condition skips the lookup. A condition that was passed goes through the same
    // environment check as the other terms.
    TermWrapper* on = condition == nullptr ? nullptr : checks::wrapperIn(impl, *condition);
    checkLpShape(cost.size(), columnBounds.size(), bounds.size(), rows);
    return lpOf(impl, makeLP(impl, cost, columnBounds, bounds, rows, maximize, on));
}

// Rows and columns are plain indices and need no conversion; only the entries, the right-hand
// sides and the condition are resolved to wrappers of this environment.
EQSystem makeSparseSystem(const Env& handle, const std::vector<Term>& nonzeros,
                          const std::vector<int>& rows, const std::vector<int>& columns, const Matrix& rhs,
                          const Term* condition) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    const auto entries = checks::wrappersIn(impl, nonzeros);
    const auto sides = wrapperRows(impl, rhs);
    TermWrapper* on = condition == nullptr ? nullptr : checks::wrapperIn(impl, *condition);
    checkSparseSystem(entries.size(), rows, columns, sides, on);
    return systemOf(impl, makeEquationSystemSparse(impl, entries, rows, columns, sides, on));
}

// Works like the sparse variant, except that the matrix itself fixes the dimension and its rows go
// through the same conversion as the right-hand sides.
EQSystem makeDenseSystem(const Env& handle, const Matrix& matrix, const Matrix& rhs,
                         const Term* condition) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    const auto a = wrapperRows(impl, matrix);
    const auto sides = wrapperRows(impl, rhs);
    TermWrapper* on = condition == nullptr ? nullptr : checks::wrapperIn(impl, *condition);
    checkDenseSystem(a, sides, on);
    return systemOf(impl, makeEquationSystemDense(impl, a, sides, on));
}

// ------------------------------------------------------------------------------------------ getters

// The getters add wrappers to the environment, so it must not be busy.
const LPWrapper& usableLp(const LP& handle) {
    // The handle is checked before w.env is followed, since the environment is reached only
    // through the wrapper.
    const LPWrapper& w = checks::usableObject(handle.wrapper, handle.envSerial, "LP");
    checks::requireIdle(*w.env);
    return w;
}

const LUFactWrapper& usableSystem(const EQSystem& handle) {
    const LUFactWrapper& w = checks::usableObject(handle.wrapper, handle.envSerial, "equation system");
    checks::requireIdle(*w.env);
    return w;
}

// Terms over one output list of the LP (column values, row sums, ...).
std::vector<Term> lpList(const LP& handle, std::vector<MutableData*> Nevora_Impl::LP::*list) {
    const LPWrapper& w = usableLp(handle);
    return outputs::wrap(
        *w.env, w.mainLP, w.scenarioLPs, (w.mainLP->*list).size(),
        [list](Nevora_Impl::LP* lp, std::size_t k) { return (lp->*list)[k]; }, !w.mainLP->deterministic);
}

// A term over one single output of the LP (objective, statuses).
Term lpSingle(const LP& handle, MutableData* Nevora_Impl::LP::*output) {
    const LPWrapper& w = usableLp(handle);
    return outputs::wrap(
        *w.env, w.mainLP, w.scenarioLPs, 1,
        [output](Nevora_Impl::LP* lp, std::size_t) { return lp->*output; }, !w.mainLP->deterministic)[0];
}

// Takes a checked wrapper and an index that must already be in range, because solutions[k] is read
// without a check. The lambda captures k by value and receives the position j within that solution
// vector.
std::vector<Term> solutionList(const LUFactWrapper& w, std::size_t k) {
    return outputs::wrap(
        *w.env, w.mainSystem, w.scenarioSystems, w.mainSystem->solutions[k].size(),
        [k](Nevora_Impl::LUFact* system, std::size_t j) { return system->solutions[k][j]; },
        !w.mainSystem->deterministic);
}

}  // namespace

// ------------------------------------------------------------------------------------------ matrices

Matrix Env::matrix_transpose(const Matrix& matrix) {
    // Only existing handles are copied and no term is built, so a readable environment is enough
    // and no build scope is opened.
    checks::readableEnvironment(*this);
    if (matrix.empty()) return {};
    if (!isRectangular(matrix)) throw std::runtime_error("Input to transpose is not a matrix!\n");
    // The result is allocated in full with default handles and then overwritten: a 2 x 3 matrix
    // gives 3 rows of 2, and entry [0][2] lands in [2][0]. The rectangular check before it keeps j
    // within the allocated rows.
    Matrix transposed(matrix.front().size(), std::vector<Term>(matrix.size()));
    for (std::size_t i = 0; i < matrix.size(); ++i)
        for (std::size_t j = 0; j < matrix[i].size(); ++j) transposed[j][i] = matrix[i][j];
    return transposed;
}

Matrix Env::matrix_multiplication(const Matrix& a, const Matrix& b) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    // A product without entries is an empty matrix, not an error. Leaving here also ensures that,
    // once the sizes below match, b has at least one row and b.front() is valid.
    if (a.empty() || a.front().empty()) return {};
    if (a.front().size() != b.size()) throw std::runtime_error("Incompatible matrices for multiplication!\n");
    if (!isRectangular(a)) throw std::runtime_error("Matrix A is not a valid matrix for multiplication!\n");
    if (b.front().empty()) return {};
    if (!isRectangular(b)) throw std::runtime_error("Matrix B is not a valid matrix for multiplication!\n");
    // Every entry is checked as the scalar products will check it, so that a refused entry leaves no
    // product built before it.
    for (const Matrix* m : {&a, &b})
        for (const auto& row : *m) checks::wrappersIn(impl, row, checks::scalarProductForeignMessage);
    // A scalar product per entry, over a row of a and a column of b.
    const double inner = static_cast<double>(b.size());
    // Computed in double so that large dimensions cannot overflow an integer. For a 2 x 3 by 3 x 2
    // product, inner is 3 and the request is 4 * (256 + 576) = 3328, made before the first scalar
    // product is built.
    checks::requireMemory(impl, static_cast<double>(a.size()) * b.front().size() * (256.0 + 192.0 * inner),
                          "a matrix product");
    // After transposing, each column of b is a contiguous vector that can be passed to
    // scalar_product as it is, and columns.size() is the width of the product.
    const Matrix columns = matrix_transpose(b);
    Matrix product(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        product[i].reserve(columns.size());
        for (const auto& column : columns) product[i].push_back(scalar_product(a[i], column));
    }
    return product;
}

// ------------------------------------------------------------------------------------------ linear programs

LP Env::lp(const std::vector<Term>& objective, const std::vector<Term>& varBounds,
                  const std::vector<Term>& rowBounds, const Matrix& matrix, bool maximize) {
    return makeLp(*this, objective, varBounds, rowBounds, matrix, maximize, nullptr);
}

LP Env::lp(const std::vector<Term>& objective, const std::vector<Term>& varBounds,
                  const std::vector<Term>& rowBounds, const Matrix& matrix, bool maximize,
                  const Term& condition) {
    // The address of the reference parameter is enough, as makeLp reads the condition only during
    // this call.
    return makeLp(*this, objective, varBounds, rowBounds, matrix, maximize, &condition);
}

// The list getters differ only in the member they name, as do the single-value ones through
// lpSingle. Each call wraps the output again instead of returning stored terms.
std::vector<Term> LP::get_solution() const {
    return lpList(*this, &Nevora_Impl::LP::columnValues);
}
Term LP::get_solution_status() const {
    return lpSingle(*this, &Nevora_Impl::LP::solutionStatus);
}
Term LP::get_dual_status() const { return lpSingle(*this, &Nevora_Impl::LP::dualStatus); }
Term LP::get_objective() const { return lpSingle(*this, &Nevora_Impl::LP::objective); }
std::vector<Term> LP::get_row_duals() const {
    return lpList(*this, &Nevora_Impl::LP::rowDuals);
}
std::vector<Term> LP::get_column_duals() const {
    return lpList(*this, &Nevora_Impl::LP::columnDuals);
}
std::vector<Term> LP::get_row_sums() const {
    return lpList(*this, &Nevora_Impl::LP::rowSums);
}

// ------------------------------------------------------------------------------------------ equation systems

EQSystem Env::equation_system(const std::vector<Term>& nonzeros, const std::vector<int>& rows,
                              const std::vector<int>& columns, const Matrix& rhs) {
    return makeSparseSystem(*this, nonzeros, rows, columns, rhs, nullptr);
}

EQSystem Env::equation_system(const std::vector<Term>& nonzeros, const std::vector<int>& rows,
                              const std::vector<int>& columns, const Matrix& rhs,
                              const Term& condition) {
    return makeSparseSystem(*this, nonzeros, rows, columns, rhs, &condition);
}

EQSystem Env::equation_system(const Matrix& matrix, const Matrix& rhs) {
    return makeDenseSystem(*this, matrix, rhs, nullptr);
}

EQSystem Env::equation_system(const Matrix& matrix, const Matrix& rhs, const Term& condition) {
    return makeDenseSystem(*this, matrix, rhs, &condition);
}

std::vector<std::vector<Term>> EQSystem::get_solutions() const {
    const LUFactWrapper& w = usableSystem(*this);
    // One scope spans the whole loop, so the wrappers of all solution vectors are added within the
    // same build.
    const Nevora_Impl::BuildScope scope(*w.env);
    std::vector<std::vector<Term>> all;
    all.reserve(w.mainSystem->solutions.size());
    for (std::size_t k = 0; k < w.mainSystem->solutions.size(); ++k) all.push_back(solutionList(w, k));
    return all;
}

std::vector<Term> EQSystem::get_solution(int i) const {
    const LUFactWrapper& w = usableSystem(*this);
    // The index is checked while the arguments are evaluated, so a bad one is refused before
    // solutionList reads solutions[k].
    return solutionList(w, checks::checkedIndex(i, w.mainSystem->solutions.size(), systemIndexMessage));
}

Term EQSystem::get_solution_status() const {
    const LUFactWrapper& w = usableSystem(*this);
    return outputs::wrap(
        *w.env, w.mainSystem, w.scenarioSystems, 1,
        [](Nevora_Impl::LUFact* system, std::size_t) { return system->status; }, !w.mainSystem->deterministic)[0];
}

}  // namespace Nevora
