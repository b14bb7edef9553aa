#pragma once

namespace Nevora_Impl {

class LocalSearch;

// Roles of the move models: each predictor gives a percentage (a chance, or a
// size in per cent of the variables) for one decision of the moves.
namespace MoveModel {
constexpr int localSize = 0;         // variables per sweep of the main loop's local improvement
constexpr int openingLocal = 1;      // a local improvement at a run's start and after a path move
constexpr int restartLocal = 2;      // a local improvement after a restart
constexpr int guidedSize = 3;        // variables per sweep of a guided improvement
constexpr int chainLength = 4;       // candidates scanned per step of a chain move
constexpr int guidedAfterPath = 5;   // a guided improvement after a path move
constexpr int exploreLocalSize = 6;  // variables per sweep of the exploration's local improvement
constexpr int exploreLocal = 7;      // a local improvement of the explored solution
constexpr int exploreLow = 8;        // fewest variables the exploration redraws
constexpr int exploreHigh = 9;       // most variables the exploration redraws
constexpr int chain = 10;            // a chain move in a pass
constexpr int lineSearch = 11;       // a path line search in a pass
constexpr int restart = 12;          // a restart at the end of a pass
constexpr int restartLow = 13;       // fewest variables a restart redraws
constexpr int restartHigh = 14;      // most variables a restart redraws
}  // namespace MoveModel

// What one pass of the main loop lends its steps.
struct Pass {
    // The clock when the steps began (after an import of another process's solution, if any).
    double startClock = 0;
    // False after an import in this pass: the exploration then makes no exchange with the others.
    bool exportAllowed = true;
    // When the main loop next looks for another process's solution; a restart reschedules it.
    double* nextImportTime = nullptr;
    // Set by a step that resampled the scenarios itself, so that the next pass does not.
    bool skipResampling = false;
};

// What a step tells the main loop.
enum class StepOutcome {
    goOn,           // the pass continues with the next step
    targetReached,  // the run finishes at once
};

// When a step of a pass is due. The draws are part of the search's random
// sequence, so each rule draws exactly as written here.
struct Due {
    enum class Rule {
        // Every pass, without a draw.
        everyPass,
        // LocalSearch::decides(model): one draw of 0 to 10,000 below the model's percentage times 100.
        decidedBy,
        // The features are brought up to date first; then one draw of 1 to 10,000 below the model's
        // percentage times 100 (any draw when the prediction is NaN).
        drawnAfterUpdate,
    };
    Rule rule = Rule::everyPass;
    int model = -1;

    static constexpr Due everyPass() { return {Rule::everyPass, -1}; }
    static constexpr Due decidedBy(int model) { return {Rule::decidedBy, model}; }
    static constexpr Due drawnAfterUpdate(int model) { return {Rule::drawnAfterUpdate, model}; }
};

// One step of a pass: a search move (or the progress line), as the main loop
// calls it.
//
// A pass of the main loop walks the table of steps (passSteps in
// search/PassSteps.hpp) in its order. For each step it evaluates the step's
// Due rule (which may draw), and when the step is due it calls
// apply(search, pass) once.
//
// When apply is called:
//   - the budget was not used up and the target score not reached when the
//     pass began (a move that runs long checks the clock itself);
//   - currentSolution and bestSolution hold full solutions, currentValue and
//     bestValue their sampled values; after the exploration step,
//     secondSolution holds the solution it made of the current one in this
//     pass, with secondValue;
//   - the environment's evaluated state is unknown: a move evaluates what it
//     needs before it relies on it (the move loops start with a full
//     evaluation, pending variable -1);
//   - workingSolution, elementAt and positionOf are scratch: a move that uses
//     them sets them first (workingSolution = the solution it moves, then
//     refreshGroups()).
// What apply must leave:
//   - currentValue and currentSampledTarget match currentSolution, and the
//     same for the second solution where it changed it;
//   - the best solution changes only through accept (acceptCurrent,
//     acceptSecond), so that the best's record and the exports follow;
//   - every evaluation that counts as a step goes through countEvaluation,
//     every finished path move through countPathMove, every improvement of
//     the best through recordImprovement;
//   - StepOutcome::targetReached exactly when targetReached() says so after
//     an accept; the main loop then finishes the run.
// The random draws of a move are its own, but they are the search's one
// sequence: a change of their number or order changes every seeded result.
struct PassStep {
    const char* name;
    Due due;
    StepOutcome (*apply)(LocalSearch& search, Pass& pass);
};

// An improvement that may follow a move of the pass that changed the current
// solution (LocalSearch::followPathMove). The follow-ups are offered in the
// order of their table (afterPathMove in search/PassSteps.hpp): the features
// are brought up to date, the Due rule draws, apply improves currentSolution
// when it is due, and then the current solution is offered to the best. apply
// leaves currentValue and currentSampledTarget matching currentSolution and
// changes the best only through accept.
struct FollowUpStep {
    const char* name;
    Due due;
    void (*apply)(LocalSearch& search);
};

}  // namespace Nevora_Impl
