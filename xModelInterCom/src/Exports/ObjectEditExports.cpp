// Live editing of a running device's design by the host: objects, wires and
// whole sub-trees as design XML. Every change is the host's own, made as the
// library's internal administrator.
#include "Host/ZorvaInterComAccess.h"

#include "Exports/ArgumentReaders.h"
#include "Console/QuintrelPathUtils.h"
#include "Exports/DeviceExport.h"
#include "Exceptions/XModelException.h"
#include "Structure/Configurations/ObjectManager.h"
#include "Structure/Wiring/Wire.h"
#include "Records/PayloadWriters.h"
#include "Stream/MemoryStream.h"

#include <string>
#include <utility>
#include <vector>

using namespace XModel;
using Interop::hostText;
using Interop::requiredHostText;

namespace {

// The device's object manager (made on first use) with the device locked
// for the call; every such call marks the design as edited by the host.
//
// An unknown handle writes its error line at the given level and gives the
// failure value.
template <class Result, class Work, class Arguments>
Result objectManagerExport(const char* name, int32_t handle, int unknownHandleLevel, Work&& work,
                           Arguments&& arguments)
{
    const Interop::ExportCall call{name, handle};
    return Interop::runExport(
        call,
        [&]() -> Result {
            DeviceLock lock = lockDevice(handle);
            if (!lock) {
                Interop::apiStatement(call, unknownHandleLevel, Interop::noArguments, ", error: ", "invalid handle");
                return Interop::failureValue<Result>();
            }
            ObjectManager& manager = lock.device()->getObjectManager();
            manager.topObject().setProperty("xmodel.gapi.design", AnyValue(MString("yes")));
            return work(manager);
        },
        arguments);
}

std::vector<std::pair<std::string, std::string>> settingsOf(const XData* block)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    Interop::readStringPairs(block, pairs);
    return pairs;
}

// The wires of the object's parent that touch the object, each end named
// by its object's full path and carrying its port's index.
XData* wiresOf(ModelObject& object, const std::string& path)
{
    ModelObject* parent = object.getParent();
    if (parent == nullptr)
        throw XModelException("PO parent not set.");
    MemoryStream stream(100);
    std::vector<Wire> kept;
    for (const Wire& wire : parent->getWires()) {
        ModelObject* source = parent->findChild(wire.source.path, true, internalAdminAddress);
        ModelObject* target = parent->findChild(wire.target.path, true, internalAdminAddress);
        if (source == nullptr || target == nullptr)
            continue;
        const std::string sourcePath = source->getPath();
        const std::string targetPath = target->getPath();
        if (sourcePath != path && targetPath != path)
            continue;
        Wire copy = wire;
        copy.source.path = sourcePath;
        copy.target.path = targetPath;
        if (!source->wiring().hasOutput(wire.source.name))
            throw XModelException("Port not found: ") << wire.source.name;
        if (!target->wiring().hasInput(wire.target.name))
            throw XModelException("Port not found: ") << wire.target.name;
        copy.source.index = static_cast<std::int32_t>(source->getOutputPortIndex(wire.source.name));
        copy.target.index = static_cast<std::int32_t>(target->getInputPortIndex(wire.target.name));
        kept.push_back(std::move(copy));
    }
    return Interop::streamResult(Interop::writeWireList(stream, kept));
}

} // namespace

extern "C" {

ZORVA_EXPORT bool libRouterObjectCreate(int32_t handle, const char* path, const char* className, XData* settings)
{
    return objectManagerExport<bool>(
        "libRouterObjectCreate", handle, Log::Info,
        [&](ObjectManager& manager) {
            const std::string where = requiredHostText(path, "path");
            const std::string what = requiredHostText(className, "class name");
            return manager.createObject(where, what, settingsOf(settings), internalAdminAddress);
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path) << ", class: " << hostText(className); });
}

ZORVA_EXPORT bool libRouterObjectDelete(int32_t handle, const char* path)
{
    return objectManagerExport<bool>(
        "libRouterObjectDelete", handle, Log::Info,
        [&](ObjectManager& manager) {
            return manager.deleteObject(requiredHostText(path, "path"), internalAdminAddress);
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path); });
}

ZORVA_EXPORT bool libRouterObjectRename(int32_t handle, const char* path, const char* name)
{
    return objectManagerExport<bool>(
        "libRouterObjectRename", handle, Log::Info,
        [&](ObjectManager& manager) {
            return manager.renameObject(requiredHostText(path, "path"), requiredHostText(name, "name"),
                                        internalAdminAddress);
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path) << ", name: " << hostText(name); });
}

ZORVA_EXPORT bool libRouterObjectModify(int32_t handle, const char* path, XData* settings)
{
    return objectManagerExport<bool>(
        "libRouterObjectModify", handle, Log::Info,
        [&](ObjectManager& manager) {
            const std::string where = requiredHostText(path, "path");
            return manager.modifyObject(where, settingsOf(settings), internalAdminAddress);
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path); });
}

ZORVA_EXPORT XData* libRouterObjectSerialize(int32_t handle, const char* path)
{
    return objectManagerExport<XData*>(
        "libRouterObjectSerialize", handle, Log::Error,
        [&](ObjectManager& manager) {
            std::string text;
            if (!manager.serialize(requiredHostText(path, "path"), text, internalAdminAddress))
                return Interop::emptyResult();
            return Interop::stringResult(text);
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path); });
}

ZORVA_EXPORT bool libRouterObjectDeserialize(int32_t handle, const char* path, const char* blob)
{
    return objectManagerExport<bool>(
        "libRouterObjectDeserialize", handle, Log::Error,
        [&](ObjectManager& manager) {
            return manager.deserialize(requiredHostText(path, "path"), requiredHostText(blob, "design text"),
                                       internalAdminAddress);
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path) << ", blob: " << hostText(blob); });
}

ZORVA_EXPORT bool libRouterObjectWireCreate(int32_t handle, const char* source, const char* sourcePort,
                                            const char* target, const char* targetPort)
{
    return objectManagerExport<bool>(
        "libRouterObjectWireCreate", handle, Log::Info,
        [&](ObjectManager& manager) {
            return manager.createWire(requiredHostText(source, "source path"), requiredHostText(sourcePort, "port"),
                                      requiredHostText(target, "target path"), requiredHostText(targetPort, "port"),
                                      internalAdminAddress);
        },
        [&](std::ostream& out) {
            out << ", src: " << hostText(source) << ", srcPort: " << hostText(sourcePort)
                << ", dst: " << hostText(target) << ", dstPort: " << hostText(targetPort);
        });
}

ZORVA_EXPORT bool libRouterObjectWireDelete(int32_t handle, const char* target, const char* targetPort)
{
    return objectManagerExport<bool>(
        "libRouterObjectWireDelete", handle, Log::Info,
        [&](ObjectManager& manager) {
            return manager.deleteWire(requiredHostText(target, "target path"), requiredHostText(targetPort, "port"),
                                      internalAdminAddress);
        },
        [&](std::ostream& out) { out << ", dst: " << hostText(target) << ", dstPort: " << hostText(targetPort); });
}

ZORVA_EXPORT XData* libRouterObjectWiresGet(int32_t handle, const char* path)
{
    return Interop::runExport(
        {"libRouterObjectWiresGet", handle},
        [&] {
            return Interop::onDevice(handle, [&](ICDevice& device) -> XData* {
                const std::string text = requiredHostText(path, "path");
                QuintrelPathUtils paths(device);
                if (paths.getPathKind(text) != 1)
                    return Interop::emptyResult();
                return wiresOf(paths.findObject(text), text);
            });
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path); });
}

} // extern "C"
