#include "engine/DriverDiscoveryEngine.h"

#include "transport/BuildInfo.h"
#include "services/IDeviceStateService.h"
#include "services/IFolderNavigatorService.h"
#include "engine/QuintrelDriver.h"

namespace Quintrel {

void DriverDiscoveryEngine::Post(std::function<void()> job) { _driver.Post(std::move(job)); }
bool DriverDiscoveryEngine::OnLoopThread() { return _driver.OnLoopThread(); }
Timer* DriverDiscoveryEngine::CreateTimer(const std::string& name) { return _driver.CreateTimer(name); }
void DriverDiscoveryEngine::DestroyTimer(Timer* timer) { _driver.DestroyTimer(timer); }
boost::signals2::signal<void(ConnectionResult&)>& DriverDiscoveryEngine::ConnectionResults()
{
    return _driver.ConnectionResults();
}

std::string DriverDiscoveryEngine::ProtocolVersion()
{
    BuildInfo info;
    _driver.GetBuildInfo(info);
    return info.version;
}

void DriverDiscoveryEngine::UpdateDeviceName() { _driver.UpdateDeviceName(); }

void DriverDiscoveryEngine::SendData(Socket* socket, const std::string& line, bool isRequest)
{
    _driver.SendData(socket, line, isRequest);
}
void DriverDiscoveryEngine::SendMessage(Socket* socket, const Message* message, bool isRequest)
{
    _driver.SendMessage(socket, message, isRequest);
}
void DriverDiscoveryEngine::SendMessageToSource(Socket* socket, const Message* message, bool isRequest)
{
    _driver.SendMessageToSource(socket, message, isRequest);
}
void DriverDiscoveryEngine::SendFrame(const std::string& line, const boost::asio::ip::address& destination,
                                      uint16_t port, uint16_t localPort, const std::string& network)
{
    _driver.SendFrame(line, destination, port, localPort, network);
}
void DriverDiscoveryEngine::SendMulticastMessage(const std::string& line, uint16_t port)
{
    _driver.SendMulticastMessage(line, port);
}

bool DriverDiscoveryEngine::IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port)
{
    return _driver.IsOwnEndpoint(address, port);
}
bool DriverDiscoveryEngine::FindInterfaceForAddress(const boost::asio::ip::address& address, NetworkInfo* out)
{
    return _driver.FindInterfaceForAddress(address, out);
}

bool DriverDiscoveryEngine::GetSubnetInterface(const boost::asio::ip::address& address, std::string& name)
{
    std::string found;
    try {
        _driver.GetSubnetInterface(address, found);
    } catch (const std::exception&) {
        return false;
    }
    if (found.empty())
        return false;
    name = found;
    return true;
}

std::string DriverDiscoveryEngine::GetEndPointInterface(const boost::asio::ip::address& address)
{
    return _driver.GetEndPointInterface(address);
}
void DriverDiscoveryEngine::GetInterfaceListeners(const std::string& name, Listeners& out)
{
    _driver.GetInterfaceListeners(name, out);
}
void DriverDiscoveryEngine::GetListenAddresses(Listeners& out) { _driver.GetListenAddresses(out); }
bool DriverDiscoveryEngine::IsHostMacAddress(const std::string& mac) { return _driver.IsHostMacAddress(mac); }
bool DriverDiscoveryEngine::IsAcceptedConnection(const TcpSocket* connection)
{
    return _driver.IsServerConnection(connection);
}
void DriverDiscoveryEngine::ForgetConnection(const TcpSocket* connection) { _driver.DropServerConnection(connection); }
void DriverDiscoveryEngine::RefreshNetworks()
{
    _driver.BuildNetworkInfo();
    _driver.UpdateListenState();
}
IServiceBase* DriverDiscoveryEngine::DeviceStateService() { return _driver.GetDeviceStateService(); }

void DriverDiscoveryEngine::SendSetIPToAll(const SETIP_SETTINGS& settings)
{
    if (IDeviceStateService* service = _driver.GetDeviceStateService())
        service->SendSetIPToAll(settings);
}

void DriverDiscoveryEngine::SendSetIP(Socket* socket, const SETIP_SETTINGS& settings)
{
    if (IDeviceStateService* service = _driver.GetDeviceStateService())
        service->SendSetIP(socket, settings);
}

bool DriverDiscoveryEngine::ListOwnStore(const std::string& path, bool recursive, std::string& text)
{
    auto* navigator = dynamic_cast<IFolderNavigatorService*>(_driver.GetFolderNavigatorService());
    if (!navigator)
        return false;
    text = recursive ? navigator->ProcessRlsCmd(path.c_str()) : navigator->ProcessLsCmd(path.c_str());
    return true;
}

void DriverDiscoveryEngine::SetBroadcast(bool on) { _driver.SetBroadcast(on); }
void DriverDiscoveryEngine::SetSubnetBroadcast(bool on) { _driver.SetSubnetBroadcast(on); }
void DriverDiscoveryEngine::SetBroadcastUdp(bool on) { _driver.SetBroadcastUdp(on); }
void DriverDiscoveryEngine::SetLocalhostBroadcast(bool on) { _driver.SetLocalhostBroadcast(on); }
void DriverDiscoveryEngine::SetSubnetUdp(bool on) { _driver.SetSubnetUdp(on); }

} // namespace Quintrel
