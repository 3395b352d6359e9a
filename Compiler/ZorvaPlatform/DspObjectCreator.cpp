/*
 * Makes DSP instance names by replacing the colons in a copy of a name.
 */
#include "Compiler/ZorvaPlatform/DspObjectCreator.h"

#include <algorithm>

namespace zorva {

std::string dspInstanceName(const std::string& nodeName)
{
    std::string name = nodeName;
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

} // namespace zorva
