#include "services/FileOperations.h"

#include "services/IDeviceState.h"
#include "messages/DelFile.h"
#include "messages/FileChecksum.h"
#include "messages/FirmwareUpdateMode.h"
#include "messages/FreeSpace.h"
#include "messages/ListFiles.h"
#include "messages/MKDIR.h"
#include "messages/MessageSignalData.h"
#include "messages/QuintrelLoggable.h"
#include "messages/RMDIR.h"
#include "services/ActiveTransfers.h"
#include "services/ConfinedPath.h"
#include "services/FileTransferStatus.h"
#include "services/IServiceEngine.h"
#include "services/ListFilesReply.h"
#include "services/TransferFiles.h"
#include "transport/TcpSocket.h"
#include "transport/UdpSocket.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace Quintrel {

namespace fs = std::filesystem;
namespace Code = FileTransferStatusCode;

// The record that comes back to the loop when a listing's checksums were
// computed on the worker; the destructor clears it under its lock.
struct FileOperations::Alive {
    std::mutex lock;
    FileOperations* self = nullptr;
};

// A listing whose checksums are being computed: the reply, which entries
// wait for one, and where it goes.
struct FileOperations::PendingListing {
    ListFilesReply reply;
    std::vector<std::size_t> hashed;
    std::shared_ptr<Socket> source;
    std::shared_ptr<TcpSocket> connection;
};

FileOperations::FileOperations(IServiceEngine* engine, IDeviceState* deviceState, ActiveTransfers& transfers,
                               const QuintrelLoggable& log, EndTransfersOn endTransfersOn)
    : _engine(engine), _deviceState(deviceState), _transfers(transfers), _log(log),
      _endTransfersOn(std::move(endTransfersOn)), _alive(std::make_shared<Alive>())
{
    _alive->self = this;
}

FileOperations::~FileOperations()
{
    std::lock_guard<std::mutex> guard(_alive->lock);
    _alive->self = nullptr;
}

bool FileOperations::Answer(const std::string& word, MessageSignalData& data, Message& request)
{
    using Handler = void (FileOperations::*)(MessageSignalData&, Message&);
    struct Row {
        const char* word;
        Handler handler;
    };
    static constexpr std::array<Row, 6> rows{{
        {"deletefile", &FileOperations::HandleDelete},
        {"listfiles", &FileOperations::HandleListFiles},
        {"freespace", &FileOperations::HandleFreeSpace},
        {"mkdir", &FileOperations::HandleMkdir},
        {"rmdir", &FileOperations::HandleRmdir},
        {"fwupdate", &FileOperations::HandleFirmwareUpdate},
    }};
    for (const Row& row : rows)
        if (word == row.word) {
            (this->*row.handler)(data, request);
            return true;
        }
    return false;
}

const std::string& FileOperations::StorageRoot() const { return _transfers.Settings().storageRoot; }

bool FileOperations::ResolveRequestPath(const char* path, std::string& full, std::string& error) const
{
    if (StorageRoot().empty()) {
        error = NoStorageRoot;
        return false;
    }
    if (!path || !*path) {
        error = FileTransferStatusText(Code::PathMissing);
        return false;
    }
    if (!ResolveConfinedPath(StorageRoot(), path, full, true)) {
        error = FileTransferStatusText(Code::PathInvalid);
        return false;
    }
    return true;
}

void FileOperations::HandleDelete(MessageSignalData& data, Message& request)
{
    DelFile reply;
    // A delete ends the transfers of the asking connection, silently.
    if (TcpSocket* connection = data.ConnHandle().get(); connection && _endTransfersOn)
        _endTransfersOn(connection);
    const char* path = request.GetParameter("path");
    std::string full;
    std::string error;
    if (!ResolveRequestPath(path, full, error) || full == fs::weakly_canonical(fs::absolute(StorageRoot())).string()) {
        reply.SetParameter("error", error.empty() ? FileTransferStatusText(Code::PathInvalid) : error.c_str());
        _transfers.Reply(data, reply, request);
        return;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(full, ec);
    if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
        reply.SetParameter("error", "File not found");
        LogError(_log, "QN7939E HandleDelete failed calling fs::exists", "File not found");
    } else if (status.type() == fs::file_type::directory) {
        reply.SetParameter("error", "Path is a folder. Try rmdir");
        LogError(_log, "QN7940E HandleDelete failed trying to delete folder", full);
    } else if (!fs::remove(full, ec) || ec) {
        reply.SetParameter("error", ec ? ec.message().c_str() : "File not found");
        LogError(_log, "QN7941E HandleDelete failed caling fs::remove", full);
    } else
        LogSummary(_log, "QN7942I File Deletion successful", full);
    _transfers.Reply(data, reply, request);
}

