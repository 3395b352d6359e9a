#include "DeviceManager/DeviceManager.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Exceptions/XModelException.h"
#include "Exports/ExportFrame.h"
#include "Exports/ModelAccessResults.h"

#include <memory>

namespace XModel {

namespace Interop {

XData* objectDefinitionExport(std::int32_t context, const std::string& className)
{
    return runExport(
        {"libGetObjectDefinition", context},
        [&] {
            const std::shared_ptr<LibContext> found = DeviceManager::instance().getContext(context);
            auto held = DeviceManager::instance().lock();
            ClassRegistry& registry = classRegistryOf(*found);
            if (!registry.hasClass(className))
                throw ExportRefusal{"class id not found"};
            return objectDefinitionResult(*found, className);
        },
        [&](std::ostream& out) { out << ", class: " << className; });
}

} // namespace Interop

} // namespace XModel

extern "C" ZORVA_EXPORT XData* libGetObjectDefinition(int32_t context, const char* className)
{
    if (className == nullptr)
        return XModel::Interop::runExport({"libGetObjectDefinition", context}, []() -> XData* {
            throw XModel::XModelException("Missing class name");
        });
    return XModel::Interop::objectDefinitionExport(context, className);
}
