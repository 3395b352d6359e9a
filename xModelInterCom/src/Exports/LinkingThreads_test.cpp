// Two devices of one context activated at once, each then editing its links
// on a thread of its own while a peer sets the linked parameters of both
// through the host: everything a device does runs under its own lock, and
// what the devices share (the context's class registry) is only read.
#include "DeviceManager/DeviceManager.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "Link/ICMessageCodec.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/testsupport/LinkingClasses.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"
#include "Storage/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace XModel {
namespace {

namespace fs = std::filesystem;
using testsupport::HostRecord;
using testsupport::textListRecord;

double gainOf(std::int32_t device, const char* object)
{
    DeviceLock locked = lockDevice(device);
    return locked.device()
        ->getRootObject()
        .findObjectByPath(std::string("/Audio/") + object, kAdministratorAddress)
        ->findParameter("Gain", kAdministratorAddress)
        .getNumber(kAdministratorAddress, {});
}

TEST(LinkingThreads, TwoDevicesActivateAndEditTheirLinksWhileAPeerSets)
{
    const XModel::testsupport::TempFolder temporary("linking-threads");
    const std::string folder = temporary.str();
    const std::int32_t context = libContextCreate(0);
    for (const char* const* text = testsupport::kLinkingClassTexts; *text != nullptr; ++text)
        libXDataFreePointer(libContextAddClassXML(context, *text, false));
    for (const char* const* text = testsupport::kLinkedDeviceClassTexts; *text != nullptr; ++text)
        libXDataFreePointer(libContextAddClassXML(context, *text, false));
    testsupport::takeHostRequests();
    libRouterServiceActive(true);
    auto router = std::make_unique<testsupport::LinkRouter>(1);

    constexpr int kRounds = 20;
    std::int32_t devices[2] = {0, 0};
    std::atomic<int> active{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            const std::string name = "dev" + std::to_string(t);
            const std::string design = R"(<Design Version="1" Name="d"><QuintrelDevice Name=")" + name +
                                       R"(" ClassName="velmor.linktest.Device"/></Design>)";
            const std::string store = folder + "/" + name;
            const std::int32_t d = libDeviceCreate(context, name.c_str(), "velmor.linktest.Device", 0);
            const bool made = d != 0 && libDeviceActivateDesignBegin(d, design.c_str()) &&
                              libDeviceActivateDesignLinkingStorage(d, store.c_str()) &&
                              libDeviceActivateDesignComplete(d) && libDeviceActivateDesignEnableBusinessLogic(d);
            EXPECT_TRUE(made) << name;
            devices[t] = made ? d : 0;
            active.fetch_add(1);
            if (!made)
                return;
            HostRecord pair = textListRecord({"/Audio/G1/Gain", "/Audio/G2/Gain"});
            HostRecord objects = textListRecord({"/Audio/G1", "/Audio/G2"});
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_TRUE(libRouterLinkingGroupCreate(d, "G", false, &pair));
                EXPECT_TRUE(libRouterLinkingParameterCreate(d, "G", "L", 0, &pair));
                EXPECT_TRUE(libRouterLinkingObjectCreate(d, "O", 0, &objects));
                libXDataFreePointer(libRouterLinkingSyncSerialize(d));
                EXPECT_TRUE(libRouterLinkingObjectDelete(d, "O"));
                EXPECT_TRUE(libRouterLinkingGroupDelete(d, "G"));
            }
            // Linked at the end, for the peer's last sets.
            EXPECT_TRUE(libRouterLinkingGroupCreate(d, "G", false, &pair));
            EXPECT_TRUE(libRouterLinkingParameterCreate(d, "G", "L", 0, &pair));
        });
    // The peer, once both devices run: sets of G1's gain on each device.
    threads.emplace_back([&] {
        while (active.load() < 2)
            std::this_thread::yield();
        for (int t = 0; t < 2; ++t)
            if (devices[t] != 0) {
                EXPECT_TRUE(libOnAccept(devices[t], 700 + t, "peer"));
            }
        for (int i = 0; i < kRounds * 5; ++i)
            for (int t = 0; t < 2; ++t) {
                if (devices[t] == 0)
                    continue;
                ICMessageSet set;
                set.path = "/Audio/G1/Gain";
                set.value = ValueWithMembers(AnyValue(static_cast<float>(i % 10)));
                const std::string bytes = encodeICMessage(700 + t, set);
                libOnRouteMessage(devices[t], 700 + t, bytes.data(), static_cast<int32_t>(bytes.size()));
            }
    });
    for (std::thread& t : threads)
        t.join();

    // The last links stand: a set now reaches G2 on both devices.
    for (int t = 0; t < 2; ++t) {
        ASSERT_NE(devices[t], 0);
        ICMessageSet set;
        set.path = "/Audio/G1/Gain";
        set.value = ValueWithMembers(AnyValue(9.5f));
        const std::string bytes = encodeICMessage(700 + t, set);
        ASSERT_TRUE(libOnRouteMessage(devices[t], 700 + t, bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int t = 0; t < 2; ++t) {
        while (gainOf(devices[t], "G2") != 9.5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(gainOf(devices[t], "G2"), 9.5) << "device " << t;
    }
    libContextDestroy(context);
    router.reset();
    libRouterServiceActive(false);
}

} // namespace
} // namespace XModel
