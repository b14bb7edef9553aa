#include "python/QuickMethods.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <typeinfo>
#include <vector>

#include "api/Handles.hpp"
#include "python/HandleCasters.hpp"

#include "python/QuickOperators.hpp"

namespace py = pybind11;

namespace Binding {

namespace {

// The argument and parameter types the direct way tells apart. A parameter of any other type (or one whose
// signature is not understood) is `Other`: it may take anything.
enum class Kind : std::uint8_t { Other, Term, Env, Float, Int, Str };

// The classes whose instances are told apart, found at installation.
struct KnownClasses {
    PyTypeObject* term = nullptr;
    PyTypeObject* env = nullptr;
    std::string termName;
    std::string envName;
};

KnownClasses known;

Kind kindOfArgument(PyObject* argument) {
    PyTypeObject* type = Py_TYPE(argument);
    if (type == known.term) {
        return Kind::Term;
    }
    if (type == known.env) {
        return Kind::Env;
    }
    if (type == &PyFloat_Type) {
        return Kind::Float;
    }
    if (type == &PyLong_Type) {
        return Kind::Int;
    }
    if (type == &PyUnicode_Type) {
        return Kind::Str;
    }
    return Kind::Other;
}

Kind kindOfParameter(std::string_view type) {
    if (type == "float") {
        return Kind::Float;
    }
    if (type == "int") {
        return Kind::Int;
    }
    if (type == "str") {
        return Kind::Str;
    }
    if (type == known.termName) {
        return Kind::Term;
    }
    if (type == known.envName) {
        return Kind::Env;
    }
    return Kind::Other;
}

// The parameter kinds of a signature such as "(self: kalnevora.Env, low: float, name: str = '') -> ...";
// empty when the signature is not understood.
std::vector<Kind> parameterKinds(const char* signature) {
    std::vector<Kind> kinds;
    if (signature == nullptr || signature[0] != '(') {
        return {};
    }
    const std::string_view text(signature);
    const std::size_t end = text.rfind(") -> ");
    if (end == std::string_view::npos) {
        return {};
    }
    std::size_t begin = 1;
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 1; i <= end; ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[' || c == '(' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == ')' || c == '}') && i != end) {
            --depth;
        } else if ((c == ',' && depth == 0) || i == end) {
            std::string_view parameter = text.substr(begin, i - begin);
            while (!parameter.empty() && parameter.front() == ' ') {
                parameter.remove_prefix(1);
            }
            begin = i + 1;
            if (parameter == "*" || parameter == "/" || (parameter.empty() && i == end && kinds.empty())) {
                continue;
            }
            const std::size_t colon = parameter.find(": ");
            if (colon == std::string_view::npos) {
                return {};
            }
            std::string_view type = parameter.substr(colon + 2);
            type = type.substr(0, type.find(" = "));
            kinds.push_back(kindOfParameter(type));
        }
    }
    return kinds;
}

// One registered form of a method, as the direct way sees it.
struct QuickForm {
    const py::detail::function_record* record = nullptr;
    // Its parameter kinds, one per argument; empty when not understood.
    std::vector<Kind> kinds;
    // A call record kept for the next call of this form, so that its argument lists keep their room.
    py::detail::function_call* spare = nullptr;

    // Whether the chain goes past this form for `count` positional arguments whatever their values (too
    // many, or too few with no default to fill the next one).
    bool skipsCount(std::size_t count) const {
        const auto& r = *record;
        if (r.has_args || r.has_kwargs || r.is_new_style_constructor) {
            return false;
        }
        if (count > r.nargs_pos) {
            return true;
        }
        return count < r.nargs_pos && (count >= r.args.size() || !r.args[count].value);
    }

    // Whether the form takes exactly these argument kinds, by position with nothing to fill.
    bool takes(const Kind* arguments, std::size_t count) const {
        const auto& r = *record;
        if (r.has_args || r.has_kwargs || r.is_new_style_constructor || count != r.nargs ||
            count != r.nargs_pos || kinds.size() != count) {
            return false;
        }
        return std::equal(kinds.begin(), kinds.end(), arguments);
    }

    // Whether the form surely refuses these argument kinds in the chain's first pass.
    bool refuses(const Kind* arguments, std::size_t count) const {
        if (skipsCount(count)) {
            return true;
        }
        if (kinds.size() != count || count != record->nargs) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (kinds[i] != Kind::Other && kinds[i] != arguments[i]) {
                return true;
            }
        }
        return false;
    }
};

// The largest number of arguments a direct call takes.
constexpr std::size_t quickArguments = 8;

struct QuickMethod {
    std::vector<QuickForm> forms;
    bool overloaded = false;

    PyObject* call(PyObject* method, PyObject* const* arguments, Py_ssize_t count, PyObject* keywords);
    PyObject* runForm(QuickForm& form, PyObject* const* arguments, std::size_t count) const;
};

// The error of a form whose result has no Python type, worded as the overload chain words it.
void refuseResult(const py::detail::function_record& record) {
    std::string message = "Unable to convert function return value to a Python type! The signature was\n\t";
    message += record.signature;
    if (message.find("std::") != std::string::npos) {
        message += "\n\nDid you forget to `#include <pybind11/stl.h>`? Or <pybind11/complex.h>,\n"
                   "<pybind11/functional.h>, <pybind11/chrono.h>, etc. Some automatic\n"
                   "conversions are optional and require extra headers to be included\n"
                   "when compiling your pybind11 module.";
    }
    if (PyErr_Occurred()) {
        py::raise_from(PyExc_TypeError, message.c_str());
    } else {
        py::set_error(PyExc_TypeError, message.c_str());
    }
}

