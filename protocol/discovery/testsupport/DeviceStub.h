#pragma once

// An IDevice that does nothing, for fakes that only need a few operations.

#include "discovery/IDevice.h"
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
    using Base::GetForwardInfo;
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
    bool Locate(LocateInfo&) override { return false; }
    bool Locate(uint64_t) override { return false; }
    bool Identify(IdentifyInfo&) override { return false; }
    bool SendLogRow(const LOGROW*) override { return false; }
    void SetLogCallback(IDevice::LogCallback) override {}
    bool SubLog(int64_t, uint32_t) override { return false; }
    void SetSubLogCallback(IDevice::TextCallback) override {}
    bool UnsubLog() override { return false; }
    void SetUnsubLogCallback(IDevice::TextCallback) override {}
    bool SubscribeEvent(const std::string&) override { return false; }
    bool UnsubscribeEvent(const std::string&) override { return false; }
    void SetSubscribeEventCallback(IDevice::TextCallback) override {}
    void SetUnsubscribeEventCallback(IDevice::TextCallback) override {}
    void SetEventCallback(IDevice::EventListCallback) override {}
    void SetEventCallback(IDevice::EventMapCallback) override {}
    void SetEventCallback(IDevice::EventTextCallback) override {}
    void SetEventReplyCallback(IDevice::TextCallback) override {}
    bool PutFile(const std::string&, const std::string&, uint64_t, IDevice::FileCompletion) override { return false; }
    bool GetFile(const std::string&, const std::string&, uint64_t, IDevice::FileCompletion) override { return false; }
    bool CancelPutFile() override { return false; }
    void SetTransferProgressCallback(IDevice::TransferProgressCallback) override {}
    bool SendFirmwareUpdate(const std::string&) override { return false; }
    void SetFWUpdateResultCallback(IDevice::TextCallback) override {}
    void SetFWUpdateCallback(IDevice::TextCallback) override {}
    bool Subscribe(ObjectParamContainer&) override { return false; }
    bool Unsubscribe(ObjectParamContainer&) override { return false; }
    void SetSubscribeCallback(IDevice::ContainerCallback) override {}
    void SetUnsubscribeCallback(IDevice::ContainerCallback) override {}
    void SetLocateCallback(IDevice::LocateCallback) override {}
    bool SubscribePoll(const char*, const std::vector<std::string>&, const char*) override { return false; }
    bool UnsubscribePoll(const char*) override { return false; }
    bool Poll(const char*) override { return false; }
    void SetSubscribePollCallback(IDevice::SubscribePollCallback) override {}
    void SetUnsubscribePollCallback(IDevice::StatusCallback) override {}
    void SetPollCallback(IDevice::PollCallback) override {}
    void SetLsCallback(IDevice::ContainerCallback) override {}
    void SetCdCallback(IDevice::CdCallback) override {}
    void SetRlsCallback(IDevice::ContainerCallback) override {}
    bool FreeSpace(const char*) override { return false; }
    void SetFreeSpaceCallback(IDevice::FreeSpaceCallback) override {}
    bool DeleteFile(const char*) override { return false; }
    void SetDeleteFileCallback(IDevice::DeleteFileCallback) override {}
    bool ListFiles(const std::string&) override { return false; }
    void SetListFilesCallback(IDevice::ListFilesCallback) override {}
    bool CreateDir(const std::string&) override { return false; }
    void SetCreateDirCallback(IDevice::StatusCallback) override {}
    bool RemoveDir(const std::string&) override { return false; }
    void SetRemoveDirCallback(IDevice::StatusCallback) override {}
    bool RequestSendDisco() override { return false; }
    void SetSendDiscoCallback(IDevice::SendDiscoCallback) override {}
    bool Reboot(const std::string&) override { return false; }
    bool SetIP(SETIP_SETTINGS) override { return false; }
    void SetSetIPCallback(IDevice::SetIPCallback) override {}
    bool ChangeVerificationCode(const SetVerificationCodeInfo&) override { return false; }
    bool StartTLS() override { return false; }
    bool Ls(const std::string&) override { return false; }
    bool Cd(const std::string&) override { return false; }
    bool Rls(const std::string&) override { return false; }
    void RecordRoundTrip(int64_t, int64_t) override {}
    double GetMinRoundTrip() const override { return 0; }
    double GetMaxRoundTrip() const override { return 0; }
    double GetAverageRoundTrip() const override { return 0; }
    std::string GetRefreshText() override { return {}; }
    void RefreshDiscovery(const std::string&) override {}
};

using DeviceStub = DeviceStubFor<IDevice>;

} // namespace Quintrel::Testing
