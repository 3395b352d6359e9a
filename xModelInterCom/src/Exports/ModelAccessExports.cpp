// The host's direct access to the object model of a device, without the
// message link: descriptors, safe mode, exec commands, attributes,
// parameters, object trees and the classes of a context. Every lookup and
// change acts as the library's internal administrator: these are the host's
// own calls.
#include "Host/ZorvaInterComAccess.h"
#include "Exports/ArgumentReaders.h"
#include "Attributes/AttributeBase.h"
#include "Console/QuintrelDescriptorWriter.h"
#include "Console/QuintrelPathUtils.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Exports/DeviceExport.h"
#include "Exceptions/ModelExceptions.h"
#include "Exceptions/XModelException.h"
#include "Records/ModelAccessRecords.h"
#include "Exports/ModelAccessResults.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/Devices/Device.h"
#include "Structure/Commands/ExecCommand.h"
#include "Records/ObjectDefinition.h"
#include "ParameterCore/ParameterBase.h"
#include "Stream/MemoryStream.h"
#include "Values/ValueText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace XModel;
using Interop::hostText;
using Interop::requiredHostText;

namespace XModel::Interop {

namespace {

// The parameter at a member address record, inline where the setters call
// it: a host's set pays for no call of its own to find its parameter.
[[gnu::always_inline]] inline ParameterBase& memberParameter(Device& device, const XData* record)
{
    // Two ids lead to the parameter: that of the object and that of the member within it.
    const MemberAddress address = readMemberAddress(record);
    return device.parameterAt(address.objectId, address.memberId, internalAdminAddress);
}

} // namespace

// The reference points into the device's own tree, so it is good only inside the work on the
// locked device and must not be kept beyond the call.
ModelObject& objectAt(Device& device, const XData* record)
{
    const ObjectAddress address = readObjectAddress(record);
    return device.getObjectAt(LocalObjectAddress(static_cast<std::int32_t>(address.objectId)), internalAdminAddress);
}

// The same lookup as memberParameter, under a name that code outside the unnamed namespace can
// call.
ParameterBase& parameterAt(Device& device, const XData* record) { return memberParameter(device, record); }

XData* expandedResult(std::int32_t handle, ModelObject& object)
{
    ExpandedObjectNode node;
    expandObject(handle, node, object);
    return expandedObjectResult(node);
}

XData* attributeListResult(ModelObject& object)
{
    // The attributes are gathered before anything is written, because their count goes first and
    // has to match the entries that follow it.
    const std::vector<AttributeBase*> attributes = dynamicAttributes(object);
    return payloadResult([&](MemoryStream& stream) {
        stream.writeUInt32(static_cast<std::uint32_t>(attributes.size()));
        for (AttributeBase* attribute : attributes)
            writeAttributeOf(stream, *attribute);
    });
}

// An unknown name is no error here: the host gets the empty result, so it can ask for an attribute
// without knowing whether the object has it.
XData* attributeResult(ModelObject& object, const std::string& name)
{
    AttributeBase* attribute = findDynamicAttribute(object, name);
    if (attribute == nullptr)
        return emptyResult();
    return payloadResult([&](MemoryStream& stream) { writeAttributeOf(stream, *attribute); });
}

XData* setAttributeResult(std::int32_t handle, ModelObject& object, const std::string& name,
                          const std::string& value)
{
    // Only attributes that findDynamicAttribute knows can be set this way. Any other name changes
    // nothing and gives the empty result.
    AttributeBase* attribute = findDynamicAttribute(object, name);
    if (attribute == nullptr)
        return emptyResult();
    // The value goes in as text, whatever the attribute holds. The answer is then built from the
    // object after the change, so it shows the effect of the set and not the request.
    object.setAttribute(attribute->getId(), AnyValue(MString(value)), internalAdminAddress);
    return expandedResult(handle, object);
}

XData* parameterResult(ParameterBase& parameter)
{
    return payloadResult([&](MemoryStream& stream) { writeParameterOf(stream, parameter); });
}

// The list fails whole on a parameter that cannot be read; the failure
// names it, which the host's list of the object's parameters cannot.
XData* parameterListResult(ModelObject& object)
{
    const std::vector<ParameterBase*>& parameters = object.getParameters();
    // The count is written before the entries, so leaving out a parameter that cannot be read
    // would make the two disagree.
    return payloadResult([&](MemoryStream& stream) {
        stream.writeUInt32(static_cast<std::uint32_t>(parameters.size()));
        for (ParameterBase* parameter : parameters) {
            try {
                writeParameterOf(stream, *parameter);
            } catch (const SecurityException& refused) {
                // Only a refusal is reworded; other exceptions pass through unchanged. A
                // write-only parameter "gain" with id 7 gives the original reason followed by:
                // "gain" (id 7) is write-only.
                throw XModelException(std::string(refused.what()) + ": \"" + parameter->getName() + "\" (id " +
                                      std::to_string(parameter->getId()) + ")" +
                                      (parameter->isWriteOnly() ? " is write-only" : ""));
            }
        }
    });
}

XData* objectDescriptorResult(LibContext* context, ModelObject& object, bool nows, bool use_)
{
    // A writer is made for each call, so the two flags hold for this text alone and no output of
    // an earlier call can get into it.
    QuintrelDescriptorWriter writer(context, nows, use_);
    writer.writeObject(object, internalAdminAddress);
    std::string text;
    writer.toString(text);
    return stringResult(text);
}

XData* parameterDescriptorResult(LibContext* context, ParameterBase& parameter, bool nows, bool use_)
{
    QuintrelDescriptorWriter writer(context, nows, use_);
    writer.writeParameter(parameter);
    std::string text;
    writer.toString(text);
    return stringResult(text);
}

XData* objectDefinitionResult(LibContext& context, const std::string& className)
{
    ObjectDefinitionRecord record;
    fillObjectDefinition(record, *classRegistryOf(context).getClass(className), className);
    return payloadResult([&](MemoryStream& stream) { writeObjectDefinition(stream, record); });
}

XData* metadataResult(LibContext& context)
{
    // The map holds the definitions sorted by their key, whatever order the collecting meets them
    // in.
    std::map<std::string, ObjectDefinitionRecord> map;
    collectMetadata(context, map);
    return payloadResult([&](MemoryStream& stream) { writeClassMap(stream, map); });
}

// Reads one instance from the record, hangs it under a new root, builds that design into `device`
// and gives back the built object. The object belongs to the device, so the reference ends with
// it.
ModelObject& buildInstance(Device& device, const XData* instanceRecord)
{
    auto stream = argumentStream(instanceRecord);
    ConfigObjectInstance read;
    read.read(*stream);
    DesignDeviceInstance design;
    design.create = true;
    design.rootInstance = ConfigObjectInstance("QuintrelRoot", "test", ModelObjectSettings());
    // Only the class name, the name and the settings are taken over. Children that the record may
    // carry are not passed on, so what appears below the object comes from building its class.
    design.rootInstance.children.emplace_back(read.className, read.name, read.settings);
    Configuration::buildObjects(design, device, 0xFF36u, false);
    ModelObject& top = device.getObjectAt(LocalObjectAddress(1), internalAdminAddress);
    // The root is at address 1 and its one child is fetched by 2. This relies on a device in which
    // nothing else was built, as libExpandObject provides.
    return top.getChild(2, internalAdminAddress);
}

} // namespace XModel::Interop

