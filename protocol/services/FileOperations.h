#pragma once

#include "services/ChecksumWorker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quintrel {

class QuintrelLoggable;

class ActiveTransfers;
class IDeviceState;
class IServiceEngine;
class Message;
class MessageForwardInfo;
class MessageSignalData;
class Socket;
class TcpSocket;

// The file operations of a device: "deletefile", "listfiles", "freespace",
// "mkdir", "rmdir" and "fwupdate". A server answers a peer's request, only
// ever on paths inside the storage root; a requester sends the request to a
// device (its reply goes to the handlers connected for the word).
//
// A listing's checksums are computed on a worker thread when its files are
// large; the reply is sent from the loop thread once they are known, and
// the asking connection delivers nothing further until then, so every
// other connection is served meanwhile and one connection's replies keep
// the order of its requests.
//
// Threads: requests are answered on the engine's loop thread; the senders
// may be called from any thread the engine's send allows. It takes no lock
// of its own: a delete ends the transfers of its connection through the
// given function, which takes the transfer lock. The destructor waits for
// the file the worker reads; a listing answered after it is dropped.
class FileOperations {
public:
    using EndTransfersOn = std::function<void(const TcpSocket* connection)>;

    // The most bytes of a listing's files that are read on the loop thread.
    static constexpr uint64_t InlineChecksumBytes = 1024 * 1024;

    FileOperations(IServiceEngine* engine, IDeviceState* deviceState, ActiveTransfers& transfers,
                   const QuintrelLoggable& log, EndTransfersOn endTransfersOn);
    ~FileOperations();
    FileOperations(const FileOperations&) = delete;
    FileOperations& operator=(const FileOperations&) = delete;

    // Answers the request when the word is a file operation's; false for
    // any other word.
    bool Answer(const std::string& word, MessageSignalData& data, Message& request);

    void SendDeleteFile(Socket* connection, const char* path, const MessageForwardInfo& info);
    void SendListFiles(Socket* connection, const char* path, const MessageForwardInfo& info);
    void SendFreeSpace(Socket* connection, const char* path, const MessageForwardInfo& info);
    void SendMkdir(Socket* connection, const char* path, const MessageForwardInfo& info);
    void SendRmdir(Socket* connection, const char* path, const MessageForwardInfo& info);
    void SendFirmwareUpdate(Socket* connection, const std::string& arguments, const MessageForwardInfo& info);

private:
    struct Alive;
    struct PendingListing;

    void HandleDelete(MessageSignalData& data, Message& request);
    void HandleListFiles(MessageSignalData& data, Message& request);
    // The files to hash for a listing, and how many bytes they hold.
    struct ToHash {
        std::vector<std::string> paths;
        uint64_t bytes = 0;
    };
    // The entries of the folder at `full` into the listing; the error's
    // text when the folder cannot be listed.
    std::string ListEntries(const std::string& full, PendingListing& pending, ToHash& toHash);
    // Answers the listing once its files are hashed: here when they are
    // few, else on the checksum worker while the connection waits.
    void AnswerWithChecksums(MessageSignalData& data, Message& request, std::shared_ptr<PendingListing> pending,
                             ToHash toHash);
    void HandleFreeSpace(MessageSignalData& data, Message& request);
    void HandleMkdir(MessageSignalData& data, Message& request);
    void HandleRmdir(MessageSignalData& data, Message& request);
    void HandleFirmwareUpdate(MessageSignalData& data, Message& request);
    static void FillChecksums(PendingListing& pending, ChecksumWorker::Checksums sums);
    // Fills in the checksums, sends the listing and lets its connection go on.
    void FinishListing(PendingListing& pending, ChecksumWorker::Checksums sums);
    // The socket a request came on, kept alive until its answer is sent.
    static std::shared_ptr<Socket> SharedSource(const MessageSignalData& data);
    // The confined path of a file operation, or the error text to answer.
    bool ResolveRequestPath(const char* path, std::string& full, std::string& error) const;
    const std::string& StorageRoot() const;

    IServiceEngine* _engine;
    IDeviceState* _deviceState;
    ActiveTransfers& _transfers;
    const QuintrelLoggable& _log;
    EndTransfersOn _endTransfersOn;
    std::shared_ptr<Alive> _alive;
    // Last, so that the worker has stopped before anything it reaches goes.
    ChecksumWorker _checksums;
};

} // namespace Quintrel
