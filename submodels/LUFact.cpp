/*
 * Keeps a matrix, its factorisation and the right-hand sides in step with the child terms and
 * writes the solutions to the output leaves. Both ways in, a full reload and an incremental
 * update, end in solve(), which applies pending changes, checks that the data are usable,
 * factorises if needed and then substitutes. The flags valuesChanged and patternChanged and the
 * set changedRhs carry outstanding work from one call to the next, so an early return loses
 * nothing.
 */
#include "submodels/LUFact.hpp"


using DataStructures::Value;

namespace Nevora_Impl {

LUFact::LUFact(Env* env, const std::vector<Term*>& kids, int n, int r, bool hasCondition, int z,
               const std::vector<int>& rows, const std::vector<int>& columns)
    : EnvObject(env), Function(env, kids), dimension(n),
      denseEntryCount(z > 0 ? 0 : n * n), nonzeroCount(z), rhsCount(r),
      hasCondition(hasCondition), status(nullptr), rowIndices(rows), columnIndices(columns), result(false) {
    status = new MutableData(env, level + 1, stage, Value(-1L));
    solutions.resize(r);
    for (auto& solution : solutions) {
        solution.reserve(n);
        for (int j = 0; j < n; ++j) solution.push_back(new MutableData(env, level + 1, stage, Value(0L)));
    }
    if (z > 0) sparseMatrix = std::make_unique<SparseMatrix>(n, n);
    rhsVectors.assign(r, Eigen::VectorXd::Zero(n));
    changedRhs.reset(r, false);
    // Comes after the outputs, rhsVectors and changedRhs have their sizes, because this first
    // evaluation already writes to them.
    reevaluate();
    result = Value(false);
}

Value LUFact::update(bool full) {
    if (full || state == JustActivated) {
        if (state == JustActivated) state = Normal;
        return reevaluate();
    }
    solve();
    return result;
}

Value LUFact::reevaluate() {
    // Every child is read afresh below, so the pending slots hold nothing new.
    changedChildren.clear();
    if (nonzeroCount > 0) {
        sparseMatrix = std::make_unique<SparseMatrix>(dimension, dimension);
        for (int e = 0; e < nonzeroCount; ++e) sparseMatrix->coeffRef(rowIndices[e], columnIndices[e]) = child(e);
        sparseSolver = std::make_unique<SparseSolver>();
        // The new solver has no analysed pattern yet, so factorize must not run before
        // analyzePattern.
        patternChanged = true;
    } else {
        denseMatrix = std::make_unique<Eigen::MatrixXd>(dimension, dimension);
        for (int i = 0; i < dimension; ++i)
            for (int j = 0; j < dimension; ++j) (*denseMatrix)(i, j) = child(i * dimension + j);
    }
    loadAllRhs();
    undefinedData.assign(static_cast<std::size_t>(rhsBase() + rhsCount * dimension), 0);
    // Flags and count start from zero together, since noteUndefined only adds differences.
    undefinedCount = 0;
    for (int slot = 0; slot < static_cast<int>(undefinedData.size()); ++slot) noteUndefined(slot);
    valuesChanged = true;
    solve();
    return result;
}

void LUFact::loadAllRhs() {
    const int base = rhsBase();
    for (int k = 0; k < rhsCount; ++k) {
        changedRhs.insert(k);
        for (int j = 0; j < dimension; ++j) rhsVectors[k](j) = child(base + k * dimension + j);
    }
}

// Slots are decoded by position. In a dense system with n = 3, slot 5 is A(1, 2); slot 13 lies 4
// past base 9, so it is component 1 of right-hand side 1.
void LUFact::applyChanges() {
    const int base = rhsBase();
    const int end = base + rhsCount * dimension;
    for (int slot : changedChildren) {
        if (slot >= end) continue;  // the condition
        noteUndefined(slot);
        const double v = child(slot);
        if (slot < base) {
            valuesChanged = true;
            if (nonzeroCount > 0) {
                const double before = children[slot]->previousValue.toDouble();
                if ((v == 0.0) != (before == 0.0)) patternChanged = true;
                sparseMatrix->coeffRef(rowIndices[slot], columnIndices[slot]) = v;
            } else {
                (*denseMatrix)(slot / dimension, slot % dimension) = v;
            }
        } else {
            const int k = (slot - base) / dimension;
            changedRhs.insert(k);
            rhsVectors[k]((slot - base) % dimension) = v;
        }
    }
    changedChildren.clear();
}

void LUFact::noteUndefined(int slot) {
    const char now = children[slot]->value.isUndefined() ? 1 : 0;
    char& before = undefinedData[static_cast<std::size_t>(slot)];
    // Adds 1, 0 or -1, so noting the same slot twice does not count it twice.
    undefinedCount += now - before;
    before = now;
}

bool LUFact::conditionHolds() {
    // The last child is the condition only with hasCondition, and it is tested for undefined
    // before its bool is read.
    if (undefinedCount == 0 && (!hasCondition || (!children.back()->value.isUndefined() &&
                                                  children.back()->value.boolRef())))
        return true;
    status->setValue(Value(-1L));
    return false;
}

void LUFact::writeSolution(int k) {
    if (dimension == 0) return;
    // A present denseLU takes precedence: in the sparse layout it exists only if it decided the
    // current matrix.
    const Eigen::VectorXd x = denseLU ? Eigen::VectorXd(denseLU->solve(rhsVectors[k]))
                                      : Eigen::VectorXd(sparseSolver->solve(rhsVectors[k]));
    for (int j = 0; j < dimension; ++j) solutions[k][j]->setValue(Value(x(j)));
}

void LUFact::clearSolutions() {
    for (int k = 0; k < rhsCount; ++k) {
        // The zeros overwrite earlier solutions, so even an unchanged right-hand side must be
        // solved again once solving resumes.
        changedRhs.insert(k);
        for (MutableData* output : solutions[k]) output->setValue(Value(0.0));
    }
}

bool LUFact::factoriseSparse() {
    // Dropped first, or writeSolution could go on using the decomposition of an earlier matrix.
    denseLU.reset();
    // The solver reads the matrix's compressed arrays; inserting a position
    // leaves the matrix uncompressed.
    sparseMatrix->makeCompressed();
    // A structurally singular matrix never reaches the solver, which may not
    // come back from one.
    if (!regularity::wellFormed(*sparseMatrix)) return false;
    // After an early return above, the flag stays set and the analysis is made at the next
    // attempt.
    if (patternChanged) {
        sparseSolver->analyzePattern(*sparseMatrix);
        patternChanged = false;
    }
    sparseSolver->factorize(*sparseMatrix);
    const bool factorised = sparseSolver->info() == Eigen::Success;
    const double ratio = factorised ? regularity::pivotRatio(*sparseSolver) : 0.0;
    if (factorised && ratio >= regularity::doubtfulPivotRatio) return true;
    if (dimension <= regularity::denseCheckLimit) {
        denseLU = std::make_unique<Eigen::FullPivLU<Eigen::MatrixXd>>(Eigen::MatrixXd(*sparseMatrix));
        return regularity::invertible(*denseLU);
    }
    // Too large for the dense check: with n = 2000 the threshold is about 4.4e-13, so a ratio of
    // 1e-10 still passes.
    return factorised && ratio > regularity::pivotThreshold(dimension);
}

bool LUFact::factoriseDense() {
    denseLU.reset();
    if (!regularity::wellFormed(*denseMatrix)) return false;
    denseLU = std::make_unique<Eigen::FullPivLU<Eigen::MatrixXd>>(*denseMatrix);
    return regularity::invertible(*denseLU);
}

void LUFact::solve() {
    applyChanges();
    // Returning here leaves valuesChanged set, which postpones the factorisation until the data
    // are usable.
    if (!conditionHolds()) {
        clearSolutions();
        return;
    }
    const bool refactorised = valuesChanged;
    if (valuesChanged) {
        valuesChanged = false;
        regular = sparseMatrix ? factoriseSparse() : factoriseDense();
    }
    // The verdict is kept between calls, so a change of right-hand sides alone reports a singular
    // matrix again without factorising.
    if (!regular) {
        status->setValue(Value(0L));
        clearSolutions();
        return;
    }
    // A new factorisation outdates every solution, not just those in changedRhs.
    if (refactorised) {
        for (int k = 0; k < rhsCount; ++k) writeSolution(k);
    } else {
        for (int k : changedRhs) writeSolution(k);
    }
    status->setValue(Value(1L));
    changedRhs.clear();
}

}  // namespace Nevora_Impl
