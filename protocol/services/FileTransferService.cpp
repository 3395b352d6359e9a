#include "services/FileTransferService.h"

#include "services/IDeviceState.h"
#include "messages/BlockTransfer.h"
#include "messages/DelFile.h"
#include "messages/FileChecksum.h"
#include "messages/FirmwareUpdateMode.h"
#include "messages/FreeSpace.h"
#include "messages/GetFile.h"
#include "messages/ListFiles.h"
#include "messages/MKDIR.h"
#include "messages/MessageSignalData.h"
#include "messages/PutFile.h"
#include "messages/RMDIR.h"
#include "messages/SecureRandom.h"
#include "messages/cancelPutFile.h"
#include "services/ConfinedPath.h"
#include "services/IServiceEngine.h"
#include "services/ListFilesReply.h"
#include "transport/ConnectionResult.h"
#include "transport/TcpSocket.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sstream>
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

namespace {

constexpr const char* NoStorageRoot = "No storage root set";
constexpr const char* TransferCanceled = "Transfer canceled";
constexpr const char* TransferCanceledByRequester = "transfer canceled";
constexpr const char* ExchangeTimedOut = "Transfer timed out";

bool Is(const char* text, const char* expected) { return text && std::strcmp(text, expected) == 0; }

// A byte count or block size as sent: decimal digits only, 64-bit. Anything
// else (a sign, text, an overflow) is not a count.
bool ParseCount(const char* text, uint64_t& value)
{
    if (!text || !*text)
        return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Decimal(uint64_t value) { return std::to_string(value); }

// Version 4 UUID text from the secure generator; empty when it failed.
std::string RandomUuid()
{
    unsigned char bytes[16];
    if (!SecureRandomBytes(bytes, sizeof bytes))
        return {};
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// A temporary file beside the target, so that the final rename stays on
// one file system and is atomic.
std::string TemporaryPathFor(const std::string& target)
{
    const std::string uuid = RandomUuid();
    if (uuid.empty())
        return {};
    return target + ".part-" + uuid;
}

// The closing reply of a transfer must name the length and checksum of
// what went over; Started when both match.
FileTransferStatus CheckClosingReply(const Message& reply, uint64_t bytes, const std::string& checksum)
{
    uint64_t length = 0;
    const char* theirs = reply.GetParameter("checksum");
    if (!ParseCount(reply.GetParameter("length"), length) || length != bytes)
        return Code::LengthMismatch;
    if (!theirs || Lower(theirs) != checksum)
        return Code::ChecksumMismatch;
    return Code::Started;
}

// Opens a regular file to send, with its size; the code says why not.
FileTransferStatus OpenSource(const std::string& path, TransferFile& input, uint64_t& size)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Code::FileMissing : Code::CannotStat;
    if (S_ISDIR(st.st_mode))
        return Code::SourceIsFolder;
    if (!S_ISREG(st.st_mode))
        return Code::CannotStat;
    input = TransferFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.IsOpen())
        return Code::CannotOpen;
    size = static_cast<uint64_t>(st.st_size);
    return Code::Started;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to size bytes; the count read, or -1 on a read error.
ssize_t ReadUpTo(int fd, unsigned char* out, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd, out + total, size - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

void RemoveQuietly(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

} // namespace

// ---------------------------------------------------------------- lifecycle

FileTransferService::FileTransferService(std::unique_ptr<IServiceEngine> engine, IDeviceState* deviceState)
    : FileTransferService(engine.get(), deviceState)
{
    _ownedEngine = std::move(engine);
}

FileTransferService::FileTransferService(IServiceEngine* engine, IDeviceState* deviceState)
    : _engine(engine), _deviceState(deviceState), _alive(std::make_shared<Alive>())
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
    for (auto& job : _active)
        for (auto& endpoint : job->endpoints)
            DiscardFiles(*job, endpoint);
    _active.clear();
    _pending.clear();
}

void FileTransferService::StartTimer()
{
    std::weak_ptr<Alive> alive = _alive;
    _timer.Start(_transferInterval, [this, alive] {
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
    return _active.size();
}

std::size_t FileTransferService::PendingJobCount()
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    return _pending.size();
}

// ---------------------------------------------------------------- settings

std::string FileTransferService::SetStorageRootPath(std::string path)
{
    if (path == "null" || path.empty()) {
        _storageRoot.clear();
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
    _storageRoot = std::move(path);
    return {};
}

void FileTransferService::SetTransferCount(uint64_t count) { _transferCount = count == 0 ? 1 : std::min<uint64_t>(count, 100); }

void FileTransferService::SetTransferInterval(uint64_t milliseconds)
{
    _transferInterval = std::clamp<uint64_t>(milliseconds, 50, 1000);
    _timer.Stop();
    StartTimer();
}

uint64_t FileTransferService::SetBlockSize(uint64_t size)
{
    _blockSize = std::clamp<uint64_t>(size, MinBlockSize, MaxBlockSize);
    return _blockSize;
}

uint64_t FileTransferService::ClampBlockSize(uint64_t size) const
{
    return std::clamp<uint64_t>(size, MinBlockSize, MaxBlockSize) / 4 * 4;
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
        if (message->GetIsReply()) {
            if (word == "block")
                OnBlockReply(data, *message);
            else if (word == "putfile")
                OnPutFileReply(data, *message);
            else if (word == "getfile")
                OnGetFileReply(data, *message);
            else if (word == "deletefile")
                _deleteSignal.GetSignal()(data);
            else if (word == "listfiles")
                _listSignal.GetSignal()(data);
            else if (word == "freespace")
                _freeSpaceSignal.GetSignal()(data);
            else if (word == "mkdir")
                _mkdirSignal.GetSignal()(data);
            else if (word == "rmdir")
                _rmdirSignal.GetSignal()(data);
            return;
        }
        if (word == "block")
            OnBlockRequest(data, *message);
        else if (word == "putfile")
            OnServerOpenOrClose(data, *message, true);
        else if (word == "getfile")
            OnServerOpenOrClose(data, *message, false);
        else if (word == "cancelputfile")
            OnCancelRequest(data);
        else if (word == "deletefile")
            HandleDelete(data, *message);
        else if (word == "listfiles")
            HandleListFiles(data, *message);
        else if (word == "freespace")
            HandleFreeSpace(data, *message);
        else if (word == "mkdir")
            HandleMkdir(data, *message);
        else if (word == "rmdir")
            HandleRmdir(data, *message);
        else if (word == "fwupdate")
            HandleFirmwareUpdate(data, *message);
    } catch (const std::exception& e) {
        LogError(*this, "QN7950E File transfer step failed", e.what());
    }
}

void FileTransferService::Reply(MessageSignalData& data, Message& reply, const Message& request)
{
    if (!_engine)
        return;
    reply.SetMessageForwardInfo(request.GetMessageForwardInfo());
    _engine->SendMessage(static_cast<Socket*>(data.Source()), &reply, false);
}

void FileTransferService::SendTransferMessage(TransferEndpoint& endpoint, Message& message, bool isRequest)
{
    if (!_engine || !endpoint.connection)
        return;
    message.SetMessageForwardInfo(endpoint.forwardInfo);
    endpoint.lastActivity = Clock::now();
    _engine->SendMessage(endpoint.connection.get(), &message, isRequest);
}

TransferJob* FileTransferService::FindJob(const TcpSocket* connection, TransferEndpoint** endpoint)
{
    if (!connection)
        return nullptr;
    for (auto& job : _active)
        for (auto& e : job->endpoints)
            if (e.connection.get() == connection) {
                *endpoint = &e;
                return job.get();
            }
    return nullptr;
}

// ---------------------------------------------------------------- blocks

bool FileTransferService::BuildBlock(TransferJob& job, const MessageForwardInfo& info)
{
    job.preparedBytes = 0;
    std::ostringstream head;
    info.PutHeader(head, true, "block");
    if (!job.input.IsOpen()) {
        head << "{}\n";
        job.preparedLine = head.str();
        return true;
    }
    head << "{\"blockno\":" << job.nextBlock << ",\"data\":\"";
    std::string line = head.str();
    const std::size_t start = line.size();
    // One buffer: the raw bytes are read into its tail and encoded towards
    // its front, each group of three read before its four characters land.
    line.resize(start + job.blockSize + 40);
    auto* area = reinterpret_cast<unsigned char*>(line.data()) + start;
    const std::size_t tail = job.blockSize - job.rawBlockSize;
    const ssize_t count = ReadUpTo(job.input.Fd(), area + tail, job.rawBlockSize);
    if (count < 0) {
        job.input.Close();
        job.preparedLine.clear();
        return false;
    }
    if (count == 0) {
        job.input.Close();
        std::ostringstream empty;
        info.PutHeader(empty, true, "block");
        empty << "{}\n";
        job.preparedLine = empty.str();
        return true;
    }
    job.digest.Update(area + tail, static_cast<uint64_t>(count));
    const int encoded = EVP_EncodeBlock(area, area + tail, static_cast<int>(count));
    line.resize(start + static_cast<std::size_t>(encoded));
    line += "\"}\n";
    job.preparedLine = std::move(line);
    job.preparedBytes = static_cast<uint64_t>(count);
    job.byteCount += job.preparedBytes;
    ++job.nextBlock;
    return true;
}

bool FileTransferService::WriteReceived(TransferJob& job, TransferEndpoint& endpoint)
{
    if (job.receivedData.empty())
        return true;
    std::string& text = job.receivedData;
    const std::size_t length = text.size();
    // The decoder writes three bytes for every four characters, so a block
    // never grows past what the receiver allowed; anything that is not whole
    // Base64 fails the transfer rather than storing garbage.
    if (length % 4 != 0 || length > job.blockSize) {
        text.clear();
        return false;
    }
    std::size_t padding = 0;
    if (length >= 4 && text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    auto* bytes = reinterpret_cast<unsigned char*>(text.data());
    const int decoded = EVP_DecodeBlock(bytes, bytes, static_cast<int>(length));
    if (decoded < 0 || static_cast<std::size_t>(decoded) < padding) {
        text.clear();
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(decoded) - padding;
    const bool download = job.direction == TransferJob::Download;
    if (!download && job.byteCount + count > job.totalLength) {
        // More than the announced length: the peer may not fill our disk.
        text.clear();
        return false;
    }
    MD5Digest& digest = download ? endpoint.digest : job.digest;
    digest.Update(bytes, count);
    if (download)
        endpoint.byteCount += count;
    else
        job.byteCount += count;
    const bool written = !endpoint.output.IsOpen() || WriteAll(endpoint.output.Fd(), text.data(), count);
    text.clear();
    if (!written)
        return false;
    ReportProgress(job, endpoint, false);
    return true;
}

void FileTransferService::ContinueAfterBlockSent(TcpSocket* connection, const MessageForwardInfo& info)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    for (auto& job : _active) {
        if (!job->preparedLine.empty())
            continue;
        for (auto& e : job->endpoints)
            if (e.connection.get() == connection) {
                if (!BuildBlock(*job, info))
                    LogError(*this, "QN7951E Cannot read file", job->localPath);
                return;
            }
    }
}

void FileTransferService::ContinueAfterBlockReplySent(TcpSocket* connection)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    TransferEndpoint* e = nullptr;
    TransferJob* job = FindJob(connection, &e);
    if (!job || !job->server || job->direction != TransferJob::Upload)
        return;
    if (!WriteReceived(*job, *e) && e->failure.empty()) {
        e->failure = FileTransferStatusText(Code::Error);
        e->output.Close();
    }
}

void FileTransferService::OnBlockReply(MessageSignalData& data, Message& reply)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    TransferEndpoint* e = nullptr;
    TransferJob* job = FindJob(data.ConnHandle().get(), &e);
    if (!job)
        return;
    e->lastActivity = Clock::now();
    const char* blockno = reply.GetParameter("blockno");
    const char* error = reply.GetParameter("error");
    if (!e->awaitingReply) {
        SendClose(*job, *e, FileTransferStatusText(Code::UnexpectedReply));
        return;
    }
    e->awaitingReply = false;
    if (job->direction == TransferJob::Download) {
        // This side serves a "getfile".
        if (e->canceled) {
            if (blockno) {
                BlockTransfer block;
                block.SetParameter("error", TransferCanceled);
                e->awaitingReply = true;
                SendTransferMessage(*e, block, true);
            }
            return;
        }
        if (error)
            return; // the receiver's closing request follows
        if (job->preparedLine.empty() && !BuildBlock(*job, e->forwardInfo)) {
            e->failure = FileTransferStatusText(Code::CannotOpen);
            BlockTransfer block;
            block.SetParameter("error", e->failure.c_str());
            e->awaitingReply = true;
            SendTransferMessage(*e, block, true);
            return;
        }
        if (!blockno)
            return; // the empty block was acknowledged
        e->byteCount += job->preparedBytes;
        if (job->preparedBytes == 0)
            e->begun = true;
        std::string line = std::move(job->preparedLine);
        job->preparedLine.clear();
        job->preparedBytes = 0;
        e->awaitingReply = true;
        e->lastActivity = Clock::now();
        e->connection->SendData(line, true);
        return;
    }
    // This side requested a "putfile".
    if (e->canceled) {
        SendClose(*job, *e, TransferCanceledByRequester);
        return;
    }
    if (error) {
        SendClose(*job, *e, error);
        return;
    }
    ContinueUpload(*job);
}

void FileTransferService::ContinueUpload(TransferJob& job)
{
    if (job.server || job.direction != TransferJob::Upload || job.closingSent || job.endpoints.empty())
        return;
    // All endpoints move in lock-step: the next block leaves once every one
    // has acknowledged the current one.
    for (const auto& e : job.endpoints)
        if (!e.begun || e.awaitingReply || !e.failure.empty())
            return;
    if (job.dataEnded) {
        job.closingSent = true;
        job.checksum = job.digest.GetDigest();
        for (auto& e : job.endpoints) {
            Quintrel::PutFile close;
            close.SetParameter("state", "end");
            close.SetParameter("checksum", job.checksum.c_str());
            close.SetParameter("length", Decimal(job.byteCount).c_str());
            e.awaitingReply = true;
            SendTransferMessage(e, close, true);
        }
        return;
    }
    if (job.preparedLine.empty() && !BuildBlock(job, job.endpoints.front().forwardInfo)) {
        LogError(*this, "QN7951E Cannot read file", job.localPath);
        for (auto& e : job.endpoints)
            SendClose(job, e, FileTransferStatusText(Code::CannotOpen));
        return;
    }
    const uint64_t bytes = job.preparedBytes;
    std::string line = std::move(job.preparedLine);
    job.preparedLine.clear();
    job.preparedBytes = 0;
    if (bytes == 0)
        job.dataEnded = true;
    for (auto& e : job.endpoints) {
        e.awaitingReply = true;
        e.lastActivity = Clock::now();
        e.byteCount += bytes;
        if (e.connection)
            e.connection->SendData(line, true);
        ReportProgress(job, e, false);
    }
}

void FileTransferService::OnBlockRequest(MessageSignalData& data, Message& request)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    const char* blockno = request.GetParameter("blockno");
    const char* text = request.GetParameter("data");
    const char* error = request.GetParameter("error");
    BlockTransfer ack;
    if (blockno)
        ack.SetParameter("blockno", blockno);
    TransferEndpoint* e = nullptr;
    TransferJob* job = FindJob(data.ConnHandle().get(), &e);
    if (!job) {
        Reply(data, ack, request);
        return;
    }
    e->lastActivity = Clock::now();
    if (job->direction == TransferJob::Download) {
        // This side requested a "getfile".
        if (e->canceled || !e->failure.empty()) {
            const std::string why = e->canceled ? TransferCanceled : e->failure;
            ack.SetParameter("error", why.c_str());
            Reply(data, ack, request);
            SendClose(*job, *e, why);
            return;
        }
        if (blockno && text) {
            job->receivedData = text;
            if (!WriteReceived(*job, *e)) {
                const std::string why = FileTransferStatusText(Code::Error);
                ack.SetParameter("error", why.c_str());
                Reply(data, ack, request);
                SendClose(*job, *e, why);
                return;
            }
        }
        Reply(data, ack, request);
        if (!blockno) {
            job->checksum = e->digest.GetDigest();
            job->totalLength = e->byteCount;
            Quintrel::GetFile close;
            close.SetParameter("state", "end");
            close.SetParameter("length", Decimal(e->byteCount).c_str());
            close.SetParameter("checksum", job->checksum.c_str());
            if (error)
                close.SetParameter("error", error);
            e->begun = true;
            e->awaitingReply = true;
            SendTransferMessage(*e, close, true);
        }
        return;
    }
    // This side serves a "putfile".
    if (e->canceled || !e->failure.empty()) {
        ack.SetParameter("error", e->canceled ? TransferCanceled : e->failure.c_str());
        Reply(data, ack, request);
        return;
    }
    if (blockno && text) {
        // Data held from the previous block is stored before it is replaced.
        if (!job->receivedData.empty() && !WriteReceived(*job, *e)) {
            e->failure = FileTransferStatusText(Code::Error);
            e->output.Close();
            ack.SetParameter("error", e->failure.c_str());
            Reply(data, ack, request);
            return;
        }
        job->receivedData = text;
        if (job->receivedData.size() > job->blockSize) {
            job->receivedData.clear();
            e->failure = FileTransferStatusText(Code::Error);
            e->output.Close();
            ack.SetParameter("error", e->failure.c_str());
        }
    }
    Reply(data, ack, request);
}

// ---------------------------------------------------------------- opening and closing

void FileTransferService::OnServerOpenOrClose(MessageSignalData& data, Message& request, bool isPut)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    TransferEndpoint* e = nullptr;
    if (TransferJob* job = FindJob(data.ConnHandle().get(), &e)) {
        OnServerClose(data, request, *job, *e);
        return;
    }
    if (isPut)
        OnServerPutFile(data, request);
    else
        OnServerGetFile(data, request);
}

