/*
 * Drives LogicContainer through its ticks, manual steps and direct runs, and watches it with a
 * logic object that counts its calls and fails on request. Wires made through the fixture reach
 * the container as links, which decide the roots and the run order; a pass then executes objects
 * and pushes outputs along those links. The tests cover when a pass is due, how the order is
 * built, kept and dropped, and what a failure in an evaluation or a tick does to the rest of the
 * pass, the log and the caller.
 */
#include "logic/LogicContainer.h"

#include "Exceptions/ModelExceptions.h"
#include "Log/testsupport/LogCapture.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "logic/testsupport/LogicFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::LogCapture;

// Counts its evaluations and the tick time it was given; throws what it is
// told to throw from its evaluation or its tick.
class CountingLogic : public LogicObject {
public:
    using LogicObject::LogicObject;
    int execute() override
    {
        // Counted before any throw, so a failed evaluation still shows as a run.
        ++runs;
        if (throwStd)
            throw BadParameterException("missing");
        // An int is no std::exception, so it slips past the handler around a single object and
        // ends the whole pass. The flag is cleared first, which lets the next pass succeed.
        if (throwOther) {
            throwOther = false;
            throw 42;
        }
        return 0;
    }
    void tick(std::uint32_t ms) override
    {
        // Added before the throw below, so a failing tick still shows the time it was given.
        ticked += ms;
        LogicObject::tick(ms);
        if (throwOnTick)
            throw BadParameterException("OffTimeMeter");
    }
    // The base answers false, and the container would then leave this object out of its tick list.
    bool needsTicks() const override { return true; }
    int runs = 0;
    std::uint32_t ticked = 0;
    bool throwStd = false;
    bool throwOther = false;
    bool throwOnTick = false;
};

class LogicContainerTest : public ::testing::Test, public testsupport::LogicFixture {
protected:
    LogicContainerTest()
    {
        // The same text serves as the type id of the creator and as the name of the class defined
        // on it.
        new ModelObjectCreator<CountingLogic>(&context, "test.count");
        defineClass("test.count", "test.count", {"in", "in2"}, {"out"});
        defineClass("test.gain", "velmor.test.Gain", {}, {});
    }
    CountingLogic& counter(const std::string& name) { return make<CountingLogic>("test.count", name); }
    // Counts error lines of the container's own channel that contain the text, so lines from other
    // channels cannot disturb the count.
    std::size_t errorsNaming(const LogCapture& log, const std::string& text)
    {
        const auto lines = log.snapshot();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.level == Log::Error && l.channel == "LogicContainer" && l.text.find(text) != std::string::npos;
        }));
    }
};

TEST_F(LogicContainerTest, AFreshContainerIsPendingAutomaticAndAtZero)
{
    EXPECT_TRUE(container->isPending());
    EXPECT_FALSE(container->isManualStep());
    EXPECT_EQ(container->accumulatedTime(), 0);
}

TEST_F(LogicContainerTest, TheFirstPassRunsAtTheFourth30MsTickAndThenWaitsForAPendingRequest)
{
    CountingLogic& a = counter("A");
    CountingLogic& b = counter("B");
    ASSERT_TRUE(wire("A", "out", "B", "in"));
    // Three ticks add up to 30, 60 and 90 ms, all short of the 100 ms period; the fourth reaches
    // 120.
    for (int i = 1; i <= 3; ++i) {
        container->tick(30);
        EXPECT_EQ(a.runs, 0) << i;
    }
    container->tick(30);
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 1);
    // The time is set to zero, not lowered by the period, so the 20 ms beyond 100 are not carried
    // over.
    EXPECT_EQ(container->accumulatedTime(), 0);
    EXPECT_EQ(a.ticked, 120u) << "children are ticked before the pass";
    // The pass cleared the pending flag, so these 1500 ms only pile up in the accumulated time.
    for (int i = 0; i < 50; ++i)
        container->tick(30);
    EXPECT_EQ(a.runs, 1) << "nothing asked for a pass";
    container->setPending(true);
    container->tick(30);
    EXPECT_EQ(a.runs, 2) << "a long quiet time lets the next tick run";
}

