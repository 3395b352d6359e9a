/*
 * Drives devices through the exported C functions and checks the outcome in the device manager,
 * the API log and the requests a host receives. The shared fixture makes two contexts that know
 * the same small class, and the tests create devices in them and activate design texts on these.
 * Where a device has to answer a peer or be removed while it runs, HostDrain plays the host on a
 * thread of its own, started once the service has been switched on. The later tests add classes
 * whose build or completion fails and compare the device's tree before and after the failure.
 */
#include "Console/ConsolePath.h"
#include "Console/ConsolePathElement.h"
#include "Console/QuintrelConsole.h"
#include "ParameterCore/ParameterBase.h"
#include "DeviceManager/DeviceManager.h"
#include "Host/HostRequest.h"
#include "Link/ICMessageCodec.h"
#include "Link/XModelDeviceQueue.h"
#include "Storage/MemDataBlockProvider.h"
#include "ModelInterface/ModelInterface.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;

// The range of -40 to 0 holds the levels -12 and -3 that later designs set and read back.
const char* const kClass = R"(<ProcessingObject Version="1" ClassName="velmor.test.Amp">)"
                           R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/>)"
                           R"(</ProcessingObject>)";

// The name goes into the XML as it is, so it must hold no quotes or markup characters. The device
// element has no members, so the tree is the top object with its Level alone.
std::string design(const std::string& deviceName)
{
    return R"(<Design Version="1" Name="d"><QuintrelDevice Name=")" + deviceName +
           R"(" ClassName="velmor.test.Amp"></QuintrelDevice></Design>)";
}

// One request as the host heard it. The kind is the plain number of a HostRequestKind, and data is
// a copy of its own, so a request can be looked at long after the callback that brought it has
// returned.
struct Request {
    std::int32_t kind;
    std::int32_t device;
    std::int32_t connection;
    std::string data;
};

// The host's side of the request queue on a thread of its own, as a real
// host drains it: every request is kept, and a device removal is answered
// with "onCloseAll" for that device unless told not to. A wait that timed
// out is called with kind 0 and no request, and is not kept: on a loaded
// machine it can fall between a device's replies.
class HostDrain {
public:
    explicit HostDrain(bool answerRemovals = true) : answer_(answerRemovals)
    {
        // The thread starts in the constructor's body, when the flag, the mutex and the list it
        // uses at once are all constructed.
        thread_ = std::thread([this] {
            // The callback is a plain function and is given no pointer to the drain, so the thread
            // notes its drain here before the first wait. It depends on the callback being called
            // on the thread that waits.
            current = this;
            // The wait is bounded, so the flag is looked at again even when no request comes, and
            // the destructor's join can end.
            while (!done_.load())
                libRouterRequestWaitFor(20, &hear);
        });
    }
    ~HostDrain()
    {
        // The flag has to be set before the join, or the loop would go on and the join would not
        // return. After the join no callback can reach the members any more.
        done_.store(true);
        thread_.join();
    }
    std::vector<Request> requests()
    {
        // A copy is handed out under the lock, so a test can walk the requests while the drain's
        // thread goes on adding to the list.
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // Counts in a copy of the list. Requests are only ever appended, so the count of a kind never
    // falls, which the polling loops of the tests rely on.
    std::size_t count(std::int32_t kind)
    {
        std::size_t n = 0;
        for (const Request& r : requests())
            n += r.kind == kind ? 1 : 0;
        return n;
    }

private:
    static void hear(std::int32_t kind, std::int32_t device, std::int32_t connection, const char* data,
                     std::int32_t length)
    {
        if (kind == 0)
            return;
        {
            // The lock covers the append alone. It is free again before the close is reported
            // below, so the call back into the library is made without it and a test asking for
            // the requests is not held up.
            std::lock_guard lock(current->mutex_);
            // The text is built from the pointer and the length, so a reply in a binary encoding
            // is kept whole even when it has zero bytes in it.
            current->heard_.push_back({kind, device, connection, std::string(data, static_cast<std::size_t>(length))});
        }
        // The request is recorded before it is answered. A destroy that waited for this answer
        // therefore returns with the removal already in the list, and a test may count it right
        // away.
        if (kind == static_cast<std::int32_t>(HostRequestKind::DeviceRemoved) && current->answer_)
            libOnCloseAll(device);
    }
    static thread_local HostDrain* current;

    // Set before the thread starts and never changed, so the callback reads it without the lock.
    bool answer_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<Request> heard_;
    std::thread thread_;
};
// Null on a thread that is not a drain's; each drain thread has its own value, so two drains would
// not mix their requests.
thread_local HostDrain* HostDrain::current = nullptr;

// A peer's "get" of the path on a JSON connection through the host, once the
// device answered: the text of the value in the reply the host was asked to
// send back on that connection.
std::string peerGet(HostDrain& host, std::int32_t device, const std::string& path)
{
    // The same number is used to accept, encode and decode, because the codec picks the encoding
    // by the connection.
    constexpr std::int32_t kConnection = -4;
    EXPECT_TRUE(libOnAccept(device, kConnection, "peer"));
    ICMessageGet get;
    get.path = path;
    const std::string bytes = encodeICMessage(kConnection, get);
    EXPECT_TRUE(libOnRouteMessage(device, kConnection, bytes.data(), static_cast<int32_t>(bytes.size())));
    // Polls until the first Send is heard, so the device must be running and the service switched
    // on before the call.
    while (host.count(static_cast<std::int32_t>(HostRequestKind::Send)) == 0)
        std::this_thread::yield();
    // Takes the very first request of any kind, so the drain has to be a new one that has heard
    // nothing before. That is why each caller makes its own drain just ahead of the call.
    const Request reply = host.requests().front();
    EXPECT_EQ(reply.device, device);
    EXPECT_EQ(reply.connection, kConnection);
    // The cast is not checked: the first reply is taken to be the answer to the get. A null record
    // gives the text "(no reply)", so the caller's comparison fails with something readable.
    const auto decoded = std::static_pointer_cast<ICMessageGetRsp>(
        decodeICMessage(kConnection, reply.data.data(), reply.data.size()));
    return decoded ? decoded->value.value.toString() : std::string("(no reply)");
}

// Both contexts know the same class, so a device name can be tried in one and then in the other
// with nothing else being different.
class DeviceExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = libContextCreate(0);
        other = libContextCreate(0);
        libXDataFreePointer(libContextAddClassXML(context, kClass, false));
        libXDataFreePointer(libContextAddClassXML(other, kClass, false));
    }
    void TearDown() override
    {
        // The service goes off first: a device still in a context is then removed without a
        // request to the host, whose drain has ended with the test. The service and the time-out
        // belong to the whole process, so both are put back for the next test.
        libRouterServiceActive(false);
        DeviceManager::instance().setRemovalTimeout(std::chrono::milliseconds(10000));
        libContextDestroy(other);
        libContextDestroy(context);
    }
    // A context of 0 stands for the fixture's first one. The result is 0 when the device is
    // refused.
    std::int32_t create(const std::string& name, std::int32_t tick = 0, std::int32_t in = 0)
    {
        return libDeviceCreate(in == 0 ? context : in, name.c_str(), "velmor.test.Amp", tick);
    }

    std::int32_t context = 0;
    std::int32_t other = 0;
};

