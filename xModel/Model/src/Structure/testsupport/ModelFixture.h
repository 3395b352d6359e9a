/*
 * Provides a context with registered test classes, devices to build trees in, and a text dump to
 * compare those trees. The constructor registers the classes first; makeDevice or clientSideDevice
 * then gives a root object, and add creates an object by class name, attaches it to its parent and
 * lets populate fill in what the class declares. ReadyGain takes the other route and equips itself
 * in its constructor, so its registered class has no members of its own. Devices point into the
 * fixture's context, so the fixture has to outlive them.
 */
#pragma once

#include "Attributes/Attribute.h"
#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Parameters/Parameter.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/testsupport/Definitions.h"
#include "Structure/Definitions/AttributeDefinition.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/ParameterDefinition.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace XModel::testsupport {

// A gain made complete by its class: a float parameter "Gain" in
// [-100, 10] (index 0), an int attribute "mode" in [-10, 10] (id 4), a float
// attribute "trim" in [-1, 1] (id 5) and the ports "In" and "Out".
class ReadyGain : public ModelObject {
public:
    ReadyGain(std::uint32_t id, std::string classId, const std::string& name)
        : ModelObject(id, std::move(classId), name)
    {
        auto p = std::make_unique<Parameter<float>>(definition(), 0, this);
        p->setName("Gain");
        // The pointer is released only after addParameter has returned, so if that call throws,
        // the parameter is still freed here. populate uses the same order for parameters and
        // attributes.
        addParameter(p.get(), "Gain");
        p.release();
        addInputPort(ModelObjectPort("In", ModelObjectPort::kAudio));
        addOutputPort(ModelObjectPort("Out", ModelObjectPort::kAudio));
        addAttribute(new Attribute<int>(4, "mode", -10, 10, 2, nullptr));
        addAttribute(new Attribute<float>(5, "trim", -1.0f, 1.0f, 0.0f, nullptr));
    }
    explicit ReadyGain(std::string classId) : ReadyGain(0, std::move(classId), "") {}

    void broadcast(const AnyValue& a, const AnyValue& b) override
    {
        // Noted as text before the base class passes the broadcast on, so the entry exists even if
        // forwarding throws.
        heard.emplace_back(a.toString(), b.toString());
        ModelObject::broadcast(a, b);
    }
    bool factoryReset(const std::string& level, std::string& message) override
    {
        // Records the level and answers without calling the base class. The message is "v7"
        // whether or not failReset makes the result false.
        resetLevels.push_back(level);
        message = "v7";
        return !failReset;
    }

    static const ParameterDefinition<float>* definition()
    {
        // Declared before made, so it is constructed earlier and destroyed later than the
        // definition that was read back in it.
        static LibContext laws;
        // Runs once, on the first call. Every ReadyGain then shares this definition, whichever
        // context the object itself belongs to.
        static const auto made = [] {
            laws.initialize();
            DefinitionFields<float> fields{.min = -100.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.5f,
                                           .law = "velmor.common.float", .name = "Gain"};
            // The definition made from the fields has no context and is a temporary; what stays is
            // the copy read back in laws, where the law name can be resolved.
            return registered(*makeDefinition(fields), laws);
        }();
        return made.get();
    }

    std::vector<std::pair<std::string, std::string>> heard;
    std::vector<std::string> resetLevels;
    // Set by a test to make factoryReset report failure.
    bool failReset = false;
};


// A context with two classes, and devices to build trees of them in:
// "Gain", a float parameter "Gain" in [-100, 10] (index 12), an int
// attribute "mode" in [-10, 10] (id 4) and a float attribute "trim" in
// [-1, 1] (id 5), with an audio input "In" and output "Out";
// "velmor.test.Gain", made by its creator as a ReadyGain; and
// "velmor.test.Box", an empty container class.
class ModelFixture {
public:
    // Device and factory live behind their own pointers, so returning or moving this struct leaves
    // both addresses unchanged. That matters because the factory holds the device's address and
    // the device the factory's.
    struct TestDevice {
        std::unique_ptr<Device> device;
        std::unique_ptr<DeviceAbstractionFactory> factory;
        ModelObject& top() const { return device->getRootObject(); }
    };

