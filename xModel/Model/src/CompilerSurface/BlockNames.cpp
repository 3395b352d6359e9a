/*
 * Supplies the block names of a compile package as strings that live for the rest of the program.
 * Each accessor hands out a reference to its own static string, so callers can keep the reference
 * without copying. Code that writes a block, such as the publish methods of Compiler, passes these
 * names to the block provider.
 */
#include "CompilerSurface/BlockNames.h"

namespace XModel {

// Function-local constants: made on first use, so a name is ready even for
// code that runs while the library is still being loaded.
const std::string& dataBlockKeyDesignFile()
{
    // Initialisation of a local static is thread-safe, so threads that make the first call
    // together still get one fully built string.
    static const std::string name = "/DesignFile";
    return name;
}

const std::string& dataBlockKeyPlatformFile()
{
    static const std::string name = "/PlatformFile";
    return name;
}

const std::string& dataBlockKeySampleRate()
{
    // Unlike its neighbours, this name has two levels, and the slash in the middle is part of the
    // key.
    static const std::string name = "/Config/SampleRate";
    return name;
}

const std::string& dataBlockKeyExpandedDesignGraph()
{
    static const std::string name = "/ExpandedDesignGraph";
    return name;
}

const std::string& dataBlockKeyInitialPresetFile()
{
    static const std::string name = "/InitialPresetFile";
    return name;
}

const std::string& dataBlockKeyLatency()
{
    static const std::string name = "/Latency";
    return name;
}

const std::string& dataBlockKeyCompilerVersion()
{
    static const std::string name = "/CompilerVersion";
    return name;
}

const std::string& dataBlockKeySrt()
{
    // Letter case matters in a string comparison: this name is all lower case, while others start
    // with a capital.
    static const std::string name = "/srt";
    return name;
}

const std::string& dataBlockKeyOutputGraph()
{
    static const std::string name = "/outputGraph";
    return name;
}

const std::string& dataBlockKeyDeviceIdMap()
{
    static const std::string name = "/deviceIdMap";
    return name;
}

const std::string& dataBlockKeyFeedbackPorts()
{
    static const std::string name = "/feedbackPorts";
    return name;
}

const std::string& dataBlockKeyRouter()
{
    static const std::string name = "/Router";
    return name;
}

const std::string& dataBlockKeyMeteringPoints()
{
    static const std::string name = "/meteringPoints";
    return name;
}

const std::string& dataBlockKeyDeviceTypes()
{
    static const std::string name = "/deviceTypes";
    return name;
}

const std::string& dataBlockKeyCompilerStatistics()
{
    // Compiler::publishStatistics writes its text under this name and also quotes it in the error
    // when the write is refused.
    static const std::string name = "/CompilerStatistics";
    return name;
}

const std::string& dataBlockKeyCompilerResources()
{
    static const std::string name = "/CompilerResources";
    return name;
}

const std::string& dataBlockKeyCompilerLogs()
{
    static const std::string name = "/CompilerLogs";
    return name;
}

const std::string& dataBlockKeyLinking()
{
    static const std::string name = "/Linking";
    return name;
}

const std::string& dataBlockKeyPresets()
{
    static const std::string name = "/Presets";
    return name;
}

} // namespace XModel
