// The compile-job exports: prepare, do, cancel, destroy, console log and
// deployment package, and the result readers. Texts that carry a failure
// ("failed", "Compile job handle not found", "Not a string stream log") are
// ordinary text results, as hosts expect them.
#include "Compile/CompileJob.h"
#include "CompilerSurface/BlockNames.h"
#include "Compile/InitialValuesPreset.h"
#include "CompilerSurface/Compiler.h"
#include "DeviceManager/DeviceManager.h"
#include "Exports/DeviceExport.h"
#include "Exceptions/XModelException.h"
#include "Exports/ExportFrame.h"
#include "Records/PayloadWriters.h"
#include "Storage/MemDataBlockProvider.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Stream/MemoryStream.h"
#include "Host/XData.h"

#include <json/json.h>

#include <cstdio>
#include <list>
#include <sstream>
#include <string>
#include <vector>

using namespace XModel;
using namespace XModelInterCom;
using Interop::hostText;

namespace {

constexpr const char* kNotFound = "Compile job handle not found";
constexpr const char* kFailed = "failed";

// A float list without entries: the four bytes of a zero count.
XData* emptyFloatList()
{
    return Interop::floatListResult({});
}

Json::Value statisticsOf(const CompileJob& job)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(job.compiler->statistics());
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject())
        throw XModelException("No compile statistics");
    return root;
}

// A usage fraction as percent text: times 100 in 32-bit arithmetic, "%f".
std::string percentText(const Json::Value& usage, const std::string& member)
{
    if (!usage.isObject() || !usage.isMember(member) || !usage[member].isNumeric())
        throw XModelException("No DSP usage " + member);
    const float percent = static_cast<float>(usage[member].asDouble()) * 100.0f;
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(percent));
    return text;
}

// The DSP members of the usage object in their order (the devices' order),
// "All" left out.
std::vector<std::string> dspMembers(const Json::Value& usage)
{
    if (!usage.isObject())
        throw XModelException("No DSP usage");
    std::vector<std::string> names;
    for (const std::string& name : usage.getMemberNames())
        if (name != "All")
            names.push_back(name);
    return names;
}

// Whether the name is "DSP" and a decimal index without leading zeros.
bool isIndexedDspName(const std::string& name)
{
    const std::string prefix = "DSP";
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (name[prefix.size()] == '0' && name.size() > prefix.size() + 1)
        return false;
    return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// The member a host's DSP name stands for: the DSP of that name, else, for
// "DSP" and a decimal index from 0, the DSP at that place in device order,
// when the platform names its DSPs otherwise (a platform whose DSPs are
// called "DSP1" and "DSP2" would answer "DSP1" for a DSP0 it does not
// have). A name the job holds no DSP of is refused with the names it
// holds.
std::string dspMember(const Json::Value& usage, const std::string& asked)
{
    if (!usage.isObject() || asked == "All" || usage.isMember(asked))
        return asked;
    const std::vector<std::string> names = dspMembers(usage);
    bool indexedNames = false;
    for (const std::string& name : names)
        indexedNames = indexedNames || isIndexedDspName(name);
    if (isIndexedDspName(asked) && !indexedNames) {
        const std::size_t index = std::stoul(asked.substr(3));
        if (index < names.size())
            return names[index];
    }
    std::string held;
    for (const std::string& name : names)
        held += (held.empty() ? "" : ", ") + name;
    throw Interop::ExportRefusal{"the job holds no DSP named " + asked + " (its DSPs: " + held + ")"};
}

// Reads from the statistics. A document or member that is not there gives
// the empty record without a failure statement: the call did not fail, the
// job has no such figure. Why it has none goes to the API log at Debug. A
// refusal of what the host asked for passes to the export frame.
template <class Read>
XData* fromStatistics(const Interop::ExportCall& call, std::int32_t handle, Read&& read)
{
    std::shared_ptr<CompileJob> job = findCompileJob(handle);
    if (!job)
        return Interop::stringResult(kFailed);
    try {
        return read(statisticsOf(*job));
    } catch (const std::exception& error) {
        Interop::apiStatement(call, Log::Debug, Interop::noArguments, ", empty result: ", error.what());
        return Interop::emptyResult();
    }
}

// The job's device, locked, when it is still the device the job was made
// for; empty once it is gone.
DeviceLock jobDevice(const CompileJob& job)
{
    DeviceLock lock = lockDevice(job.deviceHandle());
    if (lock && lock.device() != job.device())
        return DeviceLock(nullptr, job.deviceHandle(), {}, {});
    return lock;
}

std::string initialPresetText(ICDevice& device) { return InitialValuesPreset(device, true).getText(); }

void storeInitialPresets(ICDevice& device, const std::string& path)
{
    const std::string text = initialPresetText(device);
    SQLiteDataBlockProvider file(path, true, true);
    if (!file.writeBlockFromString(dataBlockKeyInitialPresetFile(), text))
        throw XModelException("Storing the initial presets in " + path + " failed");
}

// The path of a file an export writes: the empty text would open a
// temporary database that is gone when closed, so that nothing is written
// anywhere, and is refused.
std::string requiredFilePath(const char* path, const char* what)
{
    std::string text = Interop::requiredHostText(path, what);
    if (text.empty())
        throw Interop::ExportRefusal{std::string("the ") + what + " is empty: a file's path is expected"};
    return text;
}

auto fileArgument(const char* path)
{
    return [path](std::ostream& out) { out << ", file: " << hostText(path); };
}

} // namespace

