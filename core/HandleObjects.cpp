#include "core/HandleObjects.hpp"

#include "core/Env.hpp"

namespace Nevora_Impl {

HandleObject::HandleObject(Env* env) : EnvObject(env) {
    if (env != nullptr) env->wrappers.push_back(this);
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
