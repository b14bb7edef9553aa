/*
 * Raises level and stage monotonically, mirroring them by index.
 */
#include "core/EnvObject.hpp"

#include "core/Env.hpp"

namespace Nevora_Impl {

void EnvObject::raiseLevel(int n) {
    if (n > level) level = n;
    // Written even without a raise, so a level set before registration still gets copied.
    if (index >= 0) env->compositeLevels[index] = level;
}

void EnvObject::raiseStage(int n) {
    if (n > stage) stage = n;
    if (index >= 0) env->compositeStages[index] = stage;
}

}  // namespace Nevora_Impl