    ModelFixture()
    {
        // Comes first because registered() below resolves the law "velmor.common.float" by name in
        // this context.
        context.initialize();
        ModelObjectStructure gain(&context, "Gain");
        DefinitionFields<float> fields{.min = -100.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.5f,
                                       .law = "velmor.common.float", .name = "Gain"};
        // makeDefinition gives the id 12, so a "Gain" object has its parameter at 12, whereas a
        // ReadyGain has it at 0.
        gain.members().addMember(registered(*makeDefinition(fields, &context), context));
        auto mode = std::make_unique<AttributeDefinition<int>>(&context);
        mode->initialize(4, "mode", AnyValue(-10), AnyValue(10), AnyValue(2), "");
        // populate hands this field to createAttribute as the attribute's name.
        mode->name = "mode";
        gain.members().addMember(std::move(mode));
        auto trim = std::make_unique<AttributeDefinition<float>>(&context);
        trim->initialize(5, "trim", AnyValue(-1.0f), AnyValue(1.0f), AnyValue(0.0f), "");
        trim->name = "trim";
        gain.members().addMember(std::move(trim));
        // Follows the last addMember, so that all three members are there when ordinals are given
        // out, and precedes the registration.
        gain.assignOrdinals();
        classRegistryOf(context).registerClass("Gain", gain);
        new ModelObjectCreator<ReadyGain>(&context, "velmor.test.Gain");
        // The description stays empty because the ReadyGain constructor already adds the
        // parameter, attributes and ports. Members declared here would be added a second time by
        // populate.
        classRegistryOf(context).registerClass("velmor.test.Gain", ModelObjectStructure(&context, "velmor.test.Gain"));
        ModelObjectStructure box(&context, "velmor.test.Box");
        classRegistryOf(context).registerClass("velmor.test.Box", box);
    }

    // A device as the C interface's are, whose client side is `client` (not
    // owned): objects that reach other devices go through it.
    class ClientSideDevice final : public Device {
    public:
        ClientSideDevice(LibContext* context, const std::string& name, IClientAdapter* client)
            : Device(context, 1, "velmor.test.Box", name), client_(client)
        {
        }
        IClientAdapter* getClientAdapter() override { return client_; }

    private:
        IClientAdapter* client_;
    };
    TestDevice clientSideDevice(const std::string& name, IClientAdapter* client)
    {
        // The factory starts as null because it needs the address of the finished device. Unlike
        // makeDevice, this one registers no recording mixer.
        TestDevice made{std::make_unique<ClientSideDevice>(&context, name, client), nullptr};
        made.factory = std::make_unique<DeviceAbstractionFactory>(made.device.get());
        made.device->setDeviceAbstractionFactory(made.factory.get());
        return made;
    }

    TestDevice makeDevice(const std::string& name = "dev")
    {
        TestDevice d{std::make_unique<Device>(&context, 1, "velmor.test.Box", name), nullptr};
        d.factory = std::make_unique<DeviceAbstractionFactory>(d.device.get());
        registerRecordingMixer(*d.factory);
        d.device->setDeviceAbstractionFactory(d.factory.get());
        return d;
    }

    // Fills the members a class's parameter and attribute definitions
    // declare, and the ports of the "Gain" class.
    static void populate(ModelObject& object)
    {
        // Without a class description nothing is added, not even the ports at the end.
        const auto& description = object.getClassDescription();
        if (!description)
            return;
        const StructureMember& members = description->members();
        for (std::size_t i = 0; i < members.memberCount(); ++i) {
            // Members that are neither parameter nor attribute definitions are passed over.
            if (const auto* p = dynamic_cast<const ParameterDefinitionBase*>(&members.member(i))) {
                std::unique_ptr<ParameterBase> parameter(p->createParameter(p->parameterId, &object, p->name));
                object.addParameter(parameter.get(), p->name);
                parameter.release();
            } else if (const auto* a = dynamic_cast<const AttributeDefinitionBase*>(&members.member(i))) {
                std::unique_ptr<AttributeBase> attribute(a->createAttribute(a->attributeId, a->name));
                object.addAttribute(attribute.get());
                attribute.release();
            }
        }
        // The "Gain" description declares no ports, so they are added by class name. A
        // "velmor.test.Gain" object does not match and keeps just the two from its constructor.
        if (object.getClassId() == "Gain") {
            object.addInputPort(ModelObjectPort("In", ModelObjectPort::kAudio));
            object.addOutputPort(ModelObjectPort("Out", ModelObjectPort::kAudio));
        }
    }

