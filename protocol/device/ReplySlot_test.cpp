// The reply slot of a device handle: the function swapped under its lock and
// destroyed outside it, one handler's cookie per kind, one-shot taking.

#include "device/ReplySlot.h"

#include <boost/signals2/signal.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace Quintrel;

namespace {

using Text = std::function<void(const std::string&)>;

// Takes the slot's lock again when it is destroyed: destroyed under the
// lock, it would deadlock (and the test time out).
struct ReentersOnDestruction {
    ReplySlot<Text>* slot;
    std::shared_ptr<int> destroyed;
    ~ReentersOnDestruction()
    {
        if (slot && destroyed && *destroyed == 0) {
            *destroyed = 1;
            (void)slot->IsConnected();
            (void)slot->Copy();
        }
    }
};

Text Reentering(ReplySlot<Text>& slot, const std::shared_ptr<int>& destroyed)
{
    auto guard = std::make_shared<ReentersOnDestruction>(ReentersOnDestruction{&slot, destroyed});
    return [guard](const std::string&) {};
}

TEST(ReplySlot, ReplacedAndDroppedFunctionsAreDestroyedOutsideTheLock)
{
    ReplySlot<Text> slot;
    auto first = std::make_shared<int>(0);
    slot.Set(Reentering(slot, first));
    slot.Set([](const std::string&) {});
    EXPECT_EQ(*first, 1);

    auto second = std::make_shared<int>(0);
    slot.Set(Reentering(slot, second));
    { Text dropped = slot.Drop(); }
    EXPECT_EQ(*second, 1);
    EXPECT_FALSE(slot.Copy());
}

TEST(ReplySlot, ACopyIsCalledWithoutTheLockAndMayReplaceTheSlot)
{
    ReplySlot<Text> slot;
    std::string seen;
    slot.Set([&](const std::string& text) {
        seen += text;
        slot.Set([&](const std::string& later) { seen += "+" + later; });
    });
    slot.Copy()("a");
    slot.Copy()("b");
    EXPECT_EQ(seen, "a+b");
}

TEST(ReplySlot, OneHandlerPerKindAndTheCookieReleased)
{
    boost::signals2::signal<void()> word;
    ReplySlot<Text> slot;
    EXPECT_FALSE(slot.IsConnected());
    EXPECT_TRUE(slot.Adopt(word.connect([] {})));
    EXPECT_TRUE(slot.IsConnected());
    // A second handler (another thread's, connected meanwhile) is released.
    EXPECT_FALSE(slot.Adopt(word.connect([] {})));
    EXPECT_EQ(word.num_slots(), 1u);
    slot.Release();
    EXPECT_FALSE(slot.IsConnected());
    EXPECT_EQ(word.num_slots(), 0u);
    // Replace releases the one it replaces.
    slot.Replace(word.connect([] {}));
    slot.Replace(word.connect([] {}));
    EXPECT_EQ(word.num_slots(), 1u);
    auto taken = slot.Take();
    EXPECT_FALSE(slot.IsConnected());
    EXPECT_TRUE(taken.connected());
    taken.disconnect();
    EXPECT_EQ(word.num_slots(), 0u);
}

TEST(ReplySlot, OneShotTakesFunctionAndCookieOnceOnly)
{
    boost::signals2::signal<void()> word;
    ReplySlot<Text> slot;
    EXPECT_FALSE(slot.TakeOnce().function); // nothing set: nothing taken
    slot.Replace(word.connect([] {}));
    auto none = slot.TakeOnce();
    EXPECT_FALSE(none.function);
    EXPECT_FALSE(none.cookie.connected());
    EXPECT_TRUE(slot.IsConnected()) << "the cookie stays while no function waits";

    int calls = 0;
    slot.Set([&](const std::string&) { ++calls; });
    auto taken = slot.TakeOnce();
    ASSERT_TRUE(taken.function);
    EXPECT_TRUE(taken.cookie.connected());
    EXPECT_FALSE(slot.IsConnected());
    EXPECT_FALSE(slot.TakeOnce().function);
    taken.function("x");
    EXPECT_EQ(calls, 1);
}

struct Pair {
    Text first;
    Text second = [](const std::string&) {};
};

TEST(ReplySlot, APartIsReplacedAloneAndDropEmptiesToTheEmptyValue)
{
    ReplySlot<Pair> slot{Pair{}};
    std::string seen;
    slot.ReplacePart(&Pair::first, Text([&](const std::string& t) { seen += "1" + t; }));
    ASSERT_TRUE(slot.Copy().first);
    ASSERT_TRUE(slot.Copy().second);
    slot.Copy().first("a");
    slot.ReplacePart(&Pair::second, Text{});
    EXPECT_TRUE(slot.Copy().first);
    EXPECT_FALSE(slot.Copy().second);
    EXPECT_EQ(seen, "1a");
    ReplySlot<Pair> initial{Pair{{}, {}}};
    slot.Drop();
    // The empty value of the struct: its own defaults.
    EXPECT_FALSE(slot.Copy().first);
    EXPECT_TRUE(slot.Copy().second);
    EXPECT_FALSE(initial.Copy().second);
}

TEST(ReplySlot, SettersAndReadersOnSeveralThreads)
{
    ReplySlot<Text> slot;
    std::atomic<int> calls{0};
    slot.Set([&](const std::string&) { ++calls; });
    std::thread setter([&] {
        for (int i = 0; i < 500; ++i)
            slot.Set([&](const std::string&) { ++calls; });
    });
    int made = 0;
    for (int i = 0; i < 500; ++i)
        if (const Text call = slot.Copy()) {
            call("x");
            ++made;
        }
    setter.join();
    EXPECT_EQ(made, 500);
    EXPECT_EQ(calls, 500);
}

} // namespace
