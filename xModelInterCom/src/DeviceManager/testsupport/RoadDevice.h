#pragma once

#include <cstdint>
#include <string>

namespace XModel::testsupport {

// The device classes of the two-device road tests: one float parameter
// "Level" (-40 to 0); the named one has besides it an object "Out" with one
// audio output whose signal name "NameOut1" the naming objects of other
// devices take their names from.
inline constexpr const char* kRoadClass = "velmor.road.Amp";
inline constexpr const char* kNamedRoadClass = "velmor.road.NamedAmp";

// A new library context that knows the classes.
std::int32_t makeRoadContext();
// The design of a device of the class under the name.
std::string roadDesign(const std::string& name, const std::string& className = kRoadClass);
// A device of the class in the context, activated (its worker runs); 0
// when it could not be made.
std::int32_t makeRoadDevice(std::int32_t context, const std::string& name,
                            const std::string& className = kRoadClass);

// A parameter of the object at the path ("" for the root) of the device, as
// text or set from a text with notification, under the device's lock.
std::string roadText(std::int32_t device, const std::string& object, const std::string& parameter);
void setRoadText(std::int32_t device, const std::string& object, const std::string& parameter,
                 const std::string& text);

} // namespace XModel::testsupport