void FileTransferService::OnServerGetFile(MessageSignalData& data, Message& request)
{
    const char* state = request.GetParameter("state");
    const char* path = request.GetParameter("path");
    FileTransferStatus code = Code::Started;
    std::string full;
    std::string refusal;
    TransferFile input;
    uint64_t size = 0;
    if (!state)
        code = Code::StateMissing;
    else if (!Is(state, "begin"))
        code = Code::StateInvalid;
    else if (ResolveTransferPath(path, full, code, refusal)) {
        code = OpenSource(full, input, size);
        if (code == Code::CannotOpen)
            LogWarning(*this, "QN7900W Unable to open input file", full);
    }
    Quintrel::GetFile reply;
    if (code != Code::Started || !refusal.empty()) {
        reply.SetParameter("state", "end");
        reply.SetParameter("error", refusal.empty() ? FileTransferStatusText(code) : refusal.c_str());
        Reply(data, reply, request);
        return;
    }
    uint64_t asked = _blockSize;
    ParseCount(request.GetParameter("blocksize"), asked);
    // A peer gets at most the block size this side allows.
    auto job = std::make_unique<TransferJob>();
    job->server = true;
    job->direction = TransferJob::Download;
    job->localPath = full;
    job->blockSize = ClampBlockSize(std::min(asked, _blockSize));
    job->rawBlockSize = job->blockSize / 4 * 3;
    job->totalLength = size;
    job->input = std::move(input);
    TransferEndpoint endpoint;
    endpoint.filePath = full;
    endpoint.connection = data.ConnHandle();
    endpoint.forwardInfo = request.GetMessageForwardInfo();
    job->endpoints.push_back(std::move(endpoint));
    TransferEndpoint& e = job->endpoints.back();
    AdjustConnectionLimits(e.connection.get(), job->blockSize);

    reply.SetParameter("length", Decimal(size).c_str());
    reply.SetParameter("blocksize", Decimal(job->blockSize).c_str());
    reply.SetParameter("state", "begin");
    Reply(data, reply, request);

    if (!BuildBlock(*job, e.forwardInfo)) {
        LogError(*this, "QN7951E Cannot read file", full);
        return;
    }
    e.byteCount += job->preparedBytes;
    if (job->preparedBytes == 0) {
        e.begun = true;
        job->dataEnded = true;
    }
    std::string line = std::move(job->preparedLine);
    job->preparedLine.clear();
    job->preparedBytes = 0;
    e.awaitingReply = true;
    if (e.connection)
        e.connection->SendData(line, true);
    if (!job->dataEnded && !BuildBlock(*job, e.forwardInfo))
        LogError(*this, "QN7951E Cannot read file", full);
    _active.push_back(std::move(job));
    NotifyStarted(*_active.back(), _active.back()->endpoints.back());
}

