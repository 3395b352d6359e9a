#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <string>

namespace Quintrel {

// What the build knows about itself; the version text and the four numbers
// give the same version.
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
