// The preset functions of a running device for the host: single presets,
// preset groups, the Scene presets as one collection text, the name list of
// a type and the Scene presets of a deployment package.
#include "Host/ZorvaInterComAccess.h"

#include "Exports/ArgumentReaders.h"
#include "Compile/InitialValuesPreset.h"
#include "Exports/DeviceExport.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"
#include "Records/PayloadWriters.h"
#include "Presets/PresetCollection.h"
#include "Presets/PresetManager.h"
#include "Presets/PresetsPO.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Stream/MemoryStream.h"

#include <fstream>
#include <string>
#include <vector>

using namespace XModel;
using Interop::hostText;
using Interop::requiredHostText;

namespace XModel {

// A device found by handle and locked, with the preset manager of its
// "/Presets" object when that object is a presets object holding one.
struct DevicePresets {
    DeviceLock lock;
    PresetManager* manager = nullptr;
    explicit operator bool() const { return manager != nullptr; }
};

DevicePresets lockDevicePresets(std::int32_t handle)
{
    DevicePresets found{lockDevice(handle), nullptr};
    if (!found.lock)
        return found;
    ICDevice& device = *found.lock.device();
    if (!device.hasChild(1, internalAdminAddress))
        return found;
    ModelObject* presets = device.getRootObject().findChild("Presets", true, internalAdminAddress);
    if (auto* po = dynamic_cast<PresetsPO*>(presets))
        found.manager = dynamic_cast<PresetManager*>(po->presetManager());
    return found;
}

} // namespace XModel

namespace {

constexpr std::uint32_t kSceneMask = 8;
// The kinds of collection exchange with the manager.
constexpr int kListing = 1;
constexpr int kCompleteImport = 3;
constexpr int kCompleteExport = 4;
constexpr int kPartialExport = 6;

// The device locked with its preset manager for the whole call; a device
// without one is an invalid handle.
template <class Result, class Work, class Arguments = decltype(Interop::noArguments)&>
Result presetExport(const char* name, int32_t handle, Work&& work, Arguments&& arguments = Interop::noArguments)
{
    return Interop::runExport(
        {name, handle},
        [&]() -> Result {
            DevicePresets presets = lockDevicePresets(handle);
            if (!presets)
                throw Interop::invalidHandle();
            return work(*presets.manager);
        },
        arguments);
}

XData* messageResult(bool succeeded, const std::string& message)
{
    return succeeded ? Interop::stringResult(message) : Interop::emptyResult();
}

std::vector<std::string> listOf(const XData* block)
{
    std::vector<std::string> list;
    Interop::readStringList(block, list);
    return list;
}

// The Scene presets, or the selected preset, as a collection text; false
// when the manager refused.
bool sceneCollection(PresetManager& manager, int kind, const PresetCollection::Selection& selection,
                     std::string& text)
{
    PresetCollection::Holder holder;
    std::string version;
    if (!PresetCollection::exchange(holder, &manager, kind, kSceneMask, version, selection, internalAdminAddress))
        return false;
    return PresetCollection::toJsonText(holder, text);
}

auto presetArguments(const char* type, const char* group, const char* name)
{
    return [=](std::ostream& out) {
        out << ", type: " << hostText(type) << ", group: " << hostText(group) << ", name: " << hostText(name);
    };
}

auto groupArguments(const char* type, const char* group)
{
    return [=](std::ostream& out) { out << ", type: " << hostText(type) << ", name: " << hostText(group); };
}

// A single-preset operation with a message.
template <class Operation>
XData* messageExport(const char* name, int32_t handle, const char* type, const char* group, const char* preset,
                     Operation&& operation)
{
    return presetExport<XData*>(
        name, handle,
        [&](PresetManager& manager) {
            std::string message;
            const bool succeeded = operation(manager, requiredHostText(type, "type"), requiredHostText(group, "group"),
                                             requiredHostText(preset, "name"), message);
            return messageResult(succeeded, message);
        },
        presetArguments(type, group, preset));
}

} // namespace