PyObject* QuickMethod::runForm(QuickForm& form, PyObject* const* arguments, std::size_t count) const {
    const auto& record = *form.record;
    // A call made from within this form's call (a callback into Python) gets a call record of its own.
    py::detail::function_call* call = form.spare;
    form.spare = nullptr;
    if (call == nullptr) {
        call = new py::detail::function_call(record, arguments[0]);
    } else {
        call->parent = arguments[0];
    }
    for (std::size_t i = 0; i < count; ++i) {
        call->args.push_back(arguments[i]);
        // The chain's first pass converts nothing; a single form is called with its own flags.
        call->args_convert.push_back(!overloaded && (i >= record.args.size() || record.args[i].convert));
    }
    PyObject* result = callAsTheChainDoes([&]() -> PyObject* {
        py::handle outcome;
        try {
            py::detail::loader_life_support guard{};
            outcome = record.impl(*call);
        } catch (py::reference_cast_error&) {
            outcome = PYBIND11_TRY_NEXT_OVERLOAD;
        }
        if (!outcome) {
            refuseResult(record);
        }
        return outcome.ptr();
    });
    call->args.clear();
    call->args_convert.clear();
    if (form.spare == nullptr) {
        form.spare = call;
    } else {
        delete call;
    }
    return result;
}

PyObject* QuickMethod::call(PyObject* method, PyObject* const* arguments, Py_ssize_t count, PyObject* keywords) {
    const auto size = static_cast<std::size_t>(count);
    if ((keywords == nullptr || PyTuple_GET_SIZE(keywords) == 0) && size > 0 && size <= quickArguments) {
        std::array<Kind, quickArguments> kinds{};
        bool plain = true;
        for (std::size_t i = 0; i < size && plain; ++i) {
            kinds[i] = kindOfArgument(arguments[i]);
            plain = kinds[i] != Kind::Other;
        }
        for (std::size_t f = 0; plain && f < forms.size(); ++f) {
            QuickForm& form = forms[f];
            if (form.takes(kinds.data(), size)) {
                PyObject* result = runForm(form, arguments, size);
                if (result != PYBIND11_TRY_NEXT_OVERLOAD) {
                    return result;
                }
                break;
            }
            plain = form.refuses(kinds.data(), size);
        }
    }
    return registeredWay(method, arguments, count, keywords);
}

// Room for the methods of the classes the direct way is installed on.
constexpr std::size_t quickMethods = 512;

struct QuickMethodTable {
    std::array<QuickMethod, quickMethods> methods;
    std::size_t size = 0;
};

QuickMethodTable table;

template <std::size_t Index>
PyObject* quickMethodCall(PyObject* method, PyObject* const* arguments, std::size_t countAndFlags,
                          PyObject* keywords) {
    return table.methods[Index].call(method, arguments, PyVectorcall_NARGS(countAndFlags), keywords);
}

template <std::size_t... Index>
constexpr std::array<vectorcallfunc, sizeof...(Index)> quickMethodCallsOf(std::index_sequence<Index...>) {
    return {&quickMethodCall<Index>...};
}

constexpr auto quickMethodCalls = quickMethodCallsOf(std::make_index_sequence<quickMethods>{});

std::string qualifiedName(PyTypeObject* type) {
    const py::handle cls(reinterpret_cast<PyObject*>(type));
    return py::str(cls.attr("__module__")).cast<std::string>() + "." +
           py::str(cls.attr("__qualname__")).cast<std::string>();
}

void recordKnownClasses() {
    if (known.term != nullptr) {
        return;
    }
    const auto* term = py::detail::get_type_info(typeid(Nevora::Term));
    const auto* env = py::detail::get_type_info(typeid(Nevora::Env));
    if (term == nullptr || env == nullptr) {
        throw std::logic_error("the direct call path is installed before Term and Env are registered");
    }
    known.term = term->type;
    known.env = env->type;
    known.termName = qualifiedName(known.term);
    known.envName = qualifiedName(known.env);
}

// The chain of registered forms behind a function object pybind11 made, or null.
const py::detail::function_record* recordOf(PyObject* function) {
    PyObject* self = PyCFunction_GET_SELF(function);
    if (self == nullptr || !PyCapsule_CheckExact(self)) {
        return nullptr;
    }
    const auto capsule = py::reinterpret_borrow<py::capsule>(self);
    if (!py::detail::is_function_record_capsule(capsule)) {
        return nullptr;
    }
    return capsule.get_pointer<py::detail::function_record>();
}

}  // namespace

void installQuickMethods(py::handle cls) {
    recordKnownClasses();
    PyObject* dict = reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict;
    PyObject* key = nullptr;
    PyObject* attribute = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(dict, &position, &key, &attribute)) {
        // A method is an instance method around the function object that Python calls; one that already
        // has a direct way (the operators) keeps it.
        if (!PyInstanceMethod_Check(attribute) || !PyCFunction_Check(PyInstanceMethod_GET_FUNCTION(attribute))) {
            continue;
        }
        auto* function = reinterpret_cast<PyCFunctionObject*>(PyInstanceMethod_GET_FUNCTION(attribute));
        const auto* record = recordOf(reinterpret_cast<PyObject*>(function));
        if (function->vectorcall != nullptr || record == nullptr || record->is_constructor) {
            continue;
        }
        if (table.size == quickMethods) {
            throw std::logic_error("more methods than the direct call path has room for");
        }
        QuickMethod& method = table.methods[table.size];
        method.overloaded = record->next != nullptr;
        for (const auto* form = record; form != nullptr; form = form->next) {
            method.forms.push_back(QuickForm{form, parameterKinds(form->signature), nullptr});
        }
        function->vectorcall = quickMethodCalls[table.size];
        ++table.size;
    }
}

}  // namespace Binding
