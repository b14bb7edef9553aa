// Env.tensor, Env.canvas, Env.assignment and Env.index, and the methods of Tensor and Canvas.

#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindContainers.hpp"
#include "python/Forms.hpp"
#include "python/StdoutRedirect.hpp"

namespace py = pybind11;

namespace Binding {

// A nested list argument of tensor or canvas. Before the list is converted, one that is nested deeper
// than any form takes is refused (PyExp), so that such a list fails with the system's message instead of
// the binding's type error, and before anything is allocated for it.
template <typename Nested, bool ForCanvas>
struct DepthChecked {
    Nested value;
};

namespace {

// The nesting depth along the first entries: how many sequences (other than str and bytes) enclose the
// first innermost entry; counting stops one level beyond the deepest form.
int firstPathDepth(py::handle list) {
    int depth = 0;
    py::object current = py::reinterpret_borrow<py::object>(list);
    while (depth <= Nevora::maxNestingDepth && PySequence_Check(current.ptr()) && !PyUnicode_Check(current.ptr()) &&
           !PyBytes_Check(current.ptr())) {
        ++depth;
        const Py_ssize_t size = PySequence_Size(current.ptr());
        if (size <= 0) {
            PyErr_Clear();
            break;
        }
        py::object first = py::reinterpret_steal<py::object>(PySequence_GetItem(current.ptr(), 0));
        if (!first) {
            PyErr_Clear();
            break;
        }
        current = std::move(first);
    }
    return depth;
}

}  // namespace
}  // namespace Binding

namespace pybind11::detail {

template <typename Nested, bool ForCanvas>
struct type_caster<Binding::DepthChecked<Nested, ForCanvas>> {
    using Value = Binding::DepthChecked<Nested, ForCanvas>;
    PYBIND11_TYPE_CASTER(Value, make_caster<Nested>::name);

    bool load(handle src, bool convert) {
        if (Binding::firstPathDepth(src) > Nevora::maxNestingDepth) Nevora::refuseDeepNesting(ForCanvas);
        make_caster<Nested> inner;
        if (!inner.load(src, convert)) return false;
        value.value = cast_op<Nested&&>(std::move(inner));
        return true;
    }

    // Arguments only: nothing returns a nested list of this type.
    static handle cast(const Value&, return_value_policy, handle) { return handle(); }
};

}  // namespace pybind11::detail

