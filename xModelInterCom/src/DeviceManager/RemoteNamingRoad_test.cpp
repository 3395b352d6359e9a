// Signal names of device Zone that come from the name outputs of devices
// Amp2 and Amp20, through the client side and the test host's router: a
// name set at Amp2 reaches Zone's naming object and shows in its "print",
// an Amp2 that goes empties the names that came from it and only those, and
// an Amp2 that comes back names them again. Amp2 lives in this process or,
// over TCP on 127.0.0.1, in another one.
#include "DeviceManager/DeviceManager.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "DeviceLink/ICDevice.h"
#include "processing/PO_SignalNaming.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/DeviceManager/testsupport/PeerProcess.h"
#include "xModelInterCom/src/DeviceManager/testsupport/RoadDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace XModel {
namespace RemoteNamingRoadTest {

using Clock = std::chrono::steady_clock;
using testsupport::roadText;
using testsupport::setRoadText;

std::string parameter(const std::string& name, const std::string& law)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"" + law + "\"/>";
}

// Replies arrive on the workers and over sockets, so each look is a fresh
// one under the locks; false after a generous deadline.
bool eventually(const std::function<bool()>& holds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        if (holds())
            return true;
        std::this_thread::yield();
    }
    return false;
}

// The print tree of one channel of Zone: its link takes the remote text, its
// input names it "Ch<n>:" + that text through the link pattern "#:$", and
// the override "$" hands that on to its output and the sink behind it.
std::string channelTree(int n, const std::string& linked)
{
    const std::string ch = "Ch" + std::to_string(n);
    const std::string named = ch + ":" + linked;
    return "{\"" + ch + "/Link1\":\"" + linked + "\",\"to\":[{\"" + ch + "/NameIn1\":\"" + named +
           "\",\"to\":[{\"" + ch + "/NameOut1\":\"" + named + "\",\"to\":[{\"S" + std::to_string(n) +
           "/NameIn1\":\"" + named + "\",\"to\":[]}]}]}]}";
}

// "print" of the whole container when Ch1 has the text of Amp2 and Ch2 the
// text of Amp20.
std::string zonePrint(const std::string& fromAmp2, const std::string& fromAmp20)
{
    return "[" + channelTree(1, fromAmp2) + "," + channelTree(2, fromAmp20) + "]\n";
}

