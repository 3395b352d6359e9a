#include "Composition/BuiltInClasses.h"

#include "Composition/PlatformObjectTypes.h"
#include "Context/LibContext.h"
#include "Structure/ClassRegistry.h"
#include "Structure/Device.h"
#include "ModelInterface/ModelInterface.h"
#include "Structure/ObjectManager.h"
#include "Structure/XMLParserClasses/DesignParser.h"

#include <memory>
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

bool install()
{
    LibContext::setClassRegistryMaker(&makeClassRegistry);
    LibContext::setRootSetup(&registerBuiltInClasses);
    Device::setFacadeMaker(&makeFacade);
    ObjectManager::setDesignReader(&readDesign);
    return true;
}

// Set while the program starts, before any context or device is made.
const bool installed = install();

} // namespace

} // namespace XModel

// Named by the link of every program built on the static library, so that
// the archive member that installs the class registry, the built-in classes,
// the device facade and the design reader is always linked.
extern "C" const bool xmodel_built_in_classes = XModel::installed;
