#pragma once

#include "messages/QuintrelLoggable.h"
#include "messages/StandaloneTimer.h"
#include "services/ActiveTransfers.h"
#include "services/DownloadSession.h"
#include "services/FileOperations.h"
#include "services/FileTransferStatus.h"
#include "services/IFileTransferService.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "messages/ISignalObserver.h"
#include "services/TransferJob.h"
#include "services/TransferQueue.h"
#include "services/UploadSession.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace Quintrel {

class IDeviceState;
class IServiceEngine;
class Message;
struct ConnectionResult;

// Files of a device: block-wise transfers in both roles (requester and
// server) and the file operations. Requests from peers only ever reach
// paths inside the storage root. The parts: the queue of requested
// transfers (TransferQueue), the running ones (ActiveTransfers), the two
// directions as state machines (UploadSession, DownloadSession) and the
// file operations (FileOperations); this class routes messages to them,
// activates queued transfers and holds the settings.
//
// While a transfer this side asked for runs on a connection, the
// connection carries the transfer mark (TcpSocket::TransferBusy), so that
// the device handle chooses other connections for its requests and sends
// no discovery there; the mark goes when the transfer ends, however it
// ends.
//
// Threads: messages, write completions and connection events arrive on the
// engine's loop thread; PutFile, GetFile and CancelTransfer may come from any
// thread. The activation timer has a thread of its own, but it only posts
// the activation to the loop, so every socket is written from the loop's
// thread alone. The transfer lock (recursive) guards the queues, the jobs
// and their endpoints; the parts take no lock of their own and are only
// called with it held.
class QNTL_API FileTransferService : public IServiceBaseImpl<IFileTransferService>,
                                     public IGiveMessageMapToMessageReceiver,
                                     public ISignalObserver<MessageSignalData>,
                                     public QuintrelLoggable {
public:
    // Finds the connection to reach a device and the routing information of
    // the requests to it; null when the device has none.
    using ConnectionResolver =
        std::function<std::shared_ptr<TcpSocket>(const std::string& deviceId, MessageForwardInfo& info)>;

    static constexpr uint64_t MinBlockSize = TransferSettings::MinBlockSize;
    static constexpr uint64_t MaxBlockSize = TransferSettings::MaxBlockSize;
    static constexpr std::chrono::milliseconds DefaultExchangeTimeout{30000};

    FileTransferService(IServiceEngine* engine, IDeviceState* deviceState);
    // The service owns its engine face (the engine's own factory uses this).
    FileTransferService(std::unique_ptr<IServiceEngine> engine, IDeviceState* deviceState);
    ~FileTransferService() override;

    // --- IFileTransferService
    void OnMessage(MessageSignalData& data) override;
    void PrepareNextBlock(TcpSocket* connection, const MessageForwardInfo& info) override;
    void WriteReceivedBlock(TcpSocket* connection) override;
    uint64_t GetTransferCount() const override { return _settings.transferCount; }
    void SendDeleteFile(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendListFiles(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendFreeSpace(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendMkdir(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendRmdir(Socket* connection, const char* path, const MessageForwardInfo& info) override;
    void SendFirmwareUpdate(Socket* connection, const std::string& arguments, const MessageForwardInfo& info) override;
    void OnConnectionClosed(TcpSocket* connection) override;
    void SetPutFileCallback(PutFileCallback callback) override { _callbacks.Set(&TransferCallbacks::put, std::move(callback)); }
    void SetGetFileCallback(GetFileCallback callback) override { _callbacks.Set(&TransferCallbacks::get, std::move(callback)); }
    void SetBlockCallback(BlockCallback callback) override { _callbacks.Set(&TransferCallbacks::block, std::move(callback)); }
    void SetTransferProgressCallback(ProgressCallback callback) override
    {
        _callbacks.Set(&TransferCallbacks::progress, std::move(callback));
    }
    std::string SetStorageRootPath(std::string path) override;
    std::string GetStorageRootPath() override { return _settings.storageRoot; }
    void SetTransferCount(uint64_t count) override;
    void SetTransferInterval(uint64_t milliseconds) override;
    uint64_t GetTransferInterval() override { return _settings.transferInterval; }
    uint64_t SetBlockSize(uint64_t size) override;
    uint64_t GetBlockSize() override { return _settings.blockSize; }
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
    void SetExchangeTimeout(std::chrono::milliseconds timeout) { _settings.exchangeTimeout = timeout; }
    // The clock of those waits (tests give their own); before any transfer.
    void SetClock(std::function<std::chrono::steady_clock::time_point()> clock) { _settings.clock = std::move(clock); }
    // Runs one activation step now, on the calling thread (the loop's).
    void ActivationTick();
    std::size_t ActiveJobCount();
    std::size_t PendingJobCount();

private:
    // First member, so the engine face outlives everything built on it.
    std::unique_ptr<IServiceEngine> _ownedEngine;
    struct Alive;
    // Where the resolver says an endpoint's device is reached.
    struct Route {
        std::shared_ptr<TcpSocket> connection;
        MessageForwardInfo info;
    };

    void OnReply(const std::string& word, MessageSignalData& data, Message& reply);
    void OnRequest(const std::string& word, MessageSignalData& data, Message& request);
    void OnTransferReply(MessageSignalData& data, Message& reply, TransferJob::Direction direction);
    void OnBlockReply(MessageSignalData& data, Message& reply);
    void OnBlockRequest(MessageSignalData& data, Message& request);
    void OnOpenOrClose(MessageSignalData& data, Message& request, TransferJob::Direction direction);
    void OnCancelRequest(MessageSignalData& data);
    void EndTransfersOn(const TcpSocket* connection);

    bool Enqueue(TransferJob::Direction direction, const std::vector<std::string>& devices, const FilePairs& files,
                 uint64_t blockSize, const CompletionCallback& completion);
    // routes: one per endpoint of the job, in order, resolved beforehand.
    void Activate(std::unique_ptr<TransferJob> job, bool resolvable, std::vector<Route> routes);
    void CheckTimeouts();
    // The temporary files of uploads an earlier run left unfinished go.
    void RemoveStaleUploads();
    void StartTimer();

    IServiceEngine* _engine;
    TransferSettings _settings;
    TransferCallbacks _callbacks;
    ConnectionResolver _resolver;

    ObservableSignal<MessageSignalData> _fwupdateSignal;
    ObservableSignal<MessageSignalData> _deleteSignal;
    ObservableSignal<MessageSignalData> _listSignal;
    ObservableSignal<MessageSignalData> _freeSpaceSignal;
    ObservableSignal<MessageSignalData> _mkdirSignal;
    ObservableSignal<MessageSignalData> _rmdirSignal;
    boost::signals2::connection _fwupdateConnection;
    boost::signals2::scoped_connection _closedConnection;

    std::recursive_mutex _transferLock;
    TransferQueue _pending;
    ActiveTransfers _active;
    UploadSession _upload;
    DownloadSession _download;
    FileOperations _files;
    std::shared_ptr<Alive> _alive;
    std::atomic<bool> _tickPosted{false};
    StandaloneTimer _timer;
};

} // namespace Quintrel