// Objects without a timer of their own are not ticked; the others are,
// also those added after the first tick.
TEST_F(LogicContainerTest, OnlyObjectsThatUseTicksAreTicked)
{
    CountingLogic& a = counter("A");
    container->tick(30);
    CountingLogic& b = counter("B");
    container->tick(30);
    EXPECT_EQ(a.ticked, 60u);
    EXPECT_EQ(b.ticked, 30u);
    // Destroys A, so its reference must not be used after this. The removal also marks the tick
    // list stale, and the next tick makes it again without A.
    ASSERT_TRUE(manager().deleteObject("/Logic/C/A", kAdministratorAddress));
    container->tick(30);
    EXPECT_EQ(b.ticked, 60u);
    EXPECT_FALSE(LogicObject("x").needsTicks());
}

TEST_F(LogicContainerTest, AQuietTimeLongerThanTheCounterSaturatesAndStillRunsTheNextRequest)
{
    CountingLogic& a = counter("A");
    container->tick(100);
    ASSERT_EQ(a.runs, 1);
    // 30 days of one-day ticks run past the signed 32-bit millisecond range.
    for (int day = 0; day < 30; ++day)
        container->tick(86400000u);
    // Thirty days are 2592000000 ms. The sum is made in 64 bits and held at the largest signed
    // 32-bit value, which the 25th tick already reaches.
    EXPECT_EQ(container->accumulatedTime(), 2147483647);
    container->setPending(true);
    // One millisecond is enough, because the saturated time is still far above the period.
    container->tick(1);
    EXPECT_EQ(a.runs, 2);
}

TEST_F(LogicContainerTest, ManualStepping)
{
    CountingLogic& a = counter("A");
    EXPECT_EQ(container->step(40), 0) << "not in manual-step mode";
    EXPECT_EQ(container->reset(), 0);
    EXPECT_TRUE(container->isPending()) << "a reset outside manual stepping changes nothing";
    EXPECT_EQ(container->setManualStep(true), 0);
    // In manual-step mode a tick returns before it touches the children or the accumulated time,
    // so 1000 ms leave no trace.
    for (int i = 0; i < 10; ++i)
        container->tick(100);
    EXPECT_EQ(a.runs, 0);
    EXPECT_EQ(a.ticked, 0u);
    EXPECT_EQ(container->step(40), 1);
    EXPECT_EQ(a.ticked, 40u);
    EXPECT_EQ(a.runs, 1);
    // A step neither reads nor clears the pending flag.
    EXPECT_EQ(container->step(40), 1) << "a step runs whether or not a pass is pending";
    EXPECT_EQ(a.runs, 2);
    // Cleared first so that the reset below has something to change.
    container->setPending(false);
    EXPECT_EQ(container->reset(), 0);
    EXPECT_TRUE(container->isPending());
    EXPECT_EQ(container->accumulatedTime(), 0);
}

TEST_F(LogicContainerTest, SafeModeOneHoldsTicksAndStepsAndTwoDoesNot)
{
    CountingLogic& a = counter("A");
    container->setSafeMode(1);
    // A fresh container is pending and 200 ms exceed the period, so safe mode alone holds this
    // pass back.
    container->tick(200);
    EXPECT_EQ(a.runs, 0);
    container->setManualStep(true);
    EXPECT_EQ(container->step(100), 0);
    EXPECT_EQ(a.runs, 0);
    container->setSafeMode(2);
    EXPECT_EQ(container->step(100), 1);
    container->setManualStep(false);
    container->setPending(true);
    // Leaving manual-step mode set the time to zero, so this tick reaches the period exactly. The
    // second run is this one; the first came from the step.
    container->tick(100);
    EXPECT_EQ(a.runs, 2);
}

