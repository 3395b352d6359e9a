/*
 * Parses the bytes as a design XML, builds the first device's objects in a test device, then
 * writes that device as XML and parses it once more. A model exception during the first parse or
 * the build counts as a refusal and returns 0. After a successful build the written XML has to
 * parse to exactly one device, otherwise the process aborts.
 */
#include "Structure/testsupport/ReadDesign.h"

#include "Exceptions/XModelException.h"
#include "Structure/Configuration.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Structure/XMLParserClasses/DesignParser.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace XModel::testsupport {

int readDesign(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ModelFixture fixture;
    std::vector<DesignDeviceInstance> devices;
    try {
        CDesignParser(fixture.context).parseXml(text, devices);
    } catch (const XModelException&) {
        return 0;
    }
    if (devices.empty())
        return 0;
    ModelFixture::TestDevice device = fixture.makeDevice();
    try {
        Configuration::buildObjects(devices.front(), *device.device, std::nullopt, false);
    } catch (const XModelException&) {
        return 0;
    }
    std::string xml;
    Configuration::writeDesignXml(DesignDeviceInstance(device.top()), xml);
    std::vector<DesignDeviceInstance> again;
    try {
        CDesignParser(fixture.context).parseXml(xml, again);
    } catch (const XModelException&) {
        std::abort();
    }
    if (again.size() != 1)
        std::abort();
    return 0;
}

} // namespace XModel::testsupport