namespace {

using namespace XModel::Interop;

// The vector of a command's arguments from the named ones, in the order the
// command declares them. Missing ones are left out, or (filling) set from
// the first text for the first argument and the empty text for the others.
std::vector<AnyValue> commandArguments(const ExecCommand& command, const std::map<std::string, std::string>& named,
                                       bool fillMissing, const std::string& firstFill)
{
    // With "a", "b" and "c" declared and only "b" given, the result is [b] without filling, and
    // [firstFill, b, empty text] with it. The vector carries no names, so an argument left out
    // moves the later ones forward.
    std::vector<AnyValue> arguments;
    const auto& declared = command.getArgumentDefinitions();
    for (std::size_t i = 0; i < declared.size(); ++i) {
        // The walk goes over the declared arguments, so a given name that the command does not
        // declare is ignored.
        auto given = named.find(declared[i].name);
        if (given == named.end() && !fillMissing)
            continue;
        // The declared type is set first, because it decides how fromString reads the text.
        AnyValue value(static_cast<ValueTypeId>(declared[i].type));
        value.fromString(given != named.end() ? given->second : (i == 0 ? firstFill : std::string()));
        arguments.push_back(std::move(value));
    }
    return arguments;
}

ExecCommand& commandOf(ModelObject& object, const std::string& name)
{
    // Asking first lets the error name the command that was wanted.
    if (!object.hasCommand(name, internalAdminAddress))
        throw XModelException("Command not found : ") << name;
    return object.getCommand(name, internalAdminAddress);
}

XData* commandResult(bool succeeded, const AnyValue& result)
{
    // A command that ran but failed is answered as text and not as an exception, so the host has
    // to read the string to tell the two apart. Any result it left behind is dropped.
    if (!succeeded)
        return stringResult("failed: no result");
    if (result.getTypeId() == 14)
        return stringResult("success: null result");
    return stringResult(result.toString(StringFormat{0, 6, StringFormat::StripZeros}));
}

// A device export: the frame, then the work on the locked device. A
// lookup that fails on a device without a design says why there is none:
// a host that gets or sets before it activates the design.
template <class Result, class Work, class Arguments = decltype(noArguments)&>
Result deviceExport(const char* name, int32_t handle, Work&& work, Arguments&& arguments = noArguments)
{
    // The frame is outermost, so whatever onDevice or the work throws passes through it.
    // `arguments` writes the part of the log line that is special to the export.
    return runExport(
        {name, handle},
        [&]() -> Result {
            return onDevice(handle, [&](ICDevice& device) -> Result {
                try {
                    return work(device);
                } catch (const XModelException& error) {
                    // Asked only after a failure, so a call that succeeds pays nothing for it.
                    const std::string absence = DeviceManager::instance().designAbsence(handle);
                    // With a design in place the plain `throw` keeps the exception's own type.
                    // Otherwise a new XModelException carries the old text, a colon and the
                    // reason, and the more special type is lost.
                    if (absence.empty())
                        throw;
                    throw XModelException(std::string(error.what()) + ": " + absence);
                }
            });
        },
        arguments);
}

template <class Work, class Arguments = decltype(noArguments)&>
XData* contextExport(const char* name, int32_t handle, Work&& work, Arguments&& arguments = noArguments)
{
    // For exports that need a context and no device, so `handle` is that of the context and no
    // device is locked here.
    return runExport(
        {name, handle},
        [&]() -> XData* {
            // The shared pointer keeps the context alive until the work is done, even if its
            // handle is destroyed meanwhile.
            const std::shared_ptr<LibContext> context = DeviceManager::instance().getContext(handle);
            return work(*context);
        },
        arguments);
}

// A number outside the parameter's range, in its units.
bool outsideRange(ParameterBase& parameter, double number)
{
    AnyValue min;
    AnyValue max;
    // A parameter that cannot describe both its bounds has no range to leave, so it never counts
    // as outside.
    if (!parameter.describeMinValue(min) || !parameter.describeMaxValue(max))
        return false;
    // The bounds themselves are inside: for a range of 0 to 10, a number of 10 gives false and
    // 10.5 gives true. numberOf brings the bounds to the units of `number`.
    return number < parameter.numberOf(min) || number > parameter.numberOf(max);
}

// A set outside the parameter's range that its law clamped: the API log
// says so, with the value that was set. `normalized`: the request was a
// normalized position.
void sayClamp(const char* name, int32_t handle, ParameterBase& parameter, const InternalAddress& by, bool outside,
              double requested, bool normalized = false)
{
    // Must be called after the set, since it reads the parameter back. `outside` comes from the
    // caller, so a set within the range costs no reading.
    if (!outside)
        return;
    const double set = parameter.getNumber(by, {});
    // The comparison has to be made on the scale of the request, while the log line gives the
    // value in units in both cases.
    const double now = normalized ? parameter.getNormalized(by, {}) : set;
    // A value outside the range that was kept as asked is no clamp. The tolerance is 1e-9 up to a
    // request of 1 and grows with it beyond: 0.005 for 5000000. A request of 12 that reads back as
    // 10 differs by 2 and is logged.
    if (std::fabs(now - requested) <= 1e-9 * std::max(1.0, std::fabs(requested)))
        return;
    Interop::apiStatement(Interop::ExportCall{name, handle, Log::Warning}, Log::Warning,
                          [&](std::ostream& out) { out << ", clamped to the range of " << parameter.getName() << ": " << set; });
}

// The five setters: the parameter at the member address, set by the work
// with the host's originator, notifying and not forced.
template <class Set, class Arguments = decltype(noArguments)&>
bool setterExport(const char* name, int32_t handle, XData* member, void* originator, Set&& set,
                  Arguments&& arguments = noArguments)
{
    return deviceExport<bool>(
        name, handle,
        [&](ICDevice& device) {
            // The parameter is found with the internal administrator's address, but it is set, and
            // read back by sayClamp, with the address made from the host's originator.
            ParameterBase& parameter = memberParameter(device, member);
            set(parameter, Interop::hostOriginator(originator));
            // True means that nothing was thrown on the way. It does not say that the parameter
            // changed or took exactly the requested value.
            return true;
        },
        arguments);
}

} // namespace

