// The files and firmware requests of DeviceImpl and the handlers of their
// replies. Transfers themselves belong to the file transfer service, which
// finds the device again by its GUID; the handle only hands them over.

#include "device/DeviceImpl.h"

#include "device/MessageParamText.h"
#include "messages/DelFile.h"
#include "messages/FirmwareUpdateMode.h"
#include "messages/FreeSpace.h"
#include "messages/ListFiles.h"
#include "messages/MKDIR.h"
#include "messages/MessageSignalData.h"
#include "messages/RMDIR.h"
#include "messages/cancelPutFile.h"
#include "services/IFileTransferService.h"

#include <charconv>
#include <cstring>

namespace Quintrel {

namespace {

// Paths of "freespace" and "deletefile" must be shorter than this: the
// devices' own file systems refuse longer ones.
constexpr std::size_t PathLimit = 260;

// The leading decimal number of the text (blanks before it skipped); false
// when there are no digits or the number does not fit.
bool ReadLeadingInt64(const char* text, int64_t& out)
{
    if (!text)
        return false;
    while (*text == ' ' || *text == '\t')
        ++text;
    const char* end = text + std::strlen(text);
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop == text)
        return false;
    out = value;
    return true;
}

ListFilesItem ItemOf(const ListFiles& entry)
{
    ListFilesItem item;
    item.name = ParamTextOf(entry, "name");
    if (const char* version = entry.GetParameter("version")) {
        item.hasVersion = true;
        item.version = version;
    }
    int64_t number = 0;
    if (ReadLeadingInt64(entry.GetParameter("size"), number))
        item.size = number;
    if (ReadLeadingInt64(entry.GetParameter("creationdate"), number)) {
        item.hasCreationDate = true;
        item.creationDate = number;
    }
    if (ReadLeadingInt64(entry.GetParameter("modifieddate"), number)) {
        item.hasModificationDate = true;
        item.modificationDate = number;
    }
    if (const char* checksum = entry.GetParameter("checksum")) {
        item.hasChecksum = true;
        item.checksum = checksum;
    }
    if (const char* readOnly = entry.GetParameter("readonly")) {
        item.hasReadOnly = true;
        item.readOnly = std::strcmp(readOnly, "0") != 0;
    }
    return item;
}

} // namespace

// ---------------------------------------------------------------- transfers

std::string DeviceImpl::TransferGuid() const
{
    // The text discovery reported; a record made without one still has its
    // binary GUID.
    const std::string guid = RecordCopy().info.guid;
    return guid.empty() ? GuidText() : guid;
}

bool DeviceImpl::PutFile(const std::string& localFile, const std::string& remotePath, uint64_t blockSize,
                         FileCompletion completion)
{
    if (!_engine) {
        LogWarning(*this, "QN6645W Driver is not avaliable");
        return false;
    }
    IFileTransferService* service = _engine->FileTransfer();
    if (!service) {
        LogWarning(*this, "QN6646W File Transfer Service is not avaliable");
        return false;
    }
    return service->PutFile({TransferGuid()}, {{localFile, remotePath}}, blockSize, std::move(completion));
}

bool DeviceImpl::GetFile(const std::string& localFile, const std::string& remotePath, uint64_t blockSize,
                         FileCompletion completion)
{
    if (!_engine) {
        LogWarning(*this, "QN6647W Driver is not avaliable");
        return false;
    }
    IFileTransferService* service = _engine->FileTransfer();
    if (!service) {
        LogWarning(*this, "QN6648W File Transfer Service is not avaliable");
        return false;
    }
    return service->GetFile({TransferGuid()}, {{localFile, remotePath}}, blockSize, std::move(completion));
}

bool DeviceImpl::CancelPutFile()
{
    if (!_engine) {
        LogWarning(*this, "QN6649W Driver is not avaliable");
        return false;
    }
    cancelPutFile message;
    return SendMessage(message, false, "cancelputfile");
}

