#include "DeviceManager/ChangeCallbacks.h"

#include "Stream/MemoryStream.h"
#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace XModel {
namespace {

using testsupport::AccessDevice;
using testsupport::HostRecord;
using testsupport::memberRecord;
using testsupport::objectRecord;
using testsupport::takeBytes;
using testsupport::takeText;

std::atomic<int> changesHeard{0};
void countChange(std::int32_t, XData* record)
{
    takeBytes(record);
    changesHeard.fetch_add(1, std::memory_order_relaxed);
}

// Host threads working on one device at once: setters whose changes fire
// callbacks, readers of records and checksums, and registrations of
// callbacks, all serialised by the device's locks.
TEST(ModelAccessThreads, HostThreadsShareOneDevice)
{
    AccessDevice d;
    changesHeard = 0;
    ASSERT_TRUE(libDeviceRegisterParameterChangeCallback(d.handle, countChange));
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        HostRecord gain = memberRecord(0, d.mixer->getObjectId());
        for (int i = 0; i < kRounds; ++i)
            libSetParameterFromUnits(d.handle, &gain, i % 10, nullptr);
    });
    threads.emplace_back([&] {
        HostRecord trim = memberRecord(1, d.mixer->getObjectId());
        for (int i = 0; i < kRounds; ++i)
            libSetParameterFromNormalized(d.handle, &trim, (i % 10) / 10.0, nullptr);
    });
    threads.emplace_back([&] {
        HostRecord mixer = objectRecord(d.mixer->getObjectId());
        HostRecord top = objectRecord(1);
        for (int i = 0; i < kRounds; ++i) {
            takeBytes(libGetParameters(d.handle, &mixer));
            takeText(libRouterGetChecksum(d.handle, &top, "md5"));
            takeBytes(libGetExpandObject(d.handle, &top));
        }
    });
    threads.emplace_back([&] {
        HostRecord mixer = objectRecord(d.mixer->getObjectId());
        for (int i = 0; i < kRounds / 10; ++i) {
            libAddObjectCallback(d.handle, &mixer, nullptr, countChange);
            libDeviceRemoveParameterChangeCallback(d.handle);
            libDeviceRegisterParameterChangeCallback(d.handle, countChange);
        }
    });
    // Object contexts made and removed meanwhile on other threads.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(libObjDestroyLibContext(libObjCreateLibContext("thread")), 1);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_GE(changesHeard.load(), 2 * kRounds) << "every set notifies the device-level callback";
    eraseChangeCallbacks(d.handle);
    eraseDeviceCallbackClients(d.handle);
}

} // namespace
} // namespace XModel
