#pragma once

#include "Address/LocalObjectAddress.h"
#include "Structure/Devices/Device.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"

#include <memory>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A device whose top object is a plain object, and float parameters in
// [0, 10] with step 0.5 to hang on its objects.
class TreeTesting {
public:
    TreeTesting() : context(makeContext()), device(context.get(), 1234, "velmor.test.Box", "dev")
    {
        DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                       .law = "velmor.common.float"};
        plain = registered(*makeDefinition(fields), *context);
        fields.flags = 0x10000 | ParameterFlag::Sensor;
        sensor = registered(*makeDefinition(fields), *context);
    }

    ModelObject& top() { return device.getRootObject(); }

    // A new child of the parent, named.
    ModelObject& child(ModelObject& parent, const std::string& name)
    {
        auto* object = new ModelObject(0, "velmor.test.Box", name);
        parent.addChild(object);
        return *object;
    }

    Parameter<float>& parameter(ModelObject& owner, std::uint16_t index, const std::string& name,
                                bool isSensor = false)
    {
        // A refused parameter stays the caller's.
        auto p = std::make_unique<Parameter<float>>(isSensor ? sensor.get() : plain.get(), index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        return *p.release();
    }

    std::unique_ptr<LibContext> context;
    std::unique_ptr<ParameterDefinition<float>> plain;
    std::unique_ptr<ParameterDefinition<float>> sensor;
    Device device;
};

} // namespace XModel::testsupport
