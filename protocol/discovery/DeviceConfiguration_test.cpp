#include "discovery/DeviceConfiguration.h"

#include "discovery/testsupport/MapStorage.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

} // namespace
} // namespace Quintrel
