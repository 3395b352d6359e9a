#pragma once

#include "messages/QuintrelLoggable.h"
#include "messages/StandaloneTimer.h"
#include "services/FileTransferStatus.h"
#include "services/IFileTransferService.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "messages/ISignalObserver.h"
#include "services/TransferJob.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

namespace Quintrel {

class IDeviceState;
class IServiceEngine;
class Message;
struct ConnectionResult;

// Files of a device: block-wise transfers in both roles (requester and
// server) and the file operations. Requests from peers only ever reach
// paths inside the storage root.
//
// Threads: messages, write completions and connection events arrive on the
// engine's loop thread; PutFile, GetFile and CancelTransfer may come from any
// thread. The activation timer has a thread of its own, but it only posts
// the activation to the loop, so every socket is written from the loop's
// thread alone. The transfer lock (recursive) guards the queues.
class QNTL_API FileTransferService : public IServiceBaseImpl<IFileTransferService>,
                                     public IGiveMessageMapToMessageReceiver,
                                     public ISignalObserver<MessageSignalData>,
                                     public QuintrelLoggable {
public:
    // Finds the connection to reach a device and the routing information of
    // the requests to it; null when the device has none.
    using ConnectionResolver =
        std::function<std::shared_ptr<TcpSocket>(const std::string& deviceId, MessageForwardInfo& info)>;

    static constexpr uint64_t MinBlockSize = 512;
    static constexpr uint64_t MaxBlockSize = 268435456;
    static constexpr std::chrono::milliseconds DefaultExchangeTimeout{30000};

    FileTransferService(IServiceEngine* engine, IDeviceState* deviceState);
    // The service owns its engine face (the engine's own factory uses this).
    FileTransferService(std::unique_ptr<IServiceEngine> engine, IDeviceState* deviceState);
    ~FileTransferService() override;

    // --- IFileTransferService
    void OnMessage(MessageSignalData& data) override;
    void ContinueAfterBlockSent(TcpSocket* connection, const MessageForwardInfo& info) override;
    void ContinueAfterBlockReplySent(TcpSocket* connection) override;
    uint64_t GetTransferCount() const override { return _transferCount; }
    void SendDeleteFile(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendListFiles(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendFreeSpace(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendMkdir(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendRmdir(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendFirmwareUpdate(Socket* connection, const std::string& arguments, const MessageForwardInfo& info) override;
    void OnConnectionClosed(TcpSocket* connection) override;
    void SetPutFileCallback(PutFileCallback callback) override { _putCallback = std::move(callback); }
    void SetGetFileCallback(GetFileCallback callback) override { _getCallback = std::move(callback); }
    void SetBlockCallback(BlockCallback callback) override { _blockCallback = std::move(callback); }
    void SetTransferProgressCallback(ProgressCallback callback) override { _progressCallback = std::move(callback); }
    std::string SetStorageRootPath(std::string path) override;
    std::string GetStorageRootPath() override { return _storageRoot; }
    void SetTransferCount(uint64_t count) override;
    void SetTransferInterval(uint64_t milliseconds) override;
    uint64_t GetTransferInterval() override { return _transferInterval; }
    uint64_t SetBlockSize(uint64_t size) override;
    uint64_t GetBlockSize() override { return _blockSize; }
    bool PutFile(const std::vector<std::string>& devices, const FilePairs& files, uint64_t blockSize,
                 CompletionCallback completion) override;
    bool GetFile(const std::vector<std::string>& devices, const FilePairs& files, uint64_t blockSize,
                 CompletionCallback completion) override;
    void CancelTransfer(const std::string& device, const std::string& remotePath) override;

    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override;
    void OnSignal(MessageSignalData& data) override { OnMessage(data); }

    // --- outside the interface
    void SetConnectionResolver(ConnectionResolver resolver);
    // How long one exchange may wait for the peer before the transfer fails.
    void SetExchangeTimeout(std::chrono::milliseconds timeout) { _exchangeTimeout = timeout; }
    // Runs one activation step now, on the calling thread (the loop's).
    void ActivationTick();
    std::size_t ActiveJobCount();
    std::size_t PendingJobCount();

private:
    // First member, so the engine face outlives everything built on it.
    std::unique_ptr<IServiceEngine> _ownedEngine;
    using Clock = std::chrono::steady_clock;
    struct Alive;

    // Message steps.
    void OnBlockReply(MessageSignalData& data, Message& reply);
    void OnBlockRequest(MessageSignalData& data, Message& request);
    void OnServerOpenOrClose(MessageSignalData& data, Message& request, bool isPut);
    void OnServerGetFile(MessageSignalData& data, Message& request);
    void OnServerPutFile(MessageSignalData& data, Message& request);
    // The confined path of a transfer request, or the code (or the refusal
    // text) to answer with.
    bool ResolveTransferPath(const char* path, std::string& full, FileTransferStatus& code,
                             std::string& refusal) const;
    void OnServerClose(MessageSignalData& data, Message& request, TransferJob& job, TransferEndpoint& endpoint);
    void OnPutFileReply(MessageSignalData& data, Message& reply);
    void OnGetFileReply(MessageSignalData& data, Message& reply);
    void OnCancelRequest(MessageSignalData& data);

    // File operations.
    void HandleDelete(MessageSignalData& data, Message& request);
    void HandleListFiles(MessageSignalData& data, Message& request);
    void HandleFreeSpace(MessageSignalData& data, Message& request);
    void HandleMkdir(MessageSignalData& data, Message& request);
    void HandleRmdir(MessageSignalData& data, Message& request);
    void HandleFirmwareUpdate(MessageSignalData& data, Message& request);
    // The confined path of a file operation, or the error text to answer.
    bool ResolveRequestPath(const char* path, std::string& full, std::string& error) const;

    // Transfer machinery.
    bool Enqueue(TransferJob::Direction direction, const std::vector<std::string>& devices, const FilePairs& files,
                 uint64_t blockSize, const CompletionCallback& completion);
    // Where the resolver says an endpoint's device is reached.
    struct Route {
        std::shared_ptr<TcpSocket> connection;
        MessageForwardInfo info;
    };
    // routes: one per endpoint of the job, in order, resolved beforehand.
    void Activate(std::unique_ptr<TransferJob> job, bool resolvable, std::vector<Route> routes);
    void CheckTimeouts();
    void StartTimer();
    bool BuildBlock(TransferJob& job, const MessageForwardInfo& info);
    bool WriteReceived(TransferJob& job, TransferEndpoint& endpoint);
    void ContinueUpload(TransferJob& job);
    void SendClose(TransferJob& job, TransferEndpoint& endpoint, const std::string& error);
    void SendTransferMessage(TransferEndpoint& endpoint, Message& message, bool isRequest);
    void RemoveEndpointsOn(TransferJob& job, const TcpSocket* connection);
    void DropFinished();
    void AfterEndpointsLeft();
    void AdjustConnectionLimits(TcpSocket* connection, uint64_t blockSize);
    TransferJob* FindJob(const TcpSocket* connection, TransferEndpoint** endpoint);
    // The transfer this side asked for on the connection, its endpoint there
    // marked active; null when a reply there belongs to no such transfer.
    TransferJob* ClientJobFor(const TcpSocket* connection, TransferEndpoint*& endpoint);
    void DiscardFiles(TransferJob& job, TransferEndpoint& endpoint);

    // Notifications.
    void NotifyStarted(TransferJob& job, TransferEndpoint& endpoint);
    void NotifyCompleted(TransferJob& job, TransferEndpoint& endpoint);
    void NotifyFailed(TransferJob& job, TransferEndpoint& endpoint, const std::string& text);
    void Notify(TransferJob& job, PutFileInfo& info);
    void ReportProgress(TransferJob& job, TransferEndpoint& endpoint, bool anyChange);
    void CallCompletion(TransferEndpoint& endpoint, bool ok, const std::string& text);

    void Reply(MessageSignalData& data, Message& reply, const Message& request);
    uint64_t ClampBlockSize(uint64_t size) const;

    IServiceEngine* _engine;
    IDeviceState* _deviceState;
    PutFileCallback _putCallback;
    GetFileCallback _getCallback;
    BlockCallback _blockCallback;
    ProgressCallback _progressCallback;
    ConnectionResolver _resolver;
    std::string _storageRoot;
    uint64_t _transferCount = 100;
    uint64_t _blockSize = 65536;
    uint64_t _transferInterval = 250;
    std::chrono::milliseconds _exchangeTimeout = DefaultExchangeTimeout;

    ObservableSignal<MessageSignalData> _fwupdateSignal;
    ObservableSignal<MessageSignalData> _deleteSignal;
    ObservableSignal<MessageSignalData> _listSignal;
    ObservableSignal<MessageSignalData> _freeSpaceSignal;
    ObservableSignal<MessageSignalData> _mkdirSignal;
    ObservableSignal<MessageSignalData> _rmdirSignal;
    boost::signals2::connection _fwupdateConnection;
    boost::signals2::scoped_connection _closedConnection;

    std::recursive_mutex _transferLock;
    std::deque<std::unique_ptr<TransferJob>> _pending;
    std::deque<std::unique_ptr<TransferJob>> _active;
    std::shared_ptr<Alive> _alive;
    std::atomic<bool> _tickPosted{false};
    StandaloneTimer _timer;
};

} // namespace Quintrel