void FileTransferService::OnServerPutFile(MessageSignalData& data, Message& request)
{
    const char* state = request.GetParameter("state");
    const char* path = request.GetParameter("path");
    const char* lengthText = request.GetParameter("length");
    FileTransferStatus code = Code::Started;
    std::string refusal;
    std::string full;
    std::string temp;
    uint64_t length = 0;
    TransferFile output;
    if (!state)
        code = Code::StateMissing;
    else if (!Is(state, "begin"))
        code = Code::StateInvalid;
    else if (!lengthText)
        code = Code::LengthMissing;
    else if (!ParseCount(lengthText, length))
        code = Code::LengthInvalid;
    else if (ResolveTransferPath(path, full, code, refusal)) {
        struct stat st {};
        if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            code = Code::SourceIsFolder;
        else {
            // The target stays as it is until the new content has arrived
            // whole and matched its checksum.
            temp = TemporaryPathFor(full);
            if (temp.empty())
                code = Code::CannotCreateStream;
            else {
                output = TransferFile(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
                if (!output.IsOpen()) {
                    LogWarning(*this, "QN7900W Unable to open output file", full);
                    code = Code::CannotOpen;
                }
            }
        }
    }
    Quintrel::PutFile reply;
    if (code != Code::Started || !refusal.empty()) {
        reply.SetParameter("error", refusal.empty() ? FileTransferStatusText(code) : refusal.c_str());
        reply.SetParameter("state", "begin");
        Reply(data, reply, request);
        return;
    }
    uint64_t asked = _blockSize;
    ParseCount(request.GetParameter("blocksize"), asked);
    auto job = std::make_unique<TransferJob>();
    job->server = true;
    job->direction = TransferJob::Upload;
    job->localPath = full;
    job->tempPath = temp;
    const char* checksum = request.GetParameter("checksum");
    job->checksum = checksum ? Lower(checksum) : std::string();
    job->totalLength = length;
    job->blockSize = ClampBlockSize(std::min(asked, _blockSize));
    job->rawBlockSize = job->blockSize / 4 * 3;
    TransferEndpoint endpoint;
    endpoint.filePath = full;
    endpoint.connection = data.ConnHandle();
    endpoint.forwardInfo = request.GetMessageForwardInfo();
    endpoint.output = std::move(output);
    job->endpoints.push_back(std::move(endpoint));
    AdjustConnectionLimits(job->endpoints.back().connection.get(), job->blockSize);
    reply.SetParameter("blocksize", Decimal(job->blockSize).c_str());
    reply.SetParameter("state", "begin");
    _active.push_back(std::move(job));
    NotifyStarted(*_active.back(), _active.back()->endpoints.back());
    Reply(data, reply, request);
}

void FileTransferService::OnServerClose(MessageSignalData& data, Message& request, TransferJob& job,
                                        TransferEndpoint& e)
{
    e.begun = true;
    e.lastActivity = Clock::now();
    const bool upload = job.direction == TransferJob::Upload;
    if (upload && !job.receivedData.empty() && !WriteReceived(job, e) && e.failure.empty())
        e.failure = FileTransferStatusText(Code::Error);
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
    else if (!Is(state, "end"))
        code = Code::StateInvalid;
    else if (error) {
        code = Code::Error;
        failure = error;
    } else if (!e.failure.empty()) {
        code = Code::Error;
        failure = e.failure;
    } else if (!lengthText)
        // Without its figures a closing request proves nothing.
        code = Code::LengthMissing;
    else if (!ParseCount(lengthText, length) || length != job.byteCount ||
             (upload && job.byteCount != job.totalLength))
        code = Code::LengthMismatch;
    else if (!checksum || Lower(checksum) != job.checksum)
        code = Code::ChecksumMismatch;
    if (code == Code::Completed && upload) {
        if (!e.output.Close())
            code = Code::Error;
        else if (::rename(job.tempPath.c_str(), job.localPath.c_str()) != 0)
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
    RemoveEndpointsOn(job, data.ConnHandle().get());
    DropFinished();
}

TransferJob* FileTransferService::ClientJobFor(const TcpSocket* connection, TransferEndpoint*& endpoint)
{
    TransferJob* job = FindJob(connection, &endpoint);
    if (!job || job->server)
        return nullptr;
    endpoint->lastActivity = Clock::now();
    return job;
}

void FileTransferService::OnPutFileReply(MessageSignalData& data, Message& reply)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    TcpSocket* connection = data.ConnHandle().get();
    TransferEndpoint* e = nullptr;
    TransferJob* job = ClientJobFor(connection, e);
    if (!job)
        return;
    const char* error = reply.GetParameter("error");
    if (e->begun) {
        e->awaitingReply = false;
        if (!e->failure.empty() || error) {
            NotifyFailed(*job, *e, !e->failure.empty() ? e->failure : std::string(error));
        } else if (!job->closingSent) {
            // A closing reply before this side closed: the server gave up.
            NotifyFailed(*job, *e, FileTransferStatusText(Code::UnexpectedReply));
        } else if (const FileTransferStatus code = CheckClosingReply(reply, job->byteCount, job->checksum);
                   code != Code::Started) {
            NotifyFailed(*job, *e, FileTransferStatusText(code));
        } else {
            ReportProgress(*job, *e, true);
            NotifyCompleted(*job, *e);
        }
        RemoveEndpointsOn(*job, connection);
        DropFinished();
        AfterEndpointsLeft();
        return;
    }
    if (error) {
        NotifyFailed(*job, *e, error);
        RemoveEndpointsOn(*job, connection);
        DropFinished();
        AfterEndpointsLeft();
        return;
    }
    e->begun = true;
    if (!e->awaitingReply) {
        SendClose(*job, *e, FileTransferStatusText(Code::UnexpectedReply));
        return;
    }
    e->awaitingReply = false;
    uint64_t offered = 0;
    if (ParseCount(reply.GetParameter("blocksize"), offered) && offered < job->blockSize)
        job->blockSize = std::max<uint64_t>(offered, MinBlockSize);
    job->blockSize = job->blockSize / 4 * 4;
    job->rawBlockSize = job->blockSize / 4 * 3;
    ContinueUpload(*job);
}

void FileTransferService::OnGetFileReply(MessageSignalData& data, Message& reply)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    TcpSocket* connection = data.ConnHandle().get();
    TransferEndpoint* e = nullptr;
    TransferJob* job = ClientJobFor(connection, e);
    if (!job)
        return;
    const char* error = reply.GetParameter("error");
    if (e->begun) {
        e->awaitingReply = false;
        std::string failure = !e->failure.empty() ? e->failure : (error ? std::string(error) : std::string());
        if (failure.empty()) {
            const FileTransferStatus code = CheckClosingReply(reply, e->byteCount, job->checksum);
            if (code != Code::Started)
                failure = FileTransferStatusText(code);
        }
        if (!e->output.Close() && failure.empty())
            failure = FileTransferStatusText(Code::Error);
        if (failure.empty() && !job->localPath.empty()) {
            // Only now does the new file take the old one's place.
            if (::rename(e->filePath.c_str(), job->localPath.c_str()) != 0)
                failure = FileTransferStatusText(Code::CannotRename);
            else
                e->filePath.clear();
        }
        if (failure.empty()) {
            ReportProgress(*job, *e, true);
            NotifyCompleted(*job, *e);
        } else
            NotifyFailed(*job, *e, failure);
        RemoveEndpointsOn(*job, connection);
        DropFinished();
        return;
    }
    if (!e->awaitingReply) {
        SendClose(*job, *e, FileTransferStatusText(Code::UnexpectedReply));
        return;
    }
    if (error) {
        NotifyFailed(*job, *e, error);
        RemoveEndpointsOn(*job, connection);
        DropFinished();
        return;
    }
    const char* lengthText = reply.GetParameter("length");
    uint64_t length = 0;
    if (!lengthText) {
        SendClose(*job, *e, FileTransferStatusText(Code::LengthMissing));
        return;
    }
    if (!ParseCount(lengthText, length)) {
        SendClose(*job, *e, FileTransferStatusText(Code::LengthInvalid));
        return;
    }
    e->awaitingReply = false;
    e->begun = true;
    job->totalLength = length;
    uint64_t offered = 0;
    if (ParseCount(reply.GetParameter("blocksize"), offered) && offered < job->blockSize)
        job->blockSize = std::max<uint64_t>(offered, MinBlockSize);
    job->blockSize = job->blockSize / 4 * 4;
    job->rawBlockSize = job->blockSize / 4 * 3;
}

