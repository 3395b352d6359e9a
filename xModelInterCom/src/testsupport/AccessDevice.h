#pragma once

#include "Attributes/Attribute.h"
#include "DeviceManager/DeviceManager.h"
#include "Structure/ExecCommand.h"
#include "Structure/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "Stream/MemoryStream.h"
#include "ZorvaInterComAccess.h"

#include <cstdint>
#include <memory>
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

// A device entered in the device manager under a context of its own: its
// top object "dev" (id 1) holds "Level" and a child "Mixer" (id 2) with the
// parameters "Gain", "Trim" and "Mode" (enumerated "Low", "Mid", "High"),
// the dynamic attributes "Gain" and "mode" and one fixed attribute, the
// commands "half", "fail", "nothing" and "pair" (two string arguments), and
// a child "Bus" (id 3).
struct AccessDevice {
    AccessDevice()
    {
        context = libContextCreate(0);
        DeviceManager& manager = DeviceManager::instance();
        handle = manager.nextDeviceHandle();
        LibContext* libContext = manager.getContext(context).get();
        auto made = manager.newDevice(libContext, handle, "QuintrelRoot", "dev", handle);
        device = made.get();
        manager.insertDevice(context, std::move(made), handle);

        DefinitionFields<float> fields{0.0f, 10.0f, 1.0f, 0.5f, "velmor.common.float"};
        plain = registered(*makeDefinition(fields), *libContext);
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
    ~AccessDevice() { libContextDestroy(context); }
    AccessDevice(const AccessDevice&) = delete;
    AccessDevice& operator=(const AccessDevice&) = delete;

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

    std::int32_t context = 0;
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

// A host argument record over bytes the test keeps alive.
struct HostRecord {
    explicit HostRecord(const MemoryStream& stream) : bytes(stream.buffer().begin(), stream.buffer().end())
    {
        record.data = bytes.empty() ? nullptr : bytes.data();
        record.length = static_cast<std::int32_t>(bytes.size());
        record.owns = 0;
        record.self = nullptr;
    }
    XData* operator&() { return &record; }

    std::vector<char> bytes;
    XData record;
};

inline HostRecord objectRecord(std::uint32_t id)
{
    MemoryStream stream;
    stream.writeUInt32(id);
    return HostRecord(stream);
}

inline HostRecord memberRecord(std::uint16_t member, std::uint32_t object)
{
    MemoryStream stream;
    stream.writeUInt16(member);
    stream.writeUInt32(object);
    return HostRecord(stream);
}

// A text list record, and a record of text pairs (named arguments,
// settings).
inline HostRecord textListRecord(const std::vector<std::string>& texts)
{
    MemoryStream stream;
    stream.writeUInt32(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts)
        stream.writeString(text);
    return HostRecord(stream);
}

inline HostRecord textPairsRecord(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    MemoryStream stream;
    stream.writeUInt32(static_cast<std::uint32_t>(pairs.size()));
    for (const auto& [name, value] : pairs) {
        stream.writeString(name);
        stream.writeString(value);
    }
    return HostRecord(stream);
}

// The bytes of a handed-out record; frees it.
inline std::vector<unsigned char> takeBytes(XData* record)
{
    std::vector<unsigned char> out;
    if (record == nullptr)
        return out;
    if (record->length > 0)
        out.assign(record->data, record->data + record->length);
    libXDataFreePointer(record);
    return out;
}

} // namespace XModel::testsupport
