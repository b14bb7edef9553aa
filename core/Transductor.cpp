/*
 * Fills in one of two record shapes: a value record makes its own copy of a deterministic source,
 * while a reference record only stores the two pointers it is given.
 */
#include "core/Transductor.hpp"

#include "core/InternalError.hpp"
#include "core/Leaves.hpp"

namespace Nevora_Impl {

Transductor::Transductor(Env* env, int stage, Term* source)
    : valueCopy(nullptr), referenceCopy(nullptr), source(source), isReference(false) {
    if (!source->deterministic)
        throwInternalError(802,
                           "Error in Transductor!\nTransducing from non-deterministic Term. Must use Stochastic "
                           "instead! Please report Error 802 to ",
                           "\n");
    // Comes after the check, so a refused source never leaves a new leaf in env.
    valueCopy = new MutableData(env, stage, source->value);
}

Transductor::Transductor(ReferenceTerm* referenceCopy, Term* sourceCell)
    : valueCopy(nullptr), referenceCopy(referenceCopy), source(sourceCell), isReference(true) {}

}  // namespace Nevora_Impl
