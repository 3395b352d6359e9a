// The host's editing of a running device's links: groups with their member
// parameters, parameter links with their modes, object links, and the whole
// linking as one sync document, also into a deployment package.
#include "Host/ZorvaInterComAccess.h"

#include "Exports/ArgumentReaders.h"
#include "Exports/DeviceExport.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "linking/LinkingManager.h"
#include "linking/LinkingPO.h"

#include <string>
#include <utility>
#include <vector>

using namespace XModel;
using Interop::hostText;
using Interop::requiredHostText;

namespace XModel {

// A device found by handle and locked, with its "/Linking" object when that
// is a linking object holding a manager.
struct DeviceLinking {
    // Keeps the device locked while linking is in use. linking points into that device, so it must
    // not be kept after this struct is gone.
    DeviceLock lock;
    LinkingPO* linking = nullptr;
    // Tests linking and not the lock: a device that was found but has no usable linking object
    // counts as false too.
    explicit operator bool() const { return linking != nullptr; }
};

// Gives a result without linking at the first step that fails: no device for the handle, no child
// 1 in the device, no "Linking" child of the right class, or one without a manager. Callers that
// got linking can therefore use linkingManager() without a null check.
DeviceLinking lockDeviceLinking(std::int32_t handle)
{
    DeviceLinking found{lockDevice(handle), nullptr};
    if (!found.lock)
        return found;
    ICDevice& device = *found.lock.device();
    if (!device.hasChild(1, internalAdminAddress))
        return found;
    auto* po = dynamic_cast<LinkingPO*>(device.getRootObject().findChild("Linking", true, internalAdminAddress));
    if (po != nullptr && po->linkingManager() != nullptr)
        found.linking = po;
    return found;
}

} // namespace XModel

namespace {

// The device locked with its linking object for the whole call; a device
// without one is an invalid handle.
template <class Result, class Work, class Arguments>
Result linkingExport(const char* name, int32_t handle, Work&& work, Arguments&& arguments)
{
    return Interop::runExport(
        {name, handle},
        [&]() -> Result {
            // found is a local of this lambda, so the device stays locked until work has returned
            // or thrown. An unknown device and a device without linking are reported alike.
            DeviceLinking found = lockDeviceLinking(handle);
            if (!found)
                throw Interop::invalidHandle();
            return work(*found.linking);
        },
        arguments);
}

// One manager command, run with its arguments read (a missing one throws
// first) while linking is on; false while it is off.
struct ActiveCommand {
    LinkingManager* manager;

    // The command's parameter types and the given arguments are deduced apart, so a temporary
    // string can be forwarded to a parameter of type const std::string&, for instance, without a
    // cast at the call.
    template <class... Parameters, class... Arguments>
    bool operator()(bool (LinkingManager::*command)(Parameters...), Arguments&&... arguments) const
    {
        return manager != nullptr && (manager->*command)(std::forward<Arguments>(arguments)...);
    }
};

// A linking command: one the manager refuses, or any while linking is off,
// is the failure value with the reason as the export's error.
template <class Work, class Arguments>
bool linkingCommand(const char* name, int32_t handle, Work&& work, Arguments&& arguments)
{
    return linkingExport<bool>(
        name, handle,
        [&](LinkingPO& linking) {
            // linkingManager() is present even while linking is off, when activeManager() is null.
            // Refusal reasons are therefore read from the first, and commands go to the second.
            LinkingManager& manager = *linking.linkingManager();
            // Drops a reason left over from an earlier call, so that the one read after a failure
            // belongs to this command.
            manager.takeRefusal();
            if (work(ActiveCommand{linking.activeManager()}))
                return true;
            std::string reason = manager.takeRefusal();
            // The reason is empty when the manager was not asked, or when it answered false
            // without giving one. For a device whose business logic was not enabled this picks
            // kNotActive, logged as "linking not active".
            if (reason.empty())
                reason = linking.isLinkingEnabled() ? "refused by the linking manager" : LinkingManager::kNotActive;
            // Thrown rather than returned so that runExport can log the reason; the host still
            // gets false.
            throw Interop::ExportRefusal{std::move(reason)};
        },
        arguments);
}

// Turns a required host string into a std::string for the manager; a null value throws with the
// given word, as in "Missing group" for "group". The argument loggers use hostText instead, so the
// error for a missing value comes from the command and not from its log statement.
std::string text(const char* value, const char* what) { return requiredHostText(value, what); }

// The sync document, while linking is on.
bool serialized(LinkingPO& linking, std::string& out)
{
    // While linking is off, out stays as it was and the answer is false.
    return ActiveCommand{linking.activeManager()}(&LinkingManager::serialize, out);
}

} // namespace

