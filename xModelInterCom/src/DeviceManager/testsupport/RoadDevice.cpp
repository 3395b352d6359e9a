/*
 * Builds library contexts and devices from class descriptions held here as XML, and reads or sets
 * their parameters as text. A context comes first, since a device is created in it from a class
 * name it must know. The two text functions share one lookup and hold the device's lock from
 * before that lookup until the parameter has been used.
 */
#include "xModelInterCom/src/DeviceManager/testsupport/RoadDevice.h"

#include "DeviceManager/DeviceManager.h"
#include "Host/ZorvaInterCom.h"
#include "Laws/ControlLawStringFormat.h"
#include "DeviceLink/ICDevice.h"
#include "ParameterCore/ParameterBase.h"

#include <stdexcept>

namespace XModel::testsupport {

namespace {

const char* const kClass = R"(<ProcessingObject Version="1" ClassName="velmor.road.Amp">)"
                           R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/>)"
                           R"(</ProcessingObject>)";
const char* const kNameOutClass = R"(<ProcessingObject Version="1" ClassName="velmor.road.NameOut">)"
                                  R"(<Output Name="Out1" Type="Audio">)"
                                  R"(<Parameter Name="NameOut1" ClassName="velmor.ctrlaw.signame"/>)"
                                  R"(</Output></ProcessingObject>)";
// The instance "Out" refers to the class above by its ClassName, so the two names must stay equal.
const char* const kNamedClass = R"(<ProcessingObject Version="1" ClassName="velmor.road.NamedAmp">)"
                                R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/>)"
                                R"(<ProcessingObjectInstance Name="Out" ClassName="velmor.road.NameOut"/>)"
                                R"(</ProcessingObject>)";

// Finds a parameter by object path, where an empty path means the root object; an unknown path
// throws with the path in its text. The result is a reference into the device, so the caller must
// hold the device's lock for as long as it uses it.
ParameterBase& parameterOf(ICDevice& device, const std::string& object, const std::string& name)
{
    ModelObject& root = device.getRootObject();
    ModelObject* found = object.empty() ? &root : root.findObjectByPath(object, kAdministratorAddress);
    if (found == nullptr)
        throw std::runtime_error("no object at " + object);
    return found->findParameter(name, kAdministratorAddress);
}

} // namespace

std::int32_t makeRoadContext()
{
    const std::int32_t context = libContextCreate(0);
    libXDataFreePointer(libContextAddClassXML(context, kClass, false));
    // The class of the "Out" object is added before the class that contains an instance of it.
    // Each call returns a record, which is released at once.
    libXDataFreePointer(libContextAddClassXML(context, kNameOutClass, false));
    libXDataFreePointer(libContextAddClassXML(context, kNamedClass, false));
    return context;
}

std::string roadDesign(const std::string& name, const std::string& className)
{
    // Both texts go into the XML attributes unescaped, so they must hold no quotes, ampersands or
    // angle brackets.
    return R"(<Design Version="1" Name="d"><QuintrelDevice Name=")" + name + R"(" ClassName=")" + className +
           R"("></QuintrelDevice></Design>)";
}

std::int32_t makeRoadDevice(std::int32_t context, const std::string& name, const std::string& className)
{
    const std::int32_t device = libDeviceCreate(context, name.c_str(), className.c_str(), 0);
    // The test for 0 comes first, so a failed creation never reaches the activation. The design
    // repeats the name and class the device was created with.
    if (device == 0 || !libDeviceActivateDesignFile(device, roadDesign(name, className).c_str(), 0))
        return 0;
    return device;
}

std::string roadText(std::int32_t device, const std::string& object, const std::string& parameter)
{
    // The lock lives until the function returns, so the text is complete before another thread can
    // take the device. The handle must belong to a live device.
    DeviceLock locked = lockDevice(device);
    return parameterOf(*locked.device(), object, parameter)
        .toString(kAdministratorAddress, ControlLawStringFormat(), {});
}

void setRoadText(std::int32_t device, const std::string& object, const std::string& parameter,
                 const std::string& text)
{
    DeviceLock locked = lockDevice(device);
    parameterOf(*locked.device(), object, parameter).setFromString(text, kAdministratorAddress, {.notify = true});
}

} // namespace XModel::testsupport
