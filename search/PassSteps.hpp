#pragma once

#include <array>

#include "search/Move.hpp"

// The moves of a pass and the table from which the main loop picks them. A
// new move is a file of its own (its step function, and the move itself when
// a test calls it directly) and a line here that declares the step and a line
// in the table.

namespace Nevora_Impl {

// The moves, for the steps and for their tests (search/<Move>.cpp).
void explore(LocalSearch& search, bool exchangeDue, double sizeLowPercent, double sizeHighPercent);
int chainMove(LocalSearch& search);
int pathLineSearch(LocalSearch& search);
bool restart(LocalSearch& search, double& nextImportTime);

// The steps.
StepOutcome explorePass(LocalSearch& search, Pass& pass);
StepOutcome reportPass(LocalSearch& search, Pass& pass);
StepOutcome chainMovePass(LocalSearch& search, Pass& pass);
StepOutcome pathLineSearchPass(LocalSearch& search, Pass& pass);
StepOutcome restartPass(LocalSearch& search, Pass& pass);
void improveLocally(LocalSearch& search);
void improveTowardsSecond(LocalSearch& search);

// The steps of a pass, in the order the main loop offers them.
inline constexpr std::array passSteps{
    PassStep{"explore", Due::everyPass(), &explorePass},
    PassStep{"progress report", Due::everyPass(), &reportPass},
    PassStep{"chain move", Due::decidedBy(MoveModel::chain), &chainMovePass},
    PassStep{"path line search", Due::decidedBy(MoveModel::lineSearch), &pathLineSearchPass},
    PassStep{"restart", Due::drawnAfterUpdate(MoveModel::restart), &restartPass},
};

// The improvements after a move of the pass that changed the current solution, in their order.
inline constexpr std::array afterPathMove{
    FollowUpStep{"local improvement", Due::decidedBy(MoveModel::openingLocal), &improveLocally},
    FollowUpStep{"guided improvement", Due::decidedBy(MoveModel::guidedAfterPath), &improveTowardsSecond},
};

}  // namespace Nevora_Impl