extern "C" {

// uni makes the group one-way, which is what allows read-only members in its links. names may be
// an empty list, and a path that names no parameter refuses the whole group.
ZORVA_EXPORT bool libRouterLinkingGroupCreate(int32_t handle, const char* group, bool uni, const XData* names)
{
    return linkingCommand(
        "libRouterLinkingGroupCreate", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::createGroup, text(group, "group"), uni, Interop::stringListOf(names));
        },
        [&](std::ostream& out) { out << ", group: " << hostText(group) << ", uni: " << (uni ? 1 : 0); });
}

ZORVA_EXPORT bool libRouterLinkingGroupDelete(int32_t handle, const char* group)
{
    return linkingCommand(
        "libRouterLinkingGroupDelete", handle,
        [&](const ActiveCommand& run) { return run(&LinkingManager::deleteGroup, text(group, "group")); },
        [&](std::ostream& out) { out << ", group: " << hostText(group); });
}

// C++ leaves the order of the two text calls open, so with both names missing either one may be
// the one reported.
ZORVA_EXPORT bool libRouterLinkingGroupRename(int32_t handle, const char* group, const char* newName)
{
    return linkingCommand(
        "libRouterLinkingGroupRename", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::renameGroup, text(group, "group"), text(newName, "new name"));
        },
        [&](std::ostream& out) { out << ", group: " << hostText(group) << ", new: " << hostText(newName); });
}

// The path must name an existing parameter that the group does not hold yet.
ZORVA_EXPORT bool libRouterLinkingGroupAddParameter(int32_t handle, const char* group, const char* param)
{
    return linkingCommand(
        "libRouterLinkingGroupAddParameter", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::addGroupParameter, text(group, "group"), text(param, "param"));
        },
        [&](std::ostream& out) { out << ", group: " << hostText(group) << ", param: " << hostText(param); });
}

ZORVA_EXPORT bool libRouterLinkingGroupRemoveParameter(int32_t handle, const char* group, const char* param)
{
    return linkingCommand(
        "libRouterLinkingGroupRemoveParameter", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::removeGroupParameter, text(group, "group"), text(param, "param"));
        },
        [&](std::ostream& out) { out << ", group: " << hostText(group) << ", param: " << hostText(param); });
}

// The link's members must already belong to the group and may not be given twice. type is passed
// on unsigned, so -1 arrives as 4294967295; the manager, not this export, decides whether the
// group allows the mode, and refuses 99 for example.
ZORVA_EXPORT bool libRouterLinkingParameterCreate(int32_t handle, const char* group, const char* link, int32_t type,
                                                  const XData* names)
{
    return linkingCommand(
        "libRouterLinkingParameterCreate", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::createParameterLink, text(group, "group"), text(link, "link"),
                       static_cast<std::uint32_t>(type), Interop::stringListOf(names));
        },
        [&](std::ostream& out) {
            out << ", group: " << hostText(group) << ", link: " << hostText(link) << ", type: " << type;
        });
}

// Takes the link out of its group and leaves the group in place.
ZORVA_EXPORT bool libRouterLinkingParameterDelete(int32_t handle, const char* group, const char* link)
{
    return linkingCommand(
        "libRouterLinkingParameterDelete", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::deleteParameterLink, text(group, "group"), text(link, "link"));
        },
        [&](std::ostream& out) { out << ", group: " << hostText(group) << ", link: " << hostText(link); });
}

// Links are named within their group, so the group is needed to find the link, and the same link
// name can be used in another group.
ZORVA_EXPORT bool libRouterLinkingParameterRename(int32_t handle, const char* group, const char* link,
                                                  const char* newName)
{
    return linkingCommand(
        "libRouterLinkingParameterRename", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::renameParameterLink, text(group, "group"), text(link, "link"),
                       text(newName, "new name"));
        },
        [&](std::ostream& out) {
            out << ", group: " << hostText(group) << ", link: " << hostText(link) << ", new: " << hostText(newName);
        });
}

