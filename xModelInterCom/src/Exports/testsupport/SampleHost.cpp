/*
 * Loads the sample's files and hosts one device of the sample through the C interface. The
 * constructor makes context, classes and device in that order, and the destructor releases job,
 * device and context in reverse.
 */
#include "xModelInterCom/src/Exports/testsupport/SampleHost.h"

#include "Host/ZorvaInterCom.h"
#include "testsupport/BuildPath.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace XModel::testsupport {

std::string sampleText(const std::string& name)
{
    const std::string path = std::string(XMODEL_SAMPLE_DIR) + "/" + name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.is_open()) << path;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string withReplaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Only the first occurrence is replaced. A missing one fails the test and leaves the text
    // unchanged.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

SampleHost::SampleHost(const std::string& classes, const std::string& deviceClass, const std::string& design)
    : context(libContextCreate(0))
{
    // The returned record is not needed, but it must be freed.
    libXDataFreePointer(libContextAddClassXML(context, classes.c_str(), false));
    device = libDeviceCreate(context, "room", deviceClass.c_str(), 0);
    // A handle of 0 means no device was created; activation is then skipped and activated stays
    // false.
    activated = device != 0 && libDeviceActivateDesignFile(device, design.c_str(), 0);
}

SampleHost::~SampleHost()
{
    if (job_ != 0)
        libDestroyCompileJob(job_);
    if (device != 0)
        libDeviceDestroy(device);
    libContextDestroy(context);
}

std::int32_t SampleHost::prepare(const std::string& platform)
{
    // At most one job is held, so an earlier one is destroyed before its handle is overwritten.
    if (job_ != 0)
        libDestroyCompileJob(job_);
    job_ = libPrepareCompileJob(0, device, platform.c_str(), false);
    return job_;
}

SampleHost::Compiled SampleHost::compile(const std::string& platform)
{
    Compiled out;
    // Without a job the default result is returned and nothing is run.
    if (prepare(platform) == 0)
        return out;
    libDoCompileJob(job_);
    out.state = libGetCompileJobState(job_);
    out.log = takeText(libGetCompileJobLog(job_));
    out.reason = takeText(libGetCompileJobReason(job_));
    return out;
}

} // namespace XModel::testsupport
