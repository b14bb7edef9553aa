// The implementation environment as a container: construction of a
// deterministic and of a stochastic (chained) environment, the serial
// registry, the registration operations, the slots that the system never
// uses and those that the search state serves.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builders/EnvBuilders.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/Random.hpp"
#include "core/ScenarioBuild.hpp"
#include "search/SearchParameters.hpp"
#include "search/SearchState.hpp"
#include "terms/Sum.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

using Nevora_Impl::globalGenerator;

namespace env_tests {
namespace {

using Nevora_Impl::DynamicCompositeTerm;

TEST(EnvConstruction, DeterministicEnvironmentHasTheDefaultsAndNoScenarioChain) {
    Env env;
    EXPECT_EQ(env.scenarioEnv, nullptr);
    EXPECT_EQ(env.mainEnv, nullptr);
    EXPECT_EQ(env.activeScenarioSet, nullptr);
    EXPECT_EQ(env.status, 0);
    EXPECT_EQ(env.stageCount, 1);
    EXPECT_EQ(env.resolution, 100000);
    EXPECT_EQ(env.activeScenarios, 300);
    ASSERT_EQ(env.activeScenarioIds.size(), 300u);
    // With the defaults the list of scenario ids is the identity, 0 to 299, one entry for each of
    // the 300 active scenarios.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(env.activeScenarioIds[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(env.stageDataTerms.size(), 1u);
    EXPECT_EQ(env.stageStores.size(), 1u);
    EXPECT_EQ(env.stageAggregators.size(), 1u);
    EXPECT_EQ(env.seed, 12177);
    EXPECT_EQ(env.processNumber, -1);
    EXPECT_DOUBLE_EQ(env.weightFactor, 1.03);
    EXPECT_TRUE(env.modelChanged);
    EXPECT_EQ(env.queuedComposites, nullptr);

    // The search parameters start at the built-in defaults, in the search state made at its first need.
    EXPECT_EQ(env.searchState, nullptr);
    const double* table = Nevora_Impl::searchStateOf(env).ParameterTable.get();
    ASSERT_NE(table, nullptr);
    std::vector<double> defaults(Nevora_Impl::parameterTableSize);
    // The expected table is written by setParameterTable into a buffer of the test's own, so the
    // comparison follows the built-in defaults instead of repeating their numbers here.
    Nevora_Impl::setParameterTable(defaults.data(), 0, nullptr);
    for (int k = 0; k < Nevora_Impl::parameterTableSize; ++k)
        EXPECT_EQ(table[k], defaults[static_cast<std::size_t>(k)]);
}

TEST(EnvConstruction, StochasticEnvironmentChainsItsScenarioEnvironment) {
    // No object lives at this address. It is only stored and compared, so construction and
    // destruction of an environment must not read through the owner handle.
    auto* owner = reinterpret_cast<Nevora::Env*>(0x1234);
    Env env(owner, nullptr, true);
    ASSERT_NE(env.scenarioEnv, nullptr);
    Env& scenario = *env.scenarioEnv;
    EXPECT_EQ(scenario.mainEnv, &env);
    EXPECT_EQ(scenario.scenarioEnv, nullptr);
    EXPECT_EQ(scenario.ownerHandle, owner);
    EXPECT_EQ(env.ownerHandle, owner);
    EXPECT_EQ(scenario.seed, env.seed);
    // Ids are handed out in sequence with the main environment first, so its scenario environment
    // gets the very next one.
    EXPECT_EQ(scenario.envId, env.envId + 1);
    EXPECT_EQ(env.mainEnv, nullptr);
    ASSERT_NE(env.activeScenarioSet, nullptr);
    EXPECT_EQ(env.activeScenarioSet->capacity, env.resolution);
    EXPECT_TRUE(env.activeScenarioSet->empty());
    // The chain is one level deep: the scenario environment has neither a scenario environment nor
    // an active scenario set of its own.
    EXPECT_EQ(scenario.activeScenarioSet, nullptr);
}

TEST(EnvConstruction, SeedsTheProcessWideGeneratorWithTheEnvironmentSeed) {
    // Seventeen draws move the shared generator on from wherever it stood. Without them a
    // generator that happened to be freshly seeded would let the test pass even if the constructor
    // left it alone.
    globalGenerator.discard(17);
    Env env(nullptr, nullptr, true);
    // A reference engine with the default seed, 12177. Equal seeds give equal sequences, so the
    // first draw of both must agree, provided the constructor itself consumes nothing after
    // seeding.
    std::mt19937 expected(12177u);
    EXPECT_EQ(globalGenerator(), expected());
}

TEST(EnvRegistry, SerialsAreUniqueAndLiveExactlyAsLongAsTheirEnvironment) {
    EXPECT_FALSE(Env::isLive(0));
    auto env = std::make_unique<Env>(nullptr, nullptr, true);
    // The serials are copied out while the environment exists, because env is null after the
    // reset. A lookup by number, unlike one by pointer, can still be asked about an environment
    // that is gone.
    const std::uint64_t mainSerial = env->serial;
    const std::uint64_t scenarioSerial = env->scenarioEnv->serial;
    Env other;
    EXPECT_NE(mainSerial, scenarioSerial);
    EXPECT_NE(other.serial, mainSerial);
    EXPECT_NE(other.serial, scenarioSerial);
    EXPECT_TRUE(Env::isLive(mainSerial));
    EXPECT_TRUE(Env::isLive(scenarioSerial));
    // Destroying the main environment also destroys its scenario environment, so two serials leave
    // the registry in one step, while the serial of the unrelated environment has to stay.
    env.reset();
    EXPECT_FALSE(Env::isLive(mainSerial));
    EXPECT_FALSE(Env::isLive(scenarioSerial));
    EXPECT_TRUE(Env::isLive(other.serial));
}

// ------------------------------------------------------------ registration

TEST(RegisterWrapper, DeterministicEnvironmentOnlyMarksTheModelChanged) {
    Env env;
    // Construction leaves modelChanged set, and preparing the updates clears it. Only from this
    // cleared state does the flag show that the registration below raised it again.
    env.prepareUpdates();
    EXPECT_FALSE(env.modelChanged);
    auto* w = new TermWrapper(&env);
    w->mainTerm = new Nevora_Impl::ConstantData(&env, Value(1L));
    env.registerWrapper(w);
    EXPECT_TRUE(env.modelChanged);
    EXPECT_TRUE(env.stageZeroWrappers.empty());
    EXPECT_TRUE(env.mirroredWrappers.empty());
    EXPECT_TRUE(env.scenarioOwners.empty());
}

TEST(RegisterWrapper, FilesStageZeroWrappersUntilEverySampleIsLive) {
    Env env(nullptr, nullptr, true);
    // 300 scenarios are active by default against a resolution of 100000, so this wrapper covers
    // only a part of the samples and is filed among the stage zero wrappers.
    TermWrapper* partial = dataWrapper(env, Value(1L));
    EXPECT_EQ(env.stageZeroWrappers, std::vector<TermWrapper*>{partial});
    EXPECT_TRUE(env.mirroredWrappers.empty());

    // Now the active count equals the resolution, which sends the next wrapper to the mirrored
    // list. The filing is decided at registration: the earlier wrapper stays where it was.
    env.activeScenarios = env.resolution;
    TermWrapper* mirrored = dataWrapper(env, Value(2L));
    EXPECT_EQ(env.stageZeroWrappers, std::vector<TermWrapper*>{partial});
    EXPECT_EQ(env.mirroredWrappers, std::vector<TermWrapper*>{mirrored});
}

TEST(RegisterWrapper, MapsEveryScenarioTermToItsMainTermAndIndexReplacingEarlierEntries) {
    Env env(nullptr, nullptr, true);
    env.activeScenarios = 3;
    TermWrapper* r = randomWrapper(env, 10);
    for (int k = 0; k < 3; ++k) {
        // The map is keyed by the scenario term and yields the main term with the scenario index,
        // so term k of this wrapper must lead to the pair of its main term and k.
        const auto& owner = env.scenarioOwners.at(r->scenarioTerms[static_cast<std::size_t>(k)]);
        EXPECT_EQ(owner.first, r->mainTerm);
        EXPECT_EQ(owner.second, k);
    }
    // A second wrapper over the same scenario term, at another position.
    auto* again = new TermWrapper(&env);
    again->mainTerm = new Nevora_Impl::MutableData(&env, 0, Value(0L));
    // Scenario terms 2 and 0 are listed in reversed order on purpose: their new indices, 0 and 1,
    // then differ from the old ones, and an entry that was not replaced would show.
    again->scenarioTerms = {r->scenarioTerms[2], r->scenarioTerms[0]};
    env.registerWrapper(again);
    EXPECT_EQ(env.scenarioOwners.at(r->scenarioTerms[2]), std::make_pair(again->mainTerm, 0));
    EXPECT_EQ(env.scenarioOwners.at(r->scenarioTerms[0]), std::make_pair(again->mainTerm, 1));
    // Term 1 is not part of the second wrapper, so its entry from the first registration survives.
    EXPECT_EQ(env.scenarioOwners.at(r->scenarioTerms[1]), std::make_pair(r->mainTerm, 1));
}

TEST(RegisterCanvas, RepeatedRegistrationAppendsAgainAndPointsTheMapAtTheLastEntry) {
    Env env;
    // Made-up addresses that serve as identities only. Registering a canvas must therefore store
    // the pointer without following it.
    auto* canvas = reinterpret_cast<Nevora_Impl::CanvasWrapper*>(0x10);
    auto* other = reinterpret_cast<Nevora_Impl::CanvasWrapper*>(0x20);
    env.registerCanvas(canvas, 1);
    env.registerCanvas(other, 1);
    env.registerCanvas(canvas, 1);
    EXPECT_EQ(env.canvases, (std::vector<Nevora_Impl::CanvasWrapper*>{canvas, other, canvas}));
    // The list is canvas, other, canvas, so the last entry of the canvas stands at index 2 and the
    // single entry of the other one at index 1. The key joins canvas and stage.
    EXPECT_EQ(env.canvasStageCopies.at({canvas, 1}), 2);
    EXPECT_EQ(env.canvasStageCopies.at({other, 1}), 1);
}

TEST(ScenarioOwner, FindsTheMainAggregateOfAScenarioCopy) {
    Env env(nullptr, nullptr, true);
    // Four active scenarios instead of 300 keep the sum to four scenario copies, with 3 as the
    // last valid index.
    env.activeScenarios = 4;
    TermWrapper* r = randomWrapper(env, 1);
    TermWrapper* sum = makeSum(env, {r, dataWrapper(env, Value(5L))});
    ASSERT_EQ(sum->scenarioTerms.size(), 4u);
    // The lookup is for aggregates and takes a composite pointer, while a wrapper holds its terms
    // under a more general type, hence the casts here and in the comparison.
    auto* copy = dynamic_cast<DynamicCompositeTerm*>(sum->scenarioTerms[3]);
    const auto owner = env.scenarioOwner(copy);
    EXPECT_EQ(owner.first, dynamic_cast<DynamicCompositeTerm*>(sum->mainTerm));
    EXPECT_EQ(owner.second, 3);

    // This sum lives in the scenario environment, but no registered wrapper holds it, so there is
    // no owner entry. The lookup must throw rather than return an empty pair.
    auto* stranger = new Nevora_Impl::Sum(env.scenarioEnv.get(), {});
    EXPECT_EQ(runtimeErrorOf([&] { env.scenarioOwner(stranger); }),
              internalMessage("Nevora internal error!\nPlease report Error 136 to ", "!"));
}

TEST(ScenarioOwnerBounds, RaisesToTheHighestOwnerStageAndScenario) {
    Env env(nullptr, nullptr, true);
    env.activeScenarios = 4;
    TermWrapper* r = randomWrapper(env, 1);
    TermWrapper* later = dataWrapper(env, Value(2L));
    // The stage is set by hand on the main term, since bounds take the stage from the owner and
    // not from the scenario term. Registering again enters the wrapper's scenario term under that
    // same main term.
    later->mainTerm->stage = 2;
    env.registerWrapper(later);
    // Starting both outputs at -1 shows that the call writes them itself.
    int maxStage = -1;
    int maxScenario = -1;
    // The two maxima come from different terms: stage 2 from the owner of the later wrapper, whose
    // scenario index is 0, and scenario 2 from the first term of the list.
    env.scenarioOwnerBounds({r->scenarioTerms[2], later->scenarioTerms[0], r->scenarioTerms[1]}, maxStage,
                            maxScenario);
    EXPECT_EQ(maxStage, 2);
    EXPECT_EQ(maxScenario, 2);

    // An empty list gives 0 and 0, not the 2 and 2 left by the previous call, so the bounds start
    // from zero each time and do not accumulate.
    env.scenarioOwnerBounds({}, maxStage, maxScenario);
    EXPECT_EQ(maxStage, 0);
    EXPECT_EQ(maxScenario, 0);

    // A main term is not a key of the owner map, which holds scenario terms only, so asking for
    // its owner is an internal error.
    EXPECT_EQ(runtimeErrorOf([&] { env.scenarioOwnerBounds({r->mainTerm}, maxStage, maxScenario); }),
              internalMessage("Nevora internal error!\nPlease report Error 135 to ", "!"));
}

TEST(ScenarioOwnerBounds, DeterministicEnvironmentLooksNothingUp) {
    Env env;
    // This term has no owner entry either, and in a stochastic environment it would raise the
    // error tested above. Without scenarios the call returns zeros and skips the lookup.
    auto* unknown = new Nevora_Impl::ConstantData(&env, Value(1L));
    int maxStage = -1;
    int maxScenario = -1;
    env.scenarioOwnerBounds({unknown}, maxStage, maxScenario);
    EXPECT_EQ(maxStage, 0);
    EXPECT_EQ(maxScenario, 0);
}

TEST(ResizeLevelStorage, BringsEveryPerStageTableToTheStageCount) {
    Env env;
    // The sample switches hold one entry per sample for each stage, so a resolution of 5 makes the
    // inner size easy to check and avoids the default of 100000 entries.
    env.resolution = 5;
    env.stageCount = 3;
    env.resizeLevelStorage();
    EXPECT_EQ(env.stageDataTerms.size(), 3u);
    EXPECT_EQ(env.stageStores.size(), 3u);
    EXPECT_EQ(env.stageAggregators.size(), 3u);
    EXPECT_EQ(env.stageTransductors.size(), 3u);
    ASSERT_EQ(env.sampleSwitches.size(), 3u);
    for (const auto& perSample : env.sampleSwitches) EXPECT_EQ(perSample.size(), 5u);

    // The tables follow the stage count downwards as well: going from 3 stages to 2 drops the last
    // entry instead of keeping spare ones.
    env.stageCount = 2;
    env.resizeLevelStorage();
    EXPECT_EQ(env.stageDataTerms.size(), 2u);
    EXPECT_EQ(env.sampleSwitches.size(), 2u);
}

// ------------------------------------------------------------ destruction

// Counts its destructions, to show that each handle object goes exactly once.
class CountedHandle : public Nevora_Impl::HandleObject {
public:
    static inline int destroyed = 0;
    explicit CountedHandle(Env* env) : HandleObject(env) {}
    ~CountedHandle() override { ++destroyed; }
};

TEST(EnvDestruction, DeletesEveryHandleObjectOnceAndTheScenarioEnvironmentWithIt) {
    // The counter is static and outlives a single test run, so it has to start from zero here when
    // the tests are repeated in one process.
    CountedHandle::destroyed = 0;
    std::uint64_t scenarioSerial = 0;
    {
        Env env(nullptr, nullptr, true);
        scenarioSerial = env.scenarioEnv->serial;
        // Nothing in the test deletes these objects: the environment given to the constructor
        // takes them over. One goes to each environment, so a final count of 2 also proves that
        // the scenario environment cleaned up.
        new CountedHandle(&env);
        new CountedHandle(env.scenarioEnv.get());
        auto* permutation = new Nevora_Impl::EfficientPermutationWrapper(&env, {}, {}, {});
        // Constructing the wrapper is enough to enter it at the end of the environment's list; no
        // registration call is made.
        EXPECT_EQ(env.wrappers.back(), permutation);
        // A variable frozen at the end is deleted too (the sanitizer build
        // would report it otherwise).
        TermWrapper* x = env.addVariable(0, false, 0, 1, 0);
        env.freezeVariable(x);
    }
    EXPECT_EQ(CountedHandle::destroyed, 2);
    EXPECT_FALSE(Env::isLive(scenarioSerial));
}

TEST(EnvDestruction, AnEnvironmentThatNeverEvaluatedFreesOnlyWhatExists) {
    auto env = std::make_unique<Env>(nullptr, nullptr, true);
    EXPECT_EQ(env->queuedComposites, nullptr);
    EXPECT_EQ(env->pendingMembers, nullptr);
    // There is no expectation after the reset: the test passes if the destructor copes with the
    // null pointers checked above.
    env.reset();
}

// ------------------------------------------------------------ slots without a use

struct UnsupportedSlot {
    // Becomes part of the test name after the prefix "slot", so it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    std::function<void(Env&)> call;
    std::string before;
    std::string after;
};

class UnsupportedSlots : public ::testing::TestWithParam<UnsupportedSlot> {};

TEST_P(UnsupportedSlots, ThrowTheirNumberedInternalError) {
    Env env;
    const UnsupportedSlot& slot = GetParam();
    EXPECT_EQ(runtimeErrorOf([&] { slot.call(env); }), internalMessage(slot.before, slot.after));
}

// The texts are compared in full, so differences in wording and in the ending matter. The last
// slot reports the same code 105 as the first, which is why the tests are named by slot and not by
// code.
INSTANTIATE_TEST_SUITE_P(
    Slots, UnsupportedSlots,
    ::testing::Values(
        UnsupportedSlot{"105", [](Env& e) { e.unsupported105(nullptr); }, "Internal Error! Please report error code 105 to ",
                        "\n"},
        UnsupportedSlot{"101", [](Env& e) { e.unsupported101(); },
                        "Internal Nevora Error - Please report error code 101 to ", "!\n"},
        UnsupportedSlot{"141", [](Env& e) { e.unsupported141(); }, "Internal Error!\nPlease report Error 141 to ", "\n"},
        UnsupportedSlot{"140", [](Env& e) { e.unsupported140(); }, "Internal Error!\nPlease report Error 140 to ", "\n"},
        UnsupportedSlot{"142", [](Env& e) { e.unsupported142(); }, "Internal Error!\nPlease report Error 142 to ", "\n"},
        UnsupportedSlot{"198", [](Env& e) { e.unsupported198(); }, "Internal Error! Please report error 198 to ", "\n"},
        UnsupportedSlot{"197", [](Env& e) { e.unsupported197(); }, "Internal Error! Please report error 197 to ", "\n"},
        UnsupportedSlot{"safeEvalCheck", [](Env& e) { e.safeEvalCheck(0); },
                        "Internal Error! Please report error code 105 to ", "\n"}),
    [](const ::testing::TestParamInfo<UnsupportedSlot>& info) { return std::string("slot") + info.param.name; });

// ------------------------------------------------------------ slots served by the search state

// The slots that build terms or read the move hints hand their work to the search state: before a search
// made it they refuse with an internal error instead of following a null pointer, and afterwards they answer.
TEST(SearchStateSlots, RefuseBeforeTheSearchStateExistsAndAnswerAfter) {
    Env env;
    // One variable makes index 0 valid for the preferred value and gives the choice of move
    // variables something to pick.
    env.addVariable(0, false, 0.0, 1.0, 0.0);
    const std::vector<std::function<void(Env&)>> slots{
        [](Env& e) { e.preferredValue(0, false); },
        [](Env& e) { e.chooseMoveVariables(1, 0, false); },
        [](Env& e) { e.variablePriorities(false); },
        [](Env& e) { e.buildViolationTerms(); },
        [](Env& e) { e.buildTargetTerms(); },
    };
    const std::string refused = internalMessage("Nevora internal error!\nPlease report Error 137 to ", "!");
    // All slots are tried before the state exists. Since each one refuses, none of them may create
    // the state as a side effect, or the next would answer.
    for (const auto& slot : slots) EXPECT_EQ(runtimeErrorOf([&] { slot(env); }), refused);

    // Called only for its effect: the first request creates the search state, and the environment
    // keeps it.
    Nevora_Impl::searchStateOf(env);
    for (const auto& slot : slots) EXPECT_NO_THROW(slot(env));
    // With a single variable in the model, a request for one move variable can only yield index 0.
    EXPECT_EQ(env.chooseMoveVariables(1, 0, false), std::vector<int>{0});
    EXPECT_FALSE(env.buildViolationTerms());
}

}  // namespace
}  // namespace env_tests