    ModelObject& add(ModelObject& parent, const std::string& className, const std::string& name)
    {
        std::unique_ptr<ModelObject> object = classRegistryOf(context).createObject(className, name, "", false);
        // Kept because release() empties the owner as the parent takes the object over; the object
        // is populated once it hangs in the tree.
        ModelObject* added = object.get();
        parent.addChild(object.release());
        populate(*added);
        return *added;
    }

    // The tree, one line per object and per member, in a fixed order.
    static std::string dump(const ModelObject& object, int depth = 0)
    {
        std::ostringstream out;
        // Two spaces per level, and member lines are two further in: at depth 1 an object with id
        // 3 reads "  3 g : Gain" and its attribute line starts with four spaces.
        const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
        out << pad << object.getObjectId() << " " << object.getName() << " : " << object.getClassId() << "\n";
        // The list may hold null entries; these are skipped, and the printed id tells which slot a
        // parameter sits in.
        for (ParameterBase* p : object.getParameters())
            if (p)
                out << pad << "  param " << p->getId() << " " << p->getName() << " = "
                    << p->getAnyValue(kAdministratorAddress, {}).toString() << "\n";
        for (const AttributeBase* a : object.getAttributes())
            out << pad << "  attr " << a->getId() << " " << a->getName() << " = " << a->getValueText() << "\n";
        for (const auto& [name, value] : object.getOwnProperties())
            out << pad << "  prop " << name << " = " << value.toString() << "\n";
        for (const auto& [alias, target] : object.getAliases())
            out << pad << "  alias " << alias << " -> " << target << "\n";
        for (const ModelObjectPort& port : object.getPorts())
            out << pad << "  in " << port.name << " " << port.types << "\n";
        for (const ModelObjectPort& port : object.getOutputPorts())
            out << pad << "  out " << port.name << " " << port.types << "\n";
        for (const Wire& w : object.getWires())
            out << pad << "  wire " << w.source.path << "." << w.source.name << "[" << w.source.index << "] -> "
                << w.target.path << "." << w.target.name << "[" << w.target.index << "]\n";
        for (const auto& b : object.deviceAbstractions().bindings())
            out << pad << "  da " << b.index << " " << b.name << (b.owned ? " owned " : " bound ") << b.da->getName()
                << "\n";
        for (const ParameterBinding* b : object.parameterBindings().bindings())
            out << pad << "  binding " << b->info().parameterIndex << " -> " << b->info().bindingIndex << "/"
                << b->info().daParameterId << "\n";
        // A record always carries a table: the fresh one reads as none.
        if (const RightsTable* rights = object.getSpecifiedRights(); rights && *rights != ModelObject::freshRightsTable())
            for (std::size_t i = 0; i < rights->size(); ++i)
                out << pad << "  rights " << i << " " << (*rights)[i].granted << "/" << (*rights)[i].revoked << "\n";
        // Children follow all of their parent's own lines, in stored order, so two trees that
        // differ just in sibling order give different texts.
        for (const ModelObject* child : object.getChildren())
            out << dump(*child, depth + 1);
        return out.str();
    }

    // The bytes of a file, empty when it cannot be read.
    static std::string fileText(const std::string& path)
    {
        // Binary mode keeps line endings as they are on disk. A stream that failed to open yields
        // no characters, so an unreadable file cannot be told from an empty one.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    LibContext context;
};

} // namespace XModel::testsupport