extern "C" {

ZORVA_EXPORT XData* libDeviceGetObjectDescriptor(int32_t handle, XData* object, bool nows, bool use_)
{
    // The log line gets the two flags but not the object, which arrives as a binary record.
    return deviceExport<XData*>(
        "libDeviceGetObjectDescriptor", handle,
        [&](ICDevice& device) {
            return objectDescriptorResult(device.getLibContext(), objectAt(device, object), nows, use_);
        },
        [&](std::ostream& out) { out << ", nows: " << (nows ? 1 : 0) << ", use_: " << (use_ ? 1 : 0); });
}

ZORVA_EXPORT XData* libDeviceGetParameterDescriptor(int32_t handle, XData* member, bool nows, bool use_)
{
    return deviceExport<XData*>(
        "libDeviceGetParameterDescriptor", handle,
        [&](ICDevice& device) {
            return parameterDescriptorResult(device.getLibContext(), parameterAt(device, member), nows, use_);
        },
        [&](std::ostream& out) { out << ", nows: " << (nows ? 1 : 0) << ", use_: " << (use_ ? 1 : 0); });
}

ZORVA_EXPORT XData* libDeviceGetSafeMode(int32_t handle)
{
    return deviceExport<XData*>("libDeviceGetSafeMode", handle, [&](ICDevice& device) {
        // Safe mode is read from the object at address 1, the root, and so stands for the device
        // as a whole.
        const int mode = device.getObjectAt(LocalObjectAddress(1), internalAdminAddress).getSafeMode();
        // Any mode other than the two named ones is answered as "off".
        return stringResult(mode == ParameterOwner::kSafeModeOn              ? "on"
                            : mode == ParameterOwner::kSafeModeSynchronizing ? "synchronizing"
                                                                             : "off");
    });
}

ZORVA_EXPORT bool libDeviceSetSafeMode(int32_t handle, const char* mode)
{
    return deviceExport<bool>(
        "libDeviceSetSafeMode", handle,
        [&](ICDevice& device) {
            const std::string_view word = hostText(mode);
            // The words stand for 0, 1 and 2 in the order off, synchronizing, on. The comparison
            // is exact, so "On" is refused: the export answers false without an exception and
            // leaves the mode as it was.
            std::uint32_t value = 0;
            if (word == "off")
                value = 0;
            else if (word == "synchronizing")
                value = 1;
            else if (word == "on")
                value = 2;
            else
                return false;
            device.getObjectAt(LocalObjectAddress(1), internalAdminAddress).setSafeMode(value);
            return true;
        },
        [&](std::ostream& out) { out << ", mode: " << hostText(mode); });
}

ZORVA_EXPORT XData* libExecCommand(int32_t handle, XData* object, const char* command, XData* arguments)
{
    return deviceExport<XData*>(
        "libExecCommand", handle,
        [&](ICDevice& device) {
            ModelObject& target = objectAt(device, object);
            std::map<std::string, std::string> named;
            readStringMap(arguments, named);
            ExecCommand& found = commandOf(target, requiredHostText(command, "command name"));
            // Arguments the host did not name are left out here, whereas libExecCommandPath fills
            // them in.
            std::vector<AnyValue> values = commandArguments(found, named, false, {});
            // Starts as null, so a command that sets no result leaves a defined value for
            // commandResult to look at.
            AnyValue result{MNull()};
            const bool succeeded = found.execute(values, result, internalAdminAddress);
            return commandResult(succeeded, result);
        },
        [&](std::ostream& out) { out << ", command: " << hostText(command); });
}

ZORVA_EXPORT XData* libExecCommandPath(int32_t handle, const char* path, const char* command, XData* arguments)
{
    return deviceExport<XData*>(
        "libExecCommandPath", handle,
        [&](ICDevice& device) {
            std::map<std::string, std::string> named;
            readStringMap(arguments, named);
            const std::string text = requiredHostText(path, "path");
            const std::string name = requiredHostText(command, "command name");
            QuintrelPathUtils paths(device);
            // Kind 2 is handled as the path of a parameter and kind 1 as that of an object;
            // anything else is not found.
            const int kind = paths.getPathKind(text);
            AnyValue result{MNull()};
            bool succeeded = false;
            if (kind == 2) {
                ParameterBase& parameter = paths.findParameter(text);
                // For a parameter the command comes from the device itself but runs on the
                // parameter's owner. With "name" and "value" declared and only value=1 given, a
                // parameter "out" makes the arguments "out" and 1, so the path alone tells the
                // command which parameter is meant.
                ExecCommand& found = commandOf(device, name);
                std::vector<AnyValue> values = commandArguments(found, named, true, parameter.getName());
                // The command needs a ModelObject to run on, and the owner's declared type does
                // not promise one, hence the checked cast.
                auto* owner = dynamic_cast<ModelObject*>(parameter.getOwner());
                if (owner == nullptr)
                    throw notFound();
                succeeded = found.executeOn(*owner, values, result, internalAdminAddress);
            } else {
                if (kind != 1)
                    throw notFound();
                ExecCommand& found = commandOf(paths.findObject(text), name);
                // For an object there is no parameter name to offer, so each missing argument, the
                // first included, is read from the empty text.
                std::vector<AnyValue> values = commandArguments(found, named, true, {});
                succeeded = found.execute(values, result, internalAdminAddress);
            }
            return commandResult(succeeded, result);
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path) << ", command: " << hostText(command); });
}

