// The files and firmware requests of DeviceImpl and the handlers of their replies.
//
// UNBUILT: placeholders until the operations are written.

#include "device/DeviceImpl.h"

#include "messages/LOGROW.h"
#include "messages/ObjectParamContainer.h"

#include <json/json.h>

namespace Quintrel {

bool DeviceImpl::PutFile(const std::string& localFile, const std::string& remotePath, uint64_t blockSize, FileCompletion completion)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::GetFile(const std::string& localFile, const std::string& remotePath, uint64_t blockSize, FileCompletion completion)
{
    // UNBUILT
    return false;
}

bool DeviceImpl::CancelPutFile()
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetTransferProgressCallback(TransferProgressCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::SendFirmwareUpdate(const std::string& arguments)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetFWUpdateResultCallback(TextCallback callback)
{
    // UNBUILT
}

void DeviceImpl::SetFWUpdateCallback(TextCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::FreeSpace(const char* path)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetFreeSpaceCallback(FreeSpaceCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::DeleteFile(const char* path)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetDeleteFileCallback(DeleteFileCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::ListFiles(const std::string& path)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetListFilesCallback(ListFilesCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::CreateDir(const std::string& path)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetCreateDirCallback(StatusCallback callback)
{
    // UNBUILT
}

bool DeviceImpl::RemoveDir(const std::string& path)
{
    // UNBUILT
    return false;
}

void DeviceImpl::SetRemoveDirCallback(StatusCallback callback)
{
    // UNBUILT
}

} // namespace Quintrel
