#pragma once

#include <vector>

// Sub-model terms over term lists: linear programs and equation systems, each
// behind a new handle object.
namespace Nevora_Impl {

class Env;
class TermWrapper;
class LPWrapper;
class LUFactWrapper;

// An LP term over n = objective.size() columns and matrix.size() rows;
// condition may be null. The facade has checked the shape: 2n varBounds,
// two rowBounds per row of the matrix, each row n long.
LPWrapper* makeLP(Env& env, const std::vector<TermWrapper*>& objective, const std::vector<TermWrapper*>& varBounds,
                  const std::vector<TermWrapper*>& rowBounds, const std::vector<std::vector<TermWrapper*>>& matrix,
                  bool maximize, TermWrapper* condition);
// Equation systems A x_k = rhs[k]; condition may be null and holds a bool.
// The dense form takes A row by row (square); the sparse form its non-zero
// entries (at least one) with their row and column indices, the dimension
// being the length of the first right-hand side. The facade has checked the
// shapes, the indices and the condition.
LUFactWrapper* makeEquationSystemDense(Env& env, const std::vector<std::vector<TermWrapper*>>& matrix,
                                       const std::vector<std::vector<TermWrapper*>>& rhs, TermWrapper* condition);
LUFactWrapper* makeEquationSystemSparse(Env& env, const std::vector<TermWrapper*>& nonzeros,
                                        const std::vector<int>& rows, const std::vector<int>& columns,
                                        const std::vector<std::vector<TermWrapper*>>& rhs, TermWrapper* condition);

}  // namespace Nevora_Impl
