#pragma once

#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/HandleCasters.hpp"

// Every Python instance of a user-extension class holds one of these trampolines. Each virtual operation
// calls the Python method of the same name defined by the instance's class (pybind11's override lookup:
// the registered base method and a call from inside the override itself do not count). Without such a
// method a pure operation fails with "Tried to call pure virtual function \"<Interface>::<operation>\"" and
// the others run the interface's default. A Python exception raised by the method leaves as
// pybind11::error_already_set and reaches the Python caller unchanged.
//
// Results are converted here rather than by pybind11's override macros: a result of the wrong type is
// refused with a message that names the method, the type it must return and what it returned (with the
// position of the first bad item in a list), never with the binding's own texts. What is accepted is what
// pybind11's casts accept for each element (numbers through the number protocol, any sequence other than
// str and bytes for a list).

namespace Nevora {

namespace TrampolineSupport {

// A user operation, as its messages name it.
struct Operation {
    const char* interface;
    const char* name;
};

[[noreturn]] inline void pureCall(Operation operation) {
    pybind11::pybind11_fail(std::string("Tried to call pure virtual function \"") + operation.interface +
                            "::" + operation.name + "\"");
}

// The name of the object's Python type ("str", "NoneType", a user class's name); no Python code runs.
inline std::string typeNameOf(pybind11::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// "UserEvalTerm.evaluate"; an operation of no interface is named by its name alone.
inline std::string labelOf(Operation operation) {
    return *operation.interface == '\0' ? std::string(operation.name)
                                        : std::string(operation.interface) + "." + operation.name;
}

[[noreturn]] inline void refuseResult(Operation operation, const char* expected, const std::string& got) {
    throw std::runtime_error(labelOf(operation) + " must return " + expected + ", got " + got);
}

// What the result must be, for the message of a refused result.
template <typename Result>
struct Expected;
template <>
struct Expected<double> {
    static constexpr const char* text = "a number";
};
template <>
struct Expected<bool> {
    static constexpr const char* text = "True or False";
};
template <>
struct Expected<std::vector<double>> {
    static constexpr const char* text = "a list of numbers";
};
template <>
struct Expected<std::vector<std::vector<double>>> {
    static constexpr const char* text = "a list of lists of numbers";
};
template <>
struct Expected<std::pair<std::vector<int>, std::vector<double>>> {
    static constexpr const char* text = "a pair (list of indices, list of numbers)";
};

inline bool isList(pybind11::handle object) {
    return pybind11::isinstance<pybind11::sequence>(object) && !pybind11::isinstance<pybind11::bytes>(object) &&
           !pybind11::isinstance<pybind11::str>(object);
}

// One element by pybind11's cast with conversion allowed; false when it does not convert.
template <typename Element>
bool loadElement(pybind11::handle object, Element& element) {
    pybind11::detail::make_caster<Element> caster;
    if (!caster.load(object, true)) return false;
    element = pybind11::detail::cast_op<Element>(std::move(caster));
    return true;
}

// The items of a list result, the list already known to be one; `where` names the list inside the
// result (empty for the result itself) in the message of a refused item.
template <typename Element>
std::vector<Element> loadList(Operation operation, const char* expected, pybind11::handle list,
                              const std::string& where) {
    const auto sequence = pybind11::reinterpret_borrow<pybind11::sequence>(list);
    std::vector<Element> items;
    items.reserve(sequence.size());
    std::size_t position = 0;
    for (pybind11::handle item : sequence) {
        Element element{};
        if (!loadElement(item, element)) {
            const bool outOfRange = std::is_integral_v<Element> && PyLong_Check(item.ptr());
            refuseResult(operation, expected,
                         typeNameOf(item) + (outOfRange ? " out of range" : "") + " at position " +
                             std::to_string(position) + where);
        }
        items.push_back(std::move(element));
        ++position;
    }
    return items;
}

template <typename Result>
Result convertResult(Operation operation, pybind11::handle result) {
    constexpr const char* expected = Expected<Result>::text;
    if constexpr (std::is_same_v<Result, double> || std::is_same_v<Result, bool>) {
        Result value{};
        if (!loadElement(result, value)) refuseResult(operation, expected, typeNameOf(result));
        return value;
    } else {
        if (!isList(result)) refuseResult(operation, expected, typeNameOf(result));
        const auto items = pybind11::reinterpret_borrow<pybind11::sequence>(result);
        if constexpr (std::is_same_v<Result, std::vector<double>>) {
            return loadList<double>(operation, expected, result, "");
        } else if constexpr (std::is_same_v<Result, std::vector<std::vector<double>>>) {
            Result rows;
            rows.reserve(items.size());
            std::size_t position = 0;
            for (pybind11::handle row : items) {
                const std::string where = " in item " + std::to_string(position);
                if (!isList(row)) refuseResult(operation, expected, typeNameOf(row) + " at position " + std::to_string(position));
                rows.push_back(loadList<double>(operation, expected, row, where));
                ++position;
            }
            return rows;
        } else {
            static_assert(std::is_same_v<Result, std::pair<std::vector<int>, std::vector<double>>>);
            const std::size_t size = items.size();
            if (size != 2)
                refuseResult(operation, expected, typeNameOf(result) + " of " + std::to_string(size) + " items");
            const pybind11::object indices = items[0];
            const pybind11::object numbers = items[1];
            if (!isList(indices)) refuseResult(operation, expected, typeNameOf(indices) + " as the indices");
            if (!isList(numbers)) refuseResult(operation, expected, typeNameOf(numbers) + " as the numbers");
            return {loadList<int>(operation, expected, indices, " of the indices"),
                    loadList<double>(operation, expected, numbers, " of the numbers")};
        }
    }
}

// Runs `body`, a conversion between C++ and Python values. pybind11 reports a Python object it could not
// allocate with a runtime error of its own ("Could not allocate list object!", or a cast error for an item),
// the interpreter's MemoryError pending: that leaves as std::bad_alloc, which the model takes for memory
// that ran out, as it is, and the caller sees as the library's memory message. The user's own exceptions
// (pybind11::error_already_set) are no runtime errors and pass unchanged.
template <typename Body>
auto converting(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::runtime_error&) {
        if (PyErr_Occurred() == nullptr || !PyErr_ExceptionMatches(PyExc_MemoryError)) throw;
        PyErr_Clear();
        throw std::bad_alloc();
    }
}

// The method of the instance's class that overrides the operation; none when the class defines none. An
// attribute of that name that cannot be called is refused in the operation's terms.
template <typename Interface>
pybind11::function overrideOf(const Interface* self, Operation operation) {
    pybind11::function found;
    try {
        found = pybind11::get_override(self, operation.name);
    } catch (const pybind11::type_error&) {
        pybind11::object attribute = pybind11::getattr(pybind11::cast(self), operation.name, pybind11::none());
        throw std::runtime_error(labelOf(operation) + " must be a method, got " + typeNameOf(attribute));
    }
    if (!found) {
        // pybind11 takes any failed lookup for a class without the method, also one that failed for lack of
        // memory; the operation would then run the interface's default, or be reported as missing. A class
        // without the method is known after the first lookup and answered from pybind11's cache, so a
        // second one costs nothing then.
        found = pybind11::get_override(self, operation.name);
    }
    return found;
}

// Calls the Python override of the operation on the instance that owns `self`, holding the interpreter
// lock for the call and the conversion; nothing when the instance's class defines no override.
template <typename Interface, typename Result, typename... Args>
std::optional<Result> callOverride(const Interface* self, Operation operation, const Args&... args) {
    pybind11::gil_scoped_acquire lock;
    pybind11::function override = overrideOf(self, operation);
    if (!override) {
        return std::nullopt;
    }
    return converting([&] { return convertResult<Result>(operation, override(args...)); });
}

inline constexpr Operation createEvaluator{"UserTermFactory", "create_user_evaluator"};

// An evaluator made by the Python override of `create_user_evaluator`, with the Python object that owns
// it. No override: the pure-call error.
struct MadeEvaluator {
    pybind11::object owner;
    UserEvalTerm* evaluator;
};

inline MadeEvaluator makeEvaluator(const UserTermFactory* factory) {
    pybind11::gil_scoped_acquire lock;
    pybind11::function override = overrideOf(factory, createEvaluator);
    if (!override) pureCall(createEvaluator);
    pybind11::object owner = override();
    // None is pybind11's reference-cast error, which the binding treats as an overload that does not apply
    // rather than as an error of the call.
    if (owner.is_none()) throw pybind11::reference_cast_error();
    pybind11::detail::make_caster<UserEvalTerm> caster;
    if (!caster.load(owner, true)) refuseResult(createEvaluator, "a UserEvalTerm", typeNameOf(owner));
    UserEvalTerm& evaluator = pybind11::detail::cast_op<UserEvalTerm&>(caster);
    return {std::move(owner), &evaluator};
}

}  // namespace TrampolineSupport

class PyUserEvalTerm : public UserEvalTerm {
public:
    double evaluate(std::vector<double> args) override {
        if (auto result = TrampolineSupport::callOverride<UserEvalTerm, double>(this, {"UserEvalTerm", "evaluate"}, args)) {
            return *result;
        }
        TrampolineSupport::pureCall({"UserEvalTerm", "evaluate"});
    }
    double inc_evaluate(std::vector<int> changed, std::vector<double> oldValues,
                        std::vector<double> newValues) override {
        if (auto result = TrampolineSupport::callOverride<UserEvalTerm, double>(this, {"UserEvalTerm", "inc_evaluate"}, changed,
                                                                                oldValues, newValues)) {
            return *result;
        }
        return UserEvalTerm::inc_evaluate(std::move(changed), std::move(oldValues), std::move(newValues));
    }
    bool incremental() override {
        if (auto result = TrampolineSupport::callOverride<UserEvalTerm, bool>(this, {"UserEvalTerm", "incremental"})) {
            return *result;
        }
        TrampolineSupport::pureCall({"UserEvalTerm", "incremental"});
    }
    ~PyUserEvalTerm() override = default;
};

class PyUserEvalVector : public UserEvalVector {
    using Values = std::vector<double>;
    using Changes = std::pair<std::vector<int>, std::vector<double>>;

public:
    Values recompute(std::vector<double> args) override {
        if (auto result = TrampolineSupport::callOverride<UserEvalVector, Values>(this, {"UserEvalVector", "recompute"}, args)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall({"UserEvalVector", "recompute"});
    }
    Changes inc_recompute(std::vector<int> changed, std::vector<double> oldValues,
                          std::vector<double> newValues) override {
        if (auto result = TrampolineSupport::callOverride<UserEvalVector, Changes>(this, {"UserEvalVector", "inc_recompute"}, changed,
                                                                                   oldValues, newValues)) {
            return std::move(*result);
        }
        return UserEvalVector::inc_recompute(std::move(changed), std::move(oldValues), std::move(newValues));
    }
    bool incremental() override {
        if (auto result = TrampolineSupport::callOverride<UserEvalVector, bool>(this, {"UserEvalVector", "incremental"})) {
            return *result;
        }
        TrampolineSupport::pureCall({"UserEvalVector", "incremental"});
    }
    ~PyUserEvalVector() override = default;
};

// The evaluator returned is the object behind the Python instance that the method returned. The trampoline
// keeps no reference to that instance, so the Python side must keep it alive while the model uses it.
class PyUserTermFactory : public UserTermFactory {
public:
    ~PyUserTermFactory() override = default;
    UserEvalTerm& create_user_evaluator() override {
        TrampolineSupport::MadeEvaluator made =
            TrampolineSupport::makeEvaluator(static_cast<const UserTermFactory*>(this));
        pybind11::gil_scoped_acquire lock;
        made.owner = pybind11::object();
        return *made.evaluator;
    }
};

class PyUserDistribution : public UserDistribution {
    using Samples = std::vector<double>;

public:
    Samples sample_n(int n) override {
        if (auto result = TrampolineSupport::callOverride<UserDistribution, Samples>(this, {"UserDistribution", "sample_n"}, n)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall({"UserDistribution", "sample_n"});
    }
    ~PyUserDistribution() override = default;
};

class PyUserVectorDistribution : public UserVectorDistribution {
    using Samples = std::vector<std::vector<double>>;

public:
    Samples sample_n(int n) override {
        if (auto result = TrampolineSupport::callOverride<UserVectorDistribution, Samples>(this, {"UserVectorDistribution", "sample_n"}, n)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall({"UserVectorDistribution", "sample_n"});
    }
    ~PyUserVectorDistribution() override = default;
};

class PyUserStochTerm : public UserStochTerm {
    using Samples = std::vector<double>;

public:
    Samples sample_n(std::vector<double> args, int n) override {
        if (auto result = TrampolineSupport::callOverride<UserStochTerm, Samples>(this, {"UserStochTerm", "sample_n"}, args, n)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall({"UserStochTerm", "sample_n"});
    }
    ~PyUserStochTerm() override = default;
};

class PyUserStochVector : public UserStochVector {
    using Samples = std::vector<std::vector<double>>;

public:
    Samples sample_n(std::vector<double> args, int n) override {
        if (auto result = TrampolineSupport::callOverride<UserStochVector, Samples>(this, {"UserStochVector", "sample_n"}, args, n)) {
            return std::move(*result);
        }
        TrampolineSupport::pureCall({"UserStochVector", "sample_n"});
    }
    ~PyUserStochVector() override = default;
};

}  // namespace Nevora
