#pragma once

#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <pybind11/pybind11.h>

#include "api/Handles.hpp"

// The conversions of Term and Env between Python and C++, with the class's binding record found once.
//
// Every call of a model-building method converts the environment and its Term arguments and results, and
// pybind11's own conversion finds the class's record by hashing the C++ type name, once per argument and
// once per result. These converters do what pybind11's do (the same loading, the same new Python objects
// and the same return policies) with the record kept after its first lookup. Every file of the binding
// that converts a Term or an Env includes this header (through python/BindApi.hpp, python/BindEnv.hpp or
// python/BindContainers.hpp), so that one converter serves the whole module.

namespace Binding {

template <typename Handle>
class RecordedClassCaster : public pybind11::detail::type_caster_generic {
    // A class with virtual members may reach Python as a derived class, found by its dynamic type; these
    // handles do not.
    static_assert(!std::is_polymorphic_v<Handle>);

public:
    static constexpr auto name = pybind11::detail::const_name<Handle>();

    RecordedClassCaster() : type_caster_generic(record()) {}

    // A plain int or float is never one of these handles. pybind11 would find that out only after looking
    // for conversions and for a foreign registration of the number's type, which before Python 3.12 also
    // formats the message of an AttributeError; an overload chain meets such numbers at every form that
    // takes a handle in that place.
    bool load(pybind11::handle source, bool convert) {
        if (source && (PyFloat_CheckExact(source.ptr()) || PyLong_CheckExact(source.ptr()))) {
            return false;
        }
        return type_caster_generic::load(source, convert);
    }

    static pybind11::handle cast(const Handle& source, pybind11::return_value_policy policy,
                                 pybind11::handle parent) {
        if (policy == pybind11::return_value_policy::automatic ||
            policy == pybind11::return_value_policy::automatic_reference) {
            policy = pybind11::return_value_policy::copy;
        }
        return cast(&source, policy, parent);
    }

    // A handle returned by value (every new term) becomes a new Python object. A handle that is a few plain
    // words lives inside that object, in the place of the holder it then does not need: no second
    // allocation, nothing to free, and the object is registered as pybind11 registers the objects it makes.
    static pybind11::handle cast(Handle&& source, pybind11::return_value_policy, pybind11::handle parent) {
        if constexpr (storedInside) {
            if (const pybind11::detail::type_info* info = record()) {
                // What make_new_instance does, with the allocation checked: out of memory it would go on
                // with a null object.
                PyObject* made = info->type->tp_alloc(info->type, 0);
                if (made == nullptr) {
                    PyErr_Clear();
                    throw std::bad_alloc();
                }
                auto object = pybind11::reinterpret_steal<pybind11::object>(made);
                auto* instance = reinterpret_cast<pybind11::detail::instance*>(object.ptr());
                instance->allocate_layout();
                if (instance->simple_layout) {
                    void* storage = &instance->simple_value_holder[1];
                    instance->simple_value_holder[0] = new (storage) Handle(source);
                    // The value ends with the object's memory; no holder, nothing to delete.
                    instance->owned = false;
                    pybind11::detail::register_instance(instance, storage, info);
                    instance->simple_instance_registered = true;
                    return object.release();
                }
            }
        }
        return cast(&source, pybind11::return_value_policy::move, parent);
    }

    static pybind11::handle cast(const Handle* source, pybind11::return_value_policy policy,
                                 pybind11::handle parent) {
        const pybind11::detail::type_info* info = record();
        if (info == nullptr) {
            // Sets pybind11's error for a class that is not registered.
            const auto unknown = type_caster_generic::src_and_type(source, typeid(Handle), nullptr);
            return type_caster_generic::cast(unknown.first, policy, parent, unknown.second, nullptr, nullptr);
        }
        return type_caster_generic::cast(source, policy, parent, info, copier(), mover());
    }

    template <typename T>
    using cast_op_type = pybind11::detail::cast_op_type<T>;

    // NOLINTNEXTLINE(google-explicit-constructor)
    operator Handle*() { return static_cast<Handle*>(value); }
    // NOLINTNEXTLINE(google-explicit-constructor)
    operator Handle&() {
        if (value == nullptr) {
            throw pybind11::reference_cast_error();
        }
        return *static_cast<Handle*>(value);
    }

private:
    using Constructor = void* (*)(const void*);

    // Room for the value where a simple instance keeps its holder, after the value pointer.
    static constexpr bool storedInside =
        std::is_trivially_copyable_v<Handle> && std::is_trivially_destructible_v<Handle> &&
        alignof(Handle) <= alignof(void*) &&
        sizeof(Handle) <= sizeof(void*) * pybind11::detail::instance_simple_holder_in_ptrs();

    // Null until the class is registered; looked up again until then.
    static const pybind11::detail::type_info* record() {
        static const pybind11::detail::type_info* recorded = nullptr;
        if (recorded == nullptr) {
            recorded = pybind11::detail::get_type_info(typeid(Handle));
        }
        return recorded;
    }

    static Constructor copier() {
        if constexpr (std::is_copy_constructible_v<Handle>) {
            return [](const void* source) -> void* { return new Handle(*static_cast<const Handle*>(source)); };
        } else {
            return nullptr;
        }
    }

    static Constructor mover() {
        if constexpr (std::is_move_constructible_v<Handle>) {
            return [](const void* source) -> void* {
                return new Handle(std::move(*const_cast<Handle*>(static_cast<const Handle*>(source))));
            };
        } else {
            return nullptr;
        }
    }
};

}  // namespace Binding

namespace pybind11::detail {

template <>
class type_caster<Nevora::Term> : public Binding::RecordedClassCaster<Nevora::Term> {};
// Every new term's handle lives inside its Python object; a larger handle would cost an allocation per term.
static_assert(std::is_trivially_copyable_v<Nevora::Term> &&
              sizeof(Nevora::Term) <= sizeof(void*) * instance_simple_holder_in_ptrs());

template <>
class type_caster<Nevora::Env> : public Binding::RecordedClassCaster<Nevora::Env> {};

}  // namespace pybind11::detail
