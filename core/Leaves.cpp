#include "core/Leaves.hpp"

#include "core/Env.hpp"

namespace Nevora_Impl {
namespace {

void registerLeaf(Env* env, BaseTerm* leaf) {
    if (env != nullptr) env->leaves.push_back(leaf);
}

}  // namespace

ConstantData::ConstantData(Env* env, const DataStructures::Value& v) : EnvObject(env), BaseTerm(v) {
    this->env = env;
    raiseLevel(0);
    raiseStage(0);
    registerLeaf(env, this);
}

void ConstantData::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    registerLeaf(e, this);
}

MutableData::MutableData(Env* env, int level, int stage, const DataStructures::Value& v)
    : EnvObject(env), BaseTerm(v) {
    this->env = env;
    raiseLevel(level);
    raiseStage(stage);
    registerLeaf(env, this);
}

MutableData::MutableData(Env* env, int stage, const DataStructures::Value& v) : MutableData(env, 0, stage, v) {}

void MutableData::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    registerLeaf(e, this);
}

void MutableData::setValue(const DataStructures::Value& v) {
    if (frozen) return;
    storeValue(v);
    propagate();
}

ReferenceTerm::ReferenceTerm(Env* env, int level, int stage, TermWrapper* target)
    : EnvObject(env), BaseTerm(DataStructures::Value(0L)), target(target), previousTarget(target) {
    this->env = env;
    raiseLevel(level + 1);
    raiseStage(stage);
    registerLeaf(env, this);
}

void ReferenceTerm::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    registerLeaf(e, this);
}

}  // namespace Nevora_Impl
