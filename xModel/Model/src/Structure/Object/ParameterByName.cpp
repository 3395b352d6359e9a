/*
 * Finds a parameter by name and sets it from text, wrapping the text as an AnyValue and requesting
 * notification.
 */
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"

namespace XModel {

void ModelObject::setParameterText(const std::string& name, const std::string& text, const GlobalAddress& address,
                                   bool flag)
{
    findParameter(name, address)
        .setFromAnyValue(AnyValue(MString(text)), address, {.notify = true, .withOwnerInactive = flag});
}

} // namespace XModel
