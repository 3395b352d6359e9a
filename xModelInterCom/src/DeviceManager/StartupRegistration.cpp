#include "DeviceManager/StartupRegistration.h"

#include "Composition/BuiltInClasses.h"
#include "Context/LibContext.h"
#include "DeviceManager/DeviceManager.h"
#include "DeviceManager/PlatformRegistration.h"
#include "Structure/XMLParserClasses/DesignParser.h"
#include "ClassReader/POParser.h"
#include "Laws/PlatformControlLaws.h"

#include <string>
#include <utility>

namespace XModel {

void registerPlatformStartup()
{
    // The model library's own wiring comes first: every context and device
    // the C interface makes needs it.
    setUpModelLibrary();
    DeviceManager::instance().setContextInitializer([](LibContext* context) {
        // A child reaches its root's registry, which got the laws when the
        // root was made; registering again would only retire live laws.
        if (context->ownsRegistries())
            zorva::registerControlLaws(&context->controlLawRegistry());
    });
    // Class XML texts and files are read into the context's class registry.
    DeviceManager::ClassReaders readers;
    readers.classXml = [](LibContext& context, const std::string& text, bool merge) {
        CPOParser parser(&context);
        parser.setMerge(merge);
        CPOClassInfo info;
        parser.parseXml(info, text);
        return info.className;
    };
    readers.classFile = [](LibContext& context, const std::string& path, bool merge) {
        CPOParser parser(&context);
        parser.setMerge(merge);
        parser.parseFile(path);
    };
    // Designs may carry class elements of their own, read into the context.
    readers.designFile = [](LibContext& context, const std::string& path, std::vector<DesignDeviceInstance>& out) {
        CPOParser classes(&context);
        CDesignParser(context, &classes).parseFile(path, out);
    };
    readers.designXml = [](LibContext& context, const std::string& text, std::vector<DesignDeviceInstance>& out) {
        CPOParser classes(&context);
        CDesignParser(context, &classes).parseXml(text, out);
    };
    DeviceManager::instance().setClassReaders(std::move(readers));
    // The platform's factories, after the initializer they extend.
    registerPlatformFactories();
}

namespace {
[[maybe_unused]] const bool registeredAtLoad = (registerPlatformStartup(), true);
} // namespace

} // namespace XModel
