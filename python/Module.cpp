#include <iostream>
#include <new>
#include <stdexcept>

#include <pybind11/pybind11.h>

#include "python/BindApi.hpp"
#include "python/StdoutRedirect.hpp"

namespace py = pybind11;

namespace {

// PyExp is created once per process and never released: the holder may outlive the interpreter, and no
// Python object may be released after finalisation.
PYBIND11_CONSTINIT py::gil_safe_call_once_and_store<py::exception<std::runtime_error>> pyExpHolder;

// What a failed allocation says in Python, instead of the name of the C++ exception.
constexpr const char* outOfMemoryMessage = "Not enough memory to complete this call!\n";

// Asked before pybind11's own translations, so the whole runtime-error family (the system's user and
// internal errors, pybind11's cast errors, range and overflow errors) reaches Python as PyExp, and a
// failed allocation as MemoryError with the system's message. Anything else goes on to the next
// translator.
void translateRuntimeError(std::exception_ptr pending) {
    if (!pending) {
        return;
    }
    try {
        std::rethrow_exception(pending);
    } catch (const std::runtime_error& error) {
        // pybind11 reports a Python object it could not allocate while converting a value with a runtime
        // error of its own ("Could not allocate list object!", or a cast error for an item), the
        // interpreter's MemoryError still pending.
        if (PyErr_Occurred() != nullptr && PyErr_ExceptionMatches(PyExc_MemoryError))
            py::set_error(PyExc_MemoryError, outOfMemoryMessage);
        else
            py::set_error(pyExpHolder.get_stored(), error.what());
    } catch (const std::bad_alloc&) {
        py::set_error(PyExc_MemoryError, outOfMemoryMessage);
    }
}

}  // namespace

void initModule(py::module_& module) {
    // Whatever the registration prints goes to the sys.stdout of the importing program; the redirect
    // flushes and ends on every way out.
    const Binding::StdoutRedirect redirect;

    module.doc() = "Brantovix Nevora Optimization System";
    pyExpHolder.call_once_and_store_result(
        [&module]() { return py::exception<std::runtime_error>(module, "PyExp", PyExc_Exception); });
    py::register_exception_translator(&translateRuntimeError);
    Binding::registerInterruptTranslation();

    bindApi(module);
}

// The generated entry point refuses an interpreter of another version before anything is created, with
// "Python version mismatch: module was compiled for Python 3.X, but the interpreter version is
// incompatible: <sys.version>.", and turns a failing initModule into an ImportError.
PYBIND11_MODULE(kalnevora, module) {
    initModule(module);
}