extern "C" {

ZORVA_EXPORT bool libRouterPresetRecall(int32_t handle, const char* type, const char* group, const char* name)
{
    return presetExport<bool>(
        "libRouterPresetRecall", handle,
        [&](PresetManager& manager) {
            return manager.recallPreset(requiredHostText(type, "type"), requiredHostText(group, "group"),
                                        requiredHostText(name, "name"), internalAdminAddress);
        },
        presetArguments(type, group, name));
}

ZORVA_EXPORT XData* libRouterPresetStore(int32_t handle, const char* type, const char* group, const char* name)
{
    return messageExport("libRouterPresetStore", handle, type, group, name,
                         [](PresetManager& m, const std::string& t, const std::string& g, const std::string& n,
                            std::string& message) { return m.storePreset(t, g, n, message, internalAdminAddress); });
}

ZORVA_EXPORT XData* libRouterPresetAdd(int32_t handle, const char* type, const char* group, const char* name)
{
    return messageExport("libRouterPresetAdd", handle, type, group, name,
                         [](PresetManager& m, const std::string& t, const std::string& g, const std::string& n,
                            std::string& message) { return m.addPreset(t, g, n, message, internalAdminAddress); });
}

ZORVA_EXPORT XData* libRouterPresetDelete(int32_t handle, const char* type, const char* group, const char* name)
{
    return messageExport("libRouterPresetDelete", handle, type, group, name,
                         [](PresetManager& m, const std::string& t, const std::string& g, const std::string& n,
                            std::string& message) { return m.deletePreset(t, g, n, message, internalAdminAddress); });
}

ZORVA_EXPORT bool libRouterPresetRename(int32_t handle, const char* type, const char* group, const char* name,
                                        const char* newName)
{
    return presetExport<bool>(
        "libRouterPresetRename", handle,
        [&](PresetManager& manager) {
            std::string message;
            return manager.renamePreset(requiredHostText(type, "type"), requiredHostText(group, "group"),
                                        requiredHostText(name, "name"), requiredHostText(newName, "new name"),
                                        message, internalAdminAddress);
        },
        [&](std::ostream& out) {
            presetArguments(type, group, name)(out);
            out << ", new: " << hostText(newName);
        });
}

ZORVA_EXPORT XData* libRouterPresetGroupAdd(int32_t handle, const char* type, const char* group, XData* first,
                                            XData* second)
{
    return presetExport<XData*>(
        "libRouterPresetGroupAdd", handle,
        [&](PresetManager& manager) {
            const std::vector<std::string> devices = listOf(first);
            const std::vector<std::string> paths = listOf(second);
            std::string message;
            const bool added = manager.addGroup(requiredHostText(type, "type"), requiredHostText(group, "group"),
                                                devices, paths, message, internalAdminAddress);
            return messageResult(added, message);
        },
        groupArguments(type, group));
}

ZORVA_EXPORT XData* libRouterPresetGroupStore(int32_t handle, const char* type, const char* group, XData* first,
                                              XData* second)
{
    return presetExport<XData*>(
        "libRouterPresetGroupStore", handle,
        [&](PresetManager& manager) {
            const std::vector<std::string> devices = listOf(first);
            const std::vector<std::string> paths = listOf(second);
            std::string message;
            const bool stored = manager.storeGroup(requiredHostText(type, "type"), requiredHostText(group, "group"),
                                                   devices, paths, message, internalAdminAddress);
            return messageResult(stored, message);
        },
        groupArguments(type, group));
}

ZORVA_EXPORT XData* libRouterPresetGroupDelete(int32_t handle, const char* type, const char* group)
{
    return presetExport<XData*>(
        "libRouterPresetGroupDelete", handle,
        [&](PresetManager& manager) {
            std::string message;
            const bool removed = manager.deleteGroup(requiredHostText(type, "type"), requiredHostText(group, "group"),
                                                     message, internalAdminAddress);
            return messageResult(removed, message);
        },
        groupArguments(type, group));
}

ZORVA_EXPORT XData* libRouterPresetGroupRename(int32_t handle, const char* type, const char* group,
                                               const char* newName)
{
    return presetExport<XData*>(
        "libRouterPresetGroupRename", handle,
        [&](PresetManager& manager) {
            std::string message;
            const bool renamed =
                manager.renameGroup(requiredHostText(type, "type"), requiredHostText(group, "group"),
                                    requiredHostText(newName, "new name"), message, internalAdminAddress);
            return messageResult(renamed, message);
        },
        [&](std::ostream& out) {
            groupArguments(type, group)(out);
            out << ", new: " << hostText(newName);
        });
}

ZORVA_EXPORT XData* libRouterPresetBlobGet(int32_t handle)
{
    return presetExport<XData*>("libRouterPresetBlobGet", handle, [&](PresetManager& manager) {
        std::string text;
        if (!sceneCollection(manager, kCompleteExport, {}, text))
            return Interop::emptyResult();
        return Interop::stringResult(text);
    });
}

ZORVA_EXPORT XData* libRouterPresetBlobGetSelect(int32_t handle, const char* type, const char* group,
                                                 const char* name)
{
    return presetExport<XData*>(
        "libRouterPresetBlobGetSelect", handle,
        [&](PresetManager& manager) {
            const PresetCollection::Selection selection{{requiredHostText(type, "type"),
                                                         requiredHostText(group, "group"),
                                                         requiredHostText(name, "name")}};
            std::string text;
            if (!sceneCollection(manager, kPartialExport, selection, text))
                return Interop::emptyResult();
            return Interop::stringResult(text);
        },
        presetArguments(type, group, name));
}

ZORVA_EXPORT bool libRouterPresetBlobSet(int32_t handle, const char* json)
{
    return presetExport<bool>(
        "libRouterPresetBlobSet", handle,
        [&](PresetManager& manager) {
            PresetCollection::Holder holder;
            // Text that is no collection never reaches the manager.
            if (!PresetCollection::readNew(holder, requiredHostText(json, "collection text"), std::string()))
                return false;
            std::string version;
            return PresetCollection::exchange(holder, &manager, kCompleteImport, kSceneMask, version, {},
                                              internalAdminAddress);
        },
        [&](std::ostream& out) { out << ", json: " << hostText(json); });
}

ZORVA_EXPORT bool libRouterPresetUpdateDeployment(int32_t handle, const char* file)
{
    return presetExport<bool>(
        "libRouterPresetUpdateDeployment", handle,
        [&](PresetManager& manager) {
            const std::string path = requiredHostText(file, "package path");
            std::string text;
            if (!sceneCollection(manager, kCompleteExport, {}, text))
                return false;
            // The package is opened (and made) only once there is something
            // to write into it; the answer is the write's.
            SQLiteDataBlockProvider package(path, true, true);
            return package.writeBlockFromString("/Presets", text);
        },
        [&](std::ostream& out) { out << ", file: " << hostText(file); });
}

ZORVA_EXPORT void libRouterCreatePresetFile(int32_t handle, const char* folder)
{
    Interop::runExport(
        {"libRouterCreatePresetFile", handle},
        [&] {
            // Any device will do: the file needs no preset manager.
            DeviceLock lock = lockDevice(handle);
            if (!lock)
                throw Interop::invalidHandle();
            const std::string path = requiredHostText(folder, "folder path") + "/preset_file.json";
            const XModelInterCom::InitialValuesPreset preset(*lock.device(), true);
            // The host names its own folder; one that is not there gets no
            // file and no report.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            if (out)
                out << preset.getText() << "\n";
        },
        [&](std::ostream& out) { out << ", path: " << hostText(folder); });
}

ZORVA_EXPORT XData* libRouterGetPresetNameList(int32_t handle, const char* type)
{
    return presetExport<XData*>(
        "libRouterGetPresetNameList", handle,
        [&](PresetManager& manager) {
            const std::uint32_t mask = PresetCollection::typeMaskOf(requiredHostText(type, "type"));
            PresetCollection::Holder holder;
            std::string version;
            const PresetCollection::Entries* entries = nullptr;
            if (!PresetCollection::exchange(holder, &manager, kListing, mask, version, {}, internalAdminAddress) ||
                !PresetCollection::entriesOf(holder, entries) || entries == nullptr)
                return Interop::emptyResult();
            std::vector<std::string> names;
            names.reserve(entries->size());
            for (const auto& [key, record] : *entries)
                names.push_back(key.type + ";" + key.group + ";" + key.name);
            return Interop::textListResult(names);
        },
        [&](std::ostream& out) { out << ", type: " << hostText(type); });
}

} // extern "C"