TEST_F(DeviceExportsTest, NamesAreUniqueWithinAContext)
{
    const std::int32_t first = create("amp");
    ASSERT_NE(first, 0);
    EXPECT_EQ(create("amp"), 0);
    EXPECT_NE(create("amp", 0, other), 0) << "the same name in another context";
    // A context handle that was never given out is refused with 0, like a taken name.
    EXPECT_EQ(libDeviceCreate(987654, "x", "velmor.test.Amp", 0), 0);
    EXPECT_EQ(create("negative", -1), 0) << "a negative tick period is refused";
    // A refused device leaves no name behind. The lookup goes through the first device, since a
    // sibling is sought from a device's handle.
    EXPECT_EQ(libContextFindSibling(first, "negative"), 0);

    const std::int32_t second = create("amp2");
    // A device may be renamed to the name it has, while the name of its neighbour is refused.
    // After the third rename the lookup finds the new name and no longer the old one.
    EXPECT_TRUE(libDeviceRename(first, "amp"));
    EXPECT_FALSE(libDeviceRename(first, "amp2"));
    EXPECT_TRUE(libDeviceRename(first, "amp3"));
    EXPECT_EQ(libContextFindSibling(second, "amp3"), first);
    EXPECT_EQ(libContextFindSibling(second, "amp"), 0);
    ApiLogScope log;
    EXPECT_FALSE(libDeviceRename(424242, "x"));
    EXPECT_NE(log.lines().find("Error: libDeviceRename: handle: 424242, error: invalid handle"), std::string::npos);
}

// "n.N<i>" holds two members of "n.N<i-1>": at depth 21, 2^22 - 1 objects,
// above what a device holds. Activating a device of that class, or a design
// with such a member, is refused before anything is built, and the host
// reads why.
TEST_F(DeviceExportsTest, ADesignOfMoreObjectsThanADeviceHoldsIsRefused)
{
    // A class at depth i makes 2^(i+1) - 1 objects: 1 for N0, 3 for N1, 7 for N2. N19 comes to
    // exactly 1048575, the limit itself, so N20 is already past it and N21, with 4194303, lies
    // well above.
    constexpr int kDepth = 21;
    libXDataFreePointer(libContextAddClassXML(
        context,
        R"(<ProcessingObject Version="1" ClassName="n.N0"><Parameter Name="Gain" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/></ProcessingObject>)",
        false));
    for (int i = 1; i <= kDepth; ++i) {
        const std::string inner = "n.N" + std::to_string(i - 1);
        const std::string xml = R"(<ProcessingObject Version="1" ClassName="n.N)" + std::to_string(i) +
                                R"("><ObjectInstance Name="a" ClassName=")" + inner +
                                R"("/><ObjectInstance Name="b" ClassName=")" + inner + R"("/></ProcessingObject>)";
        libXDataFreePointer(libContextAddClassXML(context, xml.c_str(), false));
    }
    const std::string refusal = "Class \"n.N21\" makes more than 1048575 objects, the most a device holds";
    const std::int32_t big = libDeviceCreate(context, "big", "n.N21", 0);
    const std::int32_t amp = create("amp");
    // Creating the device with the huge class works; its members are counted only at the
    // activation.
    ASSERT_NE(big, 0);
    ASSERT_NE(amp, 0);
    // The huge class is tried as the device's own class and as a member of a small one. Both
    // refusals name n.N21, so one expected text serves for the two.
    const std::pair<std::int32_t, std::string> designs[] = {
        {big, R"(<Design Version="1" Name="d"><QuintrelDevice Name="big" ClassName="n.N21"/></Design>)"},
        {amp, R"(<Design Version="1" Name="d"><QuintrelDevice Name="amp" ClassName="velmor.test.Amp">)"
              R"(<ObjectInstance Name="Big" ClassName="n.N21"/></QuintrelDevice></Design>)"},
    };
    for (const auto& [device, design] : designs) {
        ApiLogScope log;
        EXPECT_FALSE(libDeviceActivateDesignFile(device, design.c_str(), 15)) << design;
        const std::string lines = log.lines();
        EXPECT_NE(lines.find("Error: libDeviceActivateDesignFile: handle: " + std::to_string(device)),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find(refusal), std::string::npos) << lines;
    }
}