namespace Binding {

namespace {

using Nevora::NestedList;
using Redirect = py::call_guard<StdoutRedirect>;

// Per depth the integer, double and bool forms; the 18 data forms run through the depths in order.
template <bool ForCanvas, int Depth>
using DataFormsAt = FormList<Form<DepthChecked<NestedList<long, Depth>, ForCanvas>>,
                             Form<DepthChecked<NestedList<double, Depth>, ForCanvas>>,
                             Form<DepthChecked<NestedList<bool, Depth>, ForCanvas>>>;
template <bool ForCanvas>
using DataForms = Join<DataFormsAt<ForCanvas, 1>, DataFormsAt<ForCanvas, 2>, DataFormsAt<ForCanvas, 3>,
                       DataFormsAt<ForCanvas, 4>, DataFormsAt<ForCanvas, 5>, DataFormsAt<ForCanvas, 6>>;
template <bool ForCanvas, int Depth>
using TermFormAt = Form<DepthChecked<NestedList<Nevora::Term, Depth>, ForCanvas>>;
template <bool ForCanvas>
using TermForms = FormList<TermFormAt<ForCanvas, 1>, TermFormAt<ForCanvas, 2>, TermFormAt<ForCanvas, 3>,
                           TermFormAt<ForCanvas, 4>, TermFormAt<ForCanvas, 5>, TermFormAt<ForCanvas, 6>>;

// The index list of the nested-list subscript x[[[i, j, ...]]]; anything but a list of terms inside is
// refused with the position of the first item that is no term.
std::vector<Nevora::Term> innerIndexList(const py::list& outer, const char* message, const char* name) {
    if (outer.size() != 1) throw std::runtime_error(message);
    py::handle inner = outer[0];
    const std::string refusal = std::string(name) + "[[idx1, idx2, ...]] takes a list of index terms, got ";
    if (!py::isinstance<py::sequence>(inner) || py::isinstance<py::str>(inner) || py::isinstance<py::bytes>(inner))
        throw std::runtime_error(refusal + Py_TYPE(inner.ptr())->tp_name);
    std::vector<Nevora::Term> indices;
    std::size_t position = 0;
    for (py::handle item : py::reinterpret_borrow<py::sequence>(inner)) {
        py::detail::make_caster<Nevora::Term> caster;
        if (!caster.load(item, true))
            throw std::runtime_error(refusal + Py_TYPE(item.ptr())->tp_name + " at position " +
                                     std::to_string(position));
        indices.push_back(py::detail::cast_op<const Nevora::Term&>(caster));
        ++position;
    }
    return indices;
}

// The three subscript forms and `get` of Tensor and Canvas.
template <typename Class>
void bindSubscripts(Class& cls, const char* name, const char* single, const char* sequence, const char* nested,
                    const char* nestedMessage) {
    using Handle = typename Class::type;
    cls.def(
        "__getitem__", [](const Handle& self, const Nevora::Term& i) { return self.get({i}); }, single);
    cls.def(
        "__getitem__",
        [](const Handle& self, const std::vector<Nevora::Term>& i) { return self.get(i); }, sequence);
    cls.def(
        "__getitem__",
        [nestedMessage, name](const Handle& self, const py::list& outer) {
            return self.get(innerIndexList(outer, nestedMessage, name));
        },
        nested);
    cls.def("get", &Handle::get);
}

}  // namespace

void bindTensorsCanvasesAndAssignment(EnvClass& env) {
    using Nevora::Env;
    // The container keeps the Python Env alive: its handle holds the address of the Env's handle.
    defForms(env, "tensor", DataForms<false>{}, [](Env& self, const auto& list) { return self.tensor(list.value); },
             py::arg("data"), py::keep_alive<0, 1>());
    defForms(env, "tensor", TermForms<false>{}, [](Env& self, const auto& list) { return self.tensor(list.value); },
             py::arg("terms"), py::keep_alive<0, 1>());
    defForms(env, "canvas", DataForms<true>{}, [](Env& self, const auto& list) { return self.canvas(list.value); },
             py::arg("data"), py::keep_alive<0, 1>());
    defForms(env, "canvas", TermForms<true>{}, [](Env& self, const auto& list) { return self.canvas(list.value); },
             py::arg("terms"), py::keep_alive<0, 1>());
    env.def("assignment", &Env::assignment, py::keep_alive<0, 1>());
}

void bindIndex(EnvClass& env) {
    using Nevora::Env;
    env.def("index",
            py::overload_cast<const std::vector<Nevora::Term>&, const Nevora::Tensor&>(&Env::index),
            "index", Redirect());
    env.def("index",
            py::overload_cast<const std::vector<Nevora::Term>&, const Nevora::Canvas&>(&Env::index),
            "index", Redirect());
}

void bindTensorMethods(py::class_<Nevora::Tensor>& tensor) {
    bindSubscripts(tensor, "Tensor", "Get a single element using 1-dimensional indexing (Tensor[idx]).",
                   "Get an element using N-dimensional indexing with MyIndex objects (Tensor[idx1, idx2, ...]).",
                   "Get an element using N-dimensional indexing with MyIndex objects (Tensor[[idx1, idx2, ...]]).",
                   "Expected a list with exactly one inner list for this indexing style (e.g., Tensor[[idx1, idx2, "
                   "...]]).");
}

void bindCanvasMethods(py::class_<Nevora::Canvas>& canvas) {
    using Nevora::Canvas;
    canvas.def("to_1d", &Canvas::to_1d)
        .def("to_2d", &Canvas::to_2d)
        .def("to_3d", &Canvas::to_3d)
        .def("to_4d", &Canvas::to_4d)
        .def("to_5d", &Canvas::to_5d)
        .def("to_6d", &Canvas::to_6d);
    bindSubscripts(canvas, "Canvas", "Get a single element using 1-dimensional indexing (Canvas[idx]).",
                   "Get an element using N-dimensional indexing with MyIndex objects (Canvas[idx1, idx2, ...]).",
                   "Get an element using N-dimensional indexing with MyIndex objects (Canvas[[idx1, idx2, ...]]).",
                   "Expected a list with exactly one inner list for this indexing style (e.g., Canvas[[idx1, idx2, "
                   "...]]).");
    // A slice keeps its source canvas alive, and with it the Env.
    canvas.def("slice", &Canvas::slice, py::keep_alive<0, 1>());
}

}  // namespace Binding
