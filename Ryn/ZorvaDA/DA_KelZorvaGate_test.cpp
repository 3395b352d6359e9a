/*
 * Tests the gate through a simulated host whose link records frames instead of sending them. A
 * test sets parameters or polls, inspects the recorded frames, and builds the responses itself
 * from the request bytes, so it decides when an answer arrives and what it holds. GateTest
 * supplies a resolved gate with an empty record. The write failure test sets up its own host,
 * because it needs a log and a dispatcher that holds back the answers.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaGate.h"

#include "Log/testsupport/RecordingLog.h"
#include "Ryn/RynDACommon/testsupport/HostCreator.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"
#include "Ryn/RynDACommon/testsupport/XtpFrameView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One recorded frame. The accessors read the raw bytes, so expectations on offset and value check
// what really goes onto the link. The float is copied from its bits with memcpy, with no numeric
// conversion.
struct Frame {
    std::uint64_t handle;
    Bytes bytes;
    std::uint8_t id() const { return bytes[0]; }
    std::uint32_t offset() const { return ryntest::frameOffset(bytes.data()); }
    float word(std::size_t i = 0) const
    {
        const std::uint32_t bits = ryntest::frameWordBits(bytes.data(), i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

struct FrameLink : ryn::XtpDeviceLink {
    std::vector<Frame> frames;
    // Not empty: each send throws with this text, as a link that is down.
    std::string refusal;
    // Copies the bytes, as the pointer need not outlive the call. In the refusing state nothing is
    // recorded.
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override
    {
        if (!refusal.empty())
            throw std::runtime_error(refusal);
        frames.push_back({handle, Bytes(data, data + length)});
    }
};

using Owner = ryntest::RecordingOwner;

// A read response: the request's id and address, then the words.
Bytes wordsFor(const Frame& request, const std::vector<float>& words)
{
    // The first eleven bytes of the request are echoed, which ties the response to the address
    // that was asked for.
    Bytes b(request.bytes.begin(), request.bytes.begin() + 11);
    for (float w : words) {
        std::uint32_t bits;
        std::memcpy(&bits, &w, 4);
        // Low byte first, independent of the byte order of the machine running the test.
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return b;
}

// The gate is declared last and so destroyed first, while the owner, link and host it points to
// still exist.
struct GateTest : ::testing::Test {
    ryntest::SimRynHost host;
    FrameLink link;
    Owner owner;
    std::unique_ptr<zorva::DA_KelZorvaGate> gate;

    GateTest()
    {
        host.deviceIds["dev"] = 2;
        // 0x0102 is 258, the object number that shows up in the address text of the failure
        // messages below.
        host.objects[{2, "gate1"}] = 0x0102;
        host.addresses["/dev/po/gate"] = "dev:0:1:gate1:0";
        host.transport().setLink(2, &link);
        gate = makeGate(1);
    }
    // The host is declared before the link and outlives it, so its transport must let go of the
    // link pointer first.
    ~GateTest() override { host.transport().setLink(2, nullptr); }

    // The property is set before resizeParameters, so that the controls get their width from it,
    // and before initialize, which sizes the meter block. The activation writes are then cleared
    // from both records, so a test sees only what it causes itself. Those writes stay unanswered
    // in the transport.
    std::unique_ptr<zorva::DA_KelZorvaGate> makeGate(unsigned sets)
    {
        auto g = std::make_unique<zorva::DA_KelZorvaGate>(&host, 3, "gate", nullptr);
        g->setParentPO(&owner);
        g->setProperty("sets", XModel::AnyValue(sets));
        g->resizeParameters();
        g->initialize();
        g->sendAllParameters();
        link.frames.clear();
        owner.handed.clear();
        return g;
    }
    // Treats block as the object's readable words and answers each recorded frame with the part it
    // asked for. A request at byte 40 for 20 bytes gets words 10 to 14. The end is limited to the
    // block's size, so a short block gives a short response.
    void answerReads(const std::vector<float>& block)
    {
        // The record is copied and emptied before anything is delivered, so frames sent in
        // reaction to an answer are not mixed with these.
        const std::vector<Frame> reads = link.frames;
        link.frames.clear();
        for (const Frame& f : reads) {
            const std::size_t from = f.offset() / 4;
            const std::size_t n = f.bytes[11] / 4;
            std::vector<float> words(block.begin() + static_cast<long>(from),
                                     block.begin() + static_cast<long>(std::min(block.size(), from + n)));
            const Bytes r = wordsFor(f, words);
            host.transport().deliver(f.handle, r.data(), r.size());
        }
    }
};

TEST_F(GateTest, ActivationWritesEveryControlWordOnce)
{
    // Built by hand, because makeGate would clear the very frames this test counts.
    auto g = std::make_unique<zorva::DA_KelZorvaGate>(&host, 3, "gate", nullptr);
    g->setParentPO(&owner);
    g->initialize();
    ASSERT_TRUE(g->isAddressResolved());
    g->sendAllParameters();
    // p_threshold .. p_manual_open: nine words; no meter, no port.
    ASSERT_EQ(link.frames.size(), 9u);
    EXPECT_EQ(link.frames[0].offset(), 0u);
    EXPECT_FLOAT_EQ(link.frames[0].word(), -60.0f);
    EXPECT_EQ(link.frames[1].offset(), 4u);
    EXPECT_FLOAT_EQ(link.frames[1].word(), 20.0f) << "0.02 s in milliseconds";
    // With manual open off, this ninth frame carries the threshold value once more; the word is
    // written twice during activation, first by id 0 and then by id 8.
    EXPECT_EQ(link.frames[8].offset(), 0u) << "manual open shares the threshold word";
    EXPECT_EQ(owner.handed.size(), 9u) << "each also handed to the processing object";
}

TEST_F(GateTest, ManualOpenForcesTheThresholdAndCorrectsTheLevel)
{
    gate->setParameterNumber(0, -40.0, {0, 0});
    gate->setParameterNumber(8, 1.0, {0, 0});
    ASSERT_EQ(link.frames.size(), 2u);
    EXPECT_FLOAT_EQ(link.frames[0].word(), -40.0f);
    EXPECT_FLOAT_EQ(link.frames[1].word(), -120.0f);

    gate->poll(0);
    // 75 above the forced -120 is a signal at -45, which is five below the user's threshold of
    // -40.
    answerReads({75.0f, 0.0f});
    gate->updateMeters(9, {0, 0});
    EXPECT_DOUBLE_EQ(gate->getParameter(9).getAsDouble({0, 0}), -5.0) << "75 - (-40 + 120)";

    gate->setParameterNumber(8, 0.0, {0, 0});
    // Only one frame, since answerReads emptied the record. The value comes from the threshold
    // parameter, which manual open left alone.
    ASSERT_EQ(link.frames.size(), 1u);
    EXPECT_FLOAT_EQ(link.frames[0].word(), -40.0f) << "the stored threshold again";
}

TEST_F(GateTest, TimesGoInMillisecondsAndSwitchesAsFloats)
{
    gate->setParameterNumber(6, 1.0, {0, 0});
    gate->setParameterNumber(3, 1.5, {0, 0});
    gate->setParameterNumber(4, 12.0, {0, 0});
    ASSERT_EQ(link.frames.size(), 3u);
    // Offsets are in bytes: bypass is word 6, so 24, and hold is word 3, so 12.
    EXPECT_EQ(link.frames[0].offset(), 24u);
    EXPECT_FLOAT_EQ(link.frames[0].word(), 1.0f);
    EXPECT_EQ(link.frames[1].offset(), 12u);
    EXPECT_FLOAT_EQ(link.frames[1].word(), 1500.0f);
    EXPECT_FLOAT_EQ(link.frames[2].word(), 12.0f);
}

TEST_F(GateTest, MetersAndPortsSendNothingButStillReachTheParent)
{
    // Id 9 has a place in kWord but no value to write, and id 14, a port, lies past the table.
    // Both take the path that skips the write and still reaches the base call.
    EXPECT_TRUE(gate->sendParameter(gate->getParameter(9), {0, 0}, true));
    EXPECT_TRUE(gate->sendParameter(gate->getParameter(14), {0, 0}, true));
    EXPECT_TRUE(link.frames.empty());
    EXPECT_EQ(owner.handed.size(), 2u);
}

TEST_F(GateTest, OpenOnlyAtExactlyOne)
{
    auto two = makeGate(2);
    // The fourth word is the open state of the second set. A value just below 1 must not count as
    // open, and the second round shows that one open set is enough for the whole gate.
    for (float w : {0.999f, 1.0f}) {
        two->poll(0);
        answerReads({0.0f, 0.0f, 0.0f, w});
        two->updateMeters(10, {0, 0});
        EXPECT_EQ(two->getParameter(10).getAsDouble({0, 0}), w == 1.0f ? 1.0 : 0.0) << w;
    }
    EXPECT_FALSE(owner.handed.empty()) << "the open state is handed on";
}

TEST_F(GateTest, NoSetsMeansNoReadsAndTheLowestLevel)
{
    // With zero sets the meter block is empty, so poll has nothing to request and updateMeters
    // falls back to its starting value, which is not 1.0 and so reads as closed.
    auto none = makeGate(0);
    EXPECT_TRUE(none->meters().empty());
    none->poll(0);
    EXPECT_TRUE(link.frames.empty());
    none->updateMeters(9, {0, 0});
    EXPECT_DOUBLE_EQ(none->getParameter(9).getAsDouble({0, 0}), -30.0) << "the lowest float, limited";
    none->updateMeters(10, {0, 0});
    EXPECT_EQ(none->getParameter(10).getAsDouble({0, 0}), 0.0);
}

TEST_F(GateTest, ACompletionCopiesOnlyTheWordsAskedForAndStillInside)
{
    // Five sets make ten floats, which fit into one request. The answer holds twelve, two more
    // than asked for, and the block shrinks to four before it arrives. Only those four may be
    // written; copying by the request's or the answer's length would run past the vector's end.
    auto five = makeGate(5);
    five->poll(0);
    ASSERT_EQ(link.frames.size(), 1u);
    std::vector<float> twelve(12, 7.0f);
    const Bytes r = wordsFor(link.frames[0], twelve);
    const std::uint64_t handle = link.frames[0].handle;
    five->setProperty("sets", XModel::AnyValue(2u));
    five->initialize();
    host.transport().deliver(handle, r.data(), r.size());
    ASSERT_EQ(five->meters().size(), 4u) << "shrunk while the read was out";
    for (float v : five->meters())
        EXPECT_EQ(v, 7.0f);
}

TEST_F(GateTest, AnUnresolvedGateDoesNotPoll)
{
    // Emptied after the fixture's own gate was resolved, so only the new one fails to find its
    // address. Both the poll and the control writes must then stay off the link.
    host.addresses.clear();
    auto g = std::make_unique<zorva::DA_KelZorvaGate>(&host, 3, "gate", nullptr);
    g->setParentPO(&owner);
    g->initialize();
    g->poll(0);
    g->sendAllParameters();
    EXPECT_TRUE(link.frames.empty());
}

TEST_F(GateTest, AResponseAfterTheGateWentDoesNothing)
{
    gate->poll(0);
    ASSERT_EQ(link.frames.size(), 1u);
    const Frame f = link.frames[0];
    gate.reset();
    const Bytes r = wordsFor(f, {1.0f, 1.0f});
    // The activation writes are still pending as well, so the test compares the count before and
    // after instead of expecting zero.
    const std::size_t before = host.transport().pendingCount();
    host.transport().deliver(f.handle, r.data(), r.size());
    EXPECT_EQ(host.transport().pendingCount(), before - 1) << "taken and dropped, the mirror being gone";
}

// A word write that fails is told on the host's log where its answer
// arrives (here the device thread, which the dispatcher queues for), not
// on the setter's thread, which neither waits nor hears of it: the
// abstraction's path and type, the word's address and the reason. An
// acknowledged write tells nothing. The clock stands still, so no timer
// thread fails a request behind the test's back.
TEST(GateWrites, AFailedWordWriteIsLoggedWhereItsAnswerArrives)
{
    auto log = std::make_shared<XModel::testsupport::RecordingLog>();
    // The fixed clock is handed over at construction, and the log is shared so the test can read
    // what the host writes to it.
    ryntest::SimRynHost host(log, {.now = [] { return ryn::XtpTransport::Clock::time_point{}; }});
    FrameLink link;
    ryntest::RecordingOwner owner;
    std::vector<std::function<void()>> deviceThread;
    host.deviceIds["dev"] = 2;
    host.objects[{2, "gate1"}] = 0x0102;
    host.addresses["/dev/po/gate"] = "dev:0:1:gate1:0";
    host.transport().setLink(2, &link);
    // Work is queued here instead of run, so the test can look at the state between the arrival of
    // an answer and its handling.
    host.transport().setDispatcher(
        [&deviceThread](std::uint8_t, std::function<void()> work) { deviceThread.push_back(std::move(work)); });
    const auto runDeviceThread = [&deviceThread] {
        // The queue is swapped out before it is run, so work that queues more does not disturb the
        // loop; the new items wait for the next call.
        for (const std::function<void()>& work : std::exchange(deviceThread, {}))
            work();
    };
    const auto failures = [&log] { return log->starting("Device abstraction "); };
    {
        zorva::DA_KelZorvaGate gate(&host, 3, "gate", nullptr);
        gate.setParentPO(&owner);
        gate.resizeParameters();
        gate.initialize();
        gate.sendAllParameters();
        // Every activation write is acknowledged first, so that the pending count starts at zero
        // and later failures can only come from the writes below.
        for (const Frame& f : std::exchange(link.frames, {})) {
            Bytes ack(f.bytes.begin(), f.bytes.begin() + 11);
            ack.push_back(4);
            host.transport().deliver(f.handle, ack.data(), ack.size());
        }
        runDeviceThread();
        ASSERT_EQ(host.transport().pendingCount(), 0u);

        gate.setParameterNumber(3, 1.5, {0, 0});
        gate.setParameterNumber(0, -40.0, {0, 0});
        // Frame 0 is the hold time and is acknowledged; frame 1 is the threshold and is refused.
        // One log entry therefore also shows that the acknowledged write stays silent.
        ASSERT_EQ(link.frames.size(), 2u);
        Bytes ack(link.frames[0].bytes.begin(), link.frames[0].bytes.begin() + 11);
        ack.push_back(4);
        host.transport().deliver(link.frames[0].handle, ack.data(), ack.size());
        const Bytes refused{0xED, 0x07, 0x01};
        host.transport().deliver(link.frames[1].handle, refused.data(), refused.size());
        EXPECT_TRUE(failures().empty()) << "told where the answer is handled, not where it is received";
        runDeviceThread();
        ASSERT_EQ(failures().size(), 1u) << log->all();
        EXPECT_EQ(failures()[0].level, XModel::Log::Error);
        EXPECT_EQ(failures()[0].channel, "Ryn");
        EXPECT_EQ(failures()[0].text, "Device abstraction /dev/po/gate (KelZorvaGateDA): write of 1 word to "
                                      "2:0:1:258:0 at byte offset 0 failed: XtpProtocolException: received "
                                      "XtpError response with reason = 7");

        link.refusal = "link down";
        // The link throws inside the send, yet the setter returns normally and the failure takes
        // the same queued path. Byte offset 16 is word 4, the range.
        EXPECT_NO_THROW(gate.setParameterNumber(4, 12.0, {0, 0})) << "the setter is not told";
        runDeviceThread();
        ASSERT_EQ(failures().size(), 2u) << log->all();
        EXPECT_EQ(failures()[1].text, "Device abstraction /dev/po/gate (KelZorvaGateDA): write of 1 word to "
                                      "2:0:1:258:0 at byte offset 16 failed: link down");

        link.refusal.clear();
        gate.setParameterNumber(3, 2.0, {0, 0});
        // This hold write is left unanswered on purpose, so it is still pending when the gate is
        // destroyed at the end of the block.
        ASSERT_EQ(host.transport().pendingCount(), 1u);
    }
    // The gate is gone: a failure that arrives later is still told, from
    // what the write kept.
    host.transport().setLink(2, nullptr);
    // Removing the link fails the pending write, but the report waits in the queue until it is run
    // here. It names path, type and offset although the gate no longer exists.
    runDeviceThread();
    ASSERT_EQ(failures().size(), 3u) << log->all();
    EXPECT_EQ(failures()[2].text, "Device abstraction /dev/po/gate (KelZorvaGateDA): write of 1 word to "
                                  "2:0:1:258:0 at byte offset 12 failed: XTP link to device id[2] lost");
    // The dispatcher holds a reference to deviceThread, which is destroyed before the host, so it
    // is removed while both exist.
    host.transport().setDispatcher(nullptr);
}

TEST(GateConfigure, ChannelsAndSidechainShapeTheBuffers)
{
    // No host and no initialize are needed, since configure reads only the properties.
    zorva::DA_KelZorvaGate g(nullptr, 0, "compilerDA", nullptr);
    EXPECT_EQ(g.getTypeName(), "KelZorvaGateDA");
    g.setProperty("channels", XModel::AnyValue(2u));
    g.setProperty("sidechain", XModel::AnyValue(1u));
    const XModel::DspObjectConfig c = g.configure("g1", XModel::DspSettings{});
    EXPECT_EQ(c.TypeId, "4006");
    // Two channels take inputs 0 and 1, and the sidechain adds input 2 without a matching output.
    EXPECT_EQ(c.InputBuffers, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(c.OutputBuffers, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(c.Properties.at("NumElements").get<int>(), 1);
    EXPECT_EQ(c.Properties.at("Mode").get<int>(), 1);
    // The same number as before, but signed: the property is checked for its type, not converted.
    g.setProperty("sidechain", XModel::AnyValue(1));
    EXPECT_THROW(g.configure("g1", XModel::DspSettings{}), XModel::AnyValueTypeException);
}

// A block of any length, to see how a poll splits it.
class BlockDA : public ryn::DA_OAryn {
public:
    // Takes the declaration from the caller, so a test can use a bare one with no parameters of
    // its own.
    BlockDA(ryn::RynHost* host, const XModel::DeviceAbstractionInterface& d)
        : ryn::DA_OAryn(host, 1, "gate", d, nullptr)
    {
    }
    void poll(std::uint32_t) override { pollMeterBlock(); }
    std::vector<float>& block() { return meterBlock(); }
};

TEST_F(GateTest, ABlockOf25FloatsIsReadAs10And10And5)
{
    XModel::DeviceAbstractionInterface declaration("Block");
    BlockDA da(&host, declaration);
    da.setParentPO(&owner);
    da.initialize();
    // The block is sized by hand after initialize, as this class does not derive its length from a
    // property.
    da.block().assign(25, 0.0f);
    da.poll(0);
    ASSERT_EQ(link.frames.size(), 3u);
    // A single read covers at most ten floats, 40 bytes, so 25 floats need three reads. Each
    // offset is the sum of the lengths before it, and the last read asks only for the remaining
    // five floats, 20 bytes.
    const std::uint32_t offsets[] = {0, 40, 80};
    const std::uint8_t bytes[] = {40, 40, 20};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(link.frames[i].id(), 0x6A);
        EXPECT_EQ(link.frames[i].offset(), offsets[i]);
        EXPECT_EQ(link.frames[i].bytes[11], bytes[i]);
    }
}

TEST_F(GateTest, ACreatorMakesTheGateWithItsHostForARunningDevice)
{
    XModel::DeviceAbstractionFactory factory;
    // The creator carries the host, because the factory's create call has no argument for it.
    ryntest::HostCreator creator(&host);
    creator.add<zorva::DA_KelZorvaGate, zorva::DA_KelZorvaGateInterface>();
    factory.addCreator(&creator);
    EXPECT_EQ(factory.getInterface("KelZorvaGateDA").getName(), "KelZorvaGateDA");
    std::unique_ptr<XModel::DeviceAbstraction> made =
        factory.create(XModel::ValueMap{}, 3, "gate", "KelZorvaGateDA", &owner, XModel::ValueMap{});
    auto* g = dynamic_cast<zorva::DA_KelZorvaGate*>(made.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->host(), &host);
    EXPECT_TRUE(g->isAddressResolved()) << "initialised by the factory, resolved through the host";
    g->sendAllParameters();
    // Nine frames, one per control, also show that the factory itself had not sent any: the
    // fixture's record was empty before.
    EXPECT_EQ(link.frames.size(), 9u);
}

} // namespace
