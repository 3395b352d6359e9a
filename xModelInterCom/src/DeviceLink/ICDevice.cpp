#include "DeviceLink/ICDevice.h"

#include "DeviceLink/DeviceOverrides.h"
#include "DeviceLink/SimulationClientAdapter.h"
#include "DeviceLink/SimulationServerAdapter.h"
#include "ParameterCore/ParameterBase.h"
#include "Storage/MemDataBlockProvider.h"

#include <iostream>

namespace XModel {

ICDevice::ICDevice(LibContext* context, std::int32_t deviceNumber, const std::string& className,
                   const std::string& name, std::int32_t hostHandle)
    : Device(context, deviceNumber, className, name), hostHandle_(hostHandle)
{
}

// The sides go before the block store, whose blocks their unfinished
// transfers still hold, and all before the model device they listen to.
ICDevice::~ICDevice()
{
    // The tree goes while the message link's ends still stand: objects that
    // registered with the client end take their registrations back.
    shutdown();
    overrideGet_ = nullptr;
    overrideSet_ = nullptr;
    server_.reset();
    client_.reset();
    blocks_.reset();
}

void ICDevice::setClientAdapter(std::unique_ptr<SimulationClientAdapter> adapter)
{
    client_ = std::move(adapter);
}

void ICDevice::setServerAdapter(std::unique_ptr<SimulationServerAdapter> adapter)
{
    server_ = std::move(adapter);
    if (server_)
        server_->setDataBlockProvider(blocks_.get());
}

// The server side lets go of the old store's blocks before the store goes.
void ICDevice::setDataBlockStore(std::unique_ptr<MemDataBlockProvider> store)
{
    if (server_)
        server_->setDataBlockProvider(store.get());
    blocks_ = std::move(store);
}

IServerAdapter* ICDevice::getServerAdapter()
{
    return server_.get();
}

IClientAdapter* ICDevice::getClientAdapter()
{
    return client_.get();
}

IClientAdapter* ICDevice::clientAdapter()
{
    return client_.get();
}

IServerAdapter* ICDevice::serverAdapter()
{
    return server_.get();
}

void ICDevice::setOverrideGetCallback(HostOverrideGetCallback callback, std::uint32_t filter)
{
    overrideGet_ = callback;
    overrideGetFilter_ = filter;
}

void ICDevice::setOverrideSetCallback(HostOverrideSetCallback callback, std::uint32_t filter)
{
    overrideSet_ = callback;
    overrideSetFilter_ = filter;
}

bool ICDevice::deviceOverrideParameterGet(ModelObject&, ParameterBase& parameter, AnyValue& value,
                                          const GlobalAddress&)
{
    // Every read of every parameter passes here, and most hosts register
    // no override: the host is asked out of line, so that the way past
    // stays short.
    if (overrideGet_ == nullptr || (parameter.getFlags(false) & overrideGetFilter_) != 0)
        return false;
    return askHostGet(parameter, value);
}

bool ICDevice::deviceOverrideParameterSet(ModelObject&, ParameterBase& parameter, AnyValue& value, bool&,
                                          const GlobalAddress&)
{
    // As deviceOverrideParameterGet: every set passes here.
    if (overrideSet_ == nullptr || (parameter.getFlags(false) & overrideSetFilter_) != 0)
        return false;
    return askHostSet(parameter, value);
}

bool ICDevice::askHostGet(ParameterBase& parameter, AnyValue& value)
{
    try {
        const std::string path = parameter.getPath();
        const char* answer = overrideGet_(hostHandle_, path.c_str());
        // Copied at once: the text stays the host's. A null answer is
        // refused by the parser.
        const std::string copy = answer == nullptr ? std::string() : std::string(answer);
        return applyOverrideGetAnswer(answer == nullptr ? nullptr : copy.c_str(), value);
    } catch (const std::exception& e) {
        std::cout << "overrideParameterGet failed for " << parameter.getName() << ' ' << e.what() << std::endl;
        return false;
    }
}

bool ICDevice::askHostSet(ParameterBase& parameter, const AnyValue& value)
{
    try {
        const std::string path = parameter.getPath();
        const std::string text = value.toString(StringFormat{0, 6, StringFormat::StripZeros});
        return (static_cast<unsigned char>(overrideSet_(hostHandle_, path.c_str(), text.c_str())) & 0xFF) != 0;
    } catch (const std::exception& e) {
        std::cout << "overrideParameterSet failed for " << parameter.getName() << ' ' << e.what() << std::endl;
        return false;
    }
}

void ICDevice::linkTick(std::int32_t milliseconds)
{
    getRootObject().tick(static_cast<std::uint32_t>(milliseconds));
}

} // namespace XModel