TEST(DeviceOptionsTest, FlagsKeepTheirPartsOutOfTheOptionsWord)
{
    // Flag 1 takes 0x0001 out of both words and flag 2 takes out 0x00C0, while flag 4 leaves
    // 0x00E1 of either. The three results share the bit 0x0020, yet flags 7 give 0, so the
    // combination is a case of its own. Flag 8 changes nothing: 8 gives the words of 0, and 15
    // those of 7.
    const struct {
        std::uint32_t flags;
        std::uint32_t records;
        std::uint32_t text;
    } cases[] = {{0, 0x01F7, 0x37F7}, {1, 0x01F6, 0x37F6}, {2, 0x0137, 0x3737}, {4, 0x00E1, 0x00E1},
                 {7, 0, 0},       {15, 0, 0},          {8, 0x01F7, 0x37F7}};
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceManager::optionsWord(c.flags, DeviceManager::kDesignRecordBase), c.records) << c.flags;
        EXPECT_EQ(DeviceManager::optionsWord(c.flags, DeviceManager::kDesignTextBase), c.text) << c.flags;
    }
}

TEST_F(DeviceExportsTest, BeginBuildsAndKeepsTheDesignTextButStartsNothing)
{
    const std::int32_t amp = create("amp");
    const std::string text = design("amp");
    ASSERT_TRUE(libDeviceActivateDesignBegin(amp, text.c_str()));
    ICDevice* device = DeviceManager::instance().getDevice(amp);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->dataBlockStore()->hasDataBlock("/DesignFile"));
    auto block = device->dataBlockStore()->openRead("/DesignFile");
    // The string is given the block's size first, because the read fills memory that must already
    // be there.
    std::string stored(block->size(), '\0');
    block->read(stored.data(), block->size());
    EXPECT_EQ(stored, text);
    EXPECT_NE(DeviceManager::instance().deviceConsole(amp), nullptr);
    EXPECT_FALSE(DeviceManager::instance().deviceQueue(amp)->workerRunning());

    // Completing still leaves the worker stopped; on this road only the business logic call starts
    // it. A change that started it earlier would fail at the next line.
    EXPECT_TRUE(libDeviceActivateDesignComplete(amp));
    EXPECT_FALSE(DeviceManager::instance().deviceQueue(amp)->workerRunning());
    EXPECT_TRUE(libDeviceActivateDesignEnableBusinessLogic(amp));
    EXPECT_TRUE(DeviceManager::instance().deviceQueue(amp)->workerRunning());
    EXPECT_TRUE(device->getRootObject().isBusinessLogicEnabled());
}

