#pragma once

#include "discovery/IServiceBase.h"
#include "services/PutFileInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quintrel {

class MessageForwardInfo;
class MessageSignalData;
class Socket;
class TcpSocket;

// The file transfer service: block-wise uploads and downloads ("putfile",
// "getfile", "block", "cancelputfile") and the file operations of a device.
// The engine hands it the transfer words directly and paces it by the
// progress of its writes.
class QNTL_API IFileTransferService : public IServiceBase {
public:
    using PutFileCallback = std::function<void(PutFileInfo&)>;
    using GetFileCallback = std::function<void(GetFileInfo&)>;
    using BlockCallback = std::function<void(BlockInfo&)>;
    using ProgressCallback = std::function<void(double&, std::string&)>;
    using CompletionCallback = std::function<void(bool, std::string&)>;
    using FilePairs = std::vector<std::pair<std::string, std::string>>;

    // True exactly for the words the service receives outside the word map,
    // compared byte for byte.
    static bool IsTransferCommand(const std::string& word);

    // One received transfer message, request or reply.
    virtual void OnMessage(MessageSignalData& data) = 0;
    // A "block" line was written on the connection: prepare the next one.
    virtual void PrepareNextBlock(TcpSocket* connection, const MessageForwardInfo& info) = 0;
    // An "@block" line was written on the connection: store the data it acknowledged.
    virtual void WriteReceivedBlock(TcpSocket* connection) = 0;
    // The largest number of transfers running at once.
    virtual uint64_t GetTransferCount() const = 0;

    // Requests of the file operations, sent to a device.
    virtual void SendDeleteFile(Socket* connection, const char* path, const MessageForwardInfo& info) = 0;
    virtual void SendListFiles(Socket* connection, const char* path, const MessageForwardInfo& info) = 0;
    virtual void SendFreeSpace(Socket* connection, const char* path, const MessageForwardInfo& info) = 0;
    virtual void SendMkdir(Socket* connection, const char* path, const MessageForwardInfo& info) = 0;
    virtual void SendRmdir(Socket* connection, const char* path, const MessageForwardInfo& info) = 0;
    virtual void SendFirmwareUpdate(Socket* connection, const std::string& arguments,
                                    const MessageForwardInfo& info) = 0;

    // Every transfer on the connection ends ("end-point disconnected").
    virtual void OnConnectionClosed(TcpSocket* connection) = 0;

    virtual void SetPutFileCallback(PutFileCallback callback) = 0;
    virtual void SetGetFileCallback(GetFileCallback callback) = 0;
    virtual void SetBlockCallback(BlockCallback callback) = 0;
    virtual void SetTransferProgressCallback(ProgressCallback callback) = 0;

    // Empty result: the root is set. Peers' paths are confined to it; with
    // no root every file operation and transfer a peer asks for is refused.
    virtual std::string SetStorageRootPath(std::string path) = 0;
    virtual std::string GetStorageRootPath() = 0;
    virtual void SetTransferCount(uint64_t count) = 0;
    virtual void SetTransferInterval(uint64_t milliseconds) = 0;
    virtual uint64_t GetTransferInterval() = 0;
    // Returns the block size in force (Base64 characters per block).
    virtual uint64_t SetBlockSize(uint64_t size) = 0;
    virtual uint64_t GetBlockSize() = 0;

    // Queue uploads or downloads of each (local, remote) pair to or from each
    // device; always true.
    virtual bool PutFile(const std::vector<std::string>& devices, const FilePairs& files, uint64_t blockSize,
                         CompletionCallback completion) = 0;
    virtual bool GetFile(const std::vector<std::string>& devices, const FilePairs& files, uint64_t blockSize,
                         CompletionCallback completion) = 0;
    // Cancels the running transfers of that device and remote path.
    virtual void CancelTransfer(const std::string& device, const std::string& remotePath) = 0;
};

} // namespace Quintrel
