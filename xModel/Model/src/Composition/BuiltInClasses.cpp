#include "Composition/BuiltInClasses.h"

#include "Composition/PlatformObjectTypes.h"
#include "Context/LibContext.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Devices/Device.h"
#include "ModelInterface/ModelInterface.h"
#include "Structure/Configurations/ObjectManager.h"
#include "Structure/XMLParserClasses/DesignParser.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace XModel {

void registerBuiltInClasses(LibContext& context)
{
    // Every device's presets object and logic objects are built by type id.
    registerPlatformObjectTypes(&context);
}

namespace {

// An object manager reads a design as a design file is read, without the
// class elements only the class XML reader takes.
void readDesign(LibContext& context, const std::string& designXml, std::vector<DesignDeviceInstance>& devices)
{
    CDesignParser(context).parseXml(designXml, devices);
}

// Every root context's class registry.
std::unique_ptr<ClassRegistryBase> makeClassRegistry() { return std::make_unique<ClassRegistry>(); }

// Every device's facade.
std::unique_ptr<DeviceFacade> makeFacade(Device& device) { return std::make_unique<ModelInterface>(&device); }

} // namespace

void setUpModelLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        LibContext::setClassRegistryMaker(&makeClassRegistry);
        LibContext::setRootSetup(&registerBuiltInClasses);
        Device::setFacadeMaker(&makeFacade);
        ObjectManager::setDesignReader(&readDesign);
    });
}

} // namespace XModel
