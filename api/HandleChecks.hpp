#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/Handles.hpp"

// The checks that every facade operation makes before it touches a handle. A handle carries the serial of
// its environment, so a handle of an ended environment or of another environment is recognised without
// reading the object behind it (which may be gone).
//
// Order of the checks on a term operand, which the operations rely on:
// 1. no wrapper: empty;
// 2. the environment has ended: error (the object behind the handle may no longer exist);
// 3. a wrapper without a main term: empty;
// 4. a term of another environment than the calling one: error.
// Operations that answer an empty operand with an empty result test `isEmpty` on every operand first, so
// that an empty operand wins over a foreign one.

namespace Nevora_Impl {
class Term;
class VadrinVariable;
}  // namespace Nevora_Impl

namespace Nevora::checks {

inline constexpr const char* environmentEndedMessage = "This environment has ended.\n";
inline constexpr const char* termOfEndedEnvironmentMessage = "This term belongs to an environment that has ended.\n";
inline constexpr const char* emptyTermMessage = "This term is empty.\n";
// For operations whose own description gives no message for a term of another environment.
inline constexpr const char* foreignTermMessage = "This term belongs to another environment.\n";
// Scalar products, and the matrix products made of them.
inline constexpr const char* scalarProductForeignMessage =
    "ScalProd operator on terms that do not share the same environment!\n";

inline constexpr const char* busyEnvironmentMessage =
    "This environment cannot be changed or ended while a search or an evaluation of it is running.\n";

// The implementation environment of a handle that has not ended; otherwise throws
// "This environment has ended.\n". For operations that change the environment: refused with
// `busyEnvironmentMessage` from a callback while the environment is busy.
Nevora_Impl::Env& liveEnvironment(const Env& env);

// The same for operations that only read the environment, allowed from callbacks.
Nevora_Impl::Env& readableEnvironment(const Env& env);

// Refuses with `busyEnvironmentMessage` when `env` is busy.
void requireIdle(const Nevora_Impl::Env& env);
// The same for the environment that made `wrapper`.
void requireIdleOwner(const Nevora_Impl::TermWrapper* wrapper);

// Refuses a structure of `members` members, with about `bytesPerMember` bytes for each of its terms (twice
// that in a stochastic environment), when that much memory cannot be had: checked with one trial
// allocation before anything is built, because a build that runs out of memory half-way cannot be undone.
void requireMemoryFor(const Nevora_Impl::Env& env, long members, std::size_t bytesPerMember, const char* what);
// The same for a structure that needs about `bytes` bytes in all.
void requireMemory(const Nevora_Impl::Env& env, double bytes, const char* what);
// How many times a structure over `operands` is built: once in the main environment and once per copy in
// the scenario environment (one copy, or one per live scenario when an operand varies with the scenarios).
long buildCount(const Nevora_Impl::Env& env, const std::vector<Nevora_Impl::TermWrapper*>& operands);

// The search variable of a member of a permutation, convex combination or partition whose main term is
// `term`; null for every other term.
const Nevora_Impl::VadrinVariable* structureMemberOf(const Nevora_Impl::Env& env, const Nevora_Impl::Term* term);

// The search variable of the decision variable whose main term is `term`, frozen or not; null for a term
// that is no decision variable.
const Nevora_Impl::VadrinVariable* searchVariableOf(const Nevora_Impl::Env& env, const Nevora_Impl::Term* term);

// The wrapper of a term handle for an operation that builds on the term or changes it: `usableWrapper`,
// and its environment must not be busy.
template <typename Handle>
Nevora_Impl::TermWrapper* changeableWrapper(const Handle& handle);

// Whether the handle offers no term: no wrapper, or a wrapper without main term in a live environment. A
// handle of an ended environment is not empty: `usableWrapper` refuses it.
bool isEmpty(Nevora_Impl::TermWrapper* wrapper, std::uint64_t envSerial);

// The wrapper of a handle that must hold a term of a live environment, with a main term; refuses an
// empty handle with `emptyMessage`.
Nevora_Impl::TermWrapper* usableWrapper(Nevora_Impl::TermWrapper* wrapper, std::uint64_t envSerial,
                                        const char* emptyMessage = emptyTermMessage);

// The same, and the term must belong to `env`; refuses a term of another environment with
// `foreignMessage`.
Nevora_Impl::TermWrapper* wrapperIn(const Nevora_Impl::Env& env, Nevora_Impl::TermWrapper* wrapper,
                                    std::uint64_t envSerial, const char* foreignMessage = foreignTermMessage,
                                    const char* emptyMessage = emptyTermMessage);

// The handle forms of the checks, for terms and constraints alike.
template <typename Handle>
bool isEmpty(const Handle& handle) {
    return isEmpty(handle.wrapper, handle.envSerial);
}
template <typename Handle>
Nevora_Impl::TermWrapper* usableWrapper(const Handle& handle, const char* emptyMessage = emptyTermMessage) {
    return usableWrapper(handle.wrapper, handle.envSerial, emptyMessage);
}
template <typename Handle>
Nevora_Impl::TermWrapper* wrapperIn(const Nevora_Impl::Env& env, const Handle& handle,
                                    const char* foreignMessage = foreignTermMessage,
                                    const char* emptyMessage = emptyTermMessage) {
    return wrapperIn(env, handle.wrapper, handle.envSerial, foreignMessage, emptyMessage);
}

template <typename Handle>
Nevora_Impl::TermWrapper* changeableWrapper(const Handle& handle) {
    Nevora_Impl::TermWrapper* wrapper = usableWrapper(handle);
    requireIdleOwner(wrapper);
    return wrapper;
}

// The wrappers of the listed handles, each checked as by `wrapperIn` in list order; the first unusable one
// is refused before anything is built.
template <typename Handle>
std::vector<Nevora_Impl::TermWrapper*> wrappersIn(const Nevora_Impl::Env& env, const std::vector<Handle>& handles,
                                                  const char* foreignMessage = foreignTermMessage) {
    std::vector<Nevora_Impl::TermWrapper*> wrappers;
    wrappers.reserve(handles.size());
    for (const Handle& handle : handles) wrappers.push_back(wrapperIn(env, handle, foreignMessage));
    return wrappers;
}

// The position `i` that a getter was given, within a list of `size` entries; otherwise throws `outOfRange`.
std::size_t checkedIndex(int i, std::size_t size, const char* outOfRange);

// A term handle on a wrapper made by `env` (a main environment).
Term termOf(const Nevora_Impl::Env& env, Nevora_Impl::TermWrapper* wrapper);

// The object behind a handle of another kind than a term (a permutation, a sorting, ...), once the handle
// is known to be usable: the object may be gone with its environment, so the serial is asked first.
// `name` names the kind in the messages ("This <name> is empty.\n", "This <name> belongs to an
// environment that has ended.\n").
void requireUsableObject(const void* object, std::uint64_t envSerial, const std::string& name);
template <typename Object>
Object& usableObject(Object* object, std::uint64_t envSerial, const std::string& name) {
    requireUsableObject(object, envSerial, name);
    return *object;
}

}  // namespace Nevora::checks
