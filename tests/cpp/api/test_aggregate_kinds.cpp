// The records of the aggregate kinds against what the compiler cannot see: the classes the factory table
// builds, the kernels the stochastic room answers by code, and the Python methods as the API reference
// (tests/python/api_reference.json, checked against the module by the Python conformance test) lists them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "core/AggregateKinds.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "stochastic/ScenarioKernels.hpp"
#include "terms/AggregateFactory.hpp"

namespace {

using DataStructures::Value;
using Nevora::AggregateGroup;
using Nevora::AggregateKind;
using Nevora::aggregateKinds;

TEST(AggregateKinds, EachKindBuildsAClassOfItsOwnInBothForms) {
    Nevora_Impl::Env env;
    const std::vector<Nevora_Impl::Term*> terms{new Nevora_Impl::ConstantData(&env, Value(2L)),
                                                new Nevora_Impl::ConstantData(&env, Value(3L))};
    std::map<std::type_index, std::string> kindOfClass;
    for (const AggregateKind& kind : aggregateKinds) {
        SCOPED_TRACE(kind.name);
        Nevora_Impl::Term* plain = Nevora_Impl::makeAggregate(kind.code, &env, terms);
        Nevora_Impl::Term* connected = Nevora_Impl::makeConnectedAggregate(kind.code, &env, terms,
                                                                           [](Nevora_Impl::Collection&) {});
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(connected, nullptr);
        EXPECT_EQ(typeid(*connected), typeid(*plain));
        const auto [seen, fresh] = kindOfClass.emplace(typeid(*plain), kind.name);
        EXPECT_TRUE(fresh) << "the class of " << seen->second;
    }
    EXPECT_EQ(Nevora_Impl::makeAggregate(Nevora::aggregateKindCount, &env, terms), nullptr);
}

TEST(AggregateKinds, TheKindsOverScenariosAndNoOthersHaveKernels) {
    std::set<Nevora_Impl::ScenarioKernel> kernels;
    for (const AggregateKind& kind : aggregateKinds) {
        const Nevora_Impl::ScenarioKernel kernel = Nevora_Impl::scenarioKernel(kind.code);
        EXPECT_EQ(kernel != nullptr, kind.overScenarios) << kind.name;
        if (kernel != nullptr) {
            EXPECT_TRUE(kernels.insert(kernel).second) << kind.name << " shares a kernel";
        }
    }
    EXPECT_EQ(Nevora_Impl::scenarioKernel(Nevora::aggregateKindCount), nullptr);
}

// The methods of Env in the API reference, in registration order, each with its overloads' signatures.
struct ReferenceMethod {
    std::string name;
    std::vector<std::string> signatures;

    bool hasSignature(const std::string& signature) const {
        return std::find(signatures.begin(), signatures.end(), signature) != signatures.end();
    }
};

std::vector<ReferenceMethod> referenceEnvMethods() {
    std::ifstream in(std::string(KALNEVORA_SOURCE_DIR) + "/tests/python/api_reference.json");
    static const std::regex classLine(R"re(^ "(\w+)": \[)re");
    static const std::regex methodLine(R"re(^  \["(\w+)", \[)re");
    static const std::regex signatureLine(R"re(^   \["([^"]*)",)re");
    std::vector<ReferenceMethod> methods;
    bool inEnv = false;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_search(line, match, classLine)) {
            inEnv = match[1] == "Env";
        } else if (inEnv && std::regex_search(line, match, methodLine)) {
            methods.push_back({match[1], {}});
        } else if (inEnv && !methods.empty() && std::regex_search(line, match, signatureLine)) {
            methods.back().signatures.push_back(match[1]);
        }
    }
    return methods;
}

TEST(AggregateKinds, ThePythonMethodsAreRegisteredInTheOrderOfTheRecords) {
    const std::vector<ReferenceMethod> methods = referenceEnvMethods();
    ASSERT_FALSE(methods.empty()) << "no Env methods in the API reference";
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < methods.size(); ++i) place.emplace(methods[i].name, i);
    auto placeOf = [&](const char* name) {
        const auto found = place.find(name);
        EXPECT_NE(found, place.end()) << name << " is not a registered method";
        return found == place.end() ? 0 : found->second;
    };

    // Each kind's method comes first with a list of terms (and_ and or_ may come earlier with a list of
    // constraints), directly followed by its conditional forms; within a group the ranks give the order.
    for (AggregateGroup group : {AggregateGroup::Extreme, AggregateGroup::Boolean, AggregateGroup::Statistical}) {
        std::size_t previous = 0;
        for (int rank = 0; const AggregateKind* kind = Nevora::aggregateKindAt(group, rank); ++rank) {
            SCOPED_TRACE(kind->name);
            const std::size_t method = placeOf(kind->method);
            const std::size_t conditional = placeOf(kind->conditional);
            EXPECT_TRUE(methods[method].hasSignature(std::string(kind->method) + "(List[Term]) -> Term"));
            EXPECT_LT(method, conditional);
            if (group != AggregateGroup::Boolean) {
                EXPECT_EQ(conditional, method + 1);
            }
            if (rank > 0) {
                EXPECT_GT(conditional, previous);
            }
            previous = conditional;
        }
    }

    // The scenario statistics in the order of their ranks; every method of the reference that takes one
    // term and is named aggregate_* is one of them.
    std::set<std::string> statistics;
    std::size_t previous = 0;
    for (int rank = 0; const AggregateKind* kind = Nevora::scenarioKindAt(rank); ++rank) {
        SCOPED_TRACE(kind->scenarioMethod);
        const std::size_t at = placeOf(kind->scenarioMethod);
        if (rank > 0) {
            EXPECT_GT(at, previous);
        }
        previous = at;
        statistics.insert(kind->scenarioMethod);
    }
    for (const ReferenceMethod& method : methods) {
        if (method.name.rfind("aggregate_", 0) == 0 && method.hasSignature(method.name + "(Term) -> Term")) {
            EXPECT_EQ(statistics.count(method.name), 1u) << method.name << " has no aggregate kind";
        }
    }
}

}  // namespace