void DeviceImpl::SetTransferProgressCallback(TransferProgressCallback callback)
{
    if (!callback) {
        LogWarning(*this, "QN6659W File Transfer Progress Callback is empty");
        return;
    }
    _transferProgress.Set(callback);
    if (!_engine) {
        LogWarning(*this, "QN6660W Driver is not avaliable");
        return;
    }
    IFileTransferService* service = _engine->FileTransfer();
    if (!service) {
        LogWarning(*this, "QN6661W File Transfer Service is not avaliable");
        return;
    }
    // The service keeps one progress function for all devices; it gets the
    // caller's function itself, not the handle, so it may outlive the handle.
    service->SetTransferProgressCallback(std::move(callback));
}

// ---------------------------------------------------------------- firmware update

bool DeviceImpl::SendFirmwareUpdate(const std::string& arguments)
{
    if (!_engine) {
        LogWarning(*this, "QN6652W Driver is not avaliable");
        return false;
    }
    if (!_engine->FileTransfer()) {
        LogWarning(*this, "QN6653W File Transfer Service is not avaliable");
        return false;
    }
    FirmwareUpdateMode message;
    message.SetParameter("arguments", arguments.c_str());
    return SendMessage(message, false, "fwupdate");
}

void DeviceImpl::SetFWUpdateResultCallback(TextCallback callback)
{
    if (!callback)
        LogWarning(*this, "QN6657W FWUpdate Result Callback function is empty");
    _fwUpdate.ReplacePart(&FirmwareFunctions::result, std::move(callback));
    ConnectFirmwareUpdateHandler();
}

void DeviceImpl::SetFWUpdateCallback(TextCallback callback)
{
    if (!callback)
        LogWarning(*this, "QN6658W FWUpdate Callback function is empty");
    _fwUpdate.ReplacePart(&FirmwareFunctions::request, std::move(callback));
    ConnectFirmwareUpdateHandler();
}

void DeviceImpl::ConnectFirmwareUpdateHandler()
{
    HookRules rules;
    rules.connected = "QN6654I FWUpdate cookie is already connected";
    rules.noEngine = "QN6655W Driver is not avaliable";
    rules.needsFileTransfer = true;
    rules.noFileTransfer = "QN6656W File Transfer Service is not avaliable";
    Hook(_fwUpdate, "fwupdate", [](DeviceImpl& device, MessageSignalData& data) { device.OnFirmwareUpdate(data); },
         rules);
}

void DeviceImpl::OnFirmwareUpdate(MessageSignalData& data)
{
    const Message* message = data.GetCommand();
    // Both directions: replies carry the result of a request this handle
    // sent, requests ask this side to enter its update mode.
    if (!message || !Deliverable(data, message->GetIsReply()))
        return;
    const bool isReply = message->GetIsReply();
    const FirmwareFunctions calls = _fwUpdate.Copy();
    const TextCallback& call = isReply ? calls.result : calls.request;
    if (call)
        call(ParamTextOf(*message, isReply ? "error" : "arguments"));
}

// ---------------------------------------------------------------- file operations

bool DeviceImpl::SendFileRequest(Message& message, const char* path, const char* word)
{
    message.SetParameter("path", path);
    return SendMessage(message, false, word);
}

bool DeviceImpl::FreeSpace(const char* path)
{
    if (!_engine || !_engine->FileTransfer())
        return false;
    if (!path) {
        LogError(*this, "QN6665E SendFreespaceCommand missing path");
        return false;
    }
    if (!*path || ::strnlen(path, PathLimit) >= PathLimit) {
        LogError(*this, "QN6666E SendFreespaceCommand invalid path");
        return false;
    }
    Quintrel::FreeSpace message;
    return SendFileRequest(message, path, "freespace");
}