TEST_F(DeviceExportsTest, ActivationRefusesWhatItCannotBuild)
{
    const std::int32_t amp = create("amp");
    // The design has a child element but none for a device, so it gets past the check for an empty
    // design and fails at the search for the device.
    const std::string bare = "<Design Version=\"1\" Name=\"d\"><Notes/></Design>";
    // The unknown handle comes with a design that has no children, and the log still names the
    // handle: it is refused ahead of the text. A bad handle is logged as "error", a bad design as
    // "exception".
    const struct {
        std::int32_t handle;
        const char* text;
        const char* line;
    } cases[] = {
        {555555, "<Design/>", "Error: libDeviceActivateDesignFile: handle: 555555, error: invalid handle"},
        {amp, bare.c_str(), "exception: The design has no device element"},
    };
    for (const auto& c : cases) {
        ApiLogScope log;
        EXPECT_FALSE(libDeviceActivateDesignFile(c.handle, c.text, 0)) << c.line;
        const std::string lines = log.lines();
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    }
    {
        ApiLogScope log;
        EXPECT_FALSE(libDeviceActivateDesignBegin(amp, bare.c_str()));
        EXPECT_NE(log.lines().find("Error: libDeviceActivateDesignBegin"), std::string::npos);
    }
    // Neither refused text was stored, although the one-call activation and the begin were both
    // tried.
    EXPECT_FALSE(DeviceManager::instance().getDevice(amp)->dataBlockStore()->hasDataBlock("/DesignFile"));
    EXPECT_EQ(DeviceManager::instance().deviceConsole(amp), nullptr) << "nothing was built";

    ApiLogScope log;
    // This call returns nothing, so the log is the only place where its refusal can be seen.
    libDeviceActivate(amp, "nobody", 15);
    libDeviceActivate(666666, "", 15);
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("exception: No design record for the configuration: nobody"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Error: libDeviceActivate: handle: 666666, error: invalid handle"), std::string::npos);
}

TEST_F(DeviceExportsTest, DesignFileRecordsAreChosenByDeviceName)
{
    const std::string path = ::testing::TempDir() + "device_exports_design.xml";
    {
        std::ofstream out(path);
        // The record for "amp" stands second, so taking just the first record of the file would
        // pick another device's.
        out << R"(<Design Version="1" Name="d"><QuintrelDevice Name="first" ClassName="velmor.test.Amp"/>)"
            << R"(<QuintrelDevice Name="amp" ClassName="velmor.test.Amp"/></Design>)";
    }
    libContextAddDesignFile(context, path.c_str());
    const std::int32_t amp = create("amp");
    // The configuration is named here and left empty in the second call below, where the device's
    // own name has to find the record. The flags differ as well: 0 builds only, 15 also completes
    // and starts the worker.
    libDeviceActivate(amp, "amp", 0);
    EXPECT_NE(DeviceManager::instance().deviceConsole(amp), nullptr);
    EXPECT_FALSE(DeviceManager::instance().deviceQueue(amp)->workerRunning()) << "flags 0 do not complete";
    libDeviceActivate(amp, "", 15);
    EXPECT_TRUE(DeviceManager::instance().deviceQueue(amp)->workerRunning()) << "flags 15 complete";
    std::remove(path.c_str());
}

// A running device answers a peer through the host: accepted connection,
// request bytes in, the reply out as a Send in the connection's encoding.
TEST_F(DeviceExportsTest, AnActivatedDeviceAnswersThroughTheHost)
{
    const std::int32_t amp = create("amp");
    ASSERT_TRUE(libDeviceActivateDesignFile(amp, design("amp").c_str(), 0));
    libRouterServiceActive(true);
    HostDrain host;
    // A path that leads nowhere is still answered, with an error text as the value. That alone
    // shows the whole way from the accepted connection to the worker and back.
    EXPECT_EQ(peerGet(host, amp, "/nothing/here"), "path-unknown");
    // The device is destroyed while the drain still lives, so its removal request is answered at
    // once.
    libDeviceDestroy(amp);
}

// A peer reads the device's design file through the host, block by block,
// acknowledging each as it comes.
TEST_F(DeviceExportsTest, AnActivatedDeviceServesItsDesignFileBlockByBlock)
{
    const std::int32_t amp = create("amp");
    ASSERT_TRUE(libDeviceActivateDesignFile(amp, design("amp").c_str(), 0));
    libRouterServiceActive(true);
    HostDrain host;
    ASSERT_TRUE(libOnAccept(amp, 4, "peer"));
    // An ASSERT inside the lambda leaves only the lambda, not the test, which goes on to its next
    // line.
    auto route = [&](const auto& record) {
        const std::string bytes = encodeICMessage(4, record);
        ASSERT_TRUE(libOnRouteMessage(amp, 4, bytes.data(), static_cast<int32_t>(bytes.size())));
    };
    ICMessageGetFile begin;
    begin.path = "/DesignFile";
    begin.state = "begin";
    // The design text is 110 bytes long, so blocks of at most 16 bytes need seven or more of them,
    // and the acknowledging loop is really gone through.
    begin.blocksize = 16;
    route(begin);
    std::string copy;
    std::uint64_t announced = 0;
    std::size_t seen = 0;
    for (bool ended = false; !ended;) {
        // Waits until there are more Sends than have been handled. The number seen also serves as
        // the index into all requests, which holds because nothing but Sends is expected before
        // the device is destroyed.
        while (host.count(static_cast<std::int32_t>(HostRequestKind::Send)) <= seen)
            std::this_thread::yield();
        const Request reply = host.requests()[seen++];
        const ICMessagePtr record = decodeICMessage(4, reply.data.data(), reply.data.size());
        ASSERT_TRUE(record);
        // The answer to the request itself carries the length of the file and no data. It is not a
        // block, so it is not acknowledged.
        if (record->tag == ICMessageGetFileRsp::kTag) {
            const auto& answer = static_cast<const ICMessageGetFileRsp&>(*record);
            ASSERT_EQ(answer.error, "");
            announced = answer.length;
            continue;
        }
        ASSERT_EQ(record->tag, ICMessageBlock::kTag);
        const auto& block = static_cast<const ICMessageBlock&>(*record);
        // An empty block marks the end of the file; it ends the loop and gets no acknowledgement.
        ended = block.data.empty();
        EXPECT_LE(block.data.size(), 16u);
        copy.append(reinterpret_cast<const char*>(block.data.data()), block.data.size());
        if (!ended)
            route(ICMessageBlockRsp(block.blockno));
    }
    EXPECT_EQ(copy, design("amp"));
    // The length announced at the start must match the bytes that came, so a block lost or sent
    // twice would show here as well as in the text.
    EXPECT_EQ(announced, copy.size());
    libDeviceDestroy(amp);
}

TEST_F(DeviceExportsTest, DestroyingARunningDeviceWaitsForTheHostsCloseAll)
{
    const std::int32_t amp = create("amp");
    ASSERT_TRUE(libDeviceActivateDesignFile(amp, design("amp").c_str(), 0));
    libRouterServiceActive(true);
    {
        HostDrain host;
        // The call returns only after the drain has reported the close. The drain is in an inner
        // scope to be there for the whole handshake and be gone before the checks that follow.
        libDeviceDestroy(amp);
        EXPECT_EQ(host.count(static_cast<std::int32_t>(HostRequestKind::DeviceRemoved)), 1u);
    }
    EXPECT_EQ(DeviceManager::instance().getDevice(amp), nullptr);
    // The destroyed handle cannot be used to look for siblings, so a new device in the same
    // context asks for the old name.
    EXPECT_EQ(libContextFindSibling(create("probe"), "amp"), 0);
}

TEST_F(DeviceExportsTest, DestroyWithoutAnAnsweringHostStillEnds)
{
    // The host is asked only when the service is on and the device was activated; if either is
    // missing, no request is expected. The third case has both, and there the removal has to run
    // into the time-out.
    const struct {
        bool serviceOn;
        bool activated;
        std::size_t removals;
    } cases[] = {{false, true, 0}, {true, false, 0}, {true, true, 1}};
    // The host below never answers; the removal stops the worker itself.
    DeviceManager::instance().setRemovalTimeout(std::chrono::milliseconds(50));
    int n = 0;
    for (const auto& c : cases) {
        const std::int32_t amp = create("amp" + std::to_string(n++));
        if (c.activated) {
            ASSERT_TRUE(libDeviceActivateDesignFile(amp, design("amp").c_str(), 0));
        }
        libRouterServiceActive(c.serviceOn);
        // A new drain for each case, so the count holds that case's requests only. It hears them
        // but never reports a close.
        HostDrain host(false);
        libDeviceDestroy(amp);
        EXPECT_EQ(DeviceManager::instance().getDevice(amp), nullptr);
        EXPECT_EQ(host.count(static_cast<std::int32_t>(HostRequestKind::DeviceRemoved)), c.removals)
            << c.serviceOn << c.activated;
    }
    ApiLogScope log;
    libDeviceDestroy(777777);
    EXPECT_NE(log.lines().find("Error: libDeviceDestroy: handle: 777777, error: invalid handle"), std::string::npos);
}

// A context goes with its running devices, each removal handshake answered
// by the host while the global lock is free.
TEST_F(DeviceExportsTest, DestroyingAContextRemovesItsRunningDevices)
{
    // A context of the test's own, so that the fixture's two are still there for the teardown to
    // destroy.
    const std::int32_t own = libContextCreate(0);
    libXDataFreePointer(libContextAddClassXML(own, kClass, false));
    const std::int32_t a = create("a", 0, own);
    const std::int32_t b = create("b", 0, own);
    ASSERT_TRUE(libDeviceActivateDesignFile(a, design("a").c_str(), 0));
    ASSERT_TRUE(libDeviceActivateDesignFile(b, design("b").c_str(), 0));
    libRouterServiceActive(true);
    HostDrain host;
    libContextDestroy(own);
    EXPECT_EQ(host.count(static_cast<std::int32_t>(HostRequestKind::DeviceRemoved)), 2u);
    EXPECT_EQ(DeviceManager::instance().getDevice(a), nullptr);
    EXPECT_EQ(DeviceManager::instance().getDevice(b), nullptr);
}

// The device's console: made by the first activation that builds, with the
// device's own model interface and device abstractions in its listings, and
// the same console through every later activation.
TEST_F(DeviceExportsTest, TheFirstBuildMakesTheConsoleAndLaterActivationsKeepIt)
{
    DeviceManager& manager = DeviceManager::instance();
    const std::int32_t amp = create("amp");
    EXPECT_EQ(manager.deviceConsole(amp), nullptr) << "a created device has none";
    const std::string text = design("amp");
    ASSERT_TRUE(libDeviceActivateDesignBegin(amp, text.c_str()));
    QuintrelConsole* made = manager.deviceConsole(amp);
    ASSERT_NE(made, nullptr);
    ICDevice* device = manager.getDevice(amp);
    // The addresses are compared: the console must work on this device's own model interface and
    // not on another that looks alike.
    EXPECT_EQ(&made->getInterface(made->getOwnDevice()), &modelInterfaceOf(*device));
    EXPECT_TRUE(made->hasOption(ConsoleOptionDeviceAbstractions));
    EXPECT_FALSE(made->hasOption(ConsoleOptionMemberFolders));
    EXPECT_FALSE(made->hasOption(ConsoleOptionValueViews));

    ASSERT_TRUE(libDeviceActivateDesignComplete(amp));
    ASSERT_TRUE(libDeviceActivateDesignEnableBusinessLogic(amp));
    // The console is already there, and each way to activate is now gone through again. The
    // pointer compared afterwards would differ if any of them had made a new console.
    ASSERT_TRUE(libDeviceActivateDesignFile(amp, text.c_str(), 0));
    ASSERT_TRUE(libDeviceActivateDesignBegin(amp, text.c_str()));
    EXPECT_EQ(manager.deviceConsole(amp), made);

    // It reaches the rebuilt tree.
    std::lock_guard hold(device->mutex());
    // The worker has been started above, so the tree is read with the device's mutex held. A last
    // element of the parameter kind shows that the console finds Level in the tree built last.
    ConsolePath path;
    made->resolvePath("/Level", path);
    EXPECT_NE(dynamic_cast<ParameterPathElement*>(&path.last()), nullptr);
}

TEST_F(DeviceExportsTest, AOneCallActivationMakesTheConsoleToo)
{
    const std::int32_t amp = create("amp");
    ASSERT_TRUE(libDeviceActivateDesignFile(amp, design("amp").c_str(), 15));
    QuintrelConsole* made = DeviceManager::instance().deviceConsole(amp);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->hasOption(ConsoleOptionDeviceAbstractions));
}

