// What the environment tells the search before a run: hints on decision variables, the search parameters,
// the terms to report, and solution files.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/Env.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"
#include "search/CoordinationRecords.hpp"
#include "search/ParameterFile.hpp"
#include "search/SearchParameters.hpp"
#include "search/SearchState.hpp"
#include "search/SolutionFile.hpp"

namespace Nevora {

using checks::liveEnvironment;
using Nevora_Impl::biasIndex;
using Nevora_Impl::moveModelCount;
using Nevora_Impl::parameterTableSize;
using Nevora_Impl::readParameterFile;
using Nevora_Impl::ReadOutcome;
using Nevora_Impl::readRawDoubles;
using Nevora_Impl::solutionFitsDomains;
using Nevora_Impl::userParameterCount;
using Nevora_Impl::writeRawDoubles;

namespace {

constexpr const char* notAVariableMessage = "Must provide a variable to set variable priority!";

// The variable of a hint: a decision variable of `impl`. An empty handle is no variable either.
Nevora_Impl::VariableTerm* hintVariable(Nevora_Impl::Env& impl, const Term& variable) {
    Nevora_Impl::TermWrapper* wrapper =
        checks::wrapperIn(impl, variable, checks::foreignTermMessage, notAVariableMessage);
    auto* term = dynamic_cast<Nevora_Impl::VariableTerm*>(wrapper->mainTerm);
    if (term == nullptr) throw std::runtime_error(notAVariableMessage);
    return term;
}

// Gives every decision variable its (possibly empty) list of a kind of hint the first time that kind is
// used, so that the search finds one list per variable.
void giveEveryVariableAList(Nevora_Impl::Env& impl, std::map<Nevora_Impl::VariableTerm*,
                                                             std::vector<Nevora_Impl::TermWrapper*>>& lists) {
    for (Nevora_Impl::VariableTerm* variable : impl.variableTerms) lists[variable];
}

double* parameterTable(Nevora_Impl::Env& impl) {
    return Nevora_Impl::searchStateOf(impl).ParameterTable.get();
}

void setBias(Nevora_Impl::Env& impl, int model, double likelihood) {
    parameterTable(impl)[biasIndex(model)] = Nevora_Impl::probabilityToBias(likelihood);
}

}  // namespace

// ---------------------------------------------------------------- hints

void Env::variable_assignment_preference(const Term& variable, const Term& value,
                                         const Term& condition) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    Nevora_Impl::VariableTerm* target = hintVariable(impl, variable);
    Nevora_Impl::TermWrapper* valueWrapper = checks::wrapperIn(impl, value);
    Nevora_Impl::TermWrapper* conditionWrapper = checks::wrapperIn(impl, condition);
    if (conditionWrapper->mainTerm->value.isDouble())
        throw std::runtime_error("The condition of a variable assignment preference must be a Boolean term!\n");
    if (!impl.preferencesReady) {
        giveEveryVariableAList(impl, impl.preferenceValues);
        giveEveryVariableAList(impl, impl.preferenceConditions);
        impl.preferencesReady = true;
    }
    // The two lists stay parallel also when memory runs out.
    std::vector<Nevora_Impl::TermWrapper*>& values = impl.preferenceValues[target];
    values.push_back(valueWrapper);
    try {
        impl.preferenceConditions[target].push_back(conditionWrapper);
    } catch (...) {
        values.pop_back();
        throw;
    }
}

void Env::variable_priority(const Term& variable, const Term& priority) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    Nevora_Impl::VariableTerm* target = hintVariable(impl, variable);
    Nevora_Impl::TermWrapper* priorityWrapper = checks::wrapperIn(impl, priority);
    if (!impl.prioritiesReady) {
        giveEveryVariableAList(impl, impl.priorityTerms);
        impl.prioritiesReady = true;
    }
    impl.priorityTerms[target].push_back(priorityWrapper);
    // The search rebuilds the per-variable priority terms when it next asks for priorities.
    impl.priorityTermCount = 0;
}

void Env::variable_block(const Term& variable, const Term& block) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    Nevora_Impl::VariableTerm* target = hintVariable(impl, variable);
    Nevora_Impl::TermWrapper* blockWrapper = checks::wrapperIn(impl, block);
    // The search reads the block as true or false (Python's True arrives as the integer 1).
    if (blockWrapper->mainTerm->value.isDouble())
        throw std::runtime_error("The block of a variable must be a Boolean term!\n");
    if (!impl.blocksReady) {
        giveEveryVariableAList(impl, impl.blockTerms);
        impl.blocksReady = true;
    }
    impl.blockTerms[target].push_back(blockWrapper);
    impl.blockTermCount = 0;
}

void Env::remove_categorical(const Term& condition, const Term& variable, long value) {
    remove_categorical(std::vector<Term>{condition}, std::vector<Term>{variable},
                       std::vector<long>{value});
}

void Env::remove_categorical(const std::vector<Term>& conditions,
                             const std::vector<Term>& categoricals, const std::vector<long>& values) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    if (conditions.size() != categoricals.size() || conditions.size() != values.size())
        throw std::runtime_error("Error in Env::Remove_categorical!\nVector sizes do not match\n");
    // Every record is read at each new best solution of a later search, so all are checked before any is
    // kept.
    std::vector<Nevora_Impl::CategoricalRemoval> records;
    records.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        Nevora_Impl::TermWrapper* conditionWrapper = checks::wrapperIn(impl, conditions[i]);
        Nevora_Impl::TermWrapper* variableWrapper = checks::wrapperIn(impl, categoricals[i]);
        records.push_back({values[i], variableWrapper, conditionWrapper});
    }
    impl.categoricalRemovals.insert(impl.categoricalRemovals.end(), records.begin(), records.end());
}

