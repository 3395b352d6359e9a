#include "services/FileTransferService.h"

#include "messages/BlockTransfer.h"
#include "messages/DelFile.h"
#include "messages/FirmwareUpdateMode.h"
#include "messages/FreeSpace.h"
#include "messages/ListFiles.h"
#include "messages/MKDIR.h"
#include "messages/MessageSignalData.h"
#include "messages/RMDIR.h"
#include "messages/cancelPutFile.h"
#include "services/IServiceEngine.h"
#include "services/StaleFiles.h"
#include "services/TransferBlock.h"
#include "services/TransferFiles.h"
#include "transport/ConnectionResult.h"
#include "transport/TcpSocket.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <system_error>

namespace Quintrel {

namespace fs = std::filesystem;
namespace Code = FileTransferStatusCode;

// The activation timer's way into the service: the timer's thread only
// posts, and the posted step finds the service through this record, which
// the destructor clears under its lock.
struct FileTransferService::Alive {
    std::mutex lock;
    FileTransferService* self = nullptr;
};

// ---------------------------------------------------------------- lifecycle

FileTransferService::FileTransferService(std::unique_ptr<IServiceEngine> engine, IDeviceState* deviceState)
    : FileTransferService(engine.get(), deviceState)
{
    _ownedEngine = std::move(engine);
}

FileTransferService::FileTransferService(IServiceEngine* engine, IDeviceState* deviceState)
    : _engine(engine), _active(engine, *this, _settings, _callbacks),
      _upload(_active, *this), _download(_active, *this),
      _files(engine, deviceState, _active, *this, [this](const TcpSocket* connection) { EndTransfersOn(connection); }),
      _alive(std::make_shared<Alive>())
{
    SetLogModuleName("FXFR");
    AddOwnedWords(WordOwner::FileTransfer,
                  {
                      {"fwupdate", _fwupdateSignal},
                      {"deletefile", _deleteSignal},
                      {"listfiles", _listSignal},
                      {"freespace", _freeSpaceSignal},
                      {"mkdir", _mkdirSignal},
                      {"rmdir", _rmdirSignal}
                  });
    _fwupdateConnection = _fwupdateSignal.AddObserver(static_cast<ISignalObserver<MessageSignalData>*>(this));
    if (_engine)
        _closedConnection = _engine->ConnectionResults().connect([this](ConnectionResult& result) {
            if (!result.connected && result.connHandle)
                OnConnectionClosed(result.connHandle.get());
        });
    _alive->self = this;
    StartTimer();
}

FileTransferService::~FileTransferService()
{
    _fwupdateSignal.RemoveObserver(_fwupdateConnection);
    _closedConnection.disconnect();
    _timer.Stop();
    {
        std::lock_guard<std::mutex> guard(_alive->lock);
        _alive->self = nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    _active.DiscardAll();
    _pending.Clear();
}

void FileTransferService::StartTimer()
{
    std::weak_ptr<Alive> alive = _alive;
    _timer.Start(_settings.transferInterval, [this, alive] {
        // Only the loop's thread writes sockets: the tick runs there. At most
        // one tick waits in the loop's queue at a time.
        if (!_engine || _tickPosted.exchange(true))
            return;
        _engine->Post([alive] {
            auto record = alive.lock();
            if (!record)
                return;
            std::lock_guard<std::mutex> guard(record->lock);
            if (!record->self)
                return;
            record->self->_tickPosted = false;
            record->self->ActivationTick();
        });
    });
}

void FileTransferService::GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver)
{
    GiveEntriesTo(receiver);
}

void FileTransferService::SetConnectionResolver(ConnectionResolver resolver)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    _resolver = std::move(resolver);
}

std::size_t FileTransferService::ActiveJobCount()
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    return _active.Count();
}

std::size_t FileTransferService::PendingJobCount()
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    return _pending.Size();
}

// ---------------------------------------------------------------- settings

