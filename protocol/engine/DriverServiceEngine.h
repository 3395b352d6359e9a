#pragma once

#include "services/IServiceEngine.h"

namespace Quintrel {

class QuintrelDriver;

// The engine as its services see it: forwards each operation to the
// QuintrelDriver that created the service (and outlives it).
class QNTL_API DriverServiceEngine final : public IServiceEngine {
public:
    explicit DriverServiceEngine(QuintrelDriver& driver) : _driver(driver) {}

    void SendMessage(Socket* socket, const Message* message, bool isRequest) override;
    void SendLine(Socket* socket, std::string&& line, bool isRequest) override;
    void SendMessageToSource(Socket* socket, const Message* message, bool isRequest) override;
    void SendRequestLine(Socket* socket, const std::string& line, std::string_view key) override;
    bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) override;
    bool IsHostMacAddress(const std::string& mac) const override;
    boost::signals2::signal<void(ConnectionResult&)>& ConnectionResults() override;
    void Post(std::function<void()> job) override;

    QuintrelDriver& Driver() const { return _driver; }

private:
    QuintrelDriver& _driver;
};

} // namespace Quintrel