extern "C" {

ZORVA_EXPORT int32_t libPrepareCompileJob(int32_t, int32_t device, const char* platform, bool debug)
{
    return Interop::runExport(
        {"libPrepareCompileJob", device, Log::Info, "device"},
        [&] {
            const std::string text = Interop::requiredHostText(platform, "platform text");
            DeviceLock lock = lockDevice(device);
            if (!lock)
                throw Interop::ExportRefusal{"invalid device handle"};
            return prepareCompileJob(*lock.device(), device, text, debug);
        },
        [&](std::ostream& out) { out << ", file:" << hostText(platform) << ", debug: " << (debug ? 1 : 0); });
}

ZORVA_EXPORT bool libDoCompileJob(int32_t job)
{
    return Interop::runExport({"libDoCompileJob", job}, [&] { return doCompileJob(job); });
}

ZORVA_EXPORT bool libCancelCompileJob(int32_t job)
{
    return Interop::runExport({"libCancelCompileJob", job}, [&] { return cancelCompileJob(job); });
}

ZORVA_EXPORT bool libDestroyCompileJob(int32_t job)
{
    return Interop::runExport({"libDestroyCompileJob", job}, [&] { return destroyCompileJob(job); });
}

ZORVA_EXPORT void libCompileAddConsoleLogWriter(int32_t job)
{
    Interop::runExport({"libCompileAddConsoleLogWriter", job}, [&] { addCompileConsoleLogWriter(job); });
}

ZORVA_EXPORT bool libGenerateDeploymentPackage(int32_t job, const char* path)
{
    return Interop::runExport(
        {"libGenerateDeploymentPackage", job},
        [&] { return generateDeploymentPackage(job, requiredFilePath(path, "package path")); }, fileArgument(path));
}

ZORVA_EXPORT int32_t libGetCompileJobState(int32_t job)
{
    return Interop::runExport({"libGetCompileJobState", job}, [&] { return compileJobState(job); });
}

ZORVA_EXPORT XData* libGetCompileJobReason(int32_t job)
{
    return Interop::runExport({"libGetCompileJobReason", job}, [&] {
        std::shared_ptr<CompileJob> found = findCompileJob(job);
        return Interop::stringResult(found ? found->compiler->reason() : kNotFound);
    });
}

ZORVA_EXPORT XData* libGetCompileJobLog(int32_t job)
{
    return Interop::runExport({"libGetCompileJobLog", job}, [&] {
        std::shared_ptr<CompileJob> found = findCompileJob(job);
        if (!found)
            return Interop::stringResult(kNotFound);
        auto writer = std::dynamic_pointer_cast<Log::StringStreamLogWriter>(found->compiler->logWriter());
        return Interop::stringResult(writer ? writer->text() : "Not a string stream log");
    });
}

ZORVA_EXPORT XData* libGetCompileJobBlocks(int32_t job)
{
    return Interop::runExport({"libGetCompileJobBlocks", job}, [&] {
        std::shared_ptr<CompileJob> found = findCompileJob(job);
        if (!found)
            return Interop::emptyResult();
        // The compiler writes the store while it runs.
        std::unique_lock store(found->storeMutex(), std::try_to_lock);
        if (!store.owns_lock())
            throw Interop::ExportRefusal{"compile job busy"};
        // Sized once: a 64 MB set is not copied again while the stream grows.
        std::list<DataBlockEntry> entries;
        found->blocks->listBlocks(entries, "*");
        std::uint64_t size = 4;
        for (const DataBlockEntry& entry : entries)
            size += 8 + entry.name.size() + entry.size;
        if (size > 0x7FFFFFFFu)
            throw XModelException("The compile job's blocks are too large for one record");
        MemoryStream stream(static_cast<std::uint32_t>(size));
        found->blocks->write(stream);
        return Interop::streamResult(stream);
    });
}

ZORVA_EXPORT XData* libGetCompileResources(int32_t job)
{
    return Interop::runExport({"libGetCompileResources", job}, [&] {
        std::shared_ptr<CompileJob> found = findCompileJob(job);
        return Interop::stringResult(found ? found->compiler->resources() : kFailed);
    });
}

ZORVA_EXPORT XData* libGetCompileStatistics(int32_t job)
{
    return Interop::runExport({"libGetCompileStatistics", job}, [&] {
        std::shared_ptr<CompileJob> found = findCompileJob(job);
        return Interop::stringResult(found ? found->compiler->statistics() : kFailed);
    });
}

ZORVA_EXPORT XData* libGetCompilerVersion(int32_t job)
{
    return Interop::runExport({"libGetCompilerVersion", job}, [&] {
        std::shared_ptr<CompileJob> found = findCompileJob(job);
        return found ? Interop::stringResult(found->compiler->versionText()) : Interop::emptyResult();
    });
}

ZORVA_EXPORT XData* libGetDSPUsageAsPercent(int32_t job, const char* dsp)
{
    const Interop::ExportCall call{"libGetDSPUsageAsPercent", job};
    return Interop::runExport(
        call,
        [&] {
            const std::string name = Interop::requiredHostText(dsp, "DSP name");
            return fromStatistics(call, job, [&](const Json::Value& statistics) {
                const Json::Value& usage = statistics["DSP resource usage"];
                return Interop::stringResult(percentText(usage, dspMember(usage, name)));
            });
        },
        [&](std::ostream& out) { out << ", dsp: " << hostText(dsp); });
}

ZORVA_EXPORT XData* libGetOverAllDSPUsageAsPercent(int32_t job)
{
    const Interop::ExportCall call{"libGetOverAllDSPUsageAsPercent", job};
    return Interop::runExport(call, [&] {
        return fromStatistics(call, job, [&](const Json::Value& statistics) {
            return Interop::stringResult(percentText(statistics["DSP resource usage"], "All"));
        });
    });
}

ZORVA_EXPORT XData* libGetDSPUsagePerDeviceAsPercent(int32_t job)
{
    const Interop::ExportCall call{"libGetDSPUsagePerDeviceAsPercent", job};
    return Interop::runExport(call, [&] {
        std::shared_ptr<CompileJob> found = findCompileJob(job);
        if (!found)
            return emptyFloatList();
        // Before the first compile there are no DSPs to list.
        if (found->compiler->statistics().empty())
            return Interop::textListResult({});
        return fromStatistics(call, job, [&](const Json::Value& statistics) {
            const Json::Value& usage = statistics["DSP resource usage"];
            std::vector<std::string> texts;
            for (const std::string& name : dspMembers(usage))
                texts.push_back(percentText(usage, name));
            return Interop::textListResult(texts);
        });
    });
}

ZORVA_EXPORT XData* libGetSystemProcessingLatency(int32_t job)
{
    const Interop::ExportCall call{"libGetSystemProcessingLatency", job};
    return Interop::runExport(call, [&] {
        return fromStatistics(call, job, [&](const Json::Value& statistics) {
            if (!statistics.isMember("Latency") || !statistics["Latency"].isIntegral())
                throw XModelException("No latency");
            return Interop::stringResult(std::to_string(statistics["Latency"].asInt64()));
        });
    });
}

ZORVA_EXPORT XData* libGetCPUUsagePerDeviceAsPercent(int32_t job)
{
    return Interop::runExport({"libGetCPUUsagePerDeviceAsPercent", job}, [] { return emptyFloatList(); });
}

ZORVA_EXPORT XData* libGetDanteUsagePerDeviceAsPercent(int32_t job)
{
    return Interop::runExport({"libGetDanteUsagePerDeviceAsPercent", job}, [] { return emptyFloatList(); });
}

ZORVA_EXPORT XData* libGetOverAllCPUUsageAsPercent(int32_t job)
{
    return Interop::runExport({"libGetOverAllCPUUsageAsPercent", job}, [] { return emptyFloatList(); });
}

ZORVA_EXPORT XData* libGetInitialPresets(int32_t device)
{
    return Interop::runExport({"libGetInitialPresets", device}, [&] {
        DeviceLock lock = lockDevice(device);
        return Interop::stringResult(lock ? initialPresetText(*lock.device()) : kFailed);
    });
}

ZORVA_EXPORT XData* libGetInitialPresetsForJob(int32_t job)
{
    return Interop::runExport({"libGetInitialPresetsForJob", job}, [&] {
        std::shared_ptr<CompileJob> found = findCompileJob(job);
        if (!found)
            return Interop::stringResult(kFailed);
        DeviceLock lock = jobDevice(*found);
        return lock ? Interop::stringResult(initialPresetText(*lock.device())) : Interop::emptyResult();
    });
}

ZORVA_EXPORT bool libUpdateInitialPresets(int32_t device, const char* path)
{
    return Interop::runExport(
        {"libUpdateInitialPresets", device},
        [&] {
            const std::string file = requiredFilePath(path, "preset file path");
            DeviceLock lock = lockDevice(device);
            if (!lock)
                return false;
            storeInitialPresets(*lock.device(), file);
            return true;
        },
        fileArgument(path));
}

ZORVA_EXPORT bool libUpdateInitialPresetsForJob(int32_t job, const char* path)
{
    return Interop::runExport(
        {"libUpdateInitialPresetsForJob", job},
        [&] {
            const std::string file = requiredFilePath(path, "preset file path");
            std::shared_ptr<CompileJob> found = findCompileJob(job);
            if (!found)
                return false;
            DeviceLock lock = jobDevice(*found);
            if (!lock)
                throw XModelException("The compile job's device is gone");
            storeInitialPresets(*lock.device(), file);
            return true;
        },
        fileArgument(path));
}

} // extern "C"
