// The object-level interface: object contexts, each a library context with
// a private device, in which the host builds one object instance of a class
// and reads and changes it as it would a device's objects.
#include "Host/ZorvaInterComAccess.h"

#include "Exports/ArgumentReaders.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Exports/DeviceExport.h"
#include "Exports/ExportFrame.h"
#include "Exceptions/XModelException.h"
#include "Exports/ModelAccessResults.h"
#include "Exports/ObjectContext.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"

#include <mutex>
#include <string>

using namespace XModel;
using Interop::hostText;

namespace {

const char* const kUnknownFailure = "...";

// The frame of the object-context exports: the context found and held for
// the call; exception statements repeat the logged arguments before
// ", exception: ". An unknown handle is an invalid handle.
template <class Work, class Arguments = decltype(Interop::noArguments)&>
auto objectExport(const char* name, int32_t handle, Work&& work, Arguments&& arguments = Interop::noArguments)
    -> decltype(work(std::declval<xLibContext&>()))
{
    using Result = decltype(work(std::declval<xLibContext&>()));
    Interop::ExportCall call{name, handle};
    call.repeatArguments = true;
    call.unknownException = kUnknownFailure;
    return Interop::runExport(
        call,
        [&]() -> Result {
            std::shared_ptr<xLibContext> found = findObjectContext(handle);
            if (!found)
                throw Interop::invalidHandle();
            std::lock_guard inside(found->mutex());
            return work(*found);
        },
        arguments);
}

template <class Set, class Arguments>
bool objectSetter(const char* name, int32_t handle, XData* member, void* originator, Set&& set,
                  Arguments&& arguments)
{
    return objectExport(
        name, handle,
        [&](xLibContext& context) {
            set(Interop::parameterAt(context.device(), member), Interop::hostOriginator(originator));
            return true;
        },
        arguments);
}

template <class Change>
void callbackExport(const char* name, int32_t handle, Change&& change)
{
    objectExport(name, handle, [&](xLibContext& context) { change(context.device()); });
}

} // namespace

