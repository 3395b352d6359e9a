#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <string>

namespace Quintrel {

// The version of the protocol this library speaks, as peers read it (the
// disco reply, the device's store, the start-up line). It is not the file
// version of the library.
inline constexpr const char* ProtocolVersion = "1.20.0.36";
// Its four numbers, in the same order.
inline constexpr int32_t ProtocolVersionNumbers[4] = {1, 20, 0, 36};

// What the build knows about itself: the protocol version and where the
// build came from; the version text and the four numbers give the same
// version.
struct BuildInfo {
    std::string version;
    std::string branch;
    std::string commit;
    std::string buildHost;
    std::string buildDate;
    std::string buildTime;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t buildNumber = 0;
};

// Fills every field with the values of this build.
QNTL_API void FillBuildInfo(BuildInfo& info);

} // namespace Quintrel
