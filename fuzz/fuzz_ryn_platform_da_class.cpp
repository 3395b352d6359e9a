// Class XML read into a context and made into an object of a device whose
// abstractions come from the platform's factory, so that the platform's
// device-abstraction types take the sizes the file's properties give: the
// class is registered or refused with a model exception, the object is made
// or refused whole, and every parameter of every abstraction made holds
// exactly its width x height elements, never more than the limit.
#include "DeviceAbstraction/DAParameterBase.h"
#include "Exceptions/XModelException.h"
#include "Ryn/ZorvaDA/ZorvaDABaseFactory.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ClassReader/POParser.h"
#include "Structure/testsupport/ModelFixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace XModel;

void checkSizes(const ModelObject& object)
{
    for (DeviceAbstraction* da : object.deviceAbstractions().abstractions())
        for (const DAParameterBase* p : da->getParameters(0))
            if (std::uint64_t{p->getWidth()} * p->getHeight() != p->getCount() ||
                p->getCount() > DAParameterBase::kMaxElements)
                std::abort();
    for (const ModelObject* child : object.getChildren())
        checkSizes(*child);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    // One process-wide instance, as the library itself has.
    static zorva::ZorvaDABaseFactory platform;
    const std::string text(reinterpret_cast<const char*>(data), size);
    testsupport::ModelFixture fixture;
    CPOClassInfo info;
    try {
        CPOParser(&fixture.context).parseXml(info, text);
    } catch (const XModelException&) {
        return 0;
    }
    testsupport::ModelFixture::TestDevice device = fixture.makeDevice();
    device.device->setDeviceAbstractionFactory(&platform);
    fixture.add(device.top(), "velmor.test.Box", "Audio");
    if (!device.device->getObjectManager().createObject("/Audio/X", info.className, {}, kAdministratorAddress)) {
        if (device.top().findObjectByPath("Audio/X", kAdministratorAddress) != nullptr)
            std::abort();
        return 0;
    }
    const ModelObject* made = device.top().findObjectByPath("Audio/X", kAdministratorAddress);
    if (made == nullptr)
        std::abort();
    checkSizes(*made);
    return 0;
}
