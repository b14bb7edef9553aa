// A stand-in for a file of core/ that calls a builder, a function of a room above core/. Built with the
// objects of core/ alone it must fail to link; built with every room it links. The build's tests
// (CMakeLists.txt) build it both ways.

#include "builders/EnvBuilders.hpp"
#include "core/Env.hpp"

namespace Nevora_Impl {

TermWrapper* sumOfNothing(Env& env) { return makeSum(env, {}); }

}  // namespace Nevora_Impl

int main() { return 0; }
