#include "DeviceManager/DeviceManager.h"

#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;

std::vector<std::string> destroyed;

class RecordingDevice : public ICDevice {
public:
    using ICDevice::ICDevice;
    ~RecordingDevice() override { destroyed.push_back(getDeviceName()); }
};

DeviceManager& manager() { return DeviceManager::instance(); }

std::int32_t addDevice(std::int32_t context, const std::string& name)
{
    const std::int32_t handle = manager().nextDeviceHandle();
    auto device = std::make_unique<RecordingDevice>(manager().getContext(context).get(), handle, "QuintrelRoot",
                                                    name, handle);
    manager().insertDevice(context, std::move(device), handle);
    return handle;
}

class DeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override { destroyed.clear(); }
    void TearDown() override
    {
        for (std::int32_t c : contexts)
            libContextDestroy(c);
    }
    std::int32_t context()
    {
        contexts.push_back(libContextCreate(0));
        return contexts.back();
    }
    std::vector<std::int32_t> contexts;
};

TEST_F(DeviceManagerTest, DevicesAreFoundThroughTheirContextAndByName)
{
    const std::int32_t a = context();
    const std::int32_t b = context();
    const std::int32_t amp = addDevice(a, "Amp");
    const std::int32_t speaker = addDevice(a, "Speaker");
    const std::int32_t other = addDevice(b, "Other");
    EXPECT_EQ(speaker, amp + 1);
    EXPECT_EQ(libContextFind(amp), a);
    EXPECT_EQ(libContextFind(other), b);
    EXPECT_EQ(libContextFindSibling(amp, "Speaker"), speaker);
    EXPECT_EQ(libContextFindSibling(amp, "Amp"), amp);
    EXPECT_EQ(manager().getDeviceContext(amp), manager().getContext(a).get());

    ApiLogScope log;
    EXPECT_EQ(libContextFindSibling(amp, "Other"), 0);
    EXPECT_EQ(libContextFindSibling(amp, "speaker"), 0) << "names are compared case-sensitively";
    EXPECT_EQ(libContextFindSibling(amp, nullptr), 0);
    const std::string lines = log.lines();
    const std::string head = "libContextFindSibling: handle: " + std::to_string(amp);
    EXPECT_NE(lines.find("Info: " + head + ", name: Other\n[Interop:Api]  Error: " + head + ", error: not found\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Info: " + head + ", name: \n[Interop:Api]  Error: " + head +
                         ", exception: Missing device name\n"),
              std::string::npos)
        << lines;
}

TEST_F(DeviceManagerTest, ContextDestructionRemovesItsDevicesInNameOrder)
{
    const std::int32_t c = context();
    const std::int32_t zed = addDevice(c, "zed");
    const std::int32_t upper = addDevice(c, "Zed");
    const std::int32_t alpha = addDevice(c, "alpha");
    libContextDestroy(c);
    contexts.clear();
    // Bytewise: upper case sorts before lower case.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"Zed", "alpha", "zed"}));
    for (std::int32_t h : {zed, upper, alpha}) {
        EXPECT_EQ(manager().getDevice(h), nullptr);
        EXPECT_EQ(libContextFind(h), 0);
    }
}

TEST_F(DeviceManagerTest, NamesAreUniqueWithinAContext)
{
    const std::int32_t c = context();
    addDevice(c, "Amp");
    EXPECT_THROW(addDevice(c, "Amp"), XModelException);
    const std::int32_t d = context();
    EXPECT_NO_THROW(addDevice(d, "Amp"));
}

// Runs the probe on another thread, where a held recursive mutex is not
// re-entrant, and tells whether it could take the lock.
bool lockableElsewhere(std::recursive_mutex& mutex)
{
    bool taken = false;
    std::thread([&] {
        taken = mutex.try_lock();
        if (taken)
            mutex.unlock();
    }).join();
    return taken;
}

