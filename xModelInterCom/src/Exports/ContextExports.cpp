// The host's library contexts: creation (optionally as a child of another),
// destruction, lookups of a device's context and siblings, class and design
// files, and the log writers attached through a context.
#include "Host/ApiLogWriter.h"
#include "DeviceManager/DeviceManager.h"
#include "Exports/DeviceExport.h"
#include "Exports/ModelAccessResults.h"
#include "Exports/ExportFrame.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"
#include "Host/StreamLogWriter.h"

#include <memory>
#include <string>

using namespace XModel;
using Interop::hostText;

extern "C" {

// The handle of the new context is the result; an unknown parent makes createContext throw, which
// the frame turns into an error statement and the result 0.
ZORVA_EXPORT int32_t libContextCreate(int32_t parent)
{
    return Interop::runExport({"libContextCreate", parent}, [&] {
        // Creation comes first, so a refused parent leaves the global log as it was. The writer is
        // offered again on each later creation, and the log turns the duplicate down.
        const std::int32_t handle = DeviceManager::instance().createContext(parent);
        // From the first context on, the API log hears the whole library.
        Log::addGlobalWriter(apiLogWriter());
        return handle;
    });
}

ZORVA_EXPORT void libContextDestroy(int32_t context)
{
    Interop::runExport({"libContextDestroy", context}, [&] { DeviceManager::instance().destroyContext(context); });
}

ZORVA_EXPORT int32_t libContextFind(int32_t device)
{
    return Interop::runExport({"libContextFind", device}, [&] {
        const std::int32_t context = DeviceManager::instance().contextOfDevice(device);
        // The manager reports an unknown device as 0. Throwing here makes the frame write "error:
        // not found" to the API log, while the host still receives 0.
        if (context == 0)
            throw Interop::notFound();
        return context;
    });
}

ZORVA_EXPORT int32_t libContextFindSibling(int32_t device, const char* name)
{
    return Interop::runExport(
        {"libContextFindSibling", device},
        [&] {
            // The name is checked inside the body, so that a refusal passes through the frame like
            // any other failure. The argument printer below works on the host's raw pointer
            // instead, since it runs apart from the body.
            const std::int32_t sibling = DeviceManager::instance().findSibling(device, Interop::requiredHostText(name, "device name"));
            if (sibling == 0)
                throw Interop::notFound();
            return sibling;
        },
        [&](std::ostream& out) { out << ", name: " << hostText(name); });
}

// There is no result to tell the host about a failure: a context that is not in the table is
// passed over without even an error statement.
ZORVA_EXPORT void libContextAddClassFile(int32_t context, const char* path, bool merge)
{
    Interop::runExport(
        {"libContextAddClassFile", context},
        [&] { DeviceManager::instance().addClassFile(context, Interop::requiredHostText(path, "class file path"), merge); },
        [&](std::ostream& out) { out << ", file: " << hostText(path) << ", merged: " << (merge ? 1 : 0); });
}

// The result is a record the host must release with libXDataFreePointer. On failure it is a record
// of length 0, not a null pointer.
ZORVA_EXPORT XData* libContextAddClassXML(int32_t context, const char* xml, bool merge)
{
    return Interop::runExport(
        {"libContextAddClassXML", context},
        [&] {
            // The reader tells which class name it found in the text, and the definition is then
            // looked up under that name. The host thus gets what the registry holds after the
            // addition, and the log gains a libGetObjectDefinition entry besides this one.
            const std::string className =
                DeviceManager::instance().addClassXml(context, Interop::requiredHostText(xml, "class XML"), merge);
            return Interop::objectDefinitionExport(context, className);
        },
        [&](std::ostream& out) { out << ", merged: " << (merge ? 1 : 0); });
}

ZORVA_EXPORT void libContextAddDesignFile(int32_t context, const char* path)
{
    Interop::runExport(
        {"libContextAddDesignFile", context},
        [&] { DeviceManager::instance().addDesignFile(context, Interop::requiredHostText(path, "design file path")); },
        [&](std::ostream& out) { out << ", file: " << hostText(path); });
}

ZORVA_EXPORT void libContextAddConsoleLogWriter(int32_t context)
{
    Interop::runExport({"libContextAddConsoleLogWriter", context}, [&] {
        // Called only for its exception: an unknown handle ends the export here, before a writer
        // is added. The writer itself goes to the global log and hears the whole library, not just
        // this context.
        DeviceManager::instance().getContext(context);
        Log::addGlobalWriter(std::make_shared<Log::StdOutLogWriter>(&Log::defaultFormat));
    });
}

ZORVA_EXPORT void libContextAddFileLogWriter(int32_t context, const char* path)
{
    Interop::runExport(
        {"libContextAddFileLogWriter", context},
        [&] {
            // The handle is checked before the writer is made, so an unknown context never gets as
            // far as the log file.
            DeviceManager::instance().getContext(context);
            // Opened as the host gave it: the path is the host's own choice.
            Log::addGlobalWriter(std::make_shared<Log::FileLogWriter>(Interop::requiredHostText(path, "log file path")));
        },
        [&](std::ostream& out) { out << ", file: " << hostText(path); });
}

} // extern "C"