TEST_F(LogicContainerTest, AChainBuiltInAnyOrderRunsInDependencyOrderAndRunAnswersTheNames)
{
    // Objects and wires are made from the end of the chain backwards, so the expected order can
    // come from the links alone: A is the only root, its run frees B, and B's run frees C.
    counter("C");
    counter("B");
    counter("A");
    ASSERT_TRUE(wire("B", "out", "C", "in"));
    ASSERT_TRUE(wire("A", "out", "B", "in"));
    EXPECT_EQ(container->run(), 3);
    EXPECT_EQ(runOrderNames(), (std::vector<std::string>{"A", "B", "C"}));
    AnyValue result;
    ASSERT_TRUE(container->getCommand("Run", kAdministratorAddress).execute({}, result, kAdministratorAddress));
    // The same number that RunExecCommand gives to setResultType.
    EXPECT_EQ(result.getType(), 9);
    EXPECT_EQ(result.toString(), "[ \"A\", \"B\", \"C\" ]\n");
}

TEST_F(LogicContainerTest, ARootFeedingACycleRunsAndNamesTheEntryOfTheCycleOncePerRebuild)
{
    CountingLogic& r = counter("R");
    CountingLogic& x = counter("X");
    CountingLogic& y = counter("Y");
    ASSERT_TRUE(wire("R", "out", "X", "in"));
    ASSERT_TRUE(wire("X", "out", "Y", "in"));
    ASSERT_TRUE(wire("Y", "out", "X", "in2"));
    LogCapture log;
    set(r, "out", 1.0);
    // X waits for R and Y. R's run takes R off that list but Y stays, so X never joins the order
    // and is named. Y never starts waiting, since that needs a run of X.
    EXPECT_EQ(container->run(), 1);
    // Uses the stored order of R alone; cycles are looked for only while an order is built, so
    // nothing more is logged.
    EXPECT_EQ(container->run(), 1);
    EXPECT_EQ(r.runs, 2);
    EXPECT_EQ(x.runs + y.runs, 0);
    EXPECT_DOUBLE_EQ(value(x, "in"), 1.0) << "R pushed into X";
    EXPECT_EQ(errorsNaming(log, "Cycles detected in logic system graph for node: X"), 1u);
    EXPECT_EQ(errorsNaming(log, "node: Y"), 0u);
    counter("Z"); // a new object clears the order
    container->run();
    EXPECT_EQ(errorsNaming(log, "Cycles detected in logic system graph for node: X"), 2u);
}

TEST_F(LogicContainerTest, ACycleWithoutARootNeverRunsAndIsNotNamed)
{
    CountingLogic& x = counter("X");
    CountingLogic& y = counter("Y");
    ASSERT_TRUE(wire("X", "out", "Y", "in"));
    ASSERT_TRUE(wire("Y", "out", "X", "in"));
    LogCapture log;
    // Each object has an incoming link, so there is no root to start from. No run puts a target on
    // the waiting list, and that list is what the cycle message is made from.
    EXPECT_EQ(container->run(), 0);
    EXPECT_EQ(x.runs + y.runs, 0);
    EXPECT_EQ(errorsNaming(log, "Cycles"), 0u);
}

TEST_F(LogicContainerTest, LinksMakeAndUnmakeRootsAndOnlyAnAddedLinkClearsTheOrder)
{
    counter("A");
    CountingLogic& b = counter("B");
    // Without links both objects are roots, and B has its first run here.
    container->run();
    EXPECT_EQ(container->roots().count(&b), 1u);
    ASSERT_TRUE(wire("A", "out", "B", "in"));
    EXPECT_EQ(container->roots().count(&b), 0u);
    EXPECT_TRUE(container->runOrder().empty());
    container->run();
    const std::vector<std::string> order = runOrderNames();
    // B loses its last incoming link and becomes a root again, while the stored order of A and B
    // still holds for what is left.
    ASSERT_TRUE(unwire("B", "in"));
    EXPECT_EQ(container->roots().count(&b), 1u);
    EXPECT_EQ(runOrderNames(), order) << "a removed link keeps the order";
    set(b, "in", 0.75);
    container->run();
    EXPECT_DOUBLE_EQ(value(b, "in"), 0.75) << "B runs with its last input";
    // One run before the wire, one with it and one after its removal.
    EXPECT_EQ(b.runs, 3);
}