void FileOperations::HandleListFiles(MessageSignalData& data, Message& request)
{
    auto pending = std::make_shared<PendingListing>();
    ListFilesReply& reply = pending->reply;
    const char* path = request.GetParameter("path");
    reply.SetParameter("path", path ? path : "");
    std::string full;
    std::string error;
    ToHash toHash;
    if (ResolveRequestPath(path, full, error))
        error = ListEntries(full, *pending, toHash);
    if (!error.empty()) {
        reply.items.clear();
        reply.SetParameter("error", error.c_str());
        _transfers.Reply(data, reply, request);
        return;
    }
    AnswerWithChecksums(data, request, std::move(pending), std::move(toHash));
}

std::string FileOperations::ListEntries(const std::string& full, PendingListing& pending, ToHash& toHash)
{
    try {
        std::error_code ec;
        const fs::file_status status = fs::status(full, ec);
        if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none)
            return "Path not found";
        if (status.type() != fs::file_type::directory)
            return "Path is a file";
        const fs::path base = fs::weakly_canonical(fs::absolute(StorageRoot()));
        const fs::path folder = fs::path(full).lexically_relative(base);
        for (const auto& entry : fs::directory_iterator(full)) {
            const std::string name = entry.path().filename().string();
            // An entry is what a transfer of the same path would reach: a
            // link that leads out of the storage root is left out, as a
            // transfer of it is refused.
            std::string entryPath;
            if (!ResolveConfinedPath(base.string(), (folder / name).string(), entryPath)) {
                LogDetail(_log, "QN7937I Listing leaves out an entry that leads outside the storage root",
                          entry.path().string());
                continue;
            }
            struct stat st {};
            if (::stat(entryPath.c_str(), &st) != 0) {
                LogError(_log, "QN7938E Could not get file properties for (" + entry.path().string() + ") errno",
                         static_cast<int64_t>(errno));
                continue;
            }
            ListFilesItem item;
            item.name = name;
            item.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
            item.hasCreationDate = true;
            item.creationDate = static_cast<int64_t>(st.st_ctime);
            item.hasModificationDate = true;
            item.modificationDate = static_cast<int64_t>(st.st_mtime);
            if (!S_ISDIR(st.st_mode)) {
                pending.hashed.push_back(pending.reply.items.size());
                toHash.paths.push_back(entryPath);
                toHash.bytes += static_cast<uint64_t>(st.st_size);
            }
            pending.reply.items.push_back(std::move(item));
        }
    } catch (const fs::filesystem_error& e) {
        return *e.what() ? e.what() : "Unknown exception";
    } catch (const std::exception&) {
        return "Operation failed";
    }
    return {};
}

void FileOperations::AnswerWithChecksums(MessageSignalData& data, Message& request,
                                         std::shared_ptr<PendingListing> pending, ToHash toHash)
{
    ListFilesReply& reply = pending->reply;
    pending->source = SharedSource(data);
    // A thread hop costs more than reading a few small files.
    if (toHash.bytes <= InlineChecksumBytes || !pending->source || !_engine) {
        FillChecksums(*pending, ChecksumWorker::Compute(toHash.paths));
        _transfers.Reply(data, reply, request);
        return;
    }
    reply.SetMessageForwardInfo(request.GetMessageForwardInfo());
    // Nothing more is taken from the connection until the listing is
    // answered, so its replies keep the order of its requests.
    pending->connection = data.ConnHandle();
    if (pending->connection)
        pending->connection->HoldReceive();
    std::weak_ptr<Alive> alive = _alive;
    IServiceEngine* engine = _engine;
    _checksums.Submit(std::move(toHash.paths), [engine, alive, pending](ChecksumWorker::Checksums sums) {
        engine->Post([alive, pending, sums = std::move(sums)]() mutable {
            auto record = alive.lock();
            if (!record)
                return;
            std::lock_guard<std::mutex> guard(record->lock);
            if (record->self)
                record->self->FinishListing(*pending, std::move(sums));
        });
    });
}