std::string FileTransferService::SetStorageRootPath(std::string path)
{
    if (path == "null" || path.empty()) {
        _settings.storageRoot.clear();
        return {};
    }
    for (const char* prefix : {"ftp://", "http://", "https://"}) {
        if (path.rfind(prefix, 0) == 0) {
            LogError(*this, "QN7947E Requested storagerootpath is Invalid", path);
            return "Invalid";
        }
    }
    if (fs::path(path).is_absolute()) {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none ||
            status.type() == fs::file_type::unknown) {
            LogError(*this, "QN7946E Requested file does not exist", path);
            return "Does Not Exist";
        }
    }
    const bool changed = path != _settings.storageRoot;
    _settings.storageRoot = std::move(path);
    if (changed)
        RemoveStaleUploads();
    return {};
}

void FileTransferService::RemoveStaleUploads()
{
    // While a transfer runs its temporary file is live; leftovers are only
    // told apart from it before anything was started.
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    if (_active.Count() != 0)
        return;
    const std::size_t removed = RemoveStaleFiles(_settings.storageRoot, IsTemporaryName);
    if (removed != 0)
        LogInfo(*this, "QN7930I Removed unfinished uploads of an earlier run below " + _settings.storageRoot,
                static_cast<int64_t>(removed));
}

void FileTransferService::SetTransferCount(uint64_t count)
{
    _settings.transferCount = count == 0 ? 1 : std::min<uint64_t>(count, 100);
}

void FileTransferService::SetTransferInterval(uint64_t milliseconds)
{
    _settings.transferInterval = std::clamp<uint64_t>(milliseconds, 50, 1000);
    _timer.Stop();
    StartTimer();
}

uint64_t FileTransferService::SetBlockSize(uint64_t size)
{
    _settings.blockSize = std::clamp<uint64_t>(size, MinBlockSize, MaxBlockSize);
    return _settings.blockSize;
}

// ---------------------------------------------------------------- dispatch

void FileTransferService::OnMessage(MessageSignalData& data)
{
    Message* message = data.Command();
    if (!message)
        return;
    const std::string word = message->CommandName();
    if (word.empty())
        return;
    // A failing step costs its transfer, never the loop.
    try {
        if (message->GetIsReply())
            OnReply(word, data, *message);
        else
            OnRequest(word, data, *message);
    } catch (const std::exception& e) {
        LogError(*this, "QN7950E File transfer step failed", e.what());
    }
}

void FileTransferService::OnReply(const std::string& word, MessageSignalData& data, Message& reply)
{
    if (word == "block")
        OnBlockReply(data, reply);
    else if (word == "putfile")
        OnTransferReply(data, reply, TransferJob::Upload);
    else if (word == "getfile")
        OnTransferReply(data, reply, TransferJob::Download);
    else {
        // Replies of the file operations go to the handlers of their word.
        using Signal = ObservableSignal<MessageSignalData> FileTransferService::*;
        struct Row {
            const char* word;
            Signal signal;
        };
        static constexpr std::array<Row, 5> rows{{
            {"deletefile", &FileTransferService::_deleteSignal},
            {"listfiles", &FileTransferService::_listSignal},
            {"freespace", &FileTransferService::_freeSpaceSignal},
            {"mkdir", &FileTransferService::_mkdirSignal},
            {"rmdir", &FileTransferService::_rmdirSignal},
        }};
        for (const Row& row : rows)
            if (word == row.word) {
                (this->*row.signal).GetSignal()(data);
                return;
            }
    }
}

void FileTransferService::OnRequest(const std::string& word, MessageSignalData& data, Message& request)
{
    if (word == "block")
        OnBlockRequest(data, request);
    else if (word == "putfile")
        OnOpenOrClose(data, request, TransferJob::Upload);
    else if (word == "getfile")
        OnOpenOrClose(data, request, TransferJob::Download);
    else if (word == "cancelputfile")
        OnCancelRequest(data);
    else
        _files.Answer(word, data, request);
}

void FileTransferService::OnTransferReply(MessageSignalData& data, Message& reply, TransferJob::Direction direction)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    TransferEndpoint* e = nullptr;
    TransferJob* job = _active.FindRequested(data.ConnHandle().get(), e);
    if (!job)
        return;
    if (job->direction != direction) {
        // The reply of the other direction's word answers nothing this side
        // asked for.
        if (e->state != TransferState::Closing)
            _active.SendClose(*job, *e, FileTransferStatusText(Code::UnexpectedReply));
        return;
    }
    if (direction == TransferJob::Upload)
        _upload.OnReply(data, reply, *job, *e);
    else
        _download.OnReply(data, reply, *job, *e);
}