bool DeviceImpl::DeleteFile(const char* path)
{
    if (!_engine || !_engine->FileTransfer())
        return false;
    if (!path) {
        LogError(*this, "QN6667E SendDeletefileCommand missing path");
        return false;
    }
    if (!*path || ::strnlen(path, PathLimit) >= PathLimit) {
        LogError(*this, "QN6668E SendDeletefileCommand invalid path");
        return false;
    }
    DelFile message;
    return SendFileRequest(message, path, "deletefile");
}

bool DeviceImpl::ListFiles(const std::string& path)
{
    if (!_engine || !_engine->FileTransfer())
        return false;
    if (path.empty()) {
        LogError(*this, "QN6669E Listfiles missing path");
        return false;
    }
    Quintrel::ListFiles message;
    return SendFileRequest(message, path.c_str(), "listfiles");
}

bool DeviceImpl::CreateDir(const std::string& path)
{
    if (!_engine || !_engine->FileTransfer())
        return false;
    if (path.empty()) {
        LogError(*this, "QN6670E CreateDir missing path");
        return false;
    }
    MKDIR message;
    return SendFileRequest(message, path.c_str(), "mkdir");
}

bool DeviceImpl::RemoveDir(const std::string& path)
{
    if (!_engine || !_engine->FileTransfer())
        return false;
    if (path.empty()) {
        LogError(*this, "QN6671E RemoveDir missing path");
        return false;
    }
    RMDIR message;
    return SendFileRequest(message, path.c_str(), "rmdir");
}

// ---------------------------------------------------------------- reply callbacks

namespace {

// The status of "mkdir" and "rmdir": success is a reply without "error".
void CallStatus(const IDevice::StatusCallback& call, const Message& reply)
{
    const char* failure = reply.GetParameter("error");
    call(failure == nullptr, failure ? failure : "");
}

} // namespace

DeviceImpl::HookRules DeviceImpl::FileOperationRules()
{
    HookRules rules;
    rules.needsFileTransfer = true;
    return rules;
}

void DeviceImpl::SetFreeSpaceCallback(FreeSpaceCallback callback)
{
    SetReply(&DeviceImpl::_freeSpace, std::move(callback), "freespace",
             [](const FreeSpaceCallback& call, const Message& reply) {
                 bool success = false;
                 int64_t size = 0;
                 std::string error = "Operation failed";
                 if (const char* failure = reply.GetParameter("error")) {
                     error = failure;
                 } else if (ReadLeadingInt64(reply.GetParameter("size"), size)) {
                     success = true;
                     error.clear();
                 } else {
                     size = 0;
                 }
                 call(success, size, error);
             },
             FileOperationRules());
}

void DeviceImpl::SetDeleteFileCallback(DeleteFileCallback callback)
{
    SetReply(&DeviceImpl::_deleteFile, std::move(callback), "deletefile",
             [](const DeleteFileCallback& call, const Message& reply) {
                 const char* failure = reply.GetParameter("error");
                 std::string error = failure ? failure : "";
                 call(failure == nullptr, error);
             },
             FileOperationRules());
}

void DeviceImpl::SetListFilesCallback(ListFilesCallback callback)
{
    SetReply(&DeviceImpl::_listFiles, std::move(callback), "listfiles",
             [](const ListFilesCallback& call, const Message& reply) {
                 std::vector<ListFilesItem> items;
                 if (const char* failure = reply.GetParameter("error")) {
                     call(false, items, failure);
                     return;
                 }
                 if (const auto* listing = dynamic_cast<const Quintrel::ListFiles*>(&reply))
                     for (const auto& entry : listing->Entries())
                         items.push_back(ItemOf(entry));
                 call(true, items, std::string());
             },
             FileOperationRules());
}

void DeviceImpl::SetCreateDirCallback(StatusCallback callback)
{
    SetReply(&DeviceImpl::_createDir, std::move(callback), "mkdir", CallStatus, FileOperationRules());
}

void DeviceImpl::SetRemoveDirCallback(StatusCallback callback)
{
    SetReply(&DeviceImpl::_removeDir, std::move(callback), "rmdir", CallStatus, FileOperationRules());
}

} // namespace Quintrel
