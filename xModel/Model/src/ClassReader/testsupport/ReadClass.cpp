/*
 * Feeds raw bytes through the class parser, then checks that a device either builds an object of
 * the parsed class or leaves nothing at the requested path.
 */
#include "ClassReader/testsupport/ReadClass.h"

#include "Exceptions/XModelException.h"
#include "Structure/Configurations/ObjectManager.h"
#include "Structure/testsupport/ModelFixture.h"
#include "ClassReader/POParser.h"

#include <string>

namespace XModel::testsupport {

int readClass(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    // Input of 65536 bytes is still parsed; 65537 bytes returns here.
    if (size > (1u << 16))
        return 0;
    // The explicit size keeps zero bytes inside the input instead of ending the text at the first
    // one.
    const std::string text(reinterpret_cast<const char*>(data), size);
    ModelFixture fixture;
    CPOClassInfo info;
    try {
        CPOParser(&fixture.context).parseXml(info, text);
    } catch (const XModelException&) {
        // A model exception counts as an ordinary refusal of the input; other exception types pass
        // through this handler.
        return 0;
    }
    ModelFixture::TestDevice device = fixture.makeDevice();
    fixture.add(device.top(), "velmor.test.Box", "Audio");
    // An object of the class read is made of that class, or refused whole.
    if (device.device->getObjectManager().createObject("/Audio/X", info.className, {}, kAdministratorAddress)) {
        const ModelObject* made = device.top().findObjectByPath("Audio/X", kAdministratorAddress);
        REPLAY_REQUIRE(made != nullptr && made->getClassId() == info.className);
        inputTaken();
    } else {
        REPLAY_REQUIRE(device.top().findObjectByPath("Audio/X", kAdministratorAddress) == nullptr);
    }
    return 0;
}

} // namespace XModel::testsupport
