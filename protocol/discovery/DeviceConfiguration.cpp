#include "discovery/DeviceConfiguration.h"

#include "discovery/IStorage.h"

#include <exception>

namespace Quintrel {

DeviceConfiguration::DeviceConfiguration() : QuintrelLoggable("DISI") {}

std::string DeviceConfiguration::_readConfig(const char* key)
{
    std::string result;
    if (!key) {
        LogError(*this, "QN6202E _readConfig no path");
        return result;
    }
    IStorage* storage = _storage.load(std::memory_order_acquire);
    if (!storage) {
        LogError(*this, "QN6203E _readConfig no storage");
        return result;
    }
    const std::string path = std::string("/configuration/device/") + key;
    try {
        // A missing key gives the empty text; the status is not an error here.
        storage->GetValueForPath(path.c_str(), "variant", result);
    } catch (const std::exception& e) {
        LogError(*this, "QN6204E GetValueForPath error", e.what());
    }
    return result;
}

std::string DeviceConfiguration::DescriptorVersion()
{
    std::string result;
    IStorage* storage = _storage.load(std::memory_order_acquire);
    if (!storage) {
        LogError(*this, "QN6200E DescriptorVersion no storage");
        return result;
    }
    try {
        storage->GetValueForPath("/version", "variant", result);
    } catch (const std::exception& e) {
        LogError(*this, "QN6201E GetValueForPath error", e.what());
    }
    return result;
}

} // namespace Quintrel
