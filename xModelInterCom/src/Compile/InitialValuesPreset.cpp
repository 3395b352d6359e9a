#include "Compile/InitialValuesPreset.h"

#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"

namespace XModelInterCom {

using namespace XModel;

InitialValuesPreset::InitialValuesPreset(Device& device, bool onlyNonDefault)
    : ParameterPreset(&device, "InitialValues")
{
    walk(device.getRootObject(), onlyNonDefault);
    writeValuesJson();
}

bool InitialValuesPreset::walk(ModelObject& object, bool onlyNonDefault)
{
    try {
        for (ParameterBase* parameter : object.getParameters()) {
            if (parameter == nullptr)
                continue;
            if (!(parameter->isInPreset() || parameter->isInCurrent()) || parameter->isSensor() ||
                parameter->isReadOnly() || parameter->isConst() || parameter->isNotSynchronized())
                continue;
            const AnyValue fallback = defaultValueOf(*parameter);
            const AnyValue live = liveValue(*parameter);
            if (onlyNonDefault && live.getType() == fallback.getType() && live == fallback)
                continue;
            addEntry({parameter, live});
        }
    } catch (...) {
        return false;
    }
    for (ModelObject* child : object.getChildren())
        if (!walk(*child, onlyNonDefault))
            return false;
    return true;
}

} // namespace XModelInterCom
