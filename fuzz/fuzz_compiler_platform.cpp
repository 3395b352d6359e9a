// A platform description from the host, read with its spans, validated and
// built into a compile target at each sample rate it lists: any bytes give
// a clear refusal or a description whose target can be printed.
#include "Compiler/Core/CompileTarget.h"
#include "Compiler/Platform/PlatformSpecification.h"
#include "Log/Log.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static const auto log = std::make_shared<XModel::Log::NullLogWriter>();
    const std::string text(reinterpret_cast<const char*>(data), size);
    XModel::PlatformSpecification platform(log);
    try {
        platform.deserialize(text);
    } catch (const std::exception&) {
        return 0;
    }
    try {
        platform.validate();
    } catch (const std::exception&) {
    }
    std::vector<std::uint32_t> rates = platform.fpga.sampleRates;
    rates.push_back(48000);
    for (std::uint32_t rate : rates) {
        try {
            XModel::CompileTarget::Target target;
            target.build(platform, rate, log);
            std::ostringstream out;
            target.print(out);
            for (const auto& entry : target.devices)
                (void)entry.second->capacity().text(0.001);
        } catch (const std::exception&) {
        }
        if (rates.size() > 8)
            break;
    }
    return 0;
}