ZORVA_EXPORT XData* libGetAttribute(int32_t handle, XData* object, const char* name)
{
    return deviceExport<XData*>(
        "libGetAttribute", handle,
        [&](ICDevice& device) { return attributeResult(objectAt(device, object), requiredHostText(name, "name")); },
        [&](std::ostream& out) { out << ", attr: " << hostText(name); });
}

ZORVA_EXPORT XData* libGetAttributes(int32_t handle, XData* object)
{
    return deviceExport<XData*>("libGetAttributes", handle,
                                [&](ICDevice& device) { return attributeListResult(objectAt(device, object)); });
}

ZORVA_EXPORT XData* libSetAttribute(int32_t handle, XData* object, const char* name, const char* value)
{
    return deviceExport<XData*>(
        "libSetAttribute", handle,
        [&](ICDevice& device) {
            // C++ does not fix the order in which these arguments are evaluated, so when both the
            // object and a text are bad, either error may be the one reported. Nothing is changed
            // in that case, since all of them are ready before setAttributeResult starts.
            return setAttributeResult(handle, objectAt(device, object), requiredHostText(name, "name"),
                                      requiredHostText(value, "value"));
        },
        [&](std::ostream& out) { out << ", attr: " << hostText(name) << ", value: " << hostText(value); });
}

