/*
 * Turns unusable handles, busy environments, oversized structures and bad indices into
 * std::runtime_error before an operation goes further. The checks build on one another:
 * liveEnvironment adds the busy test to readableEnvironment, and wrapperIn adds the environment
 * comparison to usableWrapper. Liveness is asked of the serial, which is plain data in the handle,
 * so a wrapper is dereferenced only after that answer. The lookups and counts near the middle read
 * the environment's state and change nothing.
 */
#include "api/HandleChecks.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora::checks {

Nevora_Impl::Env& readableEnvironment(const Env& env) {
    if (env.env == nullptr) throw std::runtime_error(environmentEndedMessage);
    return *env.env;
}

Nevora_Impl::Env& liveEnvironment(const Env& env) {
    Nevora_Impl::Env& impl = readableEnvironment(env);
    requireIdle(impl);
    return impl;
}

void requireIdle(const Nevora_Impl::Env& env) {
    if (env.busy > 0) throw std::runtime_error(busyEnvironmentMessage);
}

// Reads through `wrapper` without a test, so the caller must first have passed it through
// usableWrapper, as changeableWrapper does.
void requireIdleOwner(const Nevora_Impl::TermWrapper* wrapper) { requireIdle(*wrapper->env); }

// Multiplies as doubles, so a huge member count cannot overflow an integer before requireMemory
// sees the size.
void requireMemoryFor(const Nevora_Impl::Env& env, long members, std::size_t bytesPerMember, const char* what) {
    requireMemory(env, static_cast<double>(members) * static_cast<double>(bytesPerMember), what);
}

void requireMemory(const Nevora_Impl::Env& env, double bytes, const char* what) {
    if (env.scenarioEnv != nullptr) bytes *= 2.0;
    // Small structures need no trial.
    if (bytes < 0x1p26) return;
    // From 2^62 bytes on, the request counts as failed without a cast, since converting a double
    // too large for size_t is undefined. One million members of 40 bytes stay under the 2^26
    // (67,108,864) limit and skip the trial; a scenario environment doubles them to 80,000,000 and
    // gets one.
    void* trial = bytes < 0x1p62 ? std::malloc(static_cast<std::size_t>(bytes)) : nullptr;
    if (trial == nullptr)
        throw std::runtime_error(std::string("Not enough memory to create ") + what + " of this size!\n");
    std::free(trial);
}

long buildCount(const Nevora_Impl::Env& env, const std::vector<Nevora_Impl::TermWrapper*>& operands) {
    if (env.scenarioEnv == nullptr) return 1;
    return 1 + static_cast<long>(Nevora_Impl::listScenarioCount(env, operands));
}

const Nevora_Impl::VadrinVariable* searchVariableOf(const Nevora_Impl::Env& env, const Nevora_Impl::Term* term) {
    // A null term or another kind of term yields null here. Const is dropped only for the lookups;
    // nothing is written through the pointer.
    auto* variable = dynamic_cast<Nevora_Impl::VariableTerm*>(const_cast<Nevora_Impl::Term*>(term));
    if (variable == nullptr) return nullptr;
    if (const auto active = env.variableByTerm.find(variable); active != env.variableByTerm.end())
        return active->second;
    if (const auto frozen = env.frozenVariables.find(variable); frozen != env.frozenVariables.end())
        return frozen->second;
    return nullptr;
}

const Nevora_Impl::VadrinVariable* structureMemberOf(const Nevora_Impl::Env& env, const Nevora_Impl::Term* term) {
    const Nevora_Impl::VadrinVariable* variable = searchVariableOf(env, term);
    return variable != nullptr && variable->structureMember ? variable : nullptr;
}

bool isEmpty(Nevora_Impl::TermWrapper* wrapper, std::uint64_t envSerial) {
    if (wrapper == nullptr) return true;
    // The liveness test must stay on the left: it keeps mainTerm from being read when the wrapper
    // may be gone.
    return Nevora_Impl::Env::isLive(envSerial) && wrapper->mainTerm == nullptr;
}

Nevora_Impl::TermWrapper* usableWrapper(Nevora_Impl::TermWrapper* wrapper, std::uint64_t envSerial,
                                        const char* emptyMessage) {
    // Comes before the serial test so that a default handle, whose serial is 0, is reported as
    // empty rather than as ended.
    if (wrapper == nullptr) throw std::runtime_error(emptyMessage);
    if (!Nevora_Impl::Env::isLive(envSerial)) throw std::runtime_error(termOfEndedEnvironmentMessage);
    if (wrapper->mainTerm == nullptr) throw std::runtime_error(emptyMessage);
    return wrapper;
}

Nevora_Impl::TermWrapper* wrapperIn(const Nevora_Impl::Env& env, Nevora_Impl::TermWrapper* wrapper,
                                    std::uint64_t envSerial, const char* foreignMessage, const char* emptyMessage) {
    usableWrapper(wrapper, envSerial, emptyMessage);
    if (envSerial != env.serial) throw std::runtime_error(foreignMessage);
    return wrapper;
}

Term termOf(const Nevora_Impl::Env& env, Nevora_Impl::TermWrapper* wrapper) {
    return Term(wrapper, env.serial);
}

std::size_t checkedIndex(int i, std::size_t size, const char* outOfRange) {
    // With size 3, indices 0 to 2 pass while -1 and 3 throw; size 0 refuses every index.
    if (i < 0 || static_cast<std::size_t>(i) >= size) throw std::runtime_error(outOfRange);
    return static_cast<std::size_t>(i);
}

void requireUsableObject(const void* object, std::uint64_t envSerial, const std::string& name) {
    if (object == nullptr) throw std::runtime_error("This " + name + " is empty.\n");
    if (!Nevora_Impl::Env::isLive(envSerial))
        throw std::runtime_error("This " + name + " belongs to an environment that has ended.\n");
}

}  // namespace Nevora::checks
