/*
 * Takes arbitrary bytes through a round trip: parse, build on a fresh device, write, parse again
 * and compare. Input the reader or the build refuses with a model exception ends quietly, whereas
 * a failure after the build counts as a broken invariant. Every path returns 0.
 */
#include "Structure/XMLParserClasses/testsupport/ReadDesign.h"

#include "Exceptions/XModelException.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Structure/XMLParserClasses/DesignParser.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace XModel::testsupport {

int readDesign(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    // Exactly 65536 bytes still pass; one more is dropped before any parsing.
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
    // front() below needs at least one element.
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
        // Uses the same context as the first read, so class names meet the same registry.
        CDesignParser(fixture.context).parseXml(xml, again);
    } catch (const XModelException& e) {
        brokenInvariant(std::string("the written design does not read back: ") + e.what());
        return 0;
    }
    if (again.size() != 1) {
        brokenInvariant("the written design holds " + std::to_string(again.size()) + " devices");
        return 0;
    }
    // What was built is what was written: the same objects under the top.
    std::vector<std::string> built;
    // Compares the names of direct children, in order; deeper levels are not looked at.
    for (const ModelObject* child : device.top().getChildren())
        built.push_back(child->getName());
    std::vector<std::string> written;
    for (const ConfigObjectInstance& child : again.front().rootInstance.children)
        written.push_back(child.name);
    REPLAY_REQUIRE(built == written);
    inputTaken();
    return 0;
}

} // namespace XModel::testsupport