void FileTransferService::OnBlockReply(MessageSignalData& data, Message& reply)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    TransferEndpoint* e = nullptr;
    TransferJob* job = _active.Find(data.ConnHandle().get(), e);
    if (!job)
        return;
    e->lastActivity = _active.Now();
    _active.ReportBlock(*job, *e, reply, true);
    if (job->direction == TransferJob::Upload)
        _upload.OnBlockReply(reply, *job, *e);
    else
        _download.OnBlockReply(reply, *job, *e);
}

void FileTransferService::OnBlockRequest(MessageSignalData& data, Message& request)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    BlockTransfer ack;
    if (const char* blockno = request.GetParameter("blockno"))
        ack.SetParameter("blockno", blockno);
    TransferEndpoint* e = nullptr;
    TransferJob* job = _active.Find(data.ConnHandle().get(), e);
    if (!job) {
        _active.Reply(data, ack, request);
        return;
    }
    e->lastActivity = _active.Now();
    _active.ReportBlock(*job, *e, request, false);
    if (job->direction == TransferJob::Upload)
        _upload.OnBlockRequest(data, request, ack, *job, *e);
    else
        _download.OnBlockRequest(data, request, ack, *job, *e);
}

void FileTransferService::OnOpenOrClose(MessageSignalData& data, Message& request, TransferJob::Direction direction)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    TransferEndpoint* e = nullptr;
    if (TransferJob* job = _active.Find(data.ConnHandle().get(), e)) {
        _active.ServeClosingRequest(data, request, *job, *e);
        return;
    }
    if (direction == TransferJob::Upload)
        _upload.OnOpeningRequest(data, request);
    else
        _download.OnOpeningRequest(data, request);
}

void FileTransferService::PrepareNextBlock(TcpSocket* connection, const MessageForwardInfo& info)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    for (auto& job : _active.All()) {
        if (!job->preparedLine.empty())
            continue;
        for (auto& e : job->endpoints)
            if (e.connection.get() == connection) {
                ReuseLineBuffer(*job, connection->TakeSpareLine());
                if (!BuildBlock(*job, info))
                    LogError(*this, "QN7951E Cannot read file", job->localPath);
                return;
            }
    }
}

void FileTransferService::WriteReceivedBlock(TcpSocket* connection)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    TransferEndpoint* e = nullptr;
    if (TransferJob* job = _active.Find(connection, e)) {
        _upload.StoreAcknowledged(*job, *e);
        _download.StoreAcknowledged(*job, *e);
    }
}

// ---------------------------------------------------------------- ends and cancels

void FileTransferService::OnCancelRequest(MessageSignalData& data)
{
    std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(_transferLock);
        _active.CancelFrom(connection->RemoteAddress());
    }
    if (_engine) {
        cancelPutFile reply;
        _engine->SendMessage(connection.get(), &reply, false);
    }
}

void FileTransferService::CancelTransfer(const std::string& device, const std::string& remotePath)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    _active.Cancel(device, remotePath);
}

void FileTransferService::OnConnectionClosed(TcpSocket* connection)
{
    if (!connection)
        return;
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    if (_active.FailAllOn(connection, FileTransferStatusText(Code::EndPointDisconnected)))
        _upload.ContinueAll();
}

void FileTransferService::EndTransfersOn(const TcpSocket* connection)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    _active.EndAllOn(connection);
    _upload.ContinueAll();
}

void FileTransferService::CheckTimeouts()
{
    if (_active.FailIdle(_active.Now()))
        _upload.ContinueAll();
}

// ---------------------------------------------------------------- queue and activation

bool FileTransferService::PutFile(const std::vector<std::string>& devices, const FilePairs& files, uint64_t blockSize,
                                  CompletionCallback completion)
{
    return Enqueue(TransferJob::Upload, devices, files, blockSize, completion);
}

bool FileTransferService::GetFile(const std::vector<std::string>& devices, const FilePairs& files, uint64_t blockSize,
                                  CompletionCallback completion)
{
    return Enqueue(TransferJob::Download, devices, files, blockSize, completion);
}

