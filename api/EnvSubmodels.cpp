// Matrices of terms, linear programs and equation systems: their creation through the environment handle,
// and the getters of the LP and EQSystem handles.

#include <stdexcept>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "api/OutputTerms.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "submodels/LPTerm.hpp"
#include "submodels/LUFact.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::LPWrapper;
using Nevora_Impl::LUFactWrapper;
using Nevora_Impl::MutableData;
using Nevora_Impl::TermWrapper;
using Matrix = std::vector<std::vector<TermHandle>>;

constexpr const char* systemIndexMessage = "Equation system index out of range!\n";

// Whether every row has as many entries as the first.
bool isRectangular(const Matrix& m) {
    for (const auto& row : m)
        if (row.size() != m.front().size()) return false;
    return true;
}

std::vector<std::vector<TermWrapper*>> wrapperRows(const Nevora_Impl::Env& impl, const Matrix& rows) {
    std::vector<std::vector<TermWrapper*>> wrappers;
    wrappers.reserve(rows.size());
    for (const auto& row : rows) wrappers.push_back(checks::wrappersIn(impl, row));
    return wrappers;
}

LPHandle lpOf(const Nevora_Impl::Env& impl, LPWrapper* wrapper) {
    LPHandle handle;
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

LPHandle makeLp(const Env& handle, const std::vector<TermHandle>& objective,
                const std::vector<TermHandle>& varBounds, const std::vector<TermHandle>& rowBounds,
                const Matrix& matrix, bool maximize, const TermHandle* condition) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    const auto cost = checks::wrappersIn(impl, objective);
    const auto columnBounds = checks::wrappersIn(impl, varBounds);
    const auto bounds = checks::wrappersIn(impl, rowBounds);
    const auto rows = wrapperRows(impl, matrix);
    TermWrapper* on = condition == nullptr ? nullptr : checks::wrapperIn(impl, *condition);
    return lpOf(impl, impl.makeLP(cost, columnBounds, bounds, rows, maximize, on));
}

EQSystem makeSparseSystem(const Env& handle, const std::vector<TermHandle>& nonzeros,
                          const std::vector<int>& rows, const std::vector<int>& columns, const Matrix& rhs,
                          const TermHandle* condition) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    const auto entries = checks::wrappersIn(impl, nonzeros);
    const auto sides = wrapperRows(impl, rhs);
    TermWrapper* on = condition == nullptr ? nullptr : checks::wrapperIn(impl, *condition);
    return systemOf(impl, impl.makeEquationSystemSparse(entries, rows, columns, sides, on));
}

EQSystem makeDenseSystem(const Env& handle, const Matrix& matrix, const Matrix& rhs,
                         const TermHandle* condition) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    const auto a = wrapperRows(impl, matrix);
    const auto sides = wrapperRows(impl, rhs);
    TermWrapper* on = condition == nullptr ? nullptr : checks::wrapperIn(impl, *condition);
    return systemOf(impl, impl.makeEquationSystemDense(a, sides, on));
}

// ------------------------------------------------------------------------------------------ getters

// The getters add wrappers to the environment, so it must not be busy.
const LPWrapper& usableLp(const LPHandle& handle) {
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
std::vector<TermHandle> lpList(const LPHandle& handle, std::vector<MutableData*> Nevora_Impl::LPTerm::*list) {
    const LPWrapper& w = usableLp(handle);
    return outputs::wrap(
        *w.env, w.mainLP, w.scenarioLPs, (w.mainLP->*list).size(),
        [list](Nevora_Impl::LPTerm* lp, std::size_t k) { return (lp->*list)[k]; }, !w.mainLP->deterministic);
}

// A term over one single output of the LP (objective, statuses).
TermHandle lpSingle(const LPHandle& handle, MutableData* Nevora_Impl::LPTerm::*output) {
    const LPWrapper& w = usableLp(handle);
    return outputs::wrap(
        *w.env, w.mainLP, w.scenarioLPs, 1,
        [output](Nevora_Impl::LPTerm* lp, std::size_t) { return lp->*output; }, !w.mainLP->deterministic)[0];
}

std::vector<TermHandle> solutionList(const LUFactWrapper& w, std::size_t k) {
    return outputs::wrap(
        *w.env, w.mainSystem, w.scenarioSystems, w.mainSystem->solutions[k].size(),
        [k](Nevora_Impl::LUFact* system, std::size_t j) { return system->solutions[k][j]; },
        !w.mainSystem->deterministic);
}

}  // namespace

// ------------------------------------------------------------------------------------------ matrices

