#pragma once

// The search driver whose budget is processor time of the whole process.
#include "search/SearchDriver.hpp"
