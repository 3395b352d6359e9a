#pragma once

#include "Types/Export.h"

#include <string>

namespace XModel {

// The names of the blocks of a compile package. Each is one constant,
// reached only through its accessor, so the name is spelt once in the
// library.
//
// Inputs the compile job gathers:
XMODEL_API const std::string& dataBlockKeyDesignFile();         // "/DesignFile"
XMODEL_API const std::string& dataBlockKeyPlatformFile();       // "/PlatformFile"
XMODEL_API const std::string& dataBlockKeySampleRate();         // "/Config/SampleRate"
XMODEL_API const std::string& dataBlockKeyExpandedDesignGraph(); // "/ExpandedDesignGraph"
XMODEL_API const std::string& dataBlockKeyInitialPresetFile();  // "/InitialPresetFile"
// Results of a compile:
XMODEL_API const std::string& dataBlockKeyLatency();            // "/Latency"
XMODEL_API const std::string& dataBlockKeyCompilerVersion();    // "/CompilerVersion"
XMODEL_API const std::string& dataBlockKeySrt();                // "/srt"
XMODEL_API const std::string& dataBlockKeyOutputGraph();        // "/outputGraph"
XMODEL_API const std::string& dataBlockKeyDeviceIdMap();        // "/deviceIdMap"
XMODEL_API const std::string& dataBlockKeyFeedbackPorts();      // "/feedbackPorts"
XMODEL_API const std::string& dataBlockKeyRouter();             // "/Router"
XMODEL_API const std::string& dataBlockKeyMeteringPoints();     // "/meteringPoints"
XMODEL_API const std::string& dataBlockKeyDeviceTypes();        // "/deviceTypes"
XMODEL_API const std::string& dataBlockKeyCompilerStatistics(); // "/CompilerStatistics"
XMODEL_API const std::string& dataBlockKeyCompilerResources();  // "/CompilerResources"
XMODEL_API const std::string& dataBlockKeyCompilerLogs();       // "/CompilerLogs"
// Only in deployment packages:
XMODEL_API const std::string& dataBlockKeyLinking();            // "/Linking"
XMODEL_API const std::string& dataBlockKeyPresets();            // "/Presets"

} // namespace XModel