ZORVA_EXPORT XData* libGetParameter(int32_t handle, XData* member)
{
    return deviceExport<XData*>("libGetParameter", handle,
                                [&](ICDevice& device) { return parameterResult(parameterAt(device, member)); });
}

ZORVA_EXPORT XData* libGetParameters(int32_t handle, XData* object)
{
    return deviceExport<XData*>("libGetParameters", handle,
                                [&](ICDevice& device) { return parameterListResult(objectAt(device, object)); });
}

ZORVA_EXPORT XData* libGetParameterIds(int32_t handle, XData* object)
{
    return deviceExport<XData*>("libGetParameterIds", handle, [&](ICDevice& device) {
        // The object is looked up while the payload is being written, so a failed lookup leaves
        // payloadResult as an exception and no list is returned.
        return payloadResult(
            [&](MemoryStream& stream) { writeParameterIdList(stream, objectAt(device, object).getParameters()); });
    });
}

ZORVA_EXPORT XData* libGetParameterName(int32_t handle, XData* member)
{
    return deviceExport<XData*>("libGetParameterName", handle,
                                [&](ICDevice& device) { return stringResult(parameterAt(device, member).getName()); });
}

ZORVA_EXPORT bool libSetParameterFromAnyValue(int32_t handle, XData* member, XData* value, void* originator)
{
    return setterExport("libSetParameterFromAnyValue", handle, member, originator,
                        [&](ParameterBase& parameter, const InternalAddress& by) {
                            auto stream = argumentStream(value);
                            AnyValue read;
                            read.read(*stream);
                            // A value of the parameter's own type goes straight through. One of
                            // another type must first pass as a number for this parameter in its
                            // text form, and the check comes before the set so that a refusal
                            // changes nothing.
                            if (read.getType() != static_cast<int>(parameter.getType()))
                                Interop::requireDisplayNumber(parameter, read.toString(ParameterBase::kDescriptorFormat));
                            parameter.setFromAnyValue(read, by, {.notify = true});
                        });
}