extern "C" {

ZORVA_EXPORT int32_t libObjCreateLibContext(const char* name)
{
    const Interop::ExportCall call{"libObjCreateLibContext", 0, Log::Info, nullptr};
    return Interop::runExport(
        call, [&] { return createObjectContext(std::string(hostText(name))); },
        [&](std::ostream& out) { out << ": name: " << hostText(name); });
}

ZORVA_EXPORT int32_t libObjDestroyLibContext(int32_t handle)
{
    return Interop::runExport({"libObjDestroyLibContext", handle},
                              [&] { return static_cast<int32_t>(removeObjectContext(handle)); });
}

ZORVA_EXPORT XData* libObjGetObjectDefinition(int32_t handle, const char* className)
{
    auto arguments = [&](std::ostream& out) { out << ", classId: " << hostText(className); };
    return objectExport(
        "libObjGetObjectDefinition", handle,
        [&](xLibContext& context) -> XData* {
            const std::string name = Interop::requiredHostText(className, "class name");
            if (!classRegistryOf(context.context()).hasClass(name)) {
                Interop::apiStatement({"libObjGetObjectDefinition", handle}, Log::Error, arguments, ", failed: ",
                                      "classID not found");
                return Interop::emptyResult();
            }
            return Interop::objectDefinitionResult(context.context(), name);
        },
        arguments);
}

ZORVA_EXPORT XData* libObjAddDefinitionXML(int32_t handle, const char* xml)
{
    return objectExport(
        "libObjAddDefinitionXML", handle,
        [&](xLibContext& context) -> XData* {
            CPOParser parser(&context.context());
            CPOClassInfo info;
            parser.parseXml(info, Interop::requiredHostText(xml, "class XML"));
            if (!classRegistryOf(context.context()).hasClass(info.className))
                return Interop::emptyResult();
            return libObjGetObjectDefinition(handle, info.className.c_str());
        },
        [&](std::ostream& out) { out << ", xml: " << hostText(xml); });
}

ZORVA_EXPORT XData* libObjGetMetadata(int32_t handle)
{
    return objectExport("libObjGetMetadata", handle,
                        [&](xLibContext& context) { return Interop::metadataResult(context.context()); });
}

ZORVA_EXPORT XData* libObjExpandObject(int32_t handle, XData* instance)
{
    return objectExport("libObjExpandObject", handle, [&](xLibContext& context) {
        return Interop::expandedResult(handle, Interop::buildInstance(context.device(), instance));
    });
}

ZORVA_EXPORT XData* libObjGetAttribute(int32_t handle, XData* object, const char* name)
{
    return objectExport(
        "libObjGetAttribute", handle,
        [&](xLibContext& context) {
            return Interop::attributeResult(Interop::objectAt(context.device(), object),
                                            Interop::requiredHostText(name, "name"));
        },
        [&](std::ostream& out) { out << ", name: " << hostText(name); });
}

ZORVA_EXPORT XData* libObjGetAttributes(int32_t handle, XData* object)
{
    return objectExport("libObjGetAttributes", handle, [&](xLibContext& context) {
        return Interop::attributeListResult(Interop::objectAt(context.device(), object));
    });
}

ZORVA_EXPORT XData* libObjSetAttribute(int32_t handle, XData* object, const char* name, const char* value)
{
    return objectExport(
        "libObjSetAttribute", handle,
        [&](xLibContext& context) {
            return Interop::setAttributeResult(handle, Interop::objectAt(context.device(), object),
                                               Interop::requiredHostText(name, "name"),
                                               Interop::requiredHostText(value, "value"));
        },
        [&](std::ostream& out) { out << ", name: " << hostText(name) << ", value: " << hostText(value); });
}

ZORVA_EXPORT XData* libObjGetParameter(int32_t handle, XData* member)
{
    return objectExport("libObjGetParameter", handle, [&](xLibContext& context) {
        return Interop::parameterResult(Interop::parameterAt(context.device(), member));
    });
}

ZORVA_EXPORT XData* libObjGetParameters(int32_t handle, XData* object)
{
    return objectExport("libObjGetParameters", handle, [&](xLibContext& context) {
        return Interop::parameterListResult(Interop::objectAt(context.device(), object));
    });
}

ZORVA_EXPORT XData* libObjGetObjectDescriptor(int32_t handle, XData* object, bool compact, bool rename)
{
    return objectExport(
        "libObjGetObjectDescriptor", handle,
        [&](xLibContext& context) {
            return Interop::objectDescriptorResult(&context.context(), Interop::objectAt(context.device(), object),
                                                   compact, rename);
        },
        [&](std::ostream& out) { out << ", whitespace: " << (compact ? 1 : 0); });
}

ZORVA_EXPORT XData* libObjGetParameterDescriptor(int32_t handle, XData* member, bool compact, bool rename)
{
    return objectExport(
        "libObjGetParameterDescriptor", handle,
        [&](xLibContext& context) {
            return Interop::parameterDescriptorResult(
                &context.context(), Interop::parameterAt(context.device(), member), compact, rename);
        },
        [&](std::ostream& out) { out << ", whitespace: " << (compact ? 1 : 0); });
}

ZORVA_EXPORT bool libObjSetParameterFromNormalized(int32_t handle, XData* member, double value, void* originator)
{
    return objectSetter(
        "libObjSetParameterFromNormalized", handle, member, originator,
        [&](ParameterBase& p, const InternalAddress& by) { p.setFromNormalized(value, by, {.notify = true}); },
        [&](std::ostream& out) { out << ", value: " << value; });
}

ZORVA_EXPORT bool libObjSetParameterFromString(int32_t handle, XData* member, const char* value, void* originator)
{
    return objectSetter(
        "libObjSetParameterFromString", handle, member, originator,
        [&](ParameterBase& p, const InternalAddress& by) {
            const std::string text = Interop::requiredHostText(value, "value");
            Interop::requireDisplayNumber(p, text);
            p.setFromString(text, by, {.notify = true});
        },
        [&](std::ostream& out) { out << ", value: " << hostText(value); });
}

ZORVA_EXPORT bool libObjSetParameterFromUnits(int32_t handle, XData* member, double value, void* originator)
{
    return objectSetter(
        "libObjSetParameterFromUnits", handle, member, originator,
        [&](ParameterBase& p, const InternalAddress& by) { p.setFromNumber(value, by, {.notify = true}); },
        [&](std::ostream& out) { out << ", value: " << value; });
}

ZORVA_EXPORT void libObjSetAttributeChangeCallback(int32_t handle, HostChangeCallback callback)
{
    callbackExport("libObjSetAttributeChangeCallback", handle,
                   [&](xDeviceContext& device) { device.attributeChange = callback; });
}

ZORVA_EXPORT void libObjSetParameterChangeCallback(int32_t handle, HostChangeCallback callback)
{
    callbackExport("libObjSetParameterChangeCallback", handle,
                   [&](xDeviceContext& device) { device.parameterChange = callback; });
}

ZORVA_EXPORT void libObjSetParameterAttributeChangeCallback(int32_t handle, HostChangeCallback callback)
{
    callbackExport("libObjSetParameterAttributeChangeCallback", handle,
                   [&](xDeviceContext& device) { device.parameterAttributeChange = callback; });
}

ZORVA_EXPORT void libObjSetOverrideParameterGetSetCallback(int32_t handle, HostOverrideGetCallback get,
                                                           HostOverrideSetCallback set, void* originator)
{
    callbackExport("libObjSetOverrideParameterGetSetCallback", handle, [&](xDeviceContext& device) {
        device.overrideGet = get;
        device.overrideSet = set;
        if (originator != nullptr)
            device.ownOriginator = Interop::hostOriginator(originator);
    });
}

ZORVA_EXPORT void libObjRemoveAttributeChangeCallback(int32_t handle)
{
    callbackExport("libObjRemoveAttributeChangeCallback", handle,
                   [&](xDeviceContext& device) { device.attributeChange = nullptr; });
}

ZORVA_EXPORT void libObjRemoveParameterChangeCallback(int32_t handle)
{
    callbackExport("libObjRemoveParameterChangeCallback", handle,
                   [&](xDeviceContext& device) { device.parameterChange = nullptr; });
}

ZORVA_EXPORT void libObjRemoveParameterAttributeChangeCallback(int32_t handle)
{
    callbackExport("libObjRemoveParameterAttributeChangeCallback", handle,
                   [&](xDeviceContext& device) { device.parameterAttributeChange = nullptr; });
}

ZORVA_EXPORT void libObjRemoveOverrideParameterGetSetCallback(int32_t handle)
{
    callbackExport("libObjRemoveOverrideParameterGetSetCallback", handle, [&](xDeviceContext& device) {
        device.overrideGet = nullptr;
        device.overrideSet = nullptr;
        device.ownOriginator = InternalAddress(Session::kAdministrator, &device);
    });
}

} // extern "C"