void FileOperations::FillChecksums(PendingListing& pending, ChecksumWorker::Checksums sums)
{
    for (std::size_t i = 0; i < pending.hashed.size() && i < sums.size(); ++i) {
        ListFilesItem& item = pending.reply.items[pending.hashed[i]];
        item.hasChecksum = sums[i].has_value();
        if (item.hasChecksum)
            item.checksum = std::move(*sums[i]);
    }
}

void FileOperations::FinishListing(PendingListing& pending, ChecksumWorker::Checksums sums)
{
    FillChecksums(pending, std::move(sums));
    _engine->SendMessage(pending.source.get(), &pending.reply, false);
    if (pending.connection)
        pending.connection->ResumeReceive();
}

std::shared_ptr<Socket> FileOperations::SharedSource(const MessageSignalData& data)
{
    if (data.ConnHandle())
        return data.ConnHandle();
    auto* socket = static_cast<Socket*>(data.Source());
    if (auto* udp = dynamic_cast<UdpSocket*>(socket))
        return udp->shared_from_this();
    return nullptr;
}

void FileOperations::HandleFreeSpace(MessageSignalData& data, Message& request)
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
            reply.SetParameter(
                "size", std::to_string(static_cast<uint64_t>(vfs.f_bfree) * static_cast<uint64_t>(vfs.f_frsize)).c_str());
    }
    _transfers.Reply(data, reply, request);
}

void FileOperations::HandleMkdir(MessageSignalData& data, Message& request)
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
            LogError(_log, "QN7943E MKDIR: Create_directory failed");
            if (ec)
                reply.SetParameter("error", ec.message().c_str());
            else if (!fs::is_directory(full, ec))
                reply.SetParameter("error", std::make_error_code(std::errc::operation_not_permitted).message().c_str());
            else
                reply.SetParameter("error", "Path already exists");
        }
    }
    _transfers.Reply(data, reply, request);
}

void FileOperations::HandleRmdir(MessageSignalData& data, Message& request)
{
    RMDIR reply;
    const char* path = request.GetParameter("path");
    std::string full;
    std::string error;
    std::error_code ec;
    if (!path || !*path || !ResolveRequestPath(path, full, error) ||
        fs::symlink_status(full, ec).type() != fs::file_type::directory ||
        full == fs::weakly_canonical(fs::absolute(StorageRoot())).string()) {
        reply.SetParameter("error", error == NoStorageRoot ? NoStorageRoot
                                                            : "Path is required or path is not a directory");
    } else {
        fs::remove_all(full, ec);
        if (ec) {
            LogError(_log, "QN7944E RMDIR: Operation failed");
            reply.SetParameter("error", ec.message().c_str());
        }
    }
    _transfers.Reply(data, reply, request);
}

void FileOperations::HandleFirmwareUpdate(MessageSignalData& data, Message& request)
{
    LogTrace(_log, "QN7945I HandleFirmwareUpdate begin");
    const char* arguments = request.GetParameter("arguments");
    FirmwareUpdateMode reply;
    std::string error;
    if (_deviceState && !_deviceState->EnterFirmwareUpdateMode(error, arguments ? arguments : ""))
        reply.SetParameter("error", error.c_str());
    _transfers.Reply(data, reply, request);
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

void FileOperations::SendDeleteFile(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    SendPathRequest<DelFile>(_engine, connection, path, info);
}

void FileOperations::SendListFiles(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    SendPathRequest<ListFiles>(_engine, connection, path, info);
}

void FileOperations::SendFreeSpace(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    SendPathRequest<FreeSpace>(_engine, connection, path, info);
}

void FileOperations::SendMkdir(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    SendPathRequest<MKDIR>(_engine, connection, path, info);
}

void FileOperations::SendRmdir(Socket* connection, const char* path, const MessageForwardInfo& info)
{
    if (!path)
        return;
    if (!_engine) {
        LogWarning(_log, "QN7934W Sender is not found");
        return;
    }
    LogDetail(_log, "QN7933I Sending RMDIR message to device");
    SendPathRequest<RMDIR>(_engine, connection, path, info);
}

void FileOperations::SendFirmwareUpdate(Socket* connection, const std::string& arguments,
                                        const MessageForwardInfo& info)
{
    if (!_engine) {
        LogWarning(_log, "QN7936W Sender is not found");
        return;
    }
    FirmwareUpdateMode request;
    request.SetParameter("arguments", arguments.c_str());
    request.SetMessageForwardInfo(info);
    LogDetail(_log, "QN7935I Sending FWUPGRADE message to device");
    _engine->SendMessage(connection, &request, true);
}

} // namespace Quintrel
