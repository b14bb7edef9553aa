/*
 * Exercises how a term hands out subscription handles, in which order it notifies its parents, and
 * which changes of value it reports. The fixture holds one MutableData and makes listeners that
 * write "name:slot" to a shared log; a test subscribes them by hand, calls change() and compares
 * the log. Order depends on when a parent subscribed and not on the number of its handle, which
 * may be a reused one. The tests after the fixture build their own Env and look at what counts as
 * a change, and at how storing, resetting and propagating a value differ.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/Term.hpp"
#include "tests/cpp/core/TermGraphTestTerms.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::ConstantData;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::SubscriberList;
using termgraph_test::Listener;

// Parents that are not subscribed to the term through construction: the tests
// subscribe them by hand to observe the list alone.
struct SubscriptionFixture : ::testing::Test {
    // Declared before data, whose initializer takes its address. Terms and listeners are made with
    // new and not deleted by the tests, since the environment deletes what is registered with it.
    Env env;
    std::vector<std::string> log;
    MutableData* data = new MutableData(&env, 0, Value(1.0));

    // The listener hears nothing until a test passes it to subscribe; the slot given there is the
    // number it logs after its name.
    Listener* parent(const std::string& name) { return new Listener(&env, &log, name); }

    // One change in a round of its own: the parents take it in before the
    // next (a second store in the same round amends the first, see
    // BaseTerm::store).
    void change(const Value& v) {
        log.clear();
        data->setValue(v);
        env.drain();
    }

    // The free chain from freeHead, most recently freed first.
    std::vector<int> freeChain() const {
        std::vector<int> chain;
        const SubscriberList& list = *data->subscribers;
        // Freed entries are linked through prev. Handle 0 belongs to the sentinel and is not
        // handed out, so it can end the chain.
        for (int h = list.freeHead; h != 0; h = list.prev(h)) chain.push_back(h);
        return chain;
    }
};

// With no parents the sentinel is its own neighbour in both directions, so a walk that starts
// there ends at once.
TEST_F(SubscriptionFixture, NewListIsAnEmptyRingAroundTheSentinel) {
    const SubscriberList& list = *data->subscribers;
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.freeHead, 0);
    EXPECT_EQ(list.next(0), 0);
    EXPECT_EQ(list.prev(0), 0);
    EXPECT_EQ(list.entry(0).parent, nullptr);
}

TEST_F(SubscriptionFixture, NotifiesNewestFirstAndReusesFreedHandles) {
    Listener* a = parent("A");
    Listener* b = parent("B");
    Listener* c = parent("C");
    EXPECT_EQ(data->subscribe(a, 0), 1);
    const int hb = data->subscribe(b, 1);
    EXPECT_EQ(hb, 2);
    EXPECT_EQ(data->subscribe(c, 2), 3);

    change(Value(2.0));
    EXPECT_EQ(log, (std::vector<std::string>{"C:2", "B:1", "A:0"}));

    // D takes over handle 2 but is notified first: a reused handle goes to the newest end of the
    // ring, not back to the place B had.
    data->unsubscribe(hb);
    Listener* d = parent("D");
    EXPECT_EQ(data->subscribe(d, 7), hb);
    change(Value(3.0));
    EXPECT_EQ(log, (std::vector<std::string>{"D:7", "C:2", "A:0"}));
    EXPECT_EQ(data->subscribers->count, 3);
}

TEST_F(SubscriptionFixture, FreedHandlesAreReusedMostRecentlyFreedFirst) {
    std::vector<int> handles;
    for (const char* name : {"P0", "P1", "P2", "P3"})
        handles.push_back(data->subscribe(parent(name), static_cast<int>(handles.size())));
    EXPECT_EQ(handles, (std::vector<int>{1, 2, 3, 4}));

    // The free chain is last in, first out: after freeing 2 and then 3, the next two parents get 3
    // and 2, and only the third gets the new handle 5.
    data->unsubscribe(2);
    data->unsubscribe(3);
    EXPECT_EQ(freeChain(), (std::vector<int>{3, 2}));
    // count + free chain = highest handle ever issued
    EXPECT_EQ(data->subscribers->count + static_cast<int>(freeChain().size()), 4);

    EXPECT_EQ(data->subscribe(parent("X"), 9), 3);
    EXPECT_EQ(data->subscribe(parent("Y"), 9), 2);
    EXPECT_EQ(data->subscribe(parent("Z"), 9), 5);
    EXPECT_TRUE(freeChain().empty());
}

// Handle 0 is the sentinel and -1 marks a subscription already given up, so neither may touch the
// ring or land in the free chain.
TEST_F(SubscriptionFixture, NonPositiveHandlesAreIgnored) {
    data->subscribe(parent("A"), 0);
    data->unsubscribe(0);
    data->unsubscribe(-1);
    EXPECT_EQ(data->subscribers->count, 1);
    EXPECT_TRUE(freeChain().empty());
    change(Value(5.0));
    EXPECT_EQ(log, (std::vector<std::string>{"A:0"}));
}

// Slots run from 0 to 99 in order of subscription, so the log has to start with "P:99" and end
// with "P:0", however often the arrays grew on the way.
TEST_F(SubscriptionFixture, ManySubscribersGrowTheArraysAndKeepTheOrder) {
    for (int i = 0; i < 100; ++i) data->subscribe(parent("P"), i);
    change(Value(-1.0));
    ASSERT_EQ(log.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(log[i], "P:" + std::to_string(99 - i));
}

// A parent that leaves the list while it is being notified.
class Leaver : public Listener {
public:
    MutableData* source;
    // Filled in by the test, because the object must exist before subscribe can return its handle.
    int handle = 0;
    // EnvObject is a virtual base, so the most derived class has to initialize it itself.
    Leaver(Env* env, std::vector<std::string>* log, MutableData* source)
        : Nevora_Impl::EnvObject(env), Listener(env, log, "L"), source(source) {}
    void childChanged(int childSlot) override {
        Listener::childChanged(childSlot);
        // This frees the very entry the notifying walk stands on; the walk must still find the
        // next parent. Setting the handle to -1 afterwards turns a repeated call into a no-op.
        source->unsubscribe(handle);
        handle = -1;
    }
};

TEST_F(SubscriptionFixture, AParentLeavingDuringItsNotificationDoesNotCutTheWalk) {
    data->subscribe(parent("A"), 0);
    auto* leaver = new Leaver(&env, &log, data);
    leaver->handle = data->subscribe(leaver, 1);
    data->subscribe(parent("C"), 2);

    change(Value(4.0));
    EXPECT_EQ(log, (std::vector<std::string>{"C:2", "L:1", "A:0"}));
    change(Value(5.0));
    EXPECT_EQ(log, (std::vector<std::string>{"C:2", "A:0"}));
}

// Here the walk loses its only entry. The following change reaches nobody, and the next parent
// gets handle 1 again, which shows that the handle was released.
TEST_F(SubscriptionFixture, TheOnlyParentLeavingDuringItsNotification) {
    auto* leaver = new Leaver(&env, &log, data);
    leaver->handle = data->subscribe(leaver, 1);
    change(Value(4.0));
    EXPECT_EQ(log, (std::vector<std::string>{"L:1"}));
    change(Value(5.0));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(data->subscribe(parent("A"), 0), 1);
}

// The first parent is kept in the term itself; the list comes with the
// second, and handles and order are those the list would have given.
TEST_F(SubscriptionFixture, ASecondParentKeepsTheFirstsHandleAndTheOrder) {
    Listener* a = parent("A");
    EXPECT_EQ(data->subscribe(a, 0), 1);
    EXPECT_EQ(data->subscribers.count(), 1);
    data->unsubscribe(1);
    EXPECT_EQ(data->subscribers.count(), 0);
    change(Value(2.0));
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(data->subscribe(a, 0), 1);
    EXPECT_EQ(data->subscribe(parent("B"), 1), 2);
    change(Value(3.0));
    EXPECT_EQ(log, (std::vector<std::string>{"B:1", "A:0"}));
    // Leaving and returning gives A its old handle 1 but makes it the newest parent, so it now
    // comes before B.
    data->unsubscribe(1);
    EXPECT_EQ(data->subscribe(a, 5), 1);
    change(Value(4.0));
    EXPECT_EQ(log, (std::vector<std::string>{"A:5", "B:1"}));
    EXPECT_EQ(data->subscribers.count(), 2);
}

// One stored change: the term starts at before, after is set, and notifies tells whether the
// parents must hear of it. The name becomes part of the test name, so it has to be unique and
// limited to letters, digits and underscores.
struct PropagationCase {
    const char* name;
    Value before;
    Value after;
    bool notifies;
};

class Propagation : public ::testing::TestWithParam<PropagationCase> {};

TEST_P(Propagation, NotifiesEveryChangeOfTheNumberOrTheFlag) {
    const PropagationCase& c = GetParam();
    Env env;
    std::vector<std::string> log;
    auto* data = new MutableData(&env, 0, c.before);
    data->subscribe(new Listener(&env, &log, "A"), 0);
    data->subscribe(new Listener(&env, &log, "B"), 1);

    // No drain is needed, as setValue itself calls the parents: both of them, or neither.
    data->setValue(c.after);
    EXPECT_EQ(log.size(), c.notifies ? 2u : 0u);
    EXPECT_EQ(data->previousValue.toDouble(), c.before.toDouble());
}

// The number stays 3, so against a plain 3 only the flag differs.
Value undefinedThree() {
    Value v(3L);
    v.undefined = 1;
    return v;
}

// A change of kind alone is silent (2L to 2.0), while the smallest change of the number is
// reported, even 5e-9. Numbers must be compared exactly and not as doubles: 9007199254740993
// converts to 9007199254740992.0, so a comparison in double would miss that case.
INSTANTIATE_TEST_SUITE_P(
    Term, Propagation,
    ::testing::Values(PropagationCase{"unchanged", Value(1.0), Value(1.0), false},
                      PropagationCase{"below_tolerance", Value(1.0), Value(1.0 + 5e-9), true},
                      PropagationCase{"above_tolerance", Value(1.0), Value(1.0 + 1.5e-8), true},
                      PropagationCase{"kind_only", Value(2L), Value(2.0), false},
                      // Readers must learn that a value became undefined, or defined again.
                      PropagationCase{"flag_only", Value(3L), undefinedThree(), true},
                      PropagationCase{"flag_cleared", undefinedThree(), Value(3L), true},
                      PropagationCase{"long_step", Value(2L), Value(3L), true},
                      PropagationCase{"bool_flip", Value(false), Value(true), true},
                      // Beyond 2^53 distinct numbers read as one double; a quotient or
                      // remainder still tells them apart.
                      PropagationCase{"longs_of_one_double", Value(9223372036854775804L),
                                      Value(9223372036854775806L), true},
                      PropagationCase{"long_to_a_double_out_of_range", Value(9223372036854775804L),
                                      Value(9223372036854775808.0), true},
                      PropagationCase{"long_to_a_nearby_double", Value(9007199254740993L),
                                      Value(9007199254740992.0), true},
                      PropagationCase{"kind_only_beyond_2_53", Value(9007199254740992L),
                                      Value(9007199254740992.0), false},
                      PropagationCase{"kind_only_at_the_low_end", Value(-9223372036854775807L - 1),
                                      Value(-9223372036854775808.0), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TermValues, ResetRecordsNoChangeAndStoreDoesNotNotify) {
    Env env;
    std::vector<std::string> log;
    auto* data = new MutableData(&env, 0, Value(1L));
    data->subscribe(new Listener(&env, &log, "A"), 0);

    // Resetting moves the value and the previous value together to 100, so propagate finds no
    // difference and stays silent.
    data->resetValue(Value(100L));
    data->propagate();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(data->previousValue.toLong(), 100);

    // Storing moves only the value. The previous value stays at 100 until propagate compares the
    // two and notifies.
    data->storeValue(Value(7L));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(data->previousValue.toLong(), 100);
    data->propagate();
    EXPECT_EQ(log, (std::vector<std::string>{"A:0"}));
}

TEST(TermValues, NewTermsAreDeterministicAndHoldTheirValueTwice) {
    Env env;
    auto* c = new ConstantData(&env, Value(2.5));
    EXPECT_TRUE(c->deterministic);
    EXPECT_EQ(c->value.toDouble(), 2.5);
    EXPECT_EQ(c->previousValue.toDouble(), 2.5);
}

}  // namespace