// Shared by the two destructors below, which run deep inside the removal and have no other way to
// report to the test. The order of the entries is the order of destruction.
std::vector<std::string> removalOrder;

class RemovalRecordingDevice : public ICDevice {
public:
    using ICDevice::ICDevice;
    // The entry is made in the derived destructor's body, which runs before the base class is
    // taken down, so it marks the start of the device's end.
    ~RemovalRecordingDevice() override { removalOrder.push_back("device"); }
};

// Hands every argument on unchanged and differs only in the type it makes, so the device behaves
// like a plain ICDevice until it is destroyed.
class RecordingFactory : public IDeviceFactory {
public:
    std::unique_ptr<ICDevice> create(LibContext* context, std::int32_t handle, const std::string& className,
                                     const std::string& name, std::int32_t hostHandle) override
    {
        return std::make_unique<RemovalRecordingDevice>(context, handle, className, name, hostHandle);
    }
};

// Lives inside the console's output function and so reports the moment when the console lets that
// function go.
struct ConsoleSentinel {
    ~ConsoleSentinel() { removalOrder.push_back("console"); }
};

// Removal lets the device go before its console. The console's subscription
// listens on the device: it must be gone before the device is, or the
// console's end would reach into a freed device.
TEST_F(DeviceExportsTest, RemovalDestroysTheConsoleAfterTheDeviceWithNothingLeftOnIt)
{
    DeviceManager& manager = DeviceManager::instance();
    IDeviceFactory* platform = manager.deviceFactory();
    RecordingFactory recording;
    manager.setDeviceFactory(&recording);
    const std::int32_t amp = create("amp");
    // The former factory is put back straight after the one create and before any ASSERT can leave
    // the test. The manager would otherwise keep a pointer to a local object.
    manager.setDeviceFactory(platform);
    ASSERT_NE(amp, 0);
    ASSERT_TRUE(libDeviceActivateDesignFile(amp, design("amp").c_str(), 0));
    QuintrelConsole* console = manager.deviceConsole(amp);
    ASSERT_NE(console, nullptr);
    {
        ICDevice* device = manager.getDevice(amp);
        std::lock_guard hold(device->mutex());
        // A std::function needs a callable that can be copied, so the sentinel is held by a shared
        // pointer. All copies share one sentinel, and "console" is recorded once, when the last
        // copy goes.
        console->setOutputFunction([sentinel = std::make_shared<ConsoleSentinel>()](const std::string&) {});
        ConsolePath path;
        console->resolvePath("/Level", path);
        // Puts a real subscription on the device's parameter. Without one, the removal would have
        // nothing to take off the device, and the order would prove little.
        path.last().subscribe("/Level", false, "");
        ASSERT_EQ(console->subscriptions().size(), 1u);
    }
    // Cleared just before the destroy, so the comparison sees the entries of this removal alone.
    removalOrder.clear();
    libDeviceDestroy(amp);
    EXPECT_EQ(removalOrder, (std::vector<std::string>{"device", "console"}));
    EXPECT_EQ(manager.deviceConsole(amp), nullptr);
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

// A class whose device abstraction is of a type no factory makes: a design
// with it cannot be built.
const char* const kUnbuildableClass =
    R"(<ProcessingObject Version="1" ClassName="velmor.test.Unbuildable">)"
    R"(<DeviceAbstraction Name="Mix" ID="1" TypeName="NoSuchType"/>)"
    R"(<Parameter Name="Gain" ID="1" ClassName="velmor.common.float" Min="-100" Max="10" Default="-6">)"
    R"(<Binding DeviceAbstraction="Mix" DAParameter="Gain"/></Parameter>)"
    R"(</ProcessingObject>)";

// Trim can be built and stands ahead of Mixer, which cannot. An activation that left half its work
// behind would therefore show Trim among the device's children.
std::string unbuildableDesign(const std::string& deviceName)
{
    return R"(<Design Version="1" Name="d"><QuintrelDevice Name=")" + deviceName +
           R"(" ClassName="velmor.test.Amp"><ObjectInstance Name="Trim" ClassName="velmor.test.Amp"/>)"
           R"(<ObjectInstance Name="Mixer" ClassName="velmor.test.Unbuildable"/></QuintrelDevice></Design>)";
}