bool FileTransferService::Enqueue(TransferJob::Direction direction, const std::vector<std::string>& devices,
                                  const FilePairs& files, uint64_t blockSize, const CompletionCallback& completion)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    _pending.Add(direction, devices, files, TransferSettings::Clamp(blockSize), completion);
    return true;
}

void FileTransferService::ActivationTick()
{
    std::unique_ptr<TransferJob> job;
    ConnectionResolver resolver;
    {
        std::lock_guard<std::recursive_mutex> lock(_transferLock);
        CheckTimeouts();
        job = _pending.TakeStartable(_active, _settings.transferCount);
        if (!job)
            return;
        resolver = _resolver;
    }
    // The resolver runs without the transfer lock: it takes discovery's and
    // the device's locks, and a connection closed while those are held
    // reports its end here, under the transfer lock. Only this thread
    // activates jobs, so the one taken out stays this tick's.
    std::vector<Route> routes(job->endpoints.size());
    if (resolver)
        for (std::size_t i = 0; i < routes.size(); ++i) {
            try {
                routes[i].connection = resolver(job->endpoints[i].deviceId, routes[i].info);
            } catch (const std::exception& e) {
                LogError(*this, "QN7963E Connection of device " + job->endpoints[i].deviceId + " not found", e.what());
                routes[i].connection = nullptr;
            }
        }
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    Activate(std::move(job), resolver != nullptr, std::move(routes));
}

void FileTransferService::Activate(std::unique_ptr<TransferJob> job, bool resolvable, std::vector<Route> routes)
{
    if (job->endpoints.empty())
        return;
    FileTransferStatus code = Code::Started;
    const std::string& local = job->localPath;
    const bool upload = job->direction == TransferJob::Upload;
    if (upload)
        code = OpenSource(local, job->input, job->totalLength);
    else if (IsFolder(local)) {
        LogError(*this, "QN7958I Local file is folder " + local);
        code = Code::SourceIsFolder;
    }
    for (std::size_t index = 0; index < job->endpoints.size(); ++index) {
        TransferEndpoint& e = job->endpoints[index];
        if (code != Code::Started) {
            e.failure = FileTransferStatusText(code);
            continue;
        }
        if (!resolvable || index >= routes.size()) {
            e.failure = FileTransferStatusText(Code::EndPointUnknown);
            continue;
        }
        std::shared_ptr<TcpSocket> connection = routes[index].connection;
        if (!connection || !connection->IsOpen()) {
            e.failure = FileTransferStatusText(Code::NoConnection);
            continue;
        }
        e.connection = connection;
        e.forwardInfo = routes[index].info;
        if (!upload && !_download.PrepareTarget(*job, e, e.failure))
            continue;
        ActiveTransfers::AdjustConnectionLimits(connection.get(), job->blockSize);
        // From here to its end the transfer keeps other traffic off the
        // connection.
        e.mark = _active.MarkBusy(connection);
        _active.SendOpening(*job, e);
        _active.NotifyStarted(*job, e);
    }
    for (auto it = job->endpoints.begin(); it != job->endpoints.end();) {
        if (!it->failure.empty()) {
            const std::string failure = it->failure;
            _active.NotifyFailed(*job, *it, failure);
            it = job->endpoints.erase(it);
        } else
            ++it;
    }
    if (!job->endpoints.empty())
        _active.Add(std::move(job));
}

// ---------------------------------------------------------------- senders

void FileTransferService::SendDeleteFile(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    _files.SendDeleteFile(connection, path, info);
}

void FileTransferService::SendListFiles(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    _files.SendListFiles(connection, path, info);
}

void FileTransferService::SendFreeSpace(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    _files.SendFreeSpace(connection, path, info);
}

void FileTransferService::SendMkdir(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    _files.SendMkdir(connection, path, info);
}

void FileTransferService::SendRmdir(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    _files.SendRmdir(connection, path, info);
}

void FileTransferService::SendFirmwareUpdate(Socket* connection, const std::string& arguments,
                                             const MessageForwardInfo& info)
{
    _files.SendFirmwareUpdate(connection, arguments, info);
}

} // namespace Quintrel
