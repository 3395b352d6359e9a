#pragma once

#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"

#include <atomic>
#include <string>

namespace Quintrel {

class IStorage;

// Reads the device's own identity from its store at the moment it is
// asked, so a value set in the store shows in the next announcement. It
// keeps no copy of any value.
class QNTL_API DeviceConfiguration : public QuintrelLoggable {
public:
    DeviceConfiguration();

    // The service sets it again before each request it handles, on its
    // network thread, while callers on other threads read the identity.
    void SetStorage(IStorage* storage) { _storage.store(storage, std::memory_order_release); }

    std::string ClassName() { return _readConfig("classname"); }
    std::string Container() { return _readConfig("container"); }
    std::string DeviceState() { return _readConfig("devicestate"); }
    std::string Exclusions() { return _readConfig("exclusions"); }
    std::string Family() { return _readConfig("family"); }
    std::string Fingerprint() { return _readConfig("fingerprint"); }
    std::string Guid() { return _readConfig("guid"); }
    std::string Label() { return _readConfig("label"); }
    std::string Locating() { return _readConfig("locating"); }
    std::string Location() { return _readConfig("location"); }
    std::string Manufacturer() { return _readConfig("manufacturer"); }
    std::string Model() { return _readConfig("model"); }
    std::string Name() { return _readConfig("name"); }
    std::string SerialNumber() { return _readConfig("serialnumber"); }
    std::string Version() { return _readConfig("version"); }
    // "/version", at the top of the store.
    std::string DescriptorVersion();

    std::string _readConfig(const char* key);

private:
    std::atomic<IStorage*> _storage{nullptr};
};

} // namespace Quintrel