// What a host can see of a device's tree: the top object's class and
// children, and whether it runs.
struct TreeView {
    // The names are copied, so a view taken before an activation can still be compared when the
    // objects it was read from are gone. It holds no parameter values; a test that needs them
    // reads them itself.
    std::string topClass;
    std::vector<std::string> children;
    bool active;
    bool operator==(const TreeView&) const = default;
};

// Reads everything under one hold of the device's lock, so the parts of a view belong together.
// The handle must be that of a living device, as the lock is used without a check.
TreeView view(std::int32_t handle)
{
    DeviceLock locked = lockDevice(handle);
    ModelObject& top = locked.device()->getRootObject();
    TreeView seen{top.getClassId(), {}, top.isActive()};
    top.getChildNames(seen.children, internalAdminAddress);
    return seen;
}

TEST_F(DeviceExportsTest, AFailedActivationLeavesAFreshDeviceAsItWas)
{
    libXDataFreePointer(libContextAddClassXML(context, kUnbuildableClass, false));
    const std::int32_t amp = create("amp");
    const TreeView before = view(amp);
    const std::string text = unbuildableDesign("amp");
    {
        ApiLogScope log;
        EXPECT_FALSE(libDeviceActivateDesignFile(amp, text.c_str(), 0));
        const std::string lines = log.lines();
        EXPECT_NE(lines.find("Error: libDeviceActivateDesignFile: handle: " + std::to_string(amp) +
                             ", exception: Unknown device abstraction type = NoSuchType"),
                  std::string::npos)
            << lines;
        // The process-wide log, which the context's console and file writers
        // hear, says it as well.
        EXPECT_NE(lines.find("[Interop:DeviceManager]  Error: Activation of device 'amp' failed, the device keeps "
                             "what it had: Unknown device abstraction type = NoSuchType"),
                  std::string::npos)
            << lines;
    }
    EXPECT_EQ(view(amp), before);
    EXPECT_EQ(DeviceManager::instance().deviceConsole(amp), nullptr);
    // Asks whether the worker was ever started, which says more than that it is not running now: a
    // start followed by a stop would fail here.
    EXPECT_FALSE(DeviceManager::instance().deviceQueue(amp)->workerEverStarted());
    EXPECT_FALSE(DeviceManager::instance().getDevice(amp)->dataBlockStore()->hasDataBlock("/DesignFile"));
    // The begin builds the same design and must fail and put back in the same way, even though it
    // would not have completed anything.
    EXPECT_FALSE(libDeviceActivateDesignBegin(amp, text.c_str()));
    EXPECT_EQ(view(amp), before);

    // Never activated, so removed without asking the host.
    libRouterServiceActive(true);
    HostDrain host;
    libDeviceDestroy(amp);
    EXPECT_EQ(host.count(static_cast<std::int32_t>(HostRequestKind::DeviceRemoved)), 0u);
    EXPECT_EQ(DeviceManager::instance().getDevice(amp), nullptr);
}