Matrix Env::matrix_transpose(const Matrix& matrix) {
    checks::readableEnvironment(*this);
    if (matrix.empty()) return {};
    if (!isRectangular(matrix)) throw std::runtime_error("Input to transpose is not a matrix!\n");
    Matrix transposed(matrix.front().size(), std::vector<TermHandle>(matrix.size()));
    for (std::size_t i = 0; i < matrix.size(); ++i)
        for (std::size_t j = 0; j < matrix[i].size(); ++j) transposed[j][i] = matrix[i][j];
    return transposed;
}

Matrix Env::matrix_multiplication(const Matrix& a, const Matrix& b) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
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
    checks::requireMemory(impl, static_cast<double>(a.size()) * b.front().size() * (256.0 + 192.0 * inner),
                          "a matrix product");
    const Matrix columns = matrix_transpose(b);
    Matrix product(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        product[i].reserve(columns.size());
        for (const auto& column : columns) product[i].push_back(scalar_product(a[i], column));
    }
    return product;
}

// ------------------------------------------------------------------------------------------ linear programs

LPHandle Env::lp(const std::vector<TermHandle>& objective, const std::vector<TermHandle>& varBounds,
                  const std::vector<TermHandle>& rowBounds, const Matrix& matrix, bool maximize) {
    return makeLp(*this, objective, varBounds, rowBounds, matrix, maximize, nullptr);
}

LPHandle Env::lp(const std::vector<TermHandle>& objective, const std::vector<TermHandle>& varBounds,
                  const std::vector<TermHandle>& rowBounds, const Matrix& matrix, bool maximize,
                  const TermHandle& condition) {
    return makeLp(*this, objective, varBounds, rowBounds, matrix, maximize, &condition);
}

std::vector<TermHandle> LPHandle::get_solution() const {
    return lpList(*this, &Nevora_Impl::LPTerm::columnValues);
}
TermHandle LPHandle::get_solution_status() const {
    return lpSingle(*this, &Nevora_Impl::LPTerm::solutionStatus);
}
TermHandle LPHandle::get_dual_status() const { return lpSingle(*this, &Nevora_Impl::LPTerm::dualStatus); }
TermHandle LPHandle::get_objective() const { return lpSingle(*this, &Nevora_Impl::LPTerm::objective); }
std::vector<TermHandle> LPHandle::get_row_duals() const {
    return lpList(*this, &Nevora_Impl::LPTerm::rowDuals);
}
std::vector<TermHandle> LPHandle::get_column_duals() const {
    return lpList(*this, &Nevora_Impl::LPTerm::columnDuals);
}
std::vector<TermHandle> LPHandle::get_row_sums() const {
    return lpList(*this, &Nevora_Impl::LPTerm::rowSums);
}

// ------------------------------------------------------------------------------------------ equation systems

EQSystem Env::equation_system(const std::vector<TermHandle>& nonzeros, const std::vector<int>& rows,
                              const std::vector<int>& columns, const Matrix& rhs) {
    return makeSparseSystem(*this, nonzeros, rows, columns, rhs, nullptr);
}

EQSystem Env::equation_system(const std::vector<TermHandle>& nonzeros, const std::vector<int>& rows,
                              const std::vector<int>& columns, const Matrix& rhs,
                              const TermHandle& condition) {
    return makeSparseSystem(*this, nonzeros, rows, columns, rhs, &condition);
}

EQSystem Env::equation_system(const Matrix& matrix, const Matrix& rhs) {
    return makeDenseSystem(*this, matrix, rhs, nullptr);
}

EQSystem Env::equation_system(const Matrix& matrix, const Matrix& rhs, const TermHandle& condition) {
    return makeDenseSystem(*this, matrix, rhs, &condition);
}

std::vector<std::vector<TermHandle>> EQSystem::get_solutions() const {
    const LUFactWrapper& w = usableSystem(*this);
    const Nevora_Impl::BuildScope scope(*w.env);
    std::vector<std::vector<TermHandle>> all;
    all.reserve(w.mainSystem->solutions.size());
    for (std::size_t k = 0; k < w.mainSystem->solutions.size(); ++k) all.push_back(solutionList(w, k));
    return all;
}

std::vector<TermHandle> EQSystem::get_solution(int i) const {
    const LUFactWrapper& w = usableSystem(*this);
    return solutionList(w, checks::checkedIndex(i, w.mainSystem->solutions.size(), systemIndexMessage));
}

TermHandle EQSystem::get_solution_status() const {
    const LUFactWrapper& w = usableSystem(*this);
    return outputs::wrap(
        *w.env, w.mainSystem, w.scenarioSystems, 1,
        [](Nevora_Impl::LUFact* system, std::size_t) { return system->status; }, !w.mainSystem->deterministic)[0];
}

}  // namespace Nevora