// ---------------------------------------------------------------- search parameters

void Env::set_default_parameters(const std::vector<double>& likelihoods) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    if (likelihoods.size() < static_cast<std::size_t>(moveModelCount))
        throw std::runtime_error("set_default_parameters needs one likelihood for each of the 15 move models!\n");
    double* table = parameterTable(impl);
    std::fill(table, table + parameterTableSize, 0.0);
    for (int k = 0; k < moveModelCount; ++k) setBias(impl, k, likelihoods[static_cast<std::size_t>(k)]);
}

void Env::set_parameters(const std::string& path) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    // The reader checks the whole file first and leaves the table as it was when it refuses it.
    readParameterFile(path, parameterTable(impl));
}

void Env::set_parameters(const std::vector<double>& values) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    Nevora_Impl::searchStateOf(impl).parameterCount = parameterTableSize;
    const auto count = static_cast<int>(values.size());
    if (count != 0 && count != parameterTableSize && count != userParameterCount)
        throw std::runtime_error("Error in Parameter Structure!\n");
    // An undefined or infinite coefficient leaves the predictions without a number.
    if (!std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }))
        throw std::runtime_error("Error in Parameter Structure!\nParameters must be finite numbers\n");
    if (count == parameterTableSize)
        std::copy(values.begin(), values.end(), parameterTable(impl));
    else
        Nevora_Impl::setParameterTable(parameterTable(impl), count, values.data());
}

std::vector<double> Env::get_parameters() {
    Nevora_Impl::Env& impl = checks::readableEnvironment(*this);
    const double* table = parameterTable(impl);
    std::vector<double> result(parameterTableSize, 0.0);
    for (int k = 0; k < moveModelCount; ++k) {
        const int at = biasIndex(k);
        const double bias = table[at];
        const int reported = Nevora_Impl::reportedBias(bias);
        result[static_cast<std::size_t>(at)] = reported;
        // Formatted apart from std::cout, so that a format the stream was left in does not change the text.
        std::ostringstream entry;
        entry << at << ":" << reported << "(" << bias << "," << 1.0 / (std::exp(bias) + 1.0) << ") ";
        std::cout << entry.str() << std::flush;
    }
    std::cout << std::endl;
    return result;
}

void Env::set_local_improvement_size(double likelihood) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    setBias(impl, 0, likelihood);
    setBias(impl, 6, likelihood);
}

void Env::set_global_improvement_size(double likelihood) { setBias(liveEnvironment(*this), 4, likelihood); }

void Env::set_exploration_size(double likelihood1, double likelihood2) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    setBias(impl, 8, likelihood1);
    setBias(impl, 9, likelihood2);
}

void Env::set_restart_likelihood(double likelihood) { setBias(liveEnvironment(*this), 12, likelihood); }

// ---------------------------------------------------------------- reports

void Env::set_report(double interval, const std::vector<Term>& terms,
                     const std::vector<std::string>& names) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    if (terms.size() != names.size())
        throw std::runtime_error(
            "Error in set_report! The vectors of terms and their associated IDs must have the same length!\n");
    std::vector<Nevora_Impl::TermWrapper*> wrappers;
    wrappers.reserve(terms.size());
    for (const Term& term : terms) {
        Nevora_Impl::TermWrapper* wrapper = checks::wrapperIn(impl, term);
        if (!wrapper->mainTerm->deterministic)
            throw std::runtime_error(
                "Error in set_report! Cannot report values of terms that represent distributions!\n");
        wrappers.push_back(wrapper);
    }
    impl.reportNames = names;
    impl.reportTerms = std::move(wrappers);
    impl.reportInterval = interval;
}

// ---------------------------------------------------------------- solution files

void Env::initialize_solution(const std::string& path) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    std::cout << "reading initial solution\n";
    const std::size_t n = impl.variableTerms.size();
    // Read aside: a failed read must not disturb a solution that an earlier call armed.
    std::vector<double> solution(n, 0.0);
    std::cout << "READING INITIAL FROM " << path << std::endl;
    std::size_t count = 0;
    const ReadOutcome outcome = readRawDoubles(solution.data(), n, path, count);
    if (outcome == ReadOutcome::notRegular)
        throw std::runtime_error("Cannot read the initial solution " + path + ": it is not a regular file!\n");
    // A missing, unreadable or short file would leave variables without a start value.
    if (outcome != ReadOutcome::ok || count < n) {
        std::cout << "could not read initial solution!\n" << std::flush;
        return;
    }
    // Applied as it stands at the start of the next search: every value must be one its variable can hold,
    // and the members of a permutation must hold distinct elements.
    std::vector<Dialectic::Variable*> variables(impl.searchVariables.begin(), impl.searchVariables.end());
    std::ostringstream ignored;
    if (!solutionFitsDomains(solution.data(), variables, ignored) || !impl.checkGroups(solution.data()))
        throw std::runtime_error(
            "Initial solution does not fit the model!\nEach value must lie in the domain of its variable, and "
            "the members of a permutation must hold distinct elements\n");
    impl.initialSolution = std::move(solution);
    impl.noInitialSolution = false;
}

void Env::write_solution(const std::string& path) {
    Nevora_Impl::Env& impl = checks::readableEnvironment(*this);
    const std::size_t n = impl.variableTerms.size();
    if (n == 0) return;
    std::vector<double> values;
    values.reserve(n);
    for (const Nevora_Impl::VariableTerm* variable : impl.variableTerms) values.push_back(variable->value.toDouble());
    if (!writeRawDoubles(values.data(), n, path))
        throw std::runtime_error("Cannot write the solution file " + path + "!\n");
}

}  // namespace Nevora
