#pragma once

#include "Attributes/Attribute.h"
#include "Context/LibContext.h"
#include "DeviceLink/ICDevice.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace XModel::testsupport {

// A command of a test object: answers with a fixed result (or fails) and
// keeps the arguments of its last run.
class ScriptedCommand : public ExecCommand {
public:
    ScriptedCommand(ModelObject* owner, const std::string& name, bool succeeds, AnyValue result)
        : ExecCommand(owner), succeeds_(succeeds), result_(std::move(result))
    {
        setName(name);
        owner->addExecCommand(this);
    }
    bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress&) override
    {
        lastArguments = arguments;
        if (result_.getTypeId() != 14)
            result = result_;
        return succeeds_;
    }
    bool executeOn(ModelObject& object, const std::vector<AnyValue>& arguments, AnyValue& result,
                   const GlobalAddress& address) override
    {
        ranOn = &object;
        return execute(arguments, result, address);
    }

    std::vector<AnyValue> lastArguments;
    ModelObject* ranOn = nullptr;

private:
    bool succeeds_;
    AnyValue result_;
};

// The test tree of a device: its top object "dev" (id 1) holds "Level" and
// a child "Mixer" (id 2) with the parameters "Gain", "Trim" and "Mode"
// (enumerated "Low", "Mid", "High"), the dynamic attributes "Gain" and
// "mode" and one fixed attribute, the commands "half", "fail", "nothing" and
// "pair" (two string arguments), and a child "Bus" (id 3).
struct AccessTree {
    AccessTree() = default;
    AccessTree(const AccessTree&) = delete;
    AccessTree& operator=(const AccessTree&) = delete;

    // Builds the tree on the device; the parameters' definition is
    // registered in the library context.
    void build(ICDevice& on, LibContext& libContext)
    {
        device = &on;
        DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                       .law = "velmor.common.float"};
        plain = registered(*makeDefinition(fields), libContext);
        top = &device->getRootObject();
        mixer = child(*top, "Mixer");
        bus = child(*mixer, "Bus");
        level = parameter(*top, 0, "Level");
        gain = parameter(*mixer, 0, "Gain");
        trim = parameter(*mixer, 1, "Trim");
        mode = parameter(*mixer, 2, "Mode");
        mode->setEnumList({"Low", "Mid", "High"});
        mixer->addAttribute(new Attribute<float>(0x8000, "Gain", -10.0f, 10.0f, 2.0f, nullptr));
        mixer->addAttribute(new Attribute<float>(0x8001, "mode", 0.0f, 3.0f, 1.0f, nullptr));
        mixer->addAttribute(new Attribute<float>(4, "Fixed", 0.0f, 1.0f, 0.0f, nullptr));
        commands.push_back(std::make_unique<ScriptedCommand>(mixer, "half", true, AnyValue(0.5)));
        commands.push_back(std::make_unique<ScriptedCommand>(mixer, "fail", false, AnyValue(MNull())));
        commands.push_back(std::make_unique<ScriptedCommand>(mixer, "nothing", true, AnyValue(MNull())));
        commands.push_back(std::make_unique<ScriptedCommand>(mixer, "two", true, AnyValue(2)));
        auto& pair = *commands.emplace_back(std::make_unique<ScriptedCommand>(mixer, "pair", true, AnyValue(MNull())));
        pair.addArgument("first", 9);
        pair.addArgument("second", 9);
        auto& onDevice =
            *commands.emplace_back(std::make_unique<ScriptedCommand>(device, "pair", true, AnyValue(MNull())));
        onDevice.addArgument("first", 9);
        onDevice.addArgument("second", 9);
    }

    ModelObject* child(ModelObject& parent, const std::string& name)
    {
        auto* object = new ModelObject(0, "velmor.test.Box", name);
        parent.addChild(object);
        return object;
    }

    Parameter<float>* parameter(ModelObject& owner, std::uint16_t index, const std::string& name)
    {
        auto p = std::make_unique<Parameter<float>>(plain.get(), index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        return p.release();
    }

    ScriptedCommand& command(const std::string& name, bool onTheDevice = false)
    {
        for (auto& c : commands)
            if (c->getName() == name && (c->getOwner() == device) == onTheDevice)
                return *c;
        throw std::runtime_error("no command " + name);
    }

    std::int32_t handle = 0;
    ICDevice* device = nullptr;
    std::unique_ptr<ParameterDefinition<float>> plain;
    ModelObject* top = nullptr;
    ModelObject* mixer = nullptr;
    ModelObject* bus = nullptr;
    Parameter<float>* level = nullptr;
    Parameter<float>* gain = nullptr;
    Parameter<float>* trim = nullptr;
    Parameter<float>* mode = nullptr;
    std::vector<std::unique_ptr<ScriptedCommand>> commands;
};

// A device with the test tree on a library context of its own, outside the
// device manager: the link's two sides reach their device only through
// what they are handed, so their tests need no table of handles.
struct LinkDevice : AccessTree {
    LinkDevice() : libContext(std::make_shared<LibContext>())
    {
        libContext->initialize();
        libContext->controlLawRegistry().registerBuiltInLaws(libContext.get());
        // Apart from the manager's handles, and one of its own per device,
        // so that host requests of one test are never taken for another's.
        static std::int32_t lastHandle = 0x40000000;
        handle = ++lastHandle;
        owned = std::make_unique<ICDevice>(libContext.get(), handle, "QuintrelRoot", "dev", handle);
        build(*owned, *libContext);
    }
    ~LinkDevice()
    {
        owned.reset();
        libContext->shutdown();
    }

    std::shared_ptr<LibContext> libContext;
    std::unique_ptr<ICDevice> owned;
};

} // namespace XModel::testsupport
