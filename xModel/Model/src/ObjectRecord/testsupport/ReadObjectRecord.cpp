/*
 * Feeds a byte string to the child-record reader below one test device's top object, then checks
 * that nothing stays behind. A child that was read is removed again, a refused record must leave
 * no child, and both paths end in the same scan of the object table.
 */
#include "ObjectRecord/testsupport/ReadObjectRecord.h"

#include "ObjectRecord/ObjectRecord.h"

#include "Exceptions/XModelException.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Stream/MemoryStream.h"

#include <cstdlib>

namespace XModel::testsupport {

int readObjectRecord(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    if (size > (1u << 16))
        return 0;
    // Built once and shared by later calls, so anything an input left behind would carry over into
    // the next.
    static ModelFixture fixture;
    static ModelFixture::TestDevice device = fixture.makeDevice();
    ModelObject& top = device.top();

    MemoryStream stream;
    stream.writeRaw(data, static_cast<std::uint32_t>(size));
    try {
        ModelObject& child = ObjectRecord::readChild(stream, top, *device.device);
        top.removeChild(child.getObjectId(), true);
        inputTaken();
    } catch (const XModelException&) {
        REPLAY_REQUIRE(top.getChildren().empty());
    }
    // Entries are only ever added, but each must be free again.
    for (std::uint32_t id = 2; id < device.device->objectTableSize(); ++id)
        REPLAY_REQUIRE(!device.device->hasChild(id, kAdministratorAddress));
    return 0;
}

} // namespace XModel::testsupport
