#pragma once

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"

#include <memory>
#include <span>

namespace zorva {

// The declaration of the ethernet trigger, "KelZorvaEthernetTriggerDA": no
// settings, ports or parameters; its processing object talks to the
// device's trigger service instead.
class DA_KelZorvaEthernetTriggerInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaEthernetTriggerInterface();
};

// One declaration the platform's factory registers: the type name it is
// registered under and how to make a new one.
struct PlatformDeclaration {
    const char* typeName;
    std::unique_ptr<XModel::DeviceAbstractionInterface> (*make)();
};

// Every declaration of the platform, in the order the factory registers
// them. The adder, the splitter and the media player are not among them:
// their objects are never made from a declaration by name.
std::span<const PlatformDeclaration> platformDeclarations();

// The device-abstraction factory of the platform: the plain factory's four
// system declarations and the platform's own. One process-wide instance is
// handed to every device the platform makes; it is complete before the first
// device exists and only read afterwards.
class ZorvaDABaseFactory : public XModel::DeviceAbstractionFactory {
public:
    ZorvaDABaseFactory();
    ~ZorvaDABaseFactory() override;
};

} // namespace zorva
