/*
 * Keeps each handle object listed in its environment's wrapper list: construction or a later
 * attach appends it, and destruction takes it out unless the environment is itself releasing.
 */
#include "core/HandleObjects.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/Env.hpp"

namespace Nevora_Impl {

HandleObject::HandleObject(Env* env) : EnvObject(env) {
    if (env != nullptr) env->wrappers.push_back(this);
}

HandleObject::~HandleObject() {
    if (env == nullptr || env->releasing) return;
    // A failed construction: the object is most likely the last one listed.
    std::vector<EnvObject*>& wrappers = env->wrappers;
    const auto found = std::find(wrappers.rbegin(), wrappers.rend(), static_cast<EnvObject*>(this));
    // A reverse iterator's base() lies one place past its element, hence the step by one first:
    // with three entries and the last one found, this erases begin() + 2.
    if (found != wrappers.rend()) wrappers.erase(std::next(found).base());
}

void HandleObject::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    e->wrappers.push_back(this);
}

EfficientPermutationWrapper::EfficientPermutationWrapper(Env* env, const std::vector<TermWrapper*>& permutation,
                                                         const std::vector<TermWrapper*>& inverse,
                                                         const std::vector<TermWrapper*>& variables)
    : HandleObject(env), permutation(permutation), inverse(inverse), variables(variables) {}

}  // namespace Nevora_Impl
