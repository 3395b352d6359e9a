/*
 * Gives the device its simulation server adapter and its block store, both owned here, and passes
 * the link's time steps to the root object.
 */
#include "DeviceManager/ICDevice.h"

#include "Link/SimulationServerAdapter.h"
#include "Storage/MemDataBlockProvider.h"

namespace XModel {

ICDevice::ICDevice(LibContext* context, std::int32_t deviceNumber, const std::string& className,
                   const std::string& name, std::int32_t hostHandle)
    : Device(context, deviceNumber, className, name), hostHandle_(hostHandle)
{
}

// The server side goes before the block store, and both before the model
// device they listen to.
ICDevice::~ICDevice()
{
    server_.reset();
    blocks_.reset();
}

void ICDevice::setServerAdapter(std::unique_ptr<SimulationServerAdapter> adapter)
{
    // Any adapter held before is destroyed here, so pointers taken from the getters end with it.
    server_ = std::move(adapter);
}

void ICDevice::setDataBlockStore(std::unique_ptr<MemDataBlockProvider> store)
{
    blocks_ = std::move(store);
}

void* ICDevice::getServerAdapter()
{
    // The cast fixes which address goes into the void*, so a caller must cast back to
    // IServerAdapter* and no other type.
    return static_cast<IServerAdapter*>(server_.get());
}

IServerAdapter* ICDevice::serverAdapter()
{
    return server_.get();
}

void ICDevice::linkTick(std::int32_t milliseconds)
{
    getRootObject().tick(static_cast<std::uint32_t>(milliseconds));
}

} // namespace XModel