// Device Zone: in its box "/Audio" two channels "Ch1" and "Ch2", each an
// input whose link path names a remote name output and an output wired to a
// sink "S1" or "S2"; "/Logic/SN" names the box. Ch1 follows
// //Amp2/Out/NameOut1, Ch2 //Amp20/Out/NameOut1. Amp20 is always a device
// of this process; where Amp2 is, is the test's.
class ZoneRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = testsupport::makeRoadContext();
        testsupport::takeHostRequests();
        libRouterServiceActive(true);
        router = std::make_unique<testsupport::LinkRouter>(1);
        const std::string classes[] = {
            "<ProcessingObject Version=\"1\" ClassName=\"" + std::string(PO_SignalNaming::kTypeId) +
                "\"><StringAttribute Name=\"Container\" Default=\"/Audio\"/></ProcessingObject>",
            "<ProcessingObject Version=\"1\" ClassName=\"velmor.test.Channel\"><Input Name=\"In1\" Type=\"Audio\">" +
                parameter("NameIn1", "velmor.ctrlaw.signame") + parameter("Link1", "velmor.ctrlaw.signame.link") +
                parameter("Path1", "velmor.ctrlaw.signame.path") +
                "<Property Name=\"XModel.SignalNaming.Link.In\">#:$</Property></Input>"
                "<Output Name=\"Out1\" Type=\"Audio\">" +
                parameter("NameOut1", "velmor.ctrlaw.signame") + parameter("Ovr1", "velmor.ctrlaw.signame.override") +
                "</Output></ProcessingObject>",
            "<ProcessingObject Version=\"1\" ClassName=\"velmor.test.Sink\"><Input Name=\"In1\" Type=\"Audio\">" +
                parameter("NameIn1", "velmor.ctrlaw.signame") + "</Input></ProcessingObject>",
        };
        for (const std::string& text : classes)
            libXDataFreePointer(libContextAddClassXML(context, text.c_str(), false));
        zone = testsupport::makeRoadDevice(context, "Zone");
        amp20 = testsupport::makeRoadDevice(context, "Amp20", testsupport::kNamedRoadClass);
        ASSERT_NE(zone, 0);
        ASSERT_NE(amp20, 0);
        // The boxes the host's object operations work in.
        onZone([](ICDevice& device) {
            for (const char* box : {"Audio", "Logic"})
                device.getRootObject().addChild(new ModelObject(0, "velmor.test.Box", box));
        });
        testsupport::HostRecord none = testsupport::textPairsRecord({});
        for (const auto& [path, cls] :
             {std::pair{"/Audio/Ch1", "velmor.test.Channel"}, std::pair{"/Audio/S1", "velmor.test.Sink"},
              std::pair{"/Audio/Ch2", "velmor.test.Channel"}, std::pair{"/Audio/S2", "velmor.test.Sink"},
              std::pair{"/Logic/SN", PO_SignalNaming::kTypeId}})
            ASSERT_TRUE(libRouterObjectCreate(zone, path, cls, &none)) << path;
        ASSERT_TRUE(libRouterObjectWireCreate(zone, "/Audio/Ch1", "Out1", "/Audio/S1", "In1"));
        ASSERT_TRUE(libRouterObjectWireCreate(zone, "/Audio/Ch2", "Out1", "/Audio/S2", "In1"));
        onZone([this](ICDevice& device) {
            device.runCreationCompletePasses();
            DeviceManager::enableBusinessLogic(device);
            naming = device.getRootObject().findObjectByPath("/Logic/SN", kAdministratorAddress)->getObjectId();
        });
        for (const char* channel : {"/Audio/Ch1", "/Audio/Ch2"})
            setRoadText(zone, channel, "Ovr1", "$");
        setRoadText(zone, "/Audio/Ch1", "Path1", "//Amp2/Out/NameOut1");
        setRoadText(zone, "/Audio/Ch2", "Path1", "//Amp20/Out/NameOut1");
    }
    void TearDown() override
    {
        libContextDestroy(context);
        router.reset();
        libRouterServiceActive(false);
    }

    void onZone(const std::function<void(ICDevice&)>& f)
    {
        DeviceLock locked = lockDevice(zone);
        f(*locked.device());
    }
    // The text the naming object's "print" answers for its whole container:
    // without arguments, as the host's call by object hands them.
    std::string print()
    {
        testsupport::HostRecord object = testsupport::objectRecord(naming);
        testsupport::HostRecord none = testsupport::textPairsRecord({});
        return testsupport::takeText(libExecCommand(zone, &object, "print", &none));
    }
    // True once Zone's "print" answers `expected`; a failure shows what it
    // answered last.
    ::testing::AssertionResult printsEventually(const std::string& expected)
    {
        if (eventually([&] { return print() == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "print answered " << print() << " instead of " << expected;
    }
    // What a host does when it finds a device: it tells Zone.
    void discovered(const char* device) { ASSERT_TRUE(libOnDeviceDiscovery(zone, device, true)); }

    std::int32_t context = 0;
    std::int32_t zone = 0;
    std::int32_t amp20 = 0;
    std::uint32_t naming = 0;
    std::unique_ptr<testsupport::LinkRouter> router;
};

// Amp2 beside Zone in this process.
class RemoteNamingRoad : public ZoneRoad {
protected:
    void SetUp() override
    {
        ZoneRoad::SetUp();
        amp2 = makeAmp2();
        ASSERT_NE(amp2, 0);
    }
    std::int32_t makeAmp2() { return testsupport::makeRoadDevice(context, "Amp2", testsupport::kNamedRoadClass); }
    // Zone hears of both devices, and each names its output.
    void discoverAndName(const std::string& atAmp2, const std::string& atAmp20)
    {
        discovered("Amp2");
        discovered("Amp20");
        setRoadText(amp2, "/Out", "NameOut1", atAmp2);
        setRoadText(amp20, "/Out", "NameOut1", atAmp20);
    }

    std::int32_t amp2 = 0;
};

TEST_F(RemoteNamingRoad, ANameSetAtAmp2ShowsInZonesPrintAndFollowsItsChanges)
{
    discoverAndName("Lead", "Keys");
    EXPECT_TRUE(printsEventually(zonePrint("Lead", "Keys")));
    EXPECT_EQ(roadText(zone, "/Audio/S1", "NameIn1"), "Ch1:Lead");
    setRoadText(amp2, "/Out", "NameOut1", "Bass");
    EXPECT_TRUE(printsEventually(zonePrint("Bass", "Keys")));
}

TEST_F(RemoteNamingRoad, Amp2GoingEmptiesOnlyItsNamesAndComingBackNamesThemAgain)
{
    discoverAndName("Lead", "Keys");
    ASSERT_TRUE(printsEventually(zonePrint("Lead", "Keys")));
    libDeviceDestroy(amp2);
    EXPECT_TRUE(printsEventually(zonePrint("", "Keys")));
    amp2 = makeAmp2();
    ASSERT_NE(amp2, 0);
    setRoadText(amp2, "/Out", "NameOut1", "Vox");
    discovered("Amp2");
    EXPECT_TRUE(printsEventually(zonePrint("Vox", "Keys")));
}

// How Amp2's process ends: on its own when its input ends (its device is
// removed and its links closed), or killed (the system closes its sockets).
enum class Ending { Quits, IsKilled };

const char* endingName(Ending ending) { return ending == Ending::Quits ? "quits" : "is_killed"; }
void PrintTo(Ending ending, std::ostream* out) { *out << endingName(ending); }

// Amp2 in another process, reached over TCP on 127.0.0.1 and renamed
// through its standard input.
class TwoProcessNamingRoad : public ZoneRoad, public ::testing::WithParamInterface<Ending> {
protected:
    void TearDown() override
    {
        ZoneRoad::TearDown();
        if (amp2)
            end(*amp2);
    }
    // A new Amp2 process, the one the router reaches from now on.
    void startAmp2()
    {
        amp2 = std::make_unique<testsupport::PeerProcess>(std::vector<std::string>{"1", "Amp2"}, true);
        ASSERT_NE(amp2->port(), 0) << "the peer told no port";
        router->addRemote("Amp2", amp2->port());
    }
    void nameAtAmp2(const std::string& text) { ASSERT_TRUE(amp2->tell("set /Out NameOut1 " + text)); }
    void end(testsupport::PeerProcess& peer)
    {
        if (GetParam() == Ending::Quits) {
            peer.endInput();
            EXPECT_EQ(peer.wait(), 0) << "the peer obeyed every line and ended cleanly";
        } else {
            peer.kill();
            EXPECT_EQ(peer.wait(), 128 + SIGKILL);
        }
    }

    std::unique_ptr<testsupport::PeerProcess> amp2;
};

TEST_P(TwoProcessNamingRoad, RenamesAtAmp2ReachZoneAndItsEndEmptiesOnlyItsNames)
{
    ASSERT_NO_FATAL_FAILURE(startAmp2());
    discovered("Amp2");
    discovered("Amp20");
    nameAtAmp2("Lead");
    setRoadText(amp20, "/Out", "NameOut1", "Keys");
    ASSERT_TRUE(printsEventually(zonePrint("Lead", "Keys")));
    EXPECT_EQ(roadText(zone, "/Audio/S1", "NameIn1"), "Ch1:Lead");
    nameAtAmp2("Bass");
    EXPECT_TRUE(printsEventually(zonePrint("Bass", "Keys")));

    end(*amp2);
    EXPECT_TRUE(printsEventually(zonePrint("", "Keys")));
    EXPECT_TRUE(eventually([&] { return router->links() == 1; }))
        << router->links() << " links open; only the one to Amp20 should be";

    // A new process takes Amp2's place; the host finds it and tells Zone.
    ASSERT_NO_FATAL_FAILURE(startAmp2());
    nameAtAmp2("Vox");
    discovered("Amp2");
    EXPECT_TRUE(printsEventually(zonePrint("Vox", "Keys")));
    nameAtAmp2("Lead");
    EXPECT_TRUE(printsEventually(zonePrint("Lead", "Keys")));
}

INSTANTIATE_TEST_SUITE_P(Endings, TwoProcessNamingRoad, ::testing::Values(Ending::Quits, Ending::IsKilled),
                         [](const auto& info) { return std::string(endingName(info.param)); });

} // namespace RemoteNamingRoadTest
} // namespace XModel
