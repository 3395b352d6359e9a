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
#include "Presets/PresetType.h"
#include "Presets/PresetsPO.h"
#include "Storage/PresetStorage.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Stream/MemoryStream.h"

#include <fstream>
#include <optional>
#include <string>
#include <type_traits>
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
    IPresetStorage* storage = nullptr;
    explicit operator bool() const { return manager != nullptr; }
};

DevicePresets lockDevicePresets(std::int32_t handle)
{
    DevicePresets found{lockDevice(handle), nullptr, nullptr};
    if (!found.lock)
        return found;
    ICDevice& device = *found.lock.device();
    if (!device.hasChild(1, internalAdminAddress))
        return found;
    ModelObject* presets = device.getRootObject().findChild("Presets", true, internalAdminAddress);
    if (auto* po = dynamic_cast<PresetsPO*>(presets)) {
        found.manager = po->manager();
        found.storage = po->storage();
    }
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

// What a preset operation needs to hold before the manager acts: the
// preset (or group) there, or not there yet.
enum class PresetNeed { Preset, NoPreset, Group, NoGroup };

// Why the manager said no, told the host as the export's error: the manager
// answers only false. Its own checks are asked again in its order (active,
// the reserved name, the type, the group, the preset); a refusal none of
// them explains is the manager's own.
class PresetRefusals {
public:
    explicit PresetRefusals(const DevicePresets& presets) : presets_(presets) {}

    Interop::ExportRefusal operator()(PresetNeed need, const std::string& type, const std::string& group,
                                      const std::string& name = {}) const
    {
        return explain(need, type, group, name).value_or(Interop::ExportRefusal{"refused by the preset manager"});
    }

    // None when no check of the manager's explains the refusal.
    std::optional<Interop::ExportRefusal> explain(PresetNeed need, const std::string& type, const std::string& group,
                                                  const std::string& name = {}) const
    {
        PresetManager& manager = *presets_.manager;
        const bool single = need == PresetNeed::Preset || need == PresetNeed::NoPreset;
        const std::string where = type + "/" + group;
        if (!manager.isEnabled())
            return Interop::ExportRefusal{"preset manager not active"};
        if (single && name == ".template")
            return Interop::ExportRefusal{"the preset name .template is reserved"};
        if (presetTypeFromName(type) == 0)
            return Interop::ExportRefusal{"unknown preset type " + type};
        const bool groupThere = manager.findGroup(type, group) != nullptr;
        if (need == PresetNeed::NoGroup && groupThere)
            return Interop::ExportRefusal{"preset group " + where + " exists"};
        if (need != PresetNeed::NoGroup && !groupThere && !group.empty())
            return Interop::ExportRefusal{"no preset group " + where};
        if (single && presets_.storage != nullptr) {
            const bool there = presets_.storage->exists(type, group, name);
            if (need == PresetNeed::Preset && !there)
                return Interop::ExportRefusal{"no preset " + name + " in " + where};
            if (need == PresetNeed::NoPreset && there)
                return Interop::ExportRefusal{"preset " + name + " exists in " + where};
        }
        return std::nullopt;
    }

private:
    const DevicePresets& presets_;
};

// The device locked with its preset manager for the whole call; a device
// without one is an invalid handle. Work that takes the refusals as well
// can say why the manager said no.
template <class Result, class Work, class Arguments = decltype(Interop::noArguments)&>
Result presetExport(const char* name, int32_t handle, Work&& work, Arguments&& arguments = Interop::noArguments)
{
    return Interop::runExport(
        {name, handle},
        [&]() -> Result {
            DevicePresets presets = lockDevicePresets(handle);
            if (!presets)
                throw Interop::invalidHandle();
            if constexpr (std::is_invocable_v<Work&, PresetManager&, const PresetRefusals&>)
                return work(*presets.manager, PresetRefusals(presets));
            else
                return work(*presets.manager);
        },
        arguments);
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

// A single-preset operation with a message; a refusal says what was
// missing (or already there).
template <class Operation>
XData* messageExport(const char* name, int32_t handle, const char* type, const char* group, const char* preset,
                     PresetNeed need, Operation&& operation)
{
    return presetExport<XData*>(
        name, handle,
        [&](PresetManager& manager, const PresetRefusals& refusal) {
            std::string message;
            const std::string t = requiredHostText(type, "type");
            const std::string g = requiredHostText(group, "group");
            const std::string n = requiredHostText(preset, "name");
            if (!operation(manager, t, g, n, message))
                throw refusal(need, t, g, n);
            return Interop::stringResult(message);
        },
        presetArguments(type, group, preset));
}

} // namespace

extern "C" {

ZORVA_EXPORT bool libRouterPresetRecall(int32_t handle, const char* type, const char* group, const char* name)
{
    return presetExport<bool>(
        "libRouterPresetRecall", handle,
        [&](PresetManager& manager, const PresetRefusals& refusal) {
            const std::string t = requiredHostText(type, "type");
            const std::string g = requiredHostText(group, "group");
            const std::string n = requiredHostText(name, "name");
            if (!manager.recallPreset(t, g, n, internalAdminAddress))
                throw refusal(PresetNeed::Preset, t, g, n);
            return true;
        },
        presetArguments(type, group, name));
}

ZORVA_EXPORT XData* libRouterPresetStore(int32_t handle, const char* type, const char* group, const char* name)
{
    return messageExport("libRouterPresetStore", handle, type, group, name, PresetNeed::Preset,
                         [](PresetManager& m, const std::string& t, const std::string& g, const std::string& n,
                            std::string& message) { return m.storePreset(t, g, n, message, internalAdminAddress); });
}

ZORVA_EXPORT XData* libRouterPresetAdd(int32_t handle, const char* type, const char* group, const char* name)
{
    return messageExport("libRouterPresetAdd", handle, type, group, name, PresetNeed::NoPreset,
                         [](PresetManager& m, const std::string& t, const std::string& g, const std::string& n,
                            std::string& message) { return m.addPreset(t, g, n, message, internalAdminAddress); });
}

ZORVA_EXPORT XData* libRouterPresetDelete(int32_t handle, const char* type, const char* group, const char* name)
{
    return messageExport("libRouterPresetDelete", handle, type, group, name, PresetNeed::Preset,
                         [](PresetManager& m, const std::string& t, const std::string& g, const std::string& n,
                            std::string& message) { return m.deletePreset(t, g, n, message, internalAdminAddress); });
}

ZORVA_EXPORT bool libRouterPresetRename(int32_t handle, const char* type, const char* group, const char* name,
                                        const char* newName)
{
    return presetExport<bool>(
        "libRouterPresetRename", handle,
        [&](PresetManager& manager, const PresetRefusals& refusal) {
            std::string message;
            const std::string t = requiredHostText(type, "type");
            const std::string g = requiredHostText(group, "group");
            const std::string n = requiredHostText(name, "name");
            const std::string to = requiredHostText(newName, "new name");
            if (manager.renamePreset(t, g, n, to, message, internalAdminAddress))
                return true;
            throw refusal.explain(PresetNeed::Preset, t, g, n).value_or(refusal(PresetNeed::NoPreset, t, g, to));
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
        [&](PresetManager& manager, const PresetRefusals& refusal) {
            const std::vector<std::string> devices = Interop::stringListOf(first);
            const std::vector<std::string> paths = Interop::stringListOf(second);
            std::string message;
            const std::string t = requiredHostText(type, "type");
            const std::string g = requiredHostText(group, "group");
            if (!manager.addGroup(t, g, devices, paths, message, internalAdminAddress))
                throw refusal(PresetNeed::NoGroup, t, g);
            return Interop::stringResult(message);
        },
        groupArguments(type, group));
}

ZORVA_EXPORT XData* libRouterPresetGroupStore(int32_t handle, const char* type, const char* group, XData* first,
                                              XData* second)
{
    return presetExport<XData*>(
        "libRouterPresetGroupStore", handle,
        [&](PresetManager& manager, const PresetRefusals& refusal) {
            const std::vector<std::string> devices = Interop::stringListOf(first);
            const std::vector<std::string> paths = Interop::stringListOf(second);
            std::string message;
            const std::string t = requiredHostText(type, "type");
            const std::string g = requiredHostText(group, "group");
            if (!manager.storeGroup(t, g, devices, paths, message, internalAdminAddress))
                throw refusal(PresetNeed::Group, t, g);
            return Interop::stringResult(message);
        },
        groupArguments(type, group));
}

ZORVA_EXPORT XData* libRouterPresetGroupDelete(int32_t handle, const char* type, const char* group)
{
    return presetExport<XData*>(
        "libRouterPresetGroupDelete", handle,
        [&](PresetManager& manager, const PresetRefusals& refusal) {
            std::string message;
            const std::string t = requiredHostText(type, "type");
            const std::string g = requiredHostText(group, "group");
            if (!manager.deleteGroup(t, g, message, internalAdminAddress))
                throw refusal(PresetNeed::Group, t, g);
            return Interop::stringResult(message);
        },
        groupArguments(type, group));
}

ZORVA_EXPORT XData* libRouterPresetGroupRename(int32_t handle, const char* type, const char* group,
                                               const char* newName)
{
    return presetExport<XData*>(
        "libRouterPresetGroupRename", handle,
        [&](PresetManager& manager, const PresetRefusals& refusal) {
            std::string message;
            const std::string t = requiredHostText(type, "type");
            const std::string g = requiredHostText(group, "group");
            const std::string to = requiredHostText(newName, "new name");
            if (manager.renameGroup(t, g, to, message, internalAdminAddress))
                return Interop::stringResult(message);
            throw refusal.explain(PresetNeed::Group, t, g).value_or(refusal(PresetNeed::NoGroup, t, to));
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
