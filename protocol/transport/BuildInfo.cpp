#include "transport/BuildInfo.h"

// The generated header of the same name; angle brackets skip this folder.
#include <BuildInfo.h>

#include <string_view>

namespace Quintrel {

void FillBuildInfo(BuildInfo& info)
{
    info.major = QNTL_VERSION_MAJOR;
    info.minor = QNTL_VERSION_MINOR;
    info.patch = QNTL_VERSION_PATCH;
    info.buildNumber = 0;
    info.version = std::to_string(info.major) + "." + std::to_string(info.minor) + "." + std::to_string(info.patch) +
                   "." + std::to_string(info.buildNumber);
    info.branch = "main";
    info.commit = QNTL_REVISION;
    info.buildHost = "debian";
    // The configure step writes "YYYY-MM-DD HH:MM:SS".
    std::string_view stamp = QNTL_BUILD_DATE;
    auto blank = stamp.find(' ');
    info.buildDate = std::string(stamp.substr(0, blank));
    info.buildTime = blank == std::string_view::npos ? std::string() : std::string(stamp.substr(blank + 1));
}

} // namespace Quintrel