// Switches one member of the link; libRouterLinkingParameterEnable switches the link as a whole.
ZORVA_EXPORT bool libRouterLinkingParameterEnableParameter(int32_t handle, const char* group, const char* link,
                                                           const char* param, bool enable)
{
    return linkingCommand(
        "libRouterLinkingParameterEnableParameter", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::enableLinkParameter, text(group, "group"), text(link, "link"),
                       text(param, "param"), enable);
        },
        [&](std::ostream& out) {
            out << ", group: " << hostText(group) << ", link: " << hostText(link) << ", param: " << hostText(param)
                << ", enable: " << (enable ? 1 : 0);
        });
}

ZORVA_EXPORT bool libRouterLinkingParameterEnable(int32_t handle, const char* group, const char* link, bool enable)
{
    return linkingCommand(
        "libRouterLinkingParameterEnable", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::enableParameterLink, text(group, "group"), text(link, "link"), enable);
        },
        [&](std::ostream& out) {
            out << ", group: " << hostText(group) << ", link: " << hostText(link) << ", enable: " << (enable ? 1 : 0);
        });
}

// With ro the parameter joins as a read-only member, as the input of a one-way link does. A
// two-way group refuses such a member.
ZORVA_EXPORT bool libRouterLinkingParameterAddParameter(int32_t handle, const char* group, const char* link,
                                                        const char* param, bool ro)
{
    return linkingCommand(
        "libRouterLinkingParameterAddParameter", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::addLinkParameter, text(group, "group"), text(link, "link"),
                       text(param, "param"), ro);
        },
        [&](std::ostream& out) {
            out << ", group: " << hostText(group) << ", link: " << hostText(link) << ", param: " << hostText(param)
                << ", ro: " << (ro ? 1 : 0);
        });
}

// Ends the parameter's part in the link but not its place in the group, so it can be added to the
// link again.
ZORVA_EXPORT bool libRouterLinkingParameterRemoveParameter(int32_t handle, const char* group, const char* link,
                                                           const char* param)
{
    return linkingCommand(
        "libRouterLinkingParameterRemoveParameter", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::removeLinkParameter, text(group, "group"), text(link, "link"),
                       text(param, "param"));
        },
        [&](std::ostream& out) {
            out << ", group: " << hostText(group) << ", link: " << hostText(link) << ", param: " << hostText(param);
        });
}

// type goes through the same unsigned conversion as at creation, and a mode the group does not
// allow is refused.
ZORVA_EXPORT bool libRouterLinkingParameterChangeType(int32_t handle, const char* group, const char* link,
                                                      int32_t type)
{
    return linkingCommand(
        "libRouterLinkingParameterChangeType", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::changeParameterLinkType, text(group, "group"), text(link, "link"),
                       static_cast<std::uint32_t>(type));
        },
        [&](std::ostream& out) {
            out << ", group: " << hostText(group) << ", link: " << hostText(link) << ", type: " << type;
        });
}

// Object links stand alone, without a group. Type 0 is taken and type 1 refused, a check made by
// the manager and not here. The log statement leaves out the object paths.
ZORVA_EXPORT bool libRouterLinkingObjectCreate(int32_t handle, const char* name, int32_t type, const XData* names)
{
    return linkingCommand(
        "libRouterLinkingObjectCreate", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::createObjectLink, text(name, "name"), static_cast<std::uint32_t>(type),
                       Interop::stringListOf(names));
        },
        [&](std::ostream& out) { out << ", name: " << hostText(name) << ", type: " << type; });
}

ZORVA_EXPORT bool libRouterLinkingObjectDelete(int32_t handle, const char* name)
{
    return linkingCommand(
        "libRouterLinkingObjectDelete", handle,
        [&](const ActiveCommand& run) { return run(&LinkingManager::deleteObjectLink, text(name, "name")); },
        [&](std::ostream& out) { out << ", name: " << hostText(name); });
}

// A new name that another object link already has is refused.
ZORVA_EXPORT bool libRouterLinkingObjectRename(int32_t handle, const char* name, const char* newName)
{
    return linkingCommand(
        "libRouterLinkingObjectRename", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::renameObjectLink, text(name, "name"), text(newName, "new name"));
        },
        [&](std::ostream& out) { out << ", name: " << hostText(name) << ", new: " << hostText(newName); });
}