TEST_F(DeviceManagerTest, HandlesThatDifferByEightShareAStripe)
{
    const std::int32_t c = context();
    const std::int32_t device = addDevice(c, "Amp");
    {
        DeviceLock held = lockDevice(device);
        ASSERT_TRUE(held);
        EXPECT_EQ(held.device()->getDeviceName(), "Amp");
        EXPECT_FALSE(lockableElsewhere(manager().stripe(device + 8)));
        EXPECT_FALSE(lockableElsewhere(manager().stripe(device - 8)));
        EXPECT_TRUE(lockableElsewhere(manager().stripe(device + 1)));
        EXPECT_FALSE(lockableElsewhere(held.device()->mutex()));
        // The global lock is not held while an export works on its device.
        auto probe = manager().lock();
        std::recursive_mutex* global = probe.mutex();
        probe.unlock();
        EXPECT_TRUE(lockableElsewhere(*global));
    }
    EXPECT_TRUE(lockableElsewhere(manager().stripe(device)));
    {
        // A handle not in the table still holds its stripe.
        DeviceLock none = lockDevice(device + 16 * 1000);
        EXPECT_FALSE(none);
        EXPECT_FALSE(lockableElsewhere(manager().stripe(device)));
    }
}

TEST_F(DeviceManagerTest, RemovalWaitsForTheExportThatHoldsTheDevice)
{
    const std::int32_t c = context();
    const std::int32_t device = addDevice(c, "Amp");
    std::atomic<bool> removed{false};
    std::thread remover;
    {
        DeviceLock held = lockDevice(device);
        remover = std::thread([&] {
            manager().removeDevice(device);
            removed = true;
        });
        // Whatever the remover got to, it cannot have destroyed the device
        // this lock still works on.
        EXPECT_EQ(held.device()->getDeviceName(), "Amp");
        EXPECT_FALSE(removed.load());
    }
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"Amp"}));
    EXPECT_EQ(libContextFind(device), 0);
}

// A device already found is found again without the global lock, so an
// export does not queue behind a long manager operation on another device.
TEST_F(DeviceManagerTest, ADeviceFoundBeforeIsLockedWhileTheGlobalLockIsHeld)
{
    const std::int32_t c = context();
    const std::int32_t device = addDevice(c, "Amp");
    ASSERT_TRUE(lockDevice(device));
    auto global = manager().lock();
    std::promise<bool> found;
    std::future<bool> result = found.get_future();
    std::thread exporter([&] {
        DeviceLock held = lockDevice(device);
        found.set_value(static_cast<bool>(held));
    });
    const bool inTime = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    global.unlock();
    exporter.join();
    EXPECT_TRUE(inTime);
    EXPECT_TRUE(result.get());
}

// The stripe's own table lets go of a removed device: its handle finds
// nothing afterwards, and a device entered again under that handle is the
// one found, not the one removed.
TEST_F(DeviceManagerTest, ARemovedDeviceIsNotFoundAgainThroughItsStripe)
{
    const std::int32_t c = context();
    const std::int32_t handle = addDevice(c, "Old");
    ASSERT_TRUE(lockDevice(handle));
    ASSERT_TRUE(manager().removeDevice(handle));
    EXPECT_FALSE(lockDevice(handle));
    manager().insertDevice(c,
                           std::make_unique<RecordingDevice>(manager().getContext(c).get(), handle, "QuintrelRoot",
                                                             "New", handle),
                           handle);
    DeviceLock held = lockDevice(handle);
    ASSERT_TRUE(held);
    EXPECT_EQ(held.device()->getDeviceName(), "New");
}

// Exports on one device from several host threads while its context is
// destroyed: no thread blocks another for good and none sees a freed device.
TEST_F(DeviceManagerTest, ExportsAndDestructionKeepOneLockOrder)
{
    const std::int32_t c = context();
    std::vector<std::int32_t> devices;
    for (int i = 0; i < 16; ++i)
        devices.push_back(addDevice(c, "Dev" + std::to_string(i)));
    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 3; ++t) {
        hosts.emplace_back([&, t] {
            while (!stop.load()) {
                for (std::int32_t d : devices) {
                    DeviceLock held = lockDevice(d);
                    if (held) {
                        // Manager operations under a device lock: global after stripe.
                        EXPECT_EQ(manager().contextOfDevice(d), c);
                        EXPECT_FALSE(held.device()->getDeviceName().empty());
                    }
                    libContextFindSibling(d, "Dev3");
                }
                if (t == 0 && manager().getDevice(devices.back()) == nullptr)
                    break;
            }
        });
    }
    libContextDestroy(c);
    contexts.clear();
    stop = true;
    for (auto& h : hosts)
        h.join();
    EXPECT_EQ(destroyed.size(), devices.size());
}

} // namespace
} // namespace XModel
