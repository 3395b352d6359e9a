#include "xModelInterCom/src/DeviceManager/testsupport/RoadDevice.h"

#include "Host/ZorvaInterCom.h"

namespace XModel::testsupport {

namespace {

const char* const kClass = R"(<ProcessingObject Version="1" ClassName="velmor.road.Amp">)"
                           R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/>)"
                           R"(</ProcessingObject>)";

} // namespace

std::int32_t makeRoadContext()
{
    const std::int32_t context = libContextCreate(0);
    libXDataFreePointer(libContextAddClassXML(context, kClass, false));
    return context;
}

std::string roadDesign(const std::string& name)
{
    return R"(<Design Version="1" Name="d"><QuintrelDevice Name=")" + name +
           R"(" ClassName="velmor.road.Amp"></QuintrelDevice></Design>)";
}

std::int32_t makeRoadDevice(std::int32_t context, const std::string& name)
{
    const std::int32_t device = libDeviceCreate(context, name.c_str(), "velmor.road.Amp", 0);
    if (device == 0 || !libDeviceActivateDesignFile(device, roadDesign(name).c_str(), 0))
        return 0;
    return device;
}

} // namespace XModel::testsupport