TEST_F(LogicContainerTest, RemovingAnObjectFreesItsTargets)
{
    counter("A");
    CountingLogic& b = counter("B");
    ASSERT_TRUE(wire("A", "out", "B", "in"));
    container->run();
    // Removing the source drops its links from B's incoming set. Unlike a removed wire, it must
    // also clear the order, which would otherwise keep a pointer to the deleted object.
    ASSERT_TRUE(manager().deleteObject("/Logic/C/A", kAdministratorAddress));
    EXPECT_EQ(container->roots().count(&b), 1u);
    EXPECT_TRUE(container->runOrder().empty());
    EXPECT_EQ(container->run(), 1);
}

TEST_F(LogicContainerTest, AWireToAnObjectThatIsNoLogicObjectCarriesNothing)
{
    CountingLogic& a = counter("A");
    ASSERT_TRUE(manager().createObject("/Logic/C/G", "velmor.test.Gain", {}, kAdministratorAddress));
    // The wire itself is accepted, but the container makes no link because the target is not a
    // LogicObject. A therefore has nowhere to push.
    ASSERT_TRUE(wire("A", "out", "G", "In"));
    set(a, "out", 1.0);
    EXPECT_EQ(container->run(), 1);
    EXPECT_DOUBLE_EQ(value(object("G"), "Gain"), 0.0);
}

TEST_F(LogicContainerTest, ALinkCarriesTheNumberInTheTargetsOwnUnits)
{
    // A level input from -20 to 20: an on/off output of 1 gives the level 1.
    std::string body = "<Input Name=\"level\" Type=\"Any\"/>" + floatParameter("level", -20, 20);
    defineClass("test.wide", "velmor.logic.dest", {}, {}, body);
    CountingLogic& a = counter("A");
    LogicObject& l = make("test.wide", "L");
    ASSERT_TRUE(wire("A", "out", "L", "level"));
    set(a, "out", 1.0);
    container->run();
    // The number is passed on as it is, not scaled to the target's range; as a fraction of -20 to
    // 20, a 1 would arrive as 20.
    EXPECT_DOUBLE_EQ(value(l, "level"), 1.0);
}

TEST_F(LogicContainerTest, ASecondInitializeKeepsOneLiveRunCommand)
{
    counter("A");
    MemberInfo info;
    ModelObjectSettings settings;
    // The command list points at the command made by the first initialize. Replacing that command
    // would leave the list with a dangling pointer, so the second call must keep it.
    container->initialize(nullptr, info, settings);
    std::size_t runs = 0;
    for (const ExecCommand* c : container->commandsAndEvents().commands())
        runs += c->getName() == "Run";
    EXPECT_EQ(runs, 1u);
    AnyValue result;
    // Running it shows that the listed command is still alive and bound to this container.
    EXPECT_TRUE(container->getCommand("Run", kAdministratorAddress).execute({}, result, kAdministratorAddress));
    EXPECT_EQ(result.toString(), "[ \"A\" ]\n");
}

// A failing object is logged once per rebuild; every pass it fails in still
// runs the objects after it, then throws its failure to the caller.
TEST_F(LogicContainerTest, AFailingObjectIsLoggedOncePerRebuildAndThePassGoesOnThenThrows)
{
    CountingLogic& bad = counter("Bad");
    CountingLogic& next = counter("Next");
    ASSERT_TRUE(wire("Bad", "out", "Next", "in"));
    bad.throwStd = true;
    set(bad, "out", 1.0);
    LogCapture log;
    EXPECT_THROW(container->run(), BadParameterException) << "the pass that builds the order";
    EXPECT_THROW(container->run(), BadParameterException) << "a pass in the built order";
    EXPECT_EQ(next.runs, 2);
    EXPECT_EQ(container->runOrder().size(), 2u);
    // What Bad held in its output was pushed although its evaluation threw.
    EXPECT_DOUBLE_EQ(value(next, "in"), 1.0);
    EXPECT_EQ(errorsNaming(log, "Logic object Bad failed: "), 1u);
    // A new object clears the run order and, with it, the record of failures already logged.
    counter("Other");
    EXPECT_THROW(container->run(), BadParameterException);
    EXPECT_EQ(errorsNaming(log, "Logic object Bad failed: "), 2u) << "again after a rebuild";
    bad.throwStd = false;
    EXPECT_EQ(container->run(), 3) << "a pass without failures answers its count";
}

