#include "discovery/DeviceConfiguration.h"

#include "discovery/testsupport/MapStorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace Quintrel {
namespace {

// A store that cannot give one path as text.
class ThrowingStorage : public Testing::MapStorage {
public:
    STATUS GetValueForPath(const char* path, const char* format, std::string& result) override
    {
        if (std::string(path) == "/configuration/device/label" || std::string(path) == "/version")
            throw std::runtime_error("Type is not convertible to string");
        return MapStorage::GetValueForPath(path, format, result);
    }
};

TEST(DeviceConfiguration, ReadsEachValueFromTheStoreWhenAsked)
{
    Testing::MapStorage store;
    DeviceConfiguration config;
    EXPECT_EQ(config.Name(), "") << "no store yet";
    EXPECT_EQ(config.DescriptorVersion(), "");
    config.SetStorage(&store);
    store.values["/configuration/device/name"] = "first";
    store.values["/version"] = "7";
    EXPECT_EQ(config.Name(), "first");
    store.values["/configuration/device/name"] = "second";
    EXPECT_EQ(config.Name(), "second") << "nothing is cached";
    EXPECT_EQ(config.DescriptorVersion(), "7");
    EXPECT_EQ(config.Label(), "") << "a missing key is the empty text";
    EXPECT_EQ(config._readConfig(nullptr), "");
}

TEST(DeviceConfiguration, StoreFailureGivesTheEmptyText)
{
    ThrowingStorage store;
    DeviceConfiguration config;
    config.SetStorage(&store);
    EXPECT_EQ(config.Label(), "");
    EXPECT_EQ(config.DescriptorVersion(), "");
}

// The service hands the store over again before each request, on its network
// thread, while a caller on another thread reads the device's name to route
// a set (under ThreadSanitizer a plain pointer here is a race).
TEST(DeviceConfiguration, TheStoreMayBeHandedOverAgainWhileAnotherThreadReads)
{
    Testing::MapStorage store;
    store.values["/configuration/device/name"] = "dev";
    DeviceConfiguration config;
    config.SetStorage(&store);
    std::atomic<bool> done{false};
    std::thread network([&] {
        while (!done.load())
            config.SetStorage(&store);
    });
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(config.Name(), "dev");
    done = true;
    network.join();
}

} // namespace
} // namespace Quintrel
