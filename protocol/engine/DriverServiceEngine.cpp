#include "engine/DriverServiceEngine.h"

#include "engine/QuintrelDriver.h"

namespace Quintrel {

void DriverServiceEngine::SendMessage(Socket* socket, const Message* message, bool isRequest)
{
    _driver.SendMessage(socket, message, isRequest);
}

void DriverServiceEngine::SendLine(Socket* socket, std::string&& line, bool isRequest)
{
    _driver.SendLine(socket, std::move(line), isRequest);
}

void DriverServiceEngine::SendRequestLine(Socket* socket, const std::string& line, std::string_view key)
{
    _driver.SendRequestLine(socket, line, key);
}

void DriverServiceEngine::SendMessageToSource(Socket* socket, const Message* message, bool isRequest)
{
    _driver.SendMessageToSource(socket, message, isRequest);
}

bool DriverServiceEngine::IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port)
{
    return _driver.IsOwnEndpoint(address, port);
}

bool DriverServiceEngine::IsHostMacAddress(const std::string& mac) const
{
    return _driver.IsHostMacAddress(mac);
}

boost::signals2::signal<void(ConnectionResult&)>& DriverServiceEngine::ConnectionResults()
{
    return _driver.ConnectionResults();
}

void DriverServiceEngine::Post(std::function<void()> job)
{
    _driver.Post(std::move(job));
}

} // namespace Quintrel