void FileTransferService::SendClose(TransferJob& job, TransferEndpoint& e, const std::string& error)
{
    e.begun = true;
    if (e.failure.empty())
        e.failure = error;
    e.awaitingReply = true;
    std::unique_ptr<Message> close;
    if (job.direction == TransferJob::Upload)
        close = std::make_unique<Quintrel::PutFile>();
    else
        close = std::make_unique<Quintrel::GetFile>();
    close->SetParameter("state", "end");
    close->SetParameter("error", error.c_str());
    SendTransferMessage(e, *close, true);
}

void FileTransferService::OnCancelRequest(MessageSignalData& data)
{
    std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(_transferLock);
        const auto address = connection->RemoteAddress();
        for (auto& job : _active)
            for (auto& e : job->endpoints)
                if (e.connection && e.connection->RemoteAddress() == address)
                    e.canceled = true;
    }
    if (_engine) {
        cancelPutFile reply;
        _engine->SendMessage(connection.get(), &reply, false);
    }
}

void FileTransferService::CancelTransfer(const std::string& device, const std::string& remotePath)
{
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    for (auto& job : _active) {
        bool all = true;
        for (auto& e : job->endpoints) {
            if (e.deviceId == device && e.remotePath == remotePath)
                e.canceled = true;
            all = all && e.canceled;
        }
        // The other devices of a shared upload go on; a job whose every
        // endpoint is cancelled reads no further.
        if (all && !job->endpoints.empty())
            job->input.Close();
    }
}

