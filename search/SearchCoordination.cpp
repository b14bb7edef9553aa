#include <stdexcept>

#include "search/SearchDriver.hpp"

// Seam of the parallel coordination between search processes (directories,
// the exchange of records through files, the aggregation and seed-pruning
// programs). Until it is built, a driver with a process number refuses to
// start instead of searching alone while it claims to cooperate.

template <class Budget>
void SearchDriver<Budget>::setUpCoordination(int, int) {
    throw std::logic_error("parallel search coordination is not available in this build");
}

template <class Budget>
bool SearchDriver<Budget>::exchangeWithPeers(double*, double*, bool, bool) {
    return false;
}

template <class Budget>
void SearchDriver<Budget>::startExternalPrograms() {}

template <class Budget>
void SearchDriver<Budget>::stopExternalPrograms() {}

#define KALNEVORA_INSTANTIATE(B)                                                       \
    template void SearchDriver<B>::setUpCoordination(int, int);                        \
    template bool SearchDriver<B>::exchangeWithPeers(double*, double*, bool, bool);    \
    template void SearchDriver<B>::startExternalPrograms();                            \
    template void SearchDriver<B>::stopExternalPrograms();

KALNEVORA_INSTANTIATE(CpuTimeBudget)
KALNEVORA_INSTANTIATE(EvaluationBudget)
