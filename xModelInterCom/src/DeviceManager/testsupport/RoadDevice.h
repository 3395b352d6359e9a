#pragma once

#include <cstdint>
#include <string>

namespace XModel::testsupport {

// A new library context that knows the class of the two-device road tests:
// one float parameter "Level" (-40 to 0).
std::int32_t makeRoadContext();
// The design of a device of that class under the name.
std::string roadDesign(const std::string& name);
// A device of that class in the context, activated (its worker runs); 0
// when it could not be made.
std::int32_t makeRoadDevice(std::int32_t context, const std::string& name);

} // namespace XModel::testsupport
