#include "python/BindApi.hpp"

#include <utility>

#include "python/Trampolines.hpp"

namespace py = pybind11;

namespace Binding {

// What `UserTermFactory.create_user_evaluator` hands back to Python: the very object that the override
// returned. Going through the native operation would drop the last reference to an evaluator that the
// override made fresh and hand back the address of a destroyed object.
class MadeEvaluatorObject : public py::object {
public:
    explicit MadeEvaluatorObject(py::object owner) : py::object(std::move(owner)) {}
};

}  // namespace Binding

// Shown in signatures under the native name of the evaluator type, as the native operation's result was.
template <>
struct pybind11::detail::handle_type_name<Binding::MadeEvaluatorObject> {
    static constexpr auto name = const_name("Nevora::UserEvalTerm");
};

namespace Binding {

// Each class is registered for its interface with the trampoline as alias, so `__init__` always places a
// trampoline behind the instance and the methods below, bound to the virtual operations, end in the
// Python override when the instance's class has one.
void bindUserClasses(py::module_& module) {
    using namespace Nevora;

    py::class_<UserStochVector, PyUserStochVector>(module, "UserStochVector")
        .def(py::init<>())
        .def("sample_n", &UserStochVector::sample_n);

    py::class_<UserStochTerm, PyUserStochTerm>(module, "UserStochTerm")
        .def(py::init<>())
        .def("sample_n", &UserStochTerm::sample_n);

    py::class_<UserVectorDistribution, PyUserVectorDistribution>(module, "UserVectorDistribution")
        .def(py::init<>())
        .def("sample_n", &UserVectorDistribution::sample_n);

    py::class_<UserDistribution, PyUserDistribution>(module, "UserDistribution")
        .def(py::init<>())
        .def("sample_n", &UserDistribution::sample_n);

    py::class_<UserTermFactory, PyUserTermFactory>(module, "UserTermFactory")
        .def(py::init<>())
        .def("create_user_evaluator", [](const UserTermFactory& factory) {
            return MadeEvaluatorObject(TrampolineSupport::makeEvaluator(&factory).owner);
        });

    py::class_<UserEvalTerm, PyUserEvalTerm>(module, "UserEvalTerm")
        .def(py::init<>())
        .def("evaluate", &UserEvalTerm::evaluate)
        .def("inc_evaluate", &UserEvalTerm::inc_evaluate)
        .def("incremental", &UserEvalTerm::incremental);

    py::class_<UserEvalVector, PyUserEvalVector>(module, "UserEvalVector")
        .def(py::init<>())
        .def("recompute", &UserEvalVector::recompute)
        .def("inc_recompute", &UserEvalVector::inc_recompute)
        .def("incremental", &UserEvalVector::incremental);
}

}  // namespace Binding
