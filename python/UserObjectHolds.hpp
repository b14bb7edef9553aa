#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "api/Env.hpp"
#include "python/Trampolines.hpp"

// The Python side of the holds that keep user objects alive while a model uses them: references to
// Python objects that the environment keeps until it ends, whether or not the Python Env object still
// exists.

namespace Binding {

// References released, with the interpreter lock, when the last owner of the hold lets go (the
// environment's end). An interpreter that has already finished is left alone.
class PythonObjects {
public:
    PythonObjects() = default;
    PythonObjects(const PythonObjects&) = delete;
    PythonObjects& operator=(const PythonObjects&) = delete;
    ~PythonObjects() {
        if (!Py_IsInitialized()) {
            for (pybind11::object& object : objects) object.release();
            return;
        }
        pybind11::gil_scoped_acquire lock;
        objects.clear();
    }

    std::vector<pybind11::object> objects;
};

// A hold on the Python instance behind a user object (nothing for a null pointer).
template <typename Interface>
std::shared_ptr<PythonObjects> holdOf(Interface* object) {
    auto hold = std::make_shared<PythonObjects>();
    if (object != nullptr) hold->objects.push_back(pybind11::cast(object, pybind11::return_value_policy::reference));
    return hold;
}

// Passes on the evaluators that a Python factory makes, adding each one's Python object to `hold`: the
// factory's own call drops its reference to what the override returned, which may be the only one.
class HoldingTermFactory final : public Nevora::UserTermFactory {
public:
    HoldingTermFactory(const Nevora::UserTermFactory* factory, PythonObjects& hold) : factory_(factory), hold_(hold) {}
    Nevora::UserEvalTerm& create_user_evaluator() override {
        Nevora::TrampolineSupport::MadeEvaluator made = Nevora::TrampolineSupport::makeEvaluator(factory_);
        pybind11::gil_scoped_acquire lock;
        hold_.objects.push_back(std::move(made.owner));
        return *made.evaluator;
    }

private:
    const Nevora::UserTermFactory* factory_;
    PythonObjects& hold_;
};

}  // namespace Binding
