// Direct access to single values of a running device beside the ordinary
// get and set: previews of what a set would store, the debug read and write
// of a parameter as display text, and the checksum over an object's values.
#include "Host/ZorvaInterComAccess.h"
#include "Exports/ArgumentReaders.h"
#include "Checksum/ObjectChecksum.h"
#include "Console/QuintrelPathUtils.h"
#include "Exports/DeviceExport.h"
#include "Exceptions/XModelException.h"
#include "ParameterCore/ParameterBase.h"
#include "Records/PayloadWriters.h"
#include "Stream/MemoryStream.h"

#include <string>

using namespace XModel;
using Interop::hostText;

namespace {

// The display format of the debug read.
const ControlLawStringFormat& debugTextFormat()
{
    static const ControlLawStringFormat format(6, 0x38001, 5, 0);
    return format;
}

// The parameter a path names, or none when it names no parameter (or
// nothing at all).
ParameterBase* parameterAtPath(ICDevice& device, const std::string& path)
{
    QuintrelPathUtils paths(device);
    if (paths.getPathKind(path) != 2)
        return nullptr;
    return &paths.findParameter(path);
}

// The value list of a preview: true and the candidate, or false alone.
XData* peekResult(const PeekResult& peek)
{
    if (!peek.ok)
        return Interop::valueListResult({AnyValue(false)});
    return Interop::valueListResult({AnyValue(true), peek.value});
}

XData* peekReportResult(const PeekReport& report)
{
    if (!report.valid)
        return Interop::valueListResult({AnyValue(false)});
    return Interop::valueListResult(
        {AnyValue(true), AnyValue(MString(report.text)), AnyValue(report.number), AnyValue(report.normalized)});
}

// The frame of a preview: the device, then the parameter at the path; a
// path without a parameter is the empty result without a statement.
template <class Peek>
XData* peekExport(const char* name, int32_t handle, const char* path, Peek&& peek,
                  void (*arguments)(std::ostream&, const void*), const void* argumentData)
{
    return Interop::runExport(
        {name, handle},
        [&] {
            return Interop::onDevice(handle, [&](ICDevice& device) -> XData* {
                ParameterBase* parameter = parameterAtPath(device, Interop::requiredHostText(path, "parameter path"));
                if (parameter == nullptr)
                    return Interop::emptyResult();
                return peek(*parameter);
            });
        },
        [&](std::ostream& out) {
            out << ", path: " << hostText(path);
            arguments(out, argumentData);
        });
}

void logNumber(std::ostream& out, const void* value) { out << ", value: " << *static_cast<const double*>(value); }
void logText(std::ostream& out, const void* value)
{
    out << ", value: " << hostText(static_cast<const char*>(value));
}

} // namespace

extern "C" {

ZORVA_EXPORT XData* libRouterPeekSetValueFromNormalized(int32_t handle, const char* path, double value)
{
    return peekExport(
        "libRouterPeekSetValueFromNormalized", handle, path,
        [&](ParameterBase& p) { return peekResult(p.peekSetValueFromNormalized(value, internalAdminAddress)); },
        logNumber, &value);
}

ZORVA_EXPORT XData* libRouterPeekSetValueFromNumber(int32_t handle, const char* path, double value)
{
    return peekExport(
        "libRouterPeekSetValueFromNumber", handle, path,
        [&](ParameterBase& p) { return peekResult(p.peekSetValueFromNumber(value, internalAdminAddress)); },
        logNumber, &value);
}

ZORVA_EXPORT XData* libRouterPeekSetValueFromString(int32_t handle, const char* path, const char* value)
{
    return peekExport(
        "libRouterPeekSetValueFromString", handle, path,
        [&](ParameterBase& p) {
            return peekResult(
                p.peekSetValueFromString(Interop::requiredHostText(value, "value text"), internalAdminAddress));
        },
        logText, value);
}

ZORVA_EXPORT XData* libRouterPeekSetValueFromVariant(int32_t handle, const char* path, const char* text,
                                                      double value)
{
    struct Logged {
        const char* text;
        double value;
    } logged{text, value};
    return peekExport(
        "libRouterPeekSetValueFromVariant", handle, path,
        [&](ParameterBase& p) {
            const AnyValue variant = text != nullptr ? AnyValue(MString(text)) : AnyValue(value);
            return peekReportResult(p.peekSetValueFromVariant(variant, internalAdminAddress));
        },
        [](std::ostream& out, const void* data) {
            const auto* l = static_cast<const Logged*>(data);
            out << ", svalue: " << hostText(l->text) << ", value: " << l->value;
        },
        &logged);
}

ZORVA_EXPORT XData* libRouterPresetDebugGetParameter(int32_t handle, const char* path)
{
    return peekExport(
        "libRouterPresetDebugGetParameter", handle, path,
        [&](ParameterBase& p) {
            return Interop::stringResult(p.toString(internalAdminAddress, debugTextFormat(), {.notifyRead = true}));
        },
        [](std::ostream&, const void*) {}, nullptr);
}

ZORVA_EXPORT void libRouterPresetDebugSetParameter(int32_t handle, const char* path, const char* value)
{
    Interop::runExport(
        {"libRouterPresetDebugSetParameter", handle},
        [&] {
            Interop::onDevice(handle, [&](ICDevice& device) {
                ParameterBase* parameter = parameterAtPath(device, Interop::requiredHostText(path, "parameter path"));
                const std::string text = Interop::requiredHostText(value, "value text");
                if (parameter != nullptr) {
                    Interop::requireDisplayNumber(*parameter, text);
                    parameter->setFromString(text, internalAdminAddress, {.notify = true});
                }
            });
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path) << ", value: " << hostText(value); });
}

ZORVA_EXPORT XData* libRouterGetChecksum(int32_t handle, XData* object, const char* algorithm)
{
    return Interop::runExport(
        {"libRouterGetChecksum", handle},
        [&] {
            return Interop::onDevice(handle, [&](ICDevice& device) {
                const Interop::ObjectAddress address = Interop::readObjectAddress(object);
                ModelObject& found = device.getObjectAt(
                    LocalObjectAddress(static_cast<std::int32_t>(address.objectId)), internalAdminAddress);
                const AnyValue digest =
                    checksumStream(found, std::string(hostText(algorithm)), kChecksumExcludedFlags);
                return Interop::stringResult(digest.toString());
            });
        },
        [&](std::ostream& out) { out << ", alg: " << hostText(algorithm); });
}

} // extern "C"
