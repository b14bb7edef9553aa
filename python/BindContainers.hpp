#pragma once

#include <pybind11/pybind11.h>

#include "api/Handles.hpp"
#include "python/BindEnv.hpp"

namespace Binding {

// The 24 forms of `tensor` and of `canvas` (data of each depth, then terms of each depth), then
// `assignment`.
void bindTensorsCanvasesAndAssignment(EnvClass& env);
// The two forms of `index`, tensor first.
void bindIndex(EnvClass& env);
// `__getitem__` (three forms) and `get`.
void bindTensorMethods(pybind11::class_<Nevora::Tensor>& tensor);
// `to_1d` ... `to_6d`, `__getitem__` (three forms), `get`, `slice`.
void bindCanvasMethods(pybind11::class_<Nevora::Canvas>& canvas);

}  // namespace Binding
