#include "handlers/RequestHandlerFactory.h"

#include "core/CloudText.h"
#include "handlers/DebugCommand.h"
#include "handlers/DeviceExec.h"
#include "handlers/DeviceIdentityHandlers.h"
#include "handlers/DeviceListHandlers.h"
#include "handlers/GatewayVersion.h"
#include "handlers/GetSet.h"
#include "handlers/Registration.h"
#include "handlers/RouteHandlers.h"
#include "handlers/SetIPParams.h"

#include <utility>

namespace {

struct Command {
    const std::string& name;
    int32_t id;
};

// The command table in its order. Ids 11, 14 and 23 belong to no name.
const Command kCommands[] = {
    {CloudText::List, 1},
    {CloudText::Deregister, 2},
    {CloudText::Status, 3},
    {CloudText::Version, 4},
    {CloudText::Get, 6},
    {CloudText::Set, 5},
    {CloudText::SetIpParams, 7},
    {CloudText::Register, 8},
    {CloudText::Unregister, 9},
    {CloudText::Subscribe, 10},
    {CloudText::Unsubscribe, 10},
    {CloudText::FirmwareUpgrade, 12},
    {CloudText::SubLog, 13},
    {CloudText::UnsubLog, 13},
    {CloudText::DownloadFile, 15},
    {CloudText::DeviceExec, 16},
    {CloudText::DeviceLocate, 17},
    {CloudText::DeviceMatching, 18},
    {CloudText::Debug, 19},
    {CloudText::GetRoutes, 20},
    {CloudText::SetRoutes, 21},
    {CloudText::SetVerificationCode, 22},
    {CloudText::DeviceIdentify, 24},
    {CloudText::Deploy, 25},
    {CloudText::Authenticate, 26},
    {CloudText::Reboot, 27},
    {CloudText::StartTls, 28},
};

template <typename Handler>
std::shared_ptr<IRequestHandler> Make()
{
    return std::make_shared<Handler>();
}

// The handlers the library has, by id: this layer's from the start, the
// higher layers' once they are registered.
struct Creators {
    std::mutex lock;
    std::map<int32_t, RequestHandlerFactory::Creator> byId = {
        {4, Make<GatewayVersion>},
        {5, Make<SetCommand>},
        {6, Make<GetCommand>},
        {19, Make<DebugCommand>},
        {20, Make<GetRoutes>},
        {21, Make<SetRoutes>},
        // "register" and "unregister" share the one process-wide object.
        {8, [] { return std::shared_ptr<IRequestHandler>(Registration::GetInstance()); }},
        {9, [] { return std::shared_ptr<IRequestHandler>(Registration::GetInstance()); }},
        // Device identity, network settings, exec, authenticate, list and matching.
        {1, Make<DeviceList>},
        {7, Make<SetIPParams>},
        {16, Make<DeviceExec>},
        {17, Make<Quintrel::LocateHandler>},
        {18, Make<DeviceMatching>},
        {22, Make<SetVerificationCodeRequest>},
        {24, Make<Quintrel::IdentifyHandler>},
        {26, Make<Quintrel::AuthenticateHandler>},
        {27, Make<Quintrel::RebootHandler>},
        {28, Make<Quintrel::StartTLSHandler>},
    };
};

Creators& TheCreators()
{
    static Creators creators;
    return creators;
}

} // namespace

RequestHandlerFactory::RequestHandlerFactory()
{
    for (const Command& command : kCommands)
        _commandTable.emplace(command.name, command.id);
}

int32_t RequestHandlerFactory::GetCommandId(const std::string& name) const
{
    const auto found = _commandTable.find(name);
    return found == _commandTable.end() ? 0 : found->second;
}

bool RequestHandlerFactory::HasHandler(const std::string& name)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _handlerCache.count(GetCommandId(name)) != 0;
}

bool RequestHandlerFactory::Register(const std::string& name, Creator creator)
{
    // Names are looked up in one place only: the table a factory holds.
    const int32_t id = RequestHandlerFactory().GetCommandId(name);
    if (id == 0)
        return false;
    Creators& creators = TheCreators();
    std::lock_guard<std::mutex> guard(creators.lock);
    creators.byId[id] = std::move(creator);
    return true;
}

std::shared_ptr<IRequestHandler> RequestHandlerFactory::CreateHandler(const std::string& name) const
{
    Creator creator;
    {
        Creators& creators = TheCreators();
        std::lock_guard<std::mutex> guard(creators.lock);
        const auto found = creators.byId.find(GetCommandId(name));
        if (found == creators.byId.end())
            return nullptr;
        creator = found->second;
    }
    // Made outside the lock: a handler's constructor may take its time.
    return creator();
}

std::shared_ptr<IRequestHandler> RequestHandlerFactory::GetHandler(const std::string& name)
{
    const int32_t id = GetCommandId(name);
    {
        std::lock_guard<std::mutex> guard(_mutex);
        const auto cached = _handlerCache.find(id);
        if (cached != _handlerCache.end())
            return cached->second;
    }
    std::shared_ptr<IRequestHandler> made = CreateHandler(name);
    if (!made)
        return nullptr;
    std::lock_guard<std::mutex> guard(_mutex);
    return _handlerCache.emplace(id, std::move(made)).first->second;
}