ZORVA_EXPORT bool libSetParameterFromNormalized(int32_t handle, XData* member, double value, void* originator)
{
    return setterExport(
        "libSetParameterFromNormalized", handle, member, originator,
        [&](ParameterBase& parameter, const InternalAddress& by) {
            // Has to come first: NaN compares false with both 0.0 and 1.0, so the range test below
            // would let it pass unnoticed.
            Interop::requireFiniteNumber(parameter, value);
            parameter.setFromNormalized(value, by, {.notify = true});
            // The limits are those of a normalized position, not of the parameter's units. A
            // request of 1.3 that reads back as position 1 is logged, with the value in units.
            sayClamp("libSetParameterFromNormalized", handle, parameter, by, value < 0.0 || value > 1.0, value, true);
        },
        [&](std::ostream& out) { out << ", value: " << value; });
}

ZORVA_EXPORT bool libSetParameterFromString(int32_t handle, XData* member, const char* value, void* originator)
{
    return setterExport(
        "libSetParameterFromString", handle, member, originator,
        [&](ParameterBase& parameter, const InternalAddress& by) {
            const std::string text = requiredHostText(value, "value");
            // Checked before the set, so a text that is refused leaves the parameter as it was.
            Interop::requireDisplayNumber(parameter, text);
            parameter.setFromString(text, by, {.notify = true});
            double number = 0;
            sayClamp("libSetParameterFromString", handle, parameter, by,
                     parseDouble(number, text) > 0 && outsideRange(parameter, number), number);
        },
        [&](std::ostream& out) { out << ", value: " << hostText(value); });
}