// A compile job cannot be prepared for a device without a design; the
// refusal says why, the failed activation's own text when there was one.
TEST_F(DeviceExportsTest, APrepareWithoutADesignNamesWhy)
{
    libXDataFreePointer(libContextAddClassXML(context, kUnbuildableClass, false));
    const std::string refused = "Serialising the design of device amp failed: ";
    // Each case starts with a new device. A text that cannot be read and a design that cannot be
    // built both count as the last activation's failure. In the last case a good design stands
    // before the failure, and the device keeps it, so a job can still be prepared.
    const struct {
        const char* label;
        std::vector<std::string> designs; // activated in turn before the prepare
        std::string cause;                // empty: the prepare makes a job
    } cases[] = {
        {"never activated", {}, "the device holds no activated design (no \"Audio\" container)"},
        {"a failed activation", {unbuildableDesign("amp")},
         "its last activation failed: Unknown device abstraction type = NoSuchType"},
        {"a text without a device", {"<Design Version=\"1\" Name=\"d\"/>"},
         "its last activation failed: Element 'Design' has no child element"},
        {"a failure after one that stood", {design("amp"), unbuildableDesign("amp")}, ""},
    };
    for (const auto& c : cases) {
        const std::int32_t amp = create("amp");
        // The result is left alone on purpose, as some of these activations are meant to fail; the
        // prepare below is what is judged.
        for (const std::string& text : c.designs)
            libDeviceActivateDesignFile(amp, text.c_str(), 0);
        ApiLogScope log;
        const std::int32_t job = libPrepareCompileJob(0, amp, "{}", false);
        const std::string lines = log.lines();
        if (c.cause.empty()) {
            EXPECT_NE(job, 0) << c.label << lines;
            EXPECT_EQ(lines.find(refused), std::string::npos) << c.label << lines;
        } else {
            EXPECT_EQ(job, 0) << c.label;
            EXPECT_NE(lines.find(refused + c.cause), std::string::npos) << c.label << lines;
        }
        libDestroyCompileJob(job);
        // The device has to go before the next round, which creates one of the same name in the
        // same context.
        libDeviceDestroy(amp);
    }
}

// A design of the device "amp" with these object instances.
std::string ampDesign(const std::string& objects)
{
    // The device name is fixed, so a test that uses this text creates its device as "amp". The
    // objects go in as ready XML, and an empty text gives a design without members.
    return R"(<Design Version="1" Name="d"><QuintrelDevice Name="amp" ClassName="velmor.test.Amp">)" + objects +
           R"(</QuintrelDevice></Design>)";
}

const std::string kTrimAtMinus12 = R"(<ObjectInstance Name="Trim" ClassName="velmor.test.Amp">)"
                                   R"(<ParameterValue Name="Level" Format="number">-12</ParameterValue>)"
                                   R"(</ObjectInstance>)";

// The design text the device keeps as "/DesignFile".
std::string storedDesign(std::int32_t handle)
{
    // The device must exist, because the pointer from the lookup is used without a check.
    std::string stored;
    DeviceManager::instance().getDevice(handle)->dataBlockStore()->readBlockToString("/DesignFile", stored);
    return stored;
}

