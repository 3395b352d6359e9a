#pragma once

#include "Link/ValueWithMembers.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace XModel {

// The device side of the message link: executes the requests other parties
// send to the device. Called only by the device queue's handlers, on the
// device's worker thread with the device's mutex held.
class IServerAdapter {
public:
    virtual ~IServerAdapter() = default;
    // Asks the host to close the connection; false when the request could not
    // be queued.
    virtual bool close(std::int32_t connection) = 0;
    virtual void onClose(std::int32_t connection) = 0;
    virtual void onAccept(std::int32_t connection, std::string source) = 0;
    virtual void get(std::int32_t connection, const std::string& path, std::int32_t format) = 0;
    virtual void set(std::int32_t connection, const std::string& path, std::int32_t format,
                     const ValueWithMembers& value) = 0;
    virtual void subscribe(std::int32_t connection, const std::string& path, std::int32_t format) = 0;
    virtual void unsubscribe(std::int32_t connection, const std::string& path, std::int32_t format) = 0;
    virtual void exec(std::int32_t connection, const std::string& path, const std::string& command,
                      const MDString& args) = 0;
    virtual void listFiles(std::int32_t connection, const std::string& path) = 0;
    virtual void deleteFile(std::int32_t connection, const std::string& path) = 0;
    virtual void getFile(std::int32_t connection, const std::string& path, const std::string& state,
                         std::uint64_t blocksize) = 0;
    virtual void putFile(std::int32_t connection, const std::string& path, const std::string& state,
                         std::uint64_t length, std::uint64_t blocksize) = 0;
    virtual void block(std::int32_t connection, std::uint64_t blockno, const MBlock& data) = 0;
    virtual void blockRsp(std::int32_t connection, std::uint64_t blockno, const std::string& error) = 0;
};

class IClientEventHandler;
class ParameterClient;

// The device's client side: through it the device's model objects reach
// parameters, commands and files of other devices by device name, and it
// hears the replies to its own requests, the values other devices publish
// to it and the host's connection events. Every operation runs with the
// device's mutex held.
class IClientAdapter {
public:
    virtual ~IClientAdapter() = default;
    // One handle per path text while it lives, e.g. "//amp/Level".
    virtual std::shared_ptr<ParameterClient> getParameterClient(const std::string& path) = 0;
    // Handlers are not owned; one that is added twice is held once.
    virtual void addEventHandler(IClientEventHandler* handler) = 0;
    virtual void removeEventHandler(IClientEventHandler* handler) = 0;
    virtual void notifyDiscoveryService(bool available) = 0;
    // Hands the text (another device's name) to the host.
    virtual void requestDevice(const std::string& text) = 0;
    virtual void closeConnection(std::int32_t connection) = 0;
    virtual void releasePath(const std::string& path) = 0;

    // Requests on a connection to another device; connection 0 defers them
    // until the device's connection exists.
    virtual void get(std::int32_t connection, const std::string& path, std::int32_t format) = 0;
    virtual void set(std::int32_t connection, const std::string& path, std::int32_t format,
                     const ValueWithMembers& value) = 0;
    virtual void subscribe(std::int32_t connection, const std::string& path, std::int32_t format) = 0;
    virtual void unsubscribe(std::int32_t connection, const std::string& path, std::int32_t format) = 0;
    virtual void exec(std::int32_t connection, const std::string& path, const std::string& command,
                      const MDString& args) = 0;
    virtual void getFile(std::int32_t connection, const std::string& path, std::uint64_t blocksize) = 0;
    virtual void putFile(std::int32_t connection, const std::string& path, std::uint64_t blocksize) = 0;
    virtual void listFiles(std::int32_t connection, const std::string& path) = 0;
    virtual void deleteFile(std::int32_t connection, const std::string& path) = 0;

    // What arrives: replies, publishes and host events, from the queue's
    // handlers; file blocks from the server side, for connections on which
    // it has no transfer of its own.
    virtual void handleGetResponse(std::int32_t connection, const std::string& path, std::int32_t format,
                                   const ValueWithMembers& value) = 0;
    virtual void handleSetResponse(std::int32_t connection, const std::string& path, std::int32_t format,
                                   const ValueWithMembers& value) = 0;
    virtual void handleSubscribeResponse(std::int32_t connection, const std::string& path, std::int32_t format,
                                         const ValueWithMembers& value) = 0;
    virtual void handleUnsubscribeResponse(std::int32_t connection, const std::string& path, std::int32_t format) = 0;
    virtual void handleExecResponse(std::int32_t connection, const std::string& error) = 0;
    virtual void handlePublish(std::int32_t connection, const std::string& path, std::int32_t format,
                               const ValueWithMembers& value) = 0;
    virtual void handleClose(std::int32_t connection) = 0;
    virtual void handleConnection(std::int32_t connection, const std::string& destination) = 0;
    virtual void handleConnectionError(const std::string& destination, std::int32_t error) = 0;
    virtual void handleDeviceDiscovery(const std::string& device, bool added) = 0;
    virtual void handleGetFileResponse(std::int32_t connection, std::uint64_t length, std::uint64_t blocksize,
                                       const std::string& error) = 0;
    virtual void handlePutFileResponse(std::int32_t connection, std::uint64_t blocksize, const std::string& error) = 0;
    virtual void handleBlock(std::int32_t connection, std::uint64_t blockno, const MBlock& data) = 0;
    virtual void handleBlockResponse(std::int32_t connection, std::uint64_t blockno, const std::string& error) = 0;
    virtual void handleListFilesResponse(std::int32_t connection, const std::string& path, const MDString& files,
                                         const std::string& error) = 0;
    virtual void handleDeleteFileResponse(std::int32_t connection, const std::string& error) = 0;
};

// What the device queue needs of the device it serves. The sides are asked
// for anew at every record; either may be absent.
class ILinkDevice {
public:
    virtual ~ILinkDevice() = default;
    virtual std::string linkName() const = 0;
    // The mutex the C interface also holds while an export works on the
    // device, so exports and the worker never run on it at once.
    virtual std::recursive_mutex& linkMutex() = 0;
    virtual void linkTick(std::int32_t milliseconds) = 0;
    virtual IServerAdapter* serverAdapter() = 0;
    virtual IClientAdapter* clientAdapter() = 0;
};

} // namespace XModel
