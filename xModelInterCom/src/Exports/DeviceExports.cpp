// The host's devices: creation in a context, destruction, renaming and the
// activation of a design, in one call or step by step (begin, storage
// locations, complete, business logic).
#include "Exports/DeviceExport.h"
#include "DeviceManager/DeviceManager.h"
#include "Exports/ExportFrame.h"
#include "Presets/PresetsPO.h"
#include "Host/ZorvaInterCom.h"

#include <string>

using namespace XModel;
using Interop::hostText;
using Interop::requiredHostText;
using Interop::requiredHostName;

namespace {

// The flags of a one-call design activation: every part of the options word
// kept out, and completed.
constexpr std::uint32_t kDesignFileFlags = 0xF;
// The same without completion, for the step-by-step activation.
constexpr std::uint32_t kDesignBeginFlags = kDesignFileFlags & ~DeviceManager::Complete;

} // namespace

extern "C" {

// Both texts are checked before createDevice runs. A null or empty name is refused, while for the
// class only a null pointer is stopped here and an empty text goes on to the manager.
ZORVA_EXPORT int32_t libDeviceCreate(int32_t context, const char* name, const char* className, int32_t tickms)
{
    return Interop::runExport(
        {"libDeviceCreate", context},
        [&] {
            return DeviceManager::instance().createDevice(context, requiredHostName(name, "device name"),
                                                          requiredHostText(className, "class name"), tickms);
        },
        [&](std::ostream& out) {
            out << ", name: " << hostText(name) << ", class: " << hostText(className) << ", tickms: " << tickms;
        });
}

// The removal does not go through onDevice: that would hold the device's own mutex for the whole
// call, so the removal could not let it go before waiting for the worker, and the lock would
// outlive the device it belongs to.
ZORVA_EXPORT void libDeviceDestroy(int32_t device)
{
    Interop::runExport({"libDeviceDestroy", device}, [&] {
        DeviceManager& manager = DeviceManager::instance();
        // The stripe stays held for the whole removal; the device's own lock
        // is let go inside it before it waits for the device's worker.
        std::unique_lock stripe(manager.stripe(device));
        // The lookup is made with the stripe already held, so no other call that takes the same
        // stripe can remove the device between this check and the removal.
        if (manager.getDevice(device) == nullptr)
            throw Interop::invalidHandle();
        manager.removeDevice(device);
    });
}

ZORVA_EXPORT bool libDeviceRename(int32_t device, const char* name)
{
    return Interop::runExport(
        {"libDeviceRename", device},
        [&] {
            // The name is checked before the device is looked up, so a missing name is what gets
            // reported even when the handle is unknown too.
            const std::string newName = requiredHostName(name, "device name");
            return Interop::onDevice(device, [&](ICDevice& found) {
                // The current name is read under the device's lock and handed over with the new
                // one.
                return DeviceManager::instance().setDeviceName(device, found.getDeviceName(), newName);
            });
        },
        [&](std::ostream& out) { out << ", name: " << hostText(name); });
}

// Here config picks a design record and the host's flags reach the manager unchanged, unlike the
// design text calls, which use fixed flags.
ZORVA_EXPORT void libDeviceActivate(int32_t device, const char* config, uint32_t flags)
{
    Interop::runExport(
        {"libDeviceActivate", device},
        [&] {
            DeviceManager::instance().activateDevice(device, std::string(hostText(config)), flags);
            // Reached only when the activation did not throw, and then whatever the flags were.
            DeviceManager::instance().setClientsActive(device, true);
        },
        [&](std::ostream& out) { out << ", config: " << hostText(config) << ", flags: " << flags; });
}

// The flags argument is only written to the log. The activation takes kDesignFileFlags, so a call
// with 0 and a call with 15 do the same work.
ZORVA_EXPORT bool libDeviceActivateDesignFile(int32_t device, const char* xml, uint32_t flags)
{
    return Interop::runExport(
        {"libDeviceActivateDesignFile", device},
        [&] {
            DeviceManager::instance().activateDesign(device, requiredHostText(xml, "design text"), kDesignFileFlags);
            DeviceManager::instance().setClientsActive(device, true);
            return true;
        },
        [&](std::ostream& out) { out << ", xml: " << hostText(xml) << ", flags: " << flags; });
}

// Builds with the completion bit left out and does not set the clients active;
// libDeviceActivateDesignComplete does that once the completion has succeeded.
ZORVA_EXPORT bool libDeviceActivateDesignBegin(int32_t device, const char* xml)
{
    return Interop::runExport(
        {"libDeviceActivateDesignBegin", device},
        [&] {
            DeviceManager::instance().activateDesign(device, requiredHostText(xml, "design text"), kDesignBeginFlags);
            return true;
        },
        [&](std::ostream& out) { out << ", xml: " << hostText(xml); });
}

ZORVA_EXPORT bool libDeviceActivateDesignPresetsStorage(int32_t device, const char* path)
{
    return Interop::runExport(
        {"libDeviceActivateDesignPresetsStorage", device},
        [&] {
            const std::string folder = requiredHostText(path, "path");
            return Interop::onDevice(device, [&](ICDevice& found) {
                // The child is looked up in the tree as it stands at the call. A missing child and
                // a child of another type both end as a null pointer after the cast, so one check
                // covers both and the host gets false without an exception.
                ModelObject* child = found.getRootObject().findChild("Presets", false, internalAdminAddress);
                auto* presets = dynamic_cast<PresetsPO*>(child);
                if (presets == nullptr)
                    return false;
                // One host path serves as both storage folders.
                presets->setStorageFolders(folder, folder);
                return true;
            });
        },
        [&](std::ostream& out) { out << ", path: " << hostText(path); });
}

ZORVA_EXPORT bool libDeviceActivateDesignComplete(int32_t device)
{
    return Interop::runExport({"libDeviceActivateDesignComplete", device}, [&] {
        return Interop::onDevice(device, [&](ICDevice& found) {
            // A completion that throws skips the next line, so the clients are set active only for
            // a design that completed. Both steps run under the device's lock.
            DeviceManager::instance().completeBegunActivation(device, found);
            DeviceManager::instance().setClientsActive(device, true);
            return true;
        });
    });
}

ZORVA_EXPORT bool libDeviceActivateDesignEnableBusinessLogic(int32_t device)
{
    return Interop::runExport({"libDeviceActivateDesignEnableBusinessLogic", device}, [&] {
        return Interop::onDevice(device, [&](ICDevice& found) {
            // The logic is enabled before the worker starts, within one hold of the device's lock.
            // The result is the one startWorker gives.
            DeviceManager::enableBusinessLogic(found);
            return DeviceManager::instance().startWorker(device);
        });
    });
}

} // extern "C"
