#pragma once

#include <vector>

// Sorting terms over a list of terms, with their scenario copies, behind a
// new handle object.
namespace Nevora_Impl {

class Env;
class TermWrapper;
class SortingWrapper;

SortingWrapper* makeIntSorting(Env& env, const std::vector<TermWrapper*>& terms);
SortingWrapper* makeFloatSorting(Env& env, const std::vector<TermWrapper*>& terms);
// The topNumber smallest (largest with maximize) in front; the facade keeps
// 1 <= topNumber <= n.
SortingWrapper* makePartialSorting(Env& env, const std::vector<TermWrapper*>& terms, int topNumber, bool maximize);

}  // namespace Nevora_Impl
