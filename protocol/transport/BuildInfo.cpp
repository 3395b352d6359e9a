#include "transport/BuildInfo.h"

// The generated header of the same name; angle brackets skip this folder.
#include <BuildInfo.h>

#include <string_view>

namespace Quintrel {

void FillBuildInfo(BuildInfo& info)
{
    info.version = ProtocolVersion;
    info.major = ProtocolVersionNumbers[0];
    info.minor = ProtocolVersionNumbers[1];
    info.patch = ProtocolVersionNumbers[2];
    info.buildNumber = ProtocolVersionNumbers[3];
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
