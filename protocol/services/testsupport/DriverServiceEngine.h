#pragma once

#include "services/IServiceEngine.h"
#include "transport/QuintrelDriver.h"

namespace Quintrel::testing {

// The engine's face for services, over the real engine.
class DriverServiceEngine : public IServiceEngine {
public:
    explicit DriverServiceEngine(QuintrelDriver& driver) : _driver(driver) {}

    void SendMessage(Socket* socket, const Message* message, bool isRequest) override
    {
        _driver.SendMessage(socket, message, isRequest);
    }
    void SendMessageToSource(Socket* socket, const Message* message, bool isRequest) override
    {
        _driver.SendMessageToSource(socket, message, isRequest);
    }
    bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) override
    {
        return _driver.IsOwnEndpoint(address, port);
    }
    bool IsHostMacAddress(const std::string& mac) const override { return _driver.IsHostMacAddress(mac); }
    boost::signals2::signal<void(ConnectionResult&)>& ConnectionResults() override
    {
        return _driver.ConnectionResults();
    }
    void Post(std::function<void()> job) override { _driver.Post(std::move(job)); }

private:
    QuintrelDriver& _driver;
};

} // namespace Quintrel::testing
