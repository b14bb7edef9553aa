#pragma once

namespace Nevora_Impl {

class Env;
class Term;
class MutableData;
class ReferenceTerm;

// Carries a term of a lower stochastic stage into a later stage, where the
// composites of that stage read it. A value record mirrors a deterministic
// source into a MutableData copy; a reference record keeps a canvas cell's
// copy pointing at the stage copy of the cell's current target. The
// environment keeps the records per stage and refreshes the copies from them
// when it evaluates that stage; the records own nothing (the copies are
// leaves of the environment).
struct Transductor {
    MutableData* valueCopy;
    ReferenceTerm* referenceCopy;
    // The copied term; for a reference record, the copied canvas cell.
    Term* source;
    bool isReference;

    // Value record: a new MutableData at `stage` (level 0, registered in env)
    // holding the source's current value with its undefined flag. A source
    // that varies with random data must be lifted instead (internal error
    // 802).
    Transductor(Env* env, int stage, Term* source);
    // Reference record for a cell copy made by the caller.
    Transductor(ReferenceTerm* referenceCopy, Term* sourceCell);
};

}  // namespace Nevora_Impl
