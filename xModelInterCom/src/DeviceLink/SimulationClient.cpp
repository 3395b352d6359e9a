#include "DeviceLink/SimulationClient.h"

#include "DeviceLink/SimulationClientAdapter.h"

namespace XModel {

SimulationClient::SimulationClient(SimulationClientAdapter& adapter, std::string deviceName)
    : adapter_(&adapter), deviceName_(std::move(deviceName))
{
}

SimulationClient::~SimulationClient()
{
    if (adapter_ != nullptr)
        adapter_->clientGone(*this);
}

template <class Request>
std::int32_t SimulationClient::pass(Request&& request)
{
    if (adapter_ != nullptr)
        request(*adapter_);
    return status_;
}

std::int32_t SimulationClient::get(const std::string& path, std::int32_t format)
{
    return pass([&](SimulationClientAdapter& a) { a.get(connection_, path, format); });
}

std::int32_t SimulationClient::set(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    return pass([&](SimulationClientAdapter& a) { a.set(connection_, path, format, value); });
}

void SimulationClient::subscribe(const std::string& path, std::int32_t format)
{
    pass([&](SimulationClientAdapter& a) { a.subscribe(connection_, path, format); });
}

void SimulationClient::unsubscribe(const std::string& path, std::int32_t format)
{
    pass([&](SimulationClientAdapter& a) { a.unsubscribe(connection_, path, format); });
}

std::int32_t SimulationClient::exec(const std::string& path, const std::string& command, const MDString& args)
{
    return pass([&](SimulationClientAdapter& a) { a.exec(connection_, path, command, args); });
}

void SimulationClient::releasePath(const std::string& path)
{
    pass([&](SimulationClientAdapter& a) { a.releasePath(path); });
}

void SimulationClient::detach()
{
    if (adapter_ != nullptr)
        adapter_->forget(*this);
    status_ = kDetached;
    adapter_ = nullptr;
    connection_ = 0;
}

std::int32_t SimulationClient::getFile(const std::string& path, std::uint64_t blocksize)
{
    return pass([&](SimulationClientAdapter& a) { a.getFile(connection_, path, blocksize); });
}

std::int32_t SimulationClient::putFile(const std::string& path, std::uint64_t blocksize)
{
    return pass([&](SimulationClientAdapter& a) { a.putFile(connection_, path, blocksize); });
}

std::int32_t SimulationClient::listFiles(const std::string& path)
{
    return pass([&](SimulationClientAdapter& a) { a.listFiles(connection_, path); });
}

std::int32_t SimulationClient::deleteFile(const std::string& path)
{
    return pass([&](SimulationClientAdapter& a) { a.deleteFile(connection_, path); });
}

} // namespace XModel
