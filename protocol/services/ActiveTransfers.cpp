#include "services/ActiveTransfers.h"

#include "messages/AtomicFile.h"
#include "messages/GetFile.h"
#include "messages/MessageSignalData.h"
#include "messages/PutFile.h"
#include "messages/QuintrelLoggable.h"
#include "services/IServiceEngine.h"
#include "services/TransferBlock.h"
#include "services/TransferFiles.h"
#include "services/TransferText.h"
#include "transport/TcpSocket.h"

#include <cstdio>

#include <algorithm>
#include <exception>

namespace Quintrel {

namespace Code = FileTransferStatusCode;

namespace {

constexpr const char* ExchangeTimedOut = "Transfer timed out";

std::string Decimal(uint64_t value) { return std::to_string(value); }

// The word of a transfer's opening and closing requests is its direction's.
std::unique_ptr<Message> DirectionMessage(const TransferJob& job)
{
    if (job.direction == TransferJob::Upload)
        return std::make_unique<Quintrel::PutFile>();
    return std::make_unique<Quintrel::GetFile>();
}

} // namespace

uint64_t TransferSettings::Clamp(uint64_t size) { return std::clamp<uint64_t>(size, MinBlockSize, MaxBlockSize) / 4 * 4; }

TransferMark::TransferMark(const std::shared_ptr<TcpSocket>& connection) : _connection(connection)
{
    connection->SetTransferBusy(true);
}

TransferMark::~TransferMark()
{
    if (auto connection = _connection.lock())
        connection->SetTransferBusy(false);
}

ActiveTransfers::ActiveTransfers(IServiceEngine* engine, const QuintrelLoggable& log, const TransferSettings& settings,
                                 const TransferCallbacks& callbacks)
    : _engine(engine), _log(log), _settings(settings), _callbacks(callbacks)
{
}

bool ActiveTransfers::HasDevice(const std::string& deviceId) const
{
    for (const auto& job : _jobs)
        for (const auto& e : job->endpoints)
            if (!e.deviceId.empty() && e.deviceId == deviceId)
                return true;
    return false;
}

TransferJob* ActiveTransfers::Find(const TcpSocket* connection, TransferEndpoint*& endpoint)
{
    if (!connection)
        return nullptr;
    for (auto& job : _jobs)
        for (auto& e : job->endpoints)
            if (e.connection.get() == connection) {
                endpoint = &e;
                return job.get();
            }
    return nullptr;
}

TransferJob* ActiveTransfers::FindRequested(const TcpSocket* connection, TransferEndpoint*& endpoint)
{
    TransferJob* job = Find(connection, endpoint);
    if (!job || job->server)
        return nullptr;
    endpoint->lastActivity = Now();
    return job;
}

std::unique_ptr<TransferJob> ActiveTransfers::NewServedJob(TransferJob::Direction direction, const std::string& full,
                                                           const Message& request) const
{
    uint64_t asked = _settings.blockSize;
    ReadTransferCount(request.GetParameter("blocksize"), asked);
    auto job = std::make_unique<TransferJob>();
    job->server = true;
    job->direction = direction;
    job->localPath = full;
    job->blockSize = TransferSettings::Clamp(std::min(asked, _settings.blockSize));
    job->rawBlockSize = job->blockSize / 4 * 3;
    // A sender may cut its data in chunks of its own: a received block is
    // held to what this side allows at most, not to the size agreed.
    if (direction == TransferJob::Upload)
        job->receiveLimit = std::max(job->blockSize, TransferSettings::Clamp(_settings.blockSize));
    return job;
}

std::shared_ptr<TransferMark> ActiveTransfers::MarkBusy(const std::shared_ptr<TcpSocket>& connection)
{
    for (auto it = _marks.begin(); it != _marks.end();)
        it = it->second.expired() ? _marks.erase(it) : std::next(it);
    auto& slot = _marks[connection.get()];
    if (auto held = slot.lock())
        return held;
    auto held = std::make_shared<TransferMark>(connection);
    slot = held;
    return held;
}

void ActiveTransfers::AdjustConnectionLimits(TcpSocket* connection, uint64_t blockSize)
{
    if (!connection)
        return;
    // A peer's transfer keeps its connection however long it pauses.
    connection->HoldOpen();
    const std::size_t line = static_cast<std::size_t>(blockSize) + 4096;
    if (connection->MaxLineLength() < line)
        connection->SetMaxLineLength(line);
    connection->SetReceiveBufferSize(line);
    if (connection->MaxWriteBytes() < 4 * line)
        connection->SetMaxWriteBytes(4 * line);
}

// ---------------------------------------------------------------- sending

void ActiveTransfers::SendRequest(TransferEndpoint& endpoint, Message& message)
{
    if (!_engine || !endpoint.connection)
        return;
    message.SetMessageForwardInfo(endpoint.forwardInfo);
    endpoint.lastActivity = Now();
    _engine->SendMessage(endpoint.connection.get(), &message, true);
}

void ActiveTransfers::SendOpening(TransferJob& job, TransferEndpoint& e)
{
    std::unique_ptr<Message> open = DirectionMessage(job);
    // The server holds an upload to the announced length.
    if (job.direction == TransferJob::Upload)
        open->SetParameter("length", Decimal(job.totalLength).c_str());
    open->SetParameter("path", e.remotePath.c_str());
    open->SetParameter("blocksize", Decimal(job.blockSize).c_str());
    open->SetParameter("state", "begin");
    e.state = TransferState::Opening;
    SendRequest(e, *open);
}

void ActiveTransfers::SendLine(TransferEndpoint& endpoint, std::string line, TransferState next)
{
    endpoint.state = next;
    endpoint.lastActivity = Now();
    if (endpoint.connection)
        endpoint.connection->SendData(std::move(line), true);
}

void ActiveTransfers::SendClose(TransferJob& job, TransferEndpoint& e, const std::string& error)
{
    if (e.failure.empty())
        e.failure = error;
    e.state = TransferState::Closing;
    std::unique_ptr<Message> close = DirectionMessage(job);
    close->SetParameter("state", "end");
    close->SetParameter("error", error.c_str());
    SendRequest(e, *close);
}

void ActiveTransfers::SendClosingFigures(TransferJob& job, TransferEndpoint& e, uint64_t length, const char* error)
{
    std::unique_ptr<Message> close = DirectionMessage(job);
    close->SetParameter("state", "end");
    close->SetParameter("checksum", job.checksum.c_str());
    close->SetParameter("length", Decimal(length).c_str());
    if (error)
        close->SetParameter("error", error);
    e.state = TransferState::Closing;
    SendRequest(e, *close);
}

FileTransferStatus ActiveTransfers::CheckClosingReply(const Message& reply, uint64_t bytes, const std::string& checksum)
{
    uint64_t length = 0;
    const char* theirs = reply.GetParameter("checksum");
    if (!ReadTransferCount(reply.GetParameter("length"), length) || length != bytes)
        return Code::LengthMismatch;
    if (!theirs || LowerCaseChecksum(theirs) != checksum)
        return Code::ChecksumMismatch;
    return Code::Started;
}

void ActiveTransfers::TakeOfferedBlockSize(TransferJob& job, const char* offered)
{
    uint64_t size = 0;
    if (ReadTransferCount(offered, size) && size < job.blockSize)
        job.blockSize = std::max<uint64_t>(size, TransferSettings::MinBlockSize);
    job.blockSize = job.blockSize / 4 * 4;
    job.rawBlockSize = job.blockSize / 4 * 3;
}

void ActiveTransfers::Reply(MessageSignalData& data, Message& reply, const Message& request)
{
    if (!_engine)
        return;
    reply.SetMessageForwardInfo(request.GetMessageForwardInfo());
    _engine->SendMessage(static_cast<Socket*>(data.Source()), &reply, false);
}

// ---------------------------------------------------------------- the server's closing step

void ActiveTransfers::ServeClosingRequest(MessageSignalData& data, Message& request, TransferJob& job,
                                          TransferEndpoint& e)
{
    // Whatever the outcome, the closing request ends the endpoint: its
    // notification says the transfer had begun.
    e.state = TransferState::Closing;
    e.lastActivity = Now();
    const bool upload = job.direction == TransferJob::Upload;
    if (upload && job.received.held && !StoreReceivedBlock(job, e) && e.failure.empty())
        e.failure = FileTransferStatusText(Code::Error);
    FinishDigest(job);
    job.checksum = job.digest.GetDigest();
    const char* state = request.GetParameter("state");
    const char* error = request.GetParameter("error");
    const char* lengthText = request.GetParameter("length");
    const char* checksum = request.GetParameter("checksum");
    uint64_t length = 0;
    FileTransferStatus code = Code::Completed;
    std::string failure;
    if (!state)
        code = Code::StateMissing;
    else if (std::string(state) != "end")
        code = Code::StateInvalid;
    else if (error) {
        code = Code::Error;
        failure = error;
    } else if (!e.failure.empty()) {
        code = Code::Error;
        failure = e.failure;
    } else if (lengthText && (!ReadTransferCount(lengthText, length) || length != job.byteCount))
        // The figures a closing request names are checked; it may leave
        // them out, and the reply tells the peer this side's own.
        code = Code::LengthMismatch;
    else if (checksum && LowerCaseChecksum(checksum) != job.checksum)
        code = Code::ChecksumMismatch;
    if (code == Code::Completed && upload) {
        if (!e.output.Close())
            code = Code::Error;
        else if (std::string error; !AtomicFile::Commit(job.tempPath, job.localPath, error))
            code = Code::CannotRename;
        else
            job.tempPath.clear();
    }
    if (code != Code::Completed && failure.empty())
        failure = FileTransferStatusText(code);
    if (code == Code::Completed)
        NotifyCompleted(job, e);
    else
        NotifyFailed(job, e, failure);
    std::unique_ptr<Message> reply(request.Instantiate());
    reply->SetParameter("state", "end");
    reply->SetParameter("checksum", job.checksum.c_str());
    reply->SetParameter("length", Decimal(job.byteCount).c_str());
    if (code != Code::Completed)
        reply->SetParameter("error", failure.c_str());
    Reply(data, *reply, request);
    EndOn(job, data.ConnHandle().get());
}

// ---------------------------------------------------------------- notifications

void ActiveTransfers::Notify(TransferJob& job, PutFileInfo& info)
{
    try {
        if (job.direction == TransferJob::Upload) {
            if (auto put = _callbacks.Get(&TransferCallbacks::put))
                put(info);
        } else if (auto callback = _callbacks.Get(&TransferCallbacks::get)) {
            GetFileInfo get;
            static_cast<PutFileInfo&>(get) = info;
            callback(get);
        }
    } catch (const std::exception& e) {
        LogError(_log, "QN7952E Transfer status callback failed", e.what());
    }
}

void ActiveTransfers::CallCompletion(TransferEndpoint& e, bool ok, const std::string& text)
{
    if (!e.completion)
        return;
    try {
        std::string copy = text;
        e.completion(ok, copy);
    } catch (const std::exception& ex) {
        LogError(_log, "QN7952E Transfer status callback failed", ex.what());
    }
}

PutFileInfo ActiveTransfers::Info(const TransferJob& job, std::string path, const char* state)
{
    PutFileInfo info;
    info.path = std::move(path);
    info.state = state;
    info.length = Decimal(job.totalLength);
    info.blocksize = Decimal(job.blockSize);
    info.checksum = job.checksum;
    return info;
}

// A transfer's own notifications name the file as its side knows it.
static std::string OwnPath(const TransferJob& job, const TransferEndpoint& e)
{
    return job.server ? e.filePath : (job.direction == TransferJob::Upload ? job.localPath : e.remotePath);
}

void ActiveTransfers::NotifyStarted(TransferJob& job, TransferEndpoint& e)
{
    PutFileInfo info = Info(job, OwnPath(job, e), "begin");
    Notify(job, info);
}

void ActiveTransfers::NotifyCompleted(TransferJob& job, TransferEndpoint& e)
{
    PutFileInfo info = Info(job, OwnPath(job, e), "end");
    Notify(job, info);
    CallCompletion(e, true, "Success");
}

void ActiveTransfers::NotifyFailed(TransferJob& job, TransferEndpoint& e, const std::string& text)
{
    // Whoever hears of the failure finds no unfinished file left behind.
    DiscardFiles(job, e);
    PutFileInfo info = Info(job, e.remotePath, Begun(job, e) ? "end" : "begin");
    info.error = text;
    Notify(job, info);
    CallCompletion(e, false, text);
}

void ActiveTransfers::ReportBlock(TransferJob& job, TransferEndpoint& e, const Message& block, bool isReply)
{
    auto callback = _callbacks.Get(&TransferCallbacks::block);
    if (!callback)
        return;
    BlockInfo info;
    const char* blockno = block.GetParameter("blockno");
    info.blockNumber = blockno ? blockno : "";
    info.isReply = isReply;
    std::string_view data;
    if (!isReply && BlockData(block, data))
        info.size = Base64Bytes(data);
    // A source counts what it sent, a receiver what it stored, the endpoint
    // of a download and the job of an upload; a request adds its own bytes.
    const bool receiverCountsJob = !isReply && job.direction == TransferJob::Upload;
    const uint64_t done = (receiverCountsJob ? job.byteCount : e.byteCount) + info.size;
    info.percentage =
        job.totalLength == 0 ? 0.0 : 100.0 * static_cast<double>(done) / static_cast<double>(job.totalLength);
    try {
        callback(info);
    } catch (const std::exception& ex) {
        LogError(_log, "QN7952E Transfer status callback failed", ex.what());
    }
}

void ActiveTransfers::ReportProgress(TransferJob& job, TransferEndpoint& e, bool anyChange)
{
    if (job.server)
        return;
    auto progress = _callbacks.Get(&TransferCallbacks::progress);
    if (!progress)
        return;
    double percent = job.totalLength == 0
                         ? (anyChange ? 100.0 : 0.0)
                         : 100.0 * static_cast<double>(e.byteCount) / static_cast<double>(job.totalLength);
    if (anyChange ? percent == e.lastPercent : percent - e.lastPercent < 1)
        return;
    e.lastPercent = percent;
    try {
        std::string device = e.deviceId;
        progress(percent, device);
    } catch (const std::exception& ex) {
        LogError(_log, "QN7952E Transfer status callback failed", ex.what());
    }
}

// ---------------------------------------------------------------- ends

void ActiveTransfers::DiscardFiles(TransferJob& job, TransferEndpoint& e)
{
    // The endpoint goes next: its digest must be out of the background's
    // hands first.
    FinishDigest(job);
    e.output.Close();
    if (job.server) {
        if (job.direction == TransferJob::Upload) {
            RemoveQuietly(job.tempPath);
            job.tempPath.clear();
        }
    } else if (job.direction == TransferJob::Download) {
        RemoveQuietly(e.filePath);
        e.filePath.clear();
    }
}

void ActiveTransfers::EndOn(TransferJob& job, const TcpSocket* connection)
{
    for (auto it = job.endpoints.begin(); it != job.endpoints.end();) {
        if (it->connection.get() == connection) {
            DiscardFiles(job, *it);
            it = job.endpoints.erase(it);
        } else
            ++it;
    }
    DropFinished();
}

void ActiveTransfers::EndAllOn(const TcpSocket* connection)
{
    // Collected first: ending the last endpoint of a job removes the job.
    std::vector<TransferJob*> jobs;
    for (auto& job : _jobs)
        jobs.push_back(job.get());
    for (TransferJob* job : jobs)
        for (auto it = job->endpoints.begin(); it != job->endpoints.end();) {
            if (it->connection.get() == connection) {
                DiscardFiles(*job, *it);
                it = job->endpoints.erase(it);
            } else
                ++it;
        }
    DropFinished();
}

bool ActiveTransfers::FailAllOn(const TcpSocket* connection, const std::string& text)
{
    bool any = false;
    for (auto& job : _jobs)
        for (auto& e : job->endpoints)
            if (e.connection.get() == connection) {
                NotifyFailed(*job, e, text);
                any = true;
            }
    if (any)
        EndAllOn(connection);
    return any;
}

bool ActiveTransfers::FailIdle(std::chrono::steady_clock::time_point now)
{
    // The wait for a peer counts only time in which this side could hear it.
    // A check that comes late means the loop could not run meanwhile (a
    // loaded machine, a slow disk): whatever the peer sent then still waits
    // unread, and may even be read only after this check. So the lateness
    // moves every wait on: a slow loop delays a transfer, it never fails it.
    const auto period = std::chrono::milliseconds(_settings.transferInterval);
    if (_lastCheck != std::chrono::steady_clock::time_point{} && now - _lastCheck > period) {
        const auto late = now - _lastCheck - period;
        for (auto& job : _jobs)
            for (auto& e : job->endpoints)
                e.lastActivity = std::min(now, e.lastActivity + late);
    }
    _lastCheck = now;
    bool any = false;
    for (auto& job : _jobs) {
        for (auto it = job->endpoints.begin(); it != job->endpoints.end();) {
            // A requester upload endpoint that has been acknowledged waits
            // for the other devices, not for its own peer.
            const bool waitsForPeer = AwaitsReply(it->state) || job->server || job->direction == TransferJob::Download;
            if (waitsForPeer && now - it->lastActivity > _settings.exchangeTimeout) {
                NotifyFailed(*job, *it, ExchangeTimedOut);
                DiscardFiles(*job, *it);
                it = job->endpoints.erase(it);
                any = true;
            } else
                ++it;
        }
    }
    if (any)
        DropFinished();
    return any;
}

void ActiveTransfers::DiscardAll()
{
    for (auto& job : _jobs)
        for (auto& endpoint : job->endpoints)
            DiscardFiles(*job, endpoint);
    _jobs.clear();
}

void ActiveTransfers::DropFinished()
{
    _jobs.erase(std::remove_if(_jobs.begin(), _jobs.end(),
                               [](const std::unique_ptr<TransferJob>& job) { return job->endpoints.empty(); }),
                _jobs.end());
}

// ---------------------------------------------------------------- cancels

void ActiveTransfers::Cancel(const std::string& deviceId, const std::string& remotePath)
{
    for (auto& job : _jobs) {
        bool all = true;
        for (auto& e : job->endpoints) {
            if (e.deviceId == deviceId && e.remotePath == remotePath)
                e.canceled = true;
            all = all && e.canceled;
        }
        // The other devices of a shared upload go on; a job whose every
        // endpoint is cancelled reads no further.
        if (all && !job->endpoints.empty())
            job->input.Close();
    }
}

void ActiveTransfers::CancelFrom(const boost::asio::ip::address& address)
{
    for (auto& job : _jobs)
        for (auto& e : job->endpoints)
            if (e.connection && e.connection->RemoteAddress() == address)
                e.canceled = true;
}

// ---------------------------------------------------------------- states

bool Begun(const TransferJob& job, const TransferEndpoint& e)
{
    using S = TransferState;
    if (!job.server)
        return e.state != S::Queued && e.state != S::Opening;
    return e.state == S::LastBlockOut || e.state == S::Drained || e.state == S::Closing;
}

} // namespace Quintrel
