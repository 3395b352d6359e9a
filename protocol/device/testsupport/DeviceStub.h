#pragma once

// An IDevice that does nothing, for fakes that only need a few operations.

#include "device/IDevice.h"
#include "discovery/DeviceInfo.h"

namespace Quintrel::Testing {

// Base is IDevice or an interface derived from it, so fakes of wider
// interfaces can take the stubs too.
template <typename Base = IDevice>
class DeviceStubFor : public Base {
public:
    DeviceInfo GetDeviceInfo() override { return {}; }
    std::shared_ptr<TcpSocket> GetConnection(bool) override { return {}; }
    bool IsConnected() override { return false; }
    bool IsProxyConnected() override { return false; }
    bool HasConnection(const Socket*) override { return false; }
    bool HasConnections() override { return false; }
    std::size_t ConnectionCount() override { return 0; }
    std::string GetProxyName() override { return {}; }
    std::string GetProxyGuid() override { return {}; }
    bool IsSecure() override { return false; }
    bool IsAuthenticated() const override { return false; }
    void SetAuthenticated(bool) override {}
    void SetLastSeen(int64_t) override {}
    void RefreshForwardInfo() override {}
    void GetForwardInfo(MessageForwardInfo&) override {}
    std::shared_ptr<TcpSocket> GetTransferConnection(bool) override { return {}; }
    void ConnectByStaticRoute() override {}
    void Connect() override {}
    void Disconnect() override {}
    bool IsBusy() const override { return false; }
    void SetBusy(bool) override {}
    bool IsDescriptorLoaded() const override { return false; }
    void SetDescriptorLoaded(bool) override {}
    bool Set(ObjectParamContainer&) override { return false; }
    void SetSetCallback(IDevice::ContainerCallback) override {}
    bool Get(ObjectParamContainer&) override { return false; }
    void SetGetCallback(IDevice::ContainerCallback) override {}
    void SetPublishCallback(IDevice::ContainerCallback) override {}
    bool Exec(const char*, const char*, const std::string&, const std::string&, IDevice::CompletionFunction) override
    {
        return false;
    }
    bool Exec(const char*, const char*, const std::map<std::string, std::string>&, const std::string&,
              IDevice::CompletionFunction) override
    {
        return false;
    }
    bool Exec(const char*, const char*, const std::vector<std::string>&, const std::string&,
              IDevice::CompletionFunction) override
    {
        return false;
    }
    void SetExecCallback(IDevice::ExecCallback) override {}
    void Close() override {}
    bool SendRawCommand(const char*, IDevice::RawReplyFunction) override { return false; }
    void SendDiscoRequests() override {}
    std::string GetVerificationCode() override { return {}; }
    void SetVerificationCode(std::string) override {}
    void AuthenticateConnections(ConnectionAuthRecord&) override {}
    void RecordRoundTrip(int64_t, int64_t) override {}
    double ShortestRoundTrip() const override { return 0; }
    double LongestRoundTrip() const override { return 0; }
    double AverageRoundTrip() const override { return 0; }
    std::string GetRefreshText() override { return {}; }
    void RefreshDiscovery(const std::string&) override {}
};

using DeviceStub = DeviceStubFor<IDevice>;

} // namespace Quintrel::Testing