TEST_F(DeviceExportsTest, AFailedActivationKeepsTheRunningDesignRunning)
{
    libXDataFreePointer(libContextAddClassXML(context, kUnbuildableClass, false));
    const std::int32_t amp = create("amp");
    const std::string good = ampDesign(kTrimAtMinus12);
    ASSERT_TRUE(libDeviceActivateDesignFile(amp, good.c_str(), 0));
    const TreeView before = view(amp);
    // The design must be running to begin with, or the equal views below would say nothing about
    // its staying that way.
    ASSERT_TRUE(before.active);
    EXPECT_FALSE(libDeviceActivateDesignFile(amp, unbuildableDesign("amp").c_str(), 0));
    EXPECT_EQ(view(amp), before);
    {
        DeviceLock locked = lockDevice(amp);
        ModelObject& top = locked.device()->getRootObject();
        EXPECT_TRUE(top.isBusinessLogicEnabled());
        // The view compares names only, and a Trim built anew without its value would look the
        // same. The level is read as well, to show that the value set by the design is still
        // there.
        ParameterBase* level = top.findParameterByPath("Trim/Level", internalAdminAddress);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->numberOf(level->getAnyValue(internalAdminAddress, {.skipOwnerHook = true})), -12.0);
    }
    // The design text kept is the one that stands.
    EXPECT_EQ(storedDesign(amp), good);

    // The worker still answers a peer.
    libRouterServiceActive(true);
    HostDrain host;
    // Asks for the same level once more, this time from outside: an answer needs the worker, the
    // connection and the tree together.
    EXPECT_EQ(peerGet(host, amp, "/Trim/Level"), "-12");
    libDeviceDestroy(amp);
    // The device still counts as activated after the failed attempt, so its removal asks the host,
    // unlike that of a device whose only activation failed.
    EXPECT_EQ(host.count(static_cast<std::int32_t>(HostRequestKind::DeviceRemoved)), 1u);
}

// A class whose parameter is bound to a device abstraction nobody has: it
// builds, and only its completion fails.
const char* const kUnboundClass =
    R"(<ProcessingObject Version="1" ClassName="velmor.test.Unbound">)"
    R"(<Parameter Name="Gain" ID="1" ClassName="velmor.common.float" Min="-100" Max="10" Default="-6">)"
    R"(<Binding DeviceAbstraction="Nowhere" DAParameter="Gain"/></Parameter>)"
    R"(</ProcessingObject>)";

// The host's begin, storage and complete road: a completion that fails puts
// back the design that ran before the begin, its stored text with it, and
// the road then works for a design that completes.
TEST_F(DeviceExportsTest, AFailedCompletionPutsBackWhatRanBeforeTheBegin)
{
    libXDataFreePointer(libContextAddClassXML(context, kUnboundClass, false));
    const std::int32_t amp = create("amp");
    const std::string good = ampDesign(kTrimAtMinus12);
    ASSERT_TRUE(libDeviceActivateDesignFile(amp, good.c_str(), 0));
    const TreeView before = view(amp);

    const std::string unbound = ampDesign(R"(<ObjectInstance Name="Loose" ClassName="velmor.test.Unbound"/>)");
    // The begin succeeds although the binding leads nowhere, since the binding is made only at the
    // completion. This gives the test a design that is built and then fails.
    ASSERT_TRUE(libDeviceActivateDesignBegin(amp, unbound.c_str()));
    // Between the begin and the completion the device shows the new tree: Loose is there and Trim
    // is not. The completion thus has something to undo.
    EXPECT_EQ(view(amp).children, std::vector<std::string>{"Loose"});
    {
        ApiLogScope log;
        EXPECT_FALSE(libDeviceActivateDesignComplete(amp));
        EXPECT_NE(log.lines().find("Error: Completing the activation of device 'amp' failed, the device keeps what it "
                                   "had before it began: Unable to create binding."),
                  std::string::npos)
            << log.lines();
    }
    EXPECT_EQ(view(amp), before);
    // The begin stores its own text, so the old one has to be put back along with the tree;
    // otherwise the stored design and the running one would differ.
    EXPECT_EQ(storedDesign(amp), good);
    {
        DeviceLock locked = lockDevice(amp);
        EXPECT_TRUE(locked.device()->getRootObject().isBusinessLogicEnabled());
    }
    libRouterServiceActive(true);
    {
        // The inner scope ends this drain before the second peer request below, which needs a
        // drain with an empty list.
        HostDrain host;
        EXPECT_EQ(peerGet(host, amp, "/Trim/Level"), "-12");
    }

    // A begin that is left for another activation gives way to it as well.
    ASSERT_TRUE(libDeviceActivateDesignBegin(amp, unbound.c_str()));
    const std::string other = ampDesign(R"(<ObjectInstance Name="Other" ClassName="velmor.test.Amp">)"
                                        R"(<ParameterValue Name="Level" Format="number">-3</ParameterValue>)"
                                        R"(</ObjectInstance>)");
    // A second begin with the first one neither completed nor undone. The unbound design must
    // leave no trace, so this completion has to succeed where the earlier one failed.
    ASSERT_TRUE(libDeviceActivateDesignBegin(amp, other.c_str()));
    EXPECT_TRUE(libDeviceActivateDesignComplete(amp));
    EXPECT_TRUE(libDeviceActivateDesignEnableBusinessLogic(amp));
    // Only Other is left: neither Loose from the abandoned begin nor Trim from the design before
    // it.
    EXPECT_EQ(view(amp).children, std::vector<std::string>{"Other"});
    EXPECT_EQ(storedDesign(amp), other);
    HostDrain host;
    // The -3 comes from the new design, where the design put back earlier had -12, so the worker
    // is answering from the tree that was completed last.
    EXPECT_EQ(peerGet(host, amp, "/Other/Level"), "-3");
    libDeviceDestroy(amp);
}

} // namespace
} // namespace XModel