ZORVA_EXPORT bool libSetParameterFromUnits(int32_t handle, XData* member, double value, void* originator)
{
    return setterExport(
        "libSetParameterFromUnits", handle, member, originator,
        [&](ParameterBase& parameter, const InternalAddress& by) {
            // As with the normalized setter, NaN would slip through the comparisons in
            // outsideRange and has to be stopped before the set.
            Interop::requireFiniteNumber(parameter, value);
            parameter.setFromNumber(value, by, {.notify = true});
            // `value` is already in units, so it is compared directly with the described bounds:
            // 12 in a range of 0 to 10 counts as outside.
            sayClamp("libSetParameterFromUnits", handle, parameter, by, outsideRange(parameter, value), value);
        },
        [&](std::ostream& out) { out << ", value: " << value; });
}

ZORVA_EXPORT bool libSetParameterFromVariant(int32_t handle, XData* member, const char* value, void* originator)
{
    return setterExport(
        "libSetParameterFromVariant", handle, member, originator,
        [&](ParameterBase& parameter, const InternalAddress& by) {
            // The value is unpacked from the host's variant text first; the check and the
            // conversion below both work on what was inside.
            const std::string text = Interop::variantValueText(requiredHostText(value, "value"));
            Interop::requireRawNumber(parameter, text);
            // The text is read into the parameter's own type and set as a raw value, while
            // libSetParameterFromString hands its text to the parameter to interpret.
            AnyValue raw(static_cast<ValueTypeId>(parameter.getType()));
            raw.fromString(text);
            parameter.setFromAnyValue(raw, by, {.notify = true});
        },
        [&](std::ostream& out) { out << ", value: " << hostText(value); });
}

ZORVA_EXPORT XData* libGetPOName(int32_t handle, XData* object)
{
    return deviceExport<XData*>("libGetPOName", handle,
                                [&](ICDevice& device) { return stringResult(objectAt(device, object).getName()); });
}

ZORVA_EXPORT XData* libGetPOObjectIds(int32_t handle, XData* object)
{
    return deviceExport<XData*>("libGetPOObjectIds", handle, [&](ICDevice& device) {
        // Takes the object's direct children only; a host that wants the whole tree asks again for
        // each id.
        return payloadResult(
            [&](MemoryStream& stream) { writeObjectIdList(stream, objectAt(device, object).getChildren()); });
    });
}

ZORVA_EXPORT XData* libGetExpandObject(int32_t handle, XData* object)
{
    return deviceExport<XData*>("libGetExpandObject", handle, [&](ICDevice& device) {
        return expandedResult(handle, objectAt(device, object));
    });
}

ZORVA_EXPORT XData* libGetExpandObjectByPath(int32_t handle, const char* path)
{
    return deviceExport<XData*>(
        "libGetExpandObjectByPath", handle,
        [&](ICDevice& device) {
            const std::string text = requiredHostText(path, "path");
            QuintrelPathUtils paths(device);
            // Only the path of an object will do. A parameter's path, which libExecCommandPath
            // accepts, is answered as not found.
            if (paths.getPathKind(text) != 1)
                throw notFound();
            return expandedResult(handle, paths.findObject(text));
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path); });
}

ZORVA_EXPORT XData* libExpandObject(int32_t handle, XData* instance)
{
    // `handle` is that of a context here, so a host can look at an object of a class before it has
    // any device.
    return contextExport("libExpandObject", handle, [&](LibContext& context) {
        // A scratch device of the context, never entered in the tables and
        // gone when the call ends.
        Device scratch(&context, 1, "QuintrelRoot", "Test Node");
        // The built object lives in the scratch device, so its expanded form must be written out
        // completely before the shutdown.
        XData* result = expandedResult(handle, buildInstance(scratch, instance));
        scratch.shutdown();
        return result;
    });
}

ZORVA_EXPORT XData* libGetMetadata(int32_t handle)
{
    // The classes belong to the context, so this too takes a context's handle and needs no device.
    return contextExport("libGetMetadata", handle, [&](LibContext& context) { return metadataResult(context); });
}

} // extern "C"