void FileTransferService::OnConnectionClosed(TcpSocket* connection)
{
    if (!connection)
        return;
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    bool any = false;
    for (auto& job : _active)
        for (auto& e : job->endpoints)
            if (e.connection.get() == connection) {
                NotifyFailed(*job, e, FileTransferStatusText(Code::EndPointDisconnected));
                any = true;
            }
    if (!any)
        return;
    for (auto& job : _active)
        RemoveEndpointsOn(*job, connection);
    DropFinished();
    AfterEndpointsLeft();
}

void FileTransferService::DiscardFiles(TransferJob& job, TransferEndpoint& e)
{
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

void FileTransferService::RemoveEndpointsOn(TransferJob& job, const TcpSocket* connection)
{
    for (auto it = job.endpoints.begin(); it != job.endpoints.end();) {
        if (it->connection.get() == connection) {
            DiscardFiles(job, *it);
            it = job.endpoints.erase(it);
        } else
            ++it;
    }
}

void FileTransferService::DropFinished()
{
    _active.erase(std::remove_if(_active.begin(), _active.end(),
                                 [](const std::unique_ptr<TransferJob>& job) { return job->endpoints.empty(); }),
                  _active.end());
}

void FileTransferService::AfterEndpointsLeft()
{
    // An upload to several devices waits for every acknowledgement; one that
    // left must not hold the others back.
    for (std::size_t i = 0; i < _active.size(); ++i)
        ContinueUpload(*_active[i]);
}

void FileTransferService::AdjustConnectionLimits(TcpSocket* connection, uint64_t blockSize)
{
    if (!connection)
        return;
    const std::size_t line = static_cast<std::size_t>(blockSize) + 4096;
    if (connection->MaxLineLength() < line)
        connection->SetMaxLineLength(line);
    if (connection->MaxWriteBytes() < 4 * line)
        connection->SetMaxWriteBytes(4 * line);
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
    const uint64_t size = ClampBlockSize(blockSize);
    auto newEndpoint = [&](const std::string& device, const std::string& remote) {
        TransferEndpoint e;
        e.deviceId = device;
        e.remotePath = remote;
        e.completion = completion;
        return e;
    };
    auto newJob = [&](const std::string& local) {
        auto job = std::make_unique<TransferJob>();
        job->localPath = local;
        job->direction = direction;
        job->blockSize = size;
        job->rawBlockSize = size / 4 * 3;
        return job;
    };
    for (const auto& file : files) {
        // Named references rather than a structured binding, which clang
        // does not let the lambdas below capture.
        const auto& local = file.first;
        const auto& remote = file.second;
        bool samePath = false;
        for (auto& q : _pending)
            samePath = samePath || (q->direction == direction && q->localPath == local);
        if (!samePath) {
            auto job = newJob(local);
            for (const auto& d : devices)
                job->endpoints.push_back(newEndpoint(d, remote));
            _pending.push_back(std::move(job));
            continue;
        }
        // A repeated request replaces the queued one.
        for (auto& q : _pending) {
            if (q->direction != direction || q->localPath != local)
                continue;
            auto& eps = q->endpoints;
            eps.erase(std::remove_if(eps.begin(), eps.end(),
                                     [&](const TransferEndpoint& e) {
                                         return e.remotePath == remote &&
                                                std::find(devices.begin(), devices.end(), e.deviceId) != devices.end();
                                     }),
                      eps.end());
        }
        bool sameSize = false;
        for (auto& q : _pending)
            sameSize = sameSize || (q->direction == direction && q->localPath == local && q->blockSize == size);
        if (!sameSize) {
            auto job = newJob(local);
            for (const auto& d : devices)
                job->endpoints.push_back(newEndpoint(d, remote));
            _pending.push_back(std::move(job));
            continue;
        }
        std::vector<TransferEndpoint> overflow;
        for (auto& q : _pending) {
            if (q->direction != direction || q->localPath != local || q->blockSize != size)
                continue;
            for (const auto& d : devices) {
                const bool has = std::any_of(q->endpoints.begin(), q->endpoints.end(),
                                             [&](const TransferEndpoint& e) { return e.deviceId == d; });
                if (!has) {
                    q->endpoints.push_back(newEndpoint(d, remote));
                    overflow.erase(std::remove_if(overflow.begin(), overflow.end(),
                                                  [&](const TransferEndpoint& e) { return e.deviceId == d; }),
                                   overflow.end());
                } else
                    overflow.push_back(newEndpoint(d, remote));
            }
        }
        if (!overflow.empty()) {
            auto job = newJob(local);
            job->endpoints = std::move(overflow);
            _pending.push_back(std::move(job));
        }
    }
    _pending.erase(std::remove_if(_pending.begin(), _pending.end(),
                                  [](const std::unique_ptr<TransferJob>& job) { return job->endpoints.empty(); }),
                   _pending.end());
    return true;
}

void FileTransferService::ActivationTick()
{
    std::unique_ptr<TransferJob> job;
    ConnectionResolver resolver;
    {
        std::lock_guard<std::recursive_mutex> lock(_transferLock);
        CheckTimeouts();
        if (_pending.empty() || _active.size() >= _transferCount)
            return;
        const TransferJob& front = *_pending.front();
        for (const auto& e : front.endpoints)
            for (const auto& active : _active)
                for (const auto& busy : active->endpoints)
                    if (!busy.deviceId.empty() && busy.deviceId == e.deviceId)
                        return;
        job = std::move(_pending.front());
        _pending.pop_front();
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
    struct stat st {};
    if (job->direction == TransferJob::Upload)
        code = OpenSource(local, job->input, job->totalLength);
    else if (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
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
        const MessageForwardInfo info = routes[index].info;
        if (!connection || !connection->IsOpen()) {
            e.failure = FileTransferStatusText(Code::NoConnection);
            continue;
        }
        e.connection = connection;
        e.forwardInfo = info;
        if (job->direction == TransferJob::Download) {
            // The existing local file stays until the new one is complete.
            e.filePath = TemporaryPathFor(local);
            if (e.filePath.empty()) {
                LogError(*this, "QN7961I std::fstream failed");
                e.failure = FileTransferStatusText(Code::CannotCreateStream);
                continue;
            }
            e.output = TransferFile(::open(e.filePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            if (!e.output.IsOpen()) {
                LogError(*this, "QN7962I File open result for " + e.filePath, static_cast<int64_t>(errno));
                e.filePath.clear();
                e.failure = FileTransferStatusText(Code::CannotOpen);
                continue;
            }
        }
        AdjustConnectionLimits(connection.get(), job->blockSize);
        e.awaitingReply = true;
        std::unique_ptr<Message> open;
        if (job->direction == TransferJob::Download) {
            open = std::make_unique<Quintrel::GetFile>();
            open->SetParameter("path", e.remotePath.c_str());
            open->SetParameter("blocksize", Decimal(job->blockSize).c_str());
            open->SetParameter("state", "begin");
        } else {
            open = std::make_unique<Quintrel::PutFile>();
            open->SetParameter("path", e.remotePath.c_str());
            open->SetParameter("length", Decimal(job->totalLength).c_str());
            open->SetParameter("blocksize", Decimal(job->blockSize).c_str());
            open->SetParameter("state", "begin");
        }
        SendTransferMessage(e, *open, true);
        NotifyStarted(*job, e);
    }
    for (auto it = job->endpoints.begin(); it != job->endpoints.end();) {
        if (!it->failure.empty()) {
            const std::string failure = it->failure;
            NotifyFailed(*job, *it, failure);
            DiscardFiles(*job, *it);
            it = job->endpoints.erase(it);
        } else
            ++it;
    }
    if (!job->endpoints.empty())
        _active.push_back(std::move(job));
}

void FileTransferService::CheckTimeouts()
{
    const auto now = Clock::now();
    bool any = false;
    for (auto& job : _active) {
        for (auto it = job->endpoints.begin(); it != job->endpoints.end();) {
            // A requester upload endpoint that has been acknowledged waits
            // for the other devices, not for its own peer.
            const bool waitsForPeer = it->awaitingReply || job->server || job->direction == TransferJob::Download;
            if (waitsForPeer && now - it->lastActivity > _exchangeTimeout) {
                NotifyFailed(*job, *it, ExchangeTimedOut);
                DiscardFiles(*job, *it);
                it = job->endpoints.erase(it);
                any = true;
            } else
                ++it;
        }
    }
    if (any) {
        DropFinished();
        AfterEndpointsLeft();
    }
}

// ---------------------------------------------------------------- notifications

void FileTransferService::Notify(TransferJob& job, PutFileInfo& info)
{
    try {
        if (job.direction == TransferJob::Upload) {
            if (_putCallback)
                _putCallback(info);
        } else if (_getCallback) {
            GetFileInfo get;
            static_cast<PutFileInfo&>(get) = info;
            _getCallback(get);
        }
    } catch (const std::exception& e) {
        LogError(*this, "QN7952E Transfer status callback failed", e.what());
    }
}

void FileTransferService::CallCompletion(TransferEndpoint& e, bool ok, const std::string& text)
{
    if (!e.completion)
        return;
    try {
        std::string copy = text;
        e.completion(ok, copy);
    } catch (const std::exception& ex) {
        LogError(*this, "QN7952E Transfer status callback failed", ex.what());
    }
}

void FileTransferService::NotifyStarted(TransferJob& job, TransferEndpoint& e)
{
    PutFileInfo info;
    info.path = job.server ? e.filePath : (job.direction == TransferJob::Upload ? job.localPath : e.remotePath);
    info.state = "begin";
    info.length = Decimal(job.totalLength);
    info.blocksize = Decimal(job.blockSize);
    info.checksum = job.checksum;
    Notify(job, info);
}

void FileTransferService::NotifyCompleted(TransferJob& job, TransferEndpoint& e)
{
    PutFileInfo info;
    info.path = job.server ? e.filePath : (job.direction == TransferJob::Upload ? job.localPath : e.remotePath);
    info.state = "end";
    info.length = Decimal(job.totalLength);
    info.blocksize = Decimal(job.blockSize);
    info.checksum = job.checksum;
    Notify(job, info);
    CallCompletion(e, true, "Success");
}

void FileTransferService::NotifyFailed(TransferJob& job, TransferEndpoint& e, const std::string& text)
{
    // Whoever hears of the failure finds no unfinished file left behind.
    DiscardFiles(job, e);
    PutFileInfo info;
    info.path = e.remotePath;
    info.state = e.begun ? "end" : "begin";
    info.length = Decimal(job.totalLength);
    info.blocksize = Decimal(job.blockSize);
    info.checksum = job.checksum;
    info.error = text;
    Notify(job, info);
    CallCompletion(e, false, text);
}

void FileTransferService::ReportProgress(TransferJob& job, TransferEndpoint& e, bool anyChange)
{
    if (job.server || !_progressCallback)
        return;
    double percent = job.totalLength == 0
                         ? (anyChange ? 100.0 : 0.0)
                         : 100.0 * static_cast<double>(e.byteCount) / static_cast<double>(job.totalLength);
    if (anyChange ? percent == e.lastPercent : percent - e.lastPercent < 1)
        return;
    e.lastPercent = percent;
    try {
        std::string device = e.deviceId;
        _progressCallback(percent, device);
    } catch (const std::exception& ex) {
        LogError(*this, "QN7952E Transfer status callback failed", ex.what());
    }
}

// ---------------------------------------------------------------- file operations

bool FileTransferService::ResolveTransferPath(const char* path, std::string& full, FileTransferStatus& code,
                                              std::string& refusal) const
{
    if (!path)
        code = Code::PathMissing;
    else if (!*path)
        code = Code::PathInvalid;
    else if (_storageRoot.empty())
        refusal = NoStorageRoot;
    else if (!ResolveConfinedPath(_storageRoot, path, full))
        code = Code::PathInvalid;
    else
        return true;
    return false;
}

bool FileTransferService::ResolveRequestPath(const char* path, std::string& full, std::string& error) const
{
    if (_storageRoot.empty()) {
        error = NoStorageRoot;
        return false;
    }
    if (!path || !*path) {
        error = FileTransferStatusText(Code::PathMissing);
        return false;
    }
    if (!ResolveConfinedPath(_storageRoot, path, full, true)) {
        error = FileTransferStatusText(Code::PathInvalid);
        return false;
    }
    return true;
}

void FileTransferService::HandleDelete(MessageSignalData& data, Message& request)
{
    DelFile reply;
    std::lock_guard<std::recursive_mutex> lock(_transferLock);
    // A delete ends the transfers of the asking connection, silently.
    if (TcpSocket* connection = data.ConnHandle().get()) {
        for (auto& job : _active)
            RemoveEndpointsOn(*job, connection);
        DropFinished();
        AfterEndpointsLeft();
    }
    const char* path = request.GetParameter("path");
    std::string full;
    std::string error;
    if (!ResolveRequestPath(path, full, error) || full == fs::weakly_canonical(fs::absolute(_storageRoot)).string()) {
        reply.SetParameter("error", error.empty() ? FileTransferStatusText(Code::PathInvalid) : error.c_str());
        Reply(data, reply, request);
        return;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(full, ec);
    if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
        reply.SetParameter("error", "File not found");
        LogError(*this, "QN7939E HandleDelete failed calling fs::exists", "File not found");
    } else if (status.type() == fs::file_type::directory) {
        reply.SetParameter("error", "Path is a folder. Try rmdir");
        LogError(*this, "QN7940E HandleDelete failed trying to delete folder", full);
    } else if (!fs::remove(full, ec) || ec) {
        reply.SetParameter("error", ec ? ec.message().c_str() : "File not found");
        LogError(*this, "QN7941E HandleDelete failed caling fs::remove", full);
    } else
        LogSummary(*this, "QN7942I File Deletion successful", full);
    Reply(data, reply, request);
}

void FileTransferService::HandleListFiles(MessageSignalData& data, Message& request)
{
    ListFilesReply reply;
    const char* path = request.GetParameter("path");
    reply.SetParameter("path", path ? path : "");
    std::string full;
    std::string error;
    if (!ResolveRequestPath(path, full, error)) {
        reply.SetParameter("error", error.c_str());
        Reply(data, reply, request);
        return;
    }
    try {
        std::error_code ec;
        const fs::file_status status = fs::status(full, ec);
        if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none)
            error = "Path not found";
        else if (status.type() != fs::file_type::directory)
            error = "Path is a file";
        else {
            for (const auto& entry : fs::directory_iterator(full)) {
                const std::string entryPath = entry.path().string();
                struct stat st {};
                if (::stat(entryPath.c_str(), &st) != 0) {
                    LogError(*this, "QN7938E Could not get file properties for (" + entryPath + ") errno",
                             static_cast<int64_t>(errno));
                    continue;
                }
                ListFilesItem item;
                item.name = entry.path().filename().string();
                item.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
                item.hasCreationDate = true;
                item.creationDate = static_cast<int64_t>(st.st_ctime);
                item.hasModificationDate = true;
                item.modificationDate = static_cast<int64_t>(st.st_mtime);
                if (!S_ISDIR(st.st_mode))
                    item.hasChecksum = GetFileChecksum(entryPath, item.checksum);
                reply.items.push_back(std::move(item));
            }
        }
    } catch (const fs::filesystem_error& e) {
        error = *e.what() ? e.what() : "Unknown exception";
    } catch (const std::exception&) {
        error = "Operation failed";
    }
    if (!error.empty()) {
        reply.items.clear();
        reply.SetParameter("error", error.c_str());
    }
    Reply(data, reply, request);
}

void FileTransferService::HandleFreeSpace(MessageSignalData& data, Message& request)
{
    FreeSpace reply;
    const char* path = request.GetParameter("path");
    std::string full;
    std::string error;
    if (!path || !*path)
        reply.SetParameter("error", "Path is missing");
    else if (!ResolveRequestPath(path, full, error))
        reply.SetParameter("error", error.c_str());
    else {
        struct statvfs vfs {};
        if (::statvfs(full.c_str(), &vfs) != 0)
            reply.SetParameter("error", "Path not found or Access denied");
        else
            reply.SetParameter("size",
                               Decimal(static_cast<uint64_t>(vfs.f_bfree) * static_cast<uint64_t>(vfs.f_frsize)).c_str());
    }
    Reply(data, reply, request);
}

void FileTransferService::HandleMkdir(MessageSignalData& data, Message& request)
{
    MKDIR reply;
    const char* path = request.GetParameter("path");
    std::string full;
    std::string error;
    if (!path || !*path)
        reply.SetParameter("error", "Path is required");
    else if (!ResolveRequestPath(path, full, error))
        reply.SetParameter("error", error.c_str());
    else {
        std::error_code ec;
        const bool created = fs::create_directories(full, ec);
        if (!created) {
            LogError(*this, "QN7943E MKDIR: Create_directory failed");
            if (ec)
                reply.SetParameter("error", ec.message().c_str());
            else if (!fs::is_directory(full, ec))
                reply.SetParameter("error", std::make_error_code(std::errc::operation_not_permitted).message().c_str());
            else
                reply.SetParameter("error", "Path already exists");
        }
    }
    Reply(data, reply, request);
}

void FileTransferService::HandleRmdir(MessageSignalData& data, Message& request)
{
    RMDIR reply;
    const char* path = request.GetParameter("path");
    std::string full;
    std::string error;
    std::error_code ec;
    if (!path || !*path || !ResolveRequestPath(path, full, error) ||
        fs::symlink_status(full, ec).type() != fs::file_type::directory ||
        full == fs::weakly_canonical(fs::absolute(_storageRoot)).string()) {
        reply.SetParameter("error", error == NoStorageRoot ? NoStorageRoot
                                                            : "Path is required or path is not a directory");
    } else {
        fs::remove_all(full, ec);
        if (ec) {
            LogError(*this, "QN7944E RMDIR: Operation failed");
            reply.SetParameter("error", ec.message().c_str());
        }
    }
    Reply(data, reply, request);
}

void FileTransferService::HandleFirmwareUpdate(MessageSignalData& data, Message& request)
{
    LogTrace(*this, "QN7945I HandleFirmwareUpdate begin");
    const char* arguments = request.GetParameter("arguments");
    FirmwareUpdateMode reply;
    std::string error;
    if (_deviceState && !_deviceState->EnterFirmwareUpdateMode(error, arguments ? arguments : ""))
        reply.SetParameter("error", error.c_str());
    Reply(data, reply, request);
}

// ---------------------------------------------------------------- senders

namespace {

template <typename T>
void SendPathRequest(IServiceEngine* engine, Socket* connection, const char* path, const MessageForwardInfo& info)
{
    if (!path || !engine)
        return;
    T request;
    request.SetParameter("path", path);
    request.SetMessageForwardInfo(info);
    engine->SendMessage(connection, &request, true);
}

} // namespace

void FileTransferService::SendDeleteFile(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    SendPathRequest<DelFile>(_engine, connection, path, info);
}

void FileTransferService::SendListFiles(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    SendPathRequest<ListFiles>(_engine, connection, path, info);
}

void FileTransferService::SendFreeSpace(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    SendPathRequest<FreeSpace>(_engine, connection, path, info);
}

void FileTransferService::SendMkdir(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    SendPathRequest<MKDIR>(_engine, connection, path, info);
}

void FileTransferService::SendRmdir(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    if (!path)
        return;
    if (!_engine) {
        LogWarning(*this, "QN7934W Sender is not found");
        return;
    }
    LogDetail(*this, "QN7933I Sending RMDIR message to device");
    SendPathRequest<RMDIR>(_engine, connection, path, info);
}

void FileTransferService::SendFirmwareUpdate(Socket* connection, const std::string& arguments,
                                             const MessageForwardInfo& info)
{
    if (!_engine) {
        LogWarning(*this, "QN7936W Sender is not found");
        return;
    }
    FirmwareUpdateMode request;
    request.SetParameter("arguments", arguments.c_str());
    request.SetMessageForwardInfo(info);
    LogDetail(*this, "QN7935I Sending FWUPGRADE message to device");
    _engine->SendMessage(connection, &request, true);
}

} // namespace Quintrel