// Timed passes have no caller to answer: a failure stays in the log, and
// the pass after it runs on time.
TEST_F(LogicContainerTest, ATimedPassThatFailsThrowsNothing)
{
    CountingLogic& bad = counter("Bad");
    bad.throwStd = true;
    LogCapture log;
    // One tick of 100 ms is due at once, as a fresh container is already pending.
    EXPECT_NO_THROW(container->tick(100));
    EXPECT_EQ(bad.runs, 1);
    // The flag is cleared before the pass runs, so a failed pass is not repeated until someone
    // asks again.
    container->setPending(true);
    EXPECT_NO_THROW(container->tick(100));
    EXPECT_EQ(bad.runs, 2);
    EXPECT_EQ(errorsNaming(log, "Logic object Bad failed: "), 1u);
}

TEST_F(LogicContainerTest, ARebuildThatThrowsLeavesNoPartialOrder)
{
    CountingLogic& a = counter("A");
    counter("B");
    ASSERT_TRUE(wire("A", "out", "B", "in"));
    a.throwOther = true;
    // The throw comes while the order is being built and holds just A. If that part were kept, the
    // next run would take it for a full order and answer 1 without running B.
    EXPECT_ANY_THROW(container->run());
    EXPECT_TRUE(container->runOrder().empty());
    EXPECT_EQ(container->run(), 2);
}

// A child whose tick fails is a failed object of its pass: the children
// after it are still ticked and the pass still runs every object of the
// order. A step then throws the failure; a timed tick has nobody to answer.
class LogicContainerTickFailureTest : public LogicContainerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogicContainerTickFailureTest, AFailedTickStopsNeitherTheOtherTicksNorThePass)
{
    const bool manual = GetParam();
    // Set before the objects exist, and it also puts the accumulated time at zero in both
    // variants.
    container->setManualStep(manual);
    CountingLogic& bad = counter("Bad");
    CountingLogic& next = counter("Next");
    CountingLogic& last = counter("Last");
    ASSERT_TRUE(wire("Bad", "out", "Next", "in"));
    ASSERT_TRUE(wire("Next", "out", "Last", "in"));
    bad.throwOnTick = true;
    LogCapture log;
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        if (manual) {
            EXPECT_THROW(container->step(100), BadParameterException);
        } else {
            // Needed in the second round, since the first pass cleared the flag.
            container->setPending(true);
            EXPECT_NO_THROW(container->tick(100));
        }
        for (const CountingLogic* o : {&bad, &next, &last}) {
            // Each round gives 100 ms to every object, so the second expects 200, also for the one
            // whose tick throws.
            EXPECT_EQ(o->ticked, 100u * pass) << o->getName();
            EXPECT_EQ(o->runs, pass) << o->getName();
        }
        EXPECT_EQ(runOrderNames(), (std::vector<std::string>{"Bad", "Next", "Last"}));
        // A step never adds to this time, and a timed pass sets it back to zero.
        EXPECT_EQ(container->accumulatedTime(), 0);
    }
    // The first tick logs Bad before any order exists. Building the order does not forget that, so
    // the second round stays silent.
    EXPECT_EQ(errorsNaming(log, "Logic object Bad failed: "), 1u) << "once until the order is built again";
    bad.throwOnTick = false;
    if (manual) {
        EXPECT_EQ(container->step(100), 3) << "a step without failures answers its count";
    }
}

// Bool yields false and true, so the same body runs once with timed ticks and once with steps.
INSTANTIATE_TEST_SUITE_P(StepAndTimedTick, LogicContainerTickFailureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ManualStep" : "TimedTick";
                         });

} // namespace
} // namespace XModel