ZORVA_EXPORT bool libRouterLinkingObjectEnable(int32_t handle, const char* name, bool enable)
{
    return linkingCommand(
        "libRouterLinkingObjectEnable", handle,
        [&](const ActiveCommand& run) { return run(&LinkingManager::enableObjectLink, text(name, "name"), enable); },
        [&](std::ostream& out) { out << ", name: " << hostText(name) << ", enable: " << (enable ? 1 : 0); });
}

// An object can be in the link once; adding it again is refused, and so is a path without an
// object.
ZORVA_EXPORT bool libRouterLinkingObjectAddObject(int32_t handle, const char* name, const char* object)
{
    return linkingCommand(
        "libRouterLinkingObjectAddObject", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::addLinkObject, text(name, "name"), text(object, "object"));
        },
        [&](std::ostream& out) { out << ", name: " << hostText(name) << ", object: " << hostText(object); });
}

ZORVA_EXPORT bool libRouterLinkingObjectRemoveObject(int32_t handle, const char* name, const char* object)
{
    return linkingCommand(
        "libRouterLinkingObjectRemoveObject", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::removeLinkObject, text(name, "name"), text(object, "object"));
        },
        [&](std::ostream& out) { out << ", name: " << hostText(name) << ", object: " << hostText(object); });
}

ZORVA_EXPORT bool libRouterLinkingObjectChangeType(int32_t handle, const char* name, int32_t type)
{
    return linkingCommand(
        "libRouterLinkingObjectChangeType", handle,
        [&](const ActiveCommand& run) {
            return run(&LinkingManager::changeObjectLinkType, text(name, "name"), static_cast<std::uint32_t>(type));
        },
        [&](std::ostream& out) { out << ", name: " << hostText(name) << ", type: " << type; });
}

// Linking switched off is no error here: the host gets the empty result and no reason, unlike with
// the commands. The host frees the result with libXDataFreePointer.
ZORVA_EXPORT XData* libRouterLinkingSyncSerialize(int32_t handle)
{
    return linkingExport<XData*>(
        "libRouterLinkingSyncSerialize", handle,
        [&](LinkingPO& l) {
            std::string out;
            return serialized(l, out) ? Interop::stringResult(out) : Interop::emptyResult();
        },
        Interop::noArguments);
}

// A document that is refused, for example because a link name cannot be stored, leaves the present
// links as they were, and the reason reaches the log like that of an editing command.
ZORVA_EXPORT bool libRouterLinkingSyncDeserialize(int32_t handle, const char* blob)
{
    return linkingCommand(
        "libRouterLinkingSyncDeserialize", handle,
        [&](const ActiveCommand& run) { return run(&LinkingManager::deserialize, text(blob, "blob")); },
        [&](std::ostream& out) { out << ", blob: " << hostText(blob); });
}

ZORVA_EXPORT bool libRouterLinkingSyncUpdateDeployment(int32_t handle, const char* file)
{
    return linkingExport<bool>(
        "libRouterLinkingSyncUpdateDeployment", handle,
        [&](LinkingPO& l) {
            // The path is read first, so a missing one throws even while linking is off.
            const std::string path = requiredHostText(file, "package path");
            std::string document;
            // Linking switched off gives a plain false without a logged reason, and no package
            // file is made.
            if (!serialized(l, document))
                return false;
            // The package is opened (and made) only once there is something
            // to write into it; the answer is the write's.
            SQLiteDataBlockProvider package(path, true, true);
            return package.writeBlockFromString("/Linking", document);
        },
        [&](std::ostream& out) { out << ", file: " << hostText(file); });
}

// Sets where the links are stored, as a step between beginning and completing a design. It does
// not use lockDeviceLinking, so a linking object without a manager is accepted.
ZORVA_EXPORT bool libDeviceActivateDesignLinkingStorage(int32_t device, const char* path)
{
    return Interop::runExport(
        {"libDeviceActivateDesignLinkingStorage", device},
        [&] {
            // Copied and checked before the device is looked up, so a missing path is reported
            // even for an unknown device.
            const std::string folder = requiredHostText(path, "path");
            return Interop::onDevice(device, [&](ICDevice& found) {
                ModelObject* child = found.getRootObject().findChild("Linking", false, internalAdminAddress);
                auto* linking = dynamic_cast<LinkingPO*>(child);
                // No linking object is a plain false here, where the other linking exports report
                // an invalid handle.
                if (linking == nullptr)
                    return false;
                linking->setStorageFolder(folder);
                return true;
            });
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path); });
}

} // extern "C"
