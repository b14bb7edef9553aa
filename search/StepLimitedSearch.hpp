#pragma once

// The search driver whose budget is a number of evaluations; reproducible for
// a seed because no clock enters its decisions.
#include "search/SearchDriver.hpp"
