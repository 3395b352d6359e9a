#include "DeviceLink/SimulationServerAdapter.h"

#include "Address/LocalObjectAddress.h"
#include "Console/QuintrelPathUtils.h"
#include "Exceptions/XModelException.h"
#include "Host/HostRequest.h"
#include "DeviceLink/LinkFileBlocks.h"
#include "DeviceLink/LinkSend.h"
#include "Records/ModelAccessRecords.h"
#include "Structure/Devices/DesignCost.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"
#include "Storage/DataBlockProvider.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <list>
#include <vector>

namespace XModel {

namespace {

enum PathKind { PathNothing = 0, PathObject = 1, PathParameter = 2, PathAttribute = 3 };

constexpr const char* kPathUnknown = "path-unknown";
constexpr const char* kWriteOnly = "is-write-only";
constexpr const char* kReadOnly = "is-read-only";
constexpr const char* kNotParameter = "path-not-parameter";

constexpr const char* kSubscriptionLimit = "subscription-limit";

constexpr StringFormat kValueText{0, 6, StringFormat::StripZeros};

// A bound the device's top object may set as a property, else its default;
// a value that is no number, or a negative one, keeps the default.
std::uint64_t deviceSetting(const Device& device, const char* name, std::uint64_t fallback)
{
    return numericTopSetting(device, name, fallback);
}

// One parameter read in a link value format; an unknown format leaves the
// default value. A write-only parameter answers its error word, so neither a
// read nor a publish of it throws.
AnyValue readParameter(ParameterBase& parameter, std::int32_t format)
{
    if (parameter.isWriteOnly())
        return AnyValue(MString(kWriteOnly));
    switch (format) {
    case FormatVariant: return parameter.getAnyValue(internalAdminAddress, {.notifyRead = true});
    case FormatNorm: return AnyValue(parameter.getNormalized(internalAdminAddress, {.notifyRead = true}));
    case FormatNumber: return AnyValue(parameter.getNumber(internalAdminAddress, {.notifyRead = true}));
    case FormatString:
        return AnyValue(
            MString(parameter.toString(internalAdminAddress, Interop::defaultTextFormat(), {.notifyRead = true})));
    default: return AnyValue();
    }
}

ModelPath extended(const ModelPath& path, const std::string& segment)
{
    ModelPath out = path;
    out.segments.push_back(segment);
    return out;
}

template <class Reply>
std::shared_ptr<Reply> replyTo(const std::string& path, std::int32_t format)
{
    auto reply = std::make_shared<Reply>();
    reply->path = path;
    reply->format = format;
    return reply;
}

std::shared_ptr<ICMessageGetFileRsp> getFileReply(std::uint64_t length, std::uint64_t blocksize)
{
    auto reply = std::make_shared<ICMessageGetFileRsp>();
    reply->length = length;
    reply->blocksize = blocksize;
    return reply;
}

std::shared_ptr<ICMessagePutFileRsp> putFileReply(std::uint64_t blocksize, std::string error)
{
    auto reply = std::make_shared<ICMessagePutFileRsp>();
    reply->blocksize = blocksize;
    reply->error = std::move(error);
    return reply;
}

std::shared_ptr<ICMessageBlockRsp> blockReply(std::uint64_t blockno, std::string error)
{
    auto reply = std::make_shared<ICMessageBlockRsp>(blockno);
    reply->error = std::move(error);
    return reply;
}

} // namespace

// One file transfer of a connection. A read sends the block chunk by chunk,
// one chunk per acknowledgement, each read straight into the bytes that
// carry it; a write gathers the bytes until its end.
struct SimulationServerAdapter::FileTransfer {
    bool writing = false;
    std::string path;
    // Reads.
    std::uint64_t nextBlock = 1;
    std::uint64_t blockSize = 0;
    std::uint64_t remaining = 0;
    std::unique_ptr<WatchedReadBlock> source;
    // Writes.
    std::uint64_t length = 0;
    std::vector<char> received;
    bool overflowed = false;
};

SimulationServerAdapter::SimulationServerAdapter(Device& device, std::int32_t handle)
    : device_(&device), handle_(handle)
{
    device.addDeviceListener(this);
}

SimulationServerAdapter::~SimulationServerAdapter()
{
    transfers_.clear();
    if (device_ != nullptr)
        device_->removeDeviceListener(this);
}

void SimulationServerAdapter::setDataBlockProvider(DataBlockProvider* provider)
{
    transfers_.clear();
    readsEnded_.clear();
    blocks_ = provider;
}

IClientAdapter* SimulationServerAdapter::clientSide() const
{
    auto* link = dynamic_cast<ILinkDevice*>(device_);
    return link == nullptr ? nullptr : link->clientAdapter();
}

QuintrelPathUtils& SimulationServerAdapter::paths()
{
    if (!paths_)
        paths_ = std::make_unique<QuintrelPathUtils>(*device_);
    return *paths_;
}

bool SimulationServerAdapter::close(std::int32_t connection)
{
    return enqueueHostRequestClose(handle_, connection);
}

void SimulationServerAdapter::onAccept(std::int32_t connection, std::string source)
{
    accepted_[connection] = std::move(source);
}

void SimulationServerAdapter::onClose(std::int32_t connection)
{
    transfers_.erase(connection);
    readsEnded_.erase(connection);
    if (accepted_.erase(connection) == 0)
        return;
    subscriptions_.removeConnection(connection);
}

ValueWithMembers SimulationServerAdapter::readValue(const std::string& path, std::int32_t format)
{
    ValueWithMembers out;
    switch (paths().getPathKind(path)) {
    case PathObject: readObjectMembers(paths().findObject(path), ModelPath(), out.members); break;
    case PathParameter: out.value = readParameter(paths().findParameter(path), format); break;
    case PathAttribute: {
        std::string text = "attribute not found";
        try {
            paths().getParameterAttributeText(path, text);
        } catch (const std::exception&) {
            text = "attribute not found";
        }
        out.value = AnyValue(MString(text));
        break;
    }
    default: out.value = AnyValue(MString(kPathUnknown)); break;
    }
    return out;
}

void SimulationServerAdapter::readObjectMembers(ModelObject& object, const ModelPath& relative,
                                                std::map<std::string, AnyValue>& out)
{
    for (ModelObject* child : object.getChildren())
        readObjectMembers(*child, extended(relative, child->getName()), out);
    for (ParameterBase* parameter : object.getParameters()) {
        const std::string name = extended(relative, parameter->getName()).toString(true);
        out[name] = parameter->isWriteOnly() ? AnyValue(MString(kWriteOnly))
                                             : parameter->getAnyValue(internalAdminAddress, {.notifyRead = true});
    }
}

AnyValue SimulationServerAdapter::writeParameter(ParameterBase& parameter, std::int32_t format, const AnyValue& value)
{
    if (parameter.isReadOnly())
        return AnyValue(MString(kReadOnly));
    switch (format) {
    case FormatVariant: parameter.setFromAnyValue(value, internalAdminAddress, {.notify = true}); break;
    case FormatNorm: parameter.setFromNormalized(value.as<double>(), internalAdminAddress, {.notify = true}); break;
    case FormatNumber: parameter.setFromNumber(value.as<double>(), internalAdminAddress, {.notify = true}); break;
    case FormatString:
        parameter.setFromString(value.toString(kValueText), internalAdminAddress, {.notify = true});
        break;
    default: return value;
    }
    return readParameter(parameter, format);
}

ValueWithMembers SimulationServerAdapter::writeValue(const std::string& path, std::int32_t format,
                                                     const ValueWithMembers& value)
{
    ValueWithMembers out = value;
    switch (paths().getPathKind(path)) {
    case PathNothing: return ValueWithMembers(kPathUnknown);
    case PathObject: writeObjectMembers(ModelPath(path), format, out.members); break;
    case PathParameter: out.value = writeParameter(paths().findParameter(path), format, value.value); break;
    default: break;
    }
    return out;
}

void SimulationServerAdapter::writeObjectMembers(const ModelPath& path, std::int32_t format,
                                                 std::map<std::string, AnyValue>& members)
{
    for (auto& [name, value] : members) {
        const std::string memberPath = extended(path, name).toString();
        switch (paths().getPathKind(memberPath)) {
        case PathNothing: value = AnyValue(MString(kPathUnknown)); break;
        case PathObject: value = AnyValue(MString(kNotParameter)); break;
        case PathParameter: value = writeParameter(paths().findParameter(memberPath), format, value); break;
        default: break;
        }
    }
}

void SimulationServerAdapter::get(std::int32_t connection, const std::string& path, std::int32_t format)
{
    if (!serves(connection))
        return;
    auto reply = replyTo<ICMessageGetRsp>(path, format);
    reply->value = readValue(path, format);
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::set(std::int32_t connection, const std::string& path, std::int32_t format,
                                  const ValueWithMembers& value)
{
    if (!serves(connection))
        return;
    auto reply = replyTo<ICMessageSetRsp>(path, format);
    reply->value = writeValue(path, format, value);
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::subscribe(std::int32_t connection, const std::string& path, std::int32_t format)
{
    if (!serves(connection))
        return;
    auto reply = replyTo<ICMessageSubscribeRsp>(path, format);
    reply->value = readValue(path, format);
    const AnyValue unknown{MString(kPathUnknown)};
    // A format no read knows is answered as a get in it (nothing read) and
    // never kept: its publishes would carry nothing.
    const bool knownFormat = format >= FormatVariant && format <= FormatString;
    if (knownFormat && (reply->value.value.getTypeId() != unknown.getTypeId() || reply->value.value != unknown)) {
        // Each entry is one more publish of every change: a peer repeating
        // one subscribe, in one format or in many, would make a single
        // change send without end.
        const ModelPath at(path);
        const std::uint64_t most =
            deviceSetting(*device_, kMaxDuplicateSubscriptionsSetting, kDefaultMaxDuplicateSubscriptions);
        if (subscriptions_.count(at, connection) >= most)
            reply->value = ValueWithMembers(AnyValue(MString(kSubscriptionLimit)));
        else
            subscriptions_.add(at, connection, format);
    }
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::unsubscribe(std::int32_t connection, const std::string& path, std::int32_t format)
{
    if (!serves(connection))
        return;
    // Only this connection's own entry goes: another peer's subscription to
    // the same path stays.
    subscriptions_.remove(ModelPath(path), connection, format);
    sendICMessage(handle_, connection, replyTo<ICMessageUnsubscribeRsp>(path, format));
}

std::string SimulationServerAdapter::runExecCommand(const std::string& name, const MDString& args)
{
    ModelObject& root = device_->getRootObject();
    if (!root.hasCommand(name, internalAdminAddress))
        return "error: unknown command";
    try {
        ExecCommand& command = root.getCommand(name, internalAdminAddress);
        std::vector<AnyValue> arguments;
        const auto& declared = command.getArgumentDefinitions();
        for (std::size_t i = 0; i < declared.size() && i < args.size(); ++i) {
            AnyValue argument(static_cast<ValueTypeId>(declared[i].type));
            argument.fromString(args[i]);
            arguments.push_back(std::move(argument));
        }
        AnyValue result;
        const bool succeeded = command.execute(arguments, result, LocalObjectAddress(1));
        const std::string text = result.toString(kValueText);
        return succeeded ? text : "error: " + text;
    } catch (const XModelException& e) {
        std::cout << "executeCmd exception! " << e.what() << std::endl;
        return std::string("error: ") + e.what();
    }
}

void SimulationServerAdapter::exec(std::int32_t connection, const std::string&, const std::string& command,
                                   const MDString& args)
{
    if (!serves(connection))
        return;
    auto reply = std::make_shared<ICMessageExecRsp>();
    reply->error = runExecCommand(command, args);
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::listFiles(std::int32_t connection, const std::string& path)
{
    if (!serves(connection))
        return;
    auto reply = std::make_shared<ICMessageListFileRsp>();
    std::list<DataBlockEntry> entries;
    if (blocks_ == nullptr) {
        reply->error = FileError::kNoProvider;
    } else if (blocks_->listBlocks(entries, path)) {
        reply->path = path;
        for (const DataBlockEntry& entry : entries)
            reply->files.push_back(entry.name);
    } else {
        reply->error = FileError::kListingNotFound;
    }
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::deleteFile(std::int32_t connection, const std::string& path)
{
    if (!serves(connection))
        return;
    auto reply = std::make_shared<ICMessageDeleteFileRsp>();
    if (blocks_ == nullptr)
        reply->error = FileError::kNoProvider;
    else if (!blocks_->hasDataBlock(path))
        reply->error = FileError::kPathNotFound;
    else
        blocks_->deleteDataBlock(path);
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::getFile(std::int32_t connection, const std::string& path, const std::string& state,
                                      std::uint64_t blocksize)
{
    if (!serves(connection))
        return;
    if (state == "begin") {
        beginRead(connection, path, blocksize);
        return;
    }
    if (state != "end") {
        sendICMessage(handle_, connection, std::make_shared<ICMessageGetFileRsp>(FileError::kUnknownState));
        return;
    }
    // "end" drops a transfer of either direction; after a read's end marker
    // the transfer is already gone and the "end" only closes the exchange.
    if (transfers_.erase(connection) == 0 && readsEnded_.erase(connection) == 0) {
        sendICMessage(handle_, connection, std::make_shared<ICMessageGetFileRsp>(FileError::kNoTransfer));
        return;
    }
    readsEnded_.erase(connection);
    sendICMessage(handle_, connection, getFileReply(0, 0));
}

void SimulationServerAdapter::beginRead(std::int32_t connection, const std::string& path, std::uint64_t blocksize)
{
    const char* refusal = nullptr;
    if (transfers_.count(connection) != 0)
        refusal = FileError::kInProgress;
    else if (blocks_ == nullptr)
        refusal = FileError::kNoProvider;
    else if (blocksize == 0)
        refusal = FileError::kBadBlockSize;
    if (refusal != nullptr) {
        sendICMessage(handle_, connection, std::make_shared<ICMessageGetFileRsp>(refusal));
        return;
    }
    readsEnded_.erase(connection);
    auto transfer = std::make_unique<FileTransfer>();
    transfer->path = path;
    try {
        transfer->source = std::make_unique<WatchedReadBlock>(*blocks_, path);
    } catch (const std::exception&) {
        sendICMessage(handle_, connection, std::make_shared<ICMessageGetFileRsp>(FileError::kPathNotFound));
        return;
    }
    const std::uint64_t size = transfer->source->size();
    transfer->remaining = size;
    transfer->blockSize = std::min(blocksize, size);
    FileTransfer& running = *transfer;
    transfers_[connection] = std::move(transfer);
    sendICMessage(handle_, connection, getFileReply(size, blocksize));
    continueRead(connection, running, 1);
}

void SimulationServerAdapter::continueRead(std::int32_t connection, FileTransfer& transfer,
                                           std::uint64_t acknowledged)
{
    if (transfer.remaining > 0) {
        const auto want = static_cast<std::uint32_t>(std::min(transfer.blockSize, transfer.remaining));
        // The chunk is read straight into the bytes handed to the host: on a
        // binary connection that is its only copy on this side.
        std::uint32_t got = 0;
        std::string frame;
        try {
            frame = encodeBlockRecord(connection, transfer.nextBlock, want, [&](std::string& out, std::uint32_t n) {
                got = std::min(transfer.source->readAppend(out, n), n);
            });
        } catch (const std::exception& e) {
            // The block changed under the transfer (emptied, deleted): the
            // peer hears that the read ended without the rest.
            std::cout << "getfile read failed! " << transfer.path << ": " << e.what() << std::endl;
            transfers_.erase(connection);
            sendICMessage(handle_, connection, std::make_shared<ICMessageGetFileRsp>(FileError::kPathNotFound));
            return;
        }
        transfer.remaining -= got;
        enqueueHostRequestSend(handle_, connection, std::move(frame));
        ++transfer.nextBlock;
        return;
    }
    if (acknowledged == 0)
        return;
    // Everything was sent: the end marker closes the read, so a new "begin"
    // on the connection works even when the peer never sends "end".
    transfers_.erase(connection);
    readsEnded_.insert(connection);
    sendICMessage(handle_, connection, std::make_shared<ICMessageBlock>());
}

void SimulationServerAdapter::blockRsp(std::int32_t connection, std::uint64_t blockno, const std::string& error)
{
    const auto found = transfers_.find(connection);
    if (found == transfers_.end()) {
        // The acknowledgement of a read's end marker is the last word of it.
        if (blockno == 0 && readsEnded_.count(connection) != 0)
            return;
        if (IClientAdapter* client = clientSide())
            client->handleBlockResponse(connection, blockno, error);
        return;
    }
    if (!found->second->writing)
        continueRead(connection, *found->second, blockno);
}

void SimulationServerAdapter::putFile(std::int32_t connection, const std::string& path, const std::string& state,
                                      std::uint64_t length, std::uint64_t blocksize)
{
    if (!serves(connection))
        return;
    if (state == "end") {
        const auto found = transfers_.find(connection);
        if (found == transfers_.end()) {
            sendICMessage(handle_, connection, putFileReply(0, FileError::kNoTransfer));
            return;
        }
        const std::unique_ptr<FileTransfer> transfer = std::move(found->second);
        transfers_.erase(found);
        finishWrite(connection, *transfer);
        return;
    }
    const char* refusal = nullptr;
    if (state != "begin")
        refusal = FileError::kUnknownState;
    else if (transfers_.count(connection) != 0)
        refusal = FileError::kInProgress;
    else if (blocks_ == nullptr)
        refusal = FileError::kNoProvider;
    else if (blocksize == 0)
        refusal = FileError::kBadBlockSize;
    else if (path.empty())
        refusal = FileError::kPathNotFound;
    else if (length > kMaxLinkFileLength)
        refusal = FileError::kTooLarge;
    else if (!storeTakes(path, length, true, connection))
        refusal = FileError::kStoreFull;
    if (refusal != nullptr) {
        sendICMessage(handle_, connection, putFileReply(0, refusal));
        return;
    }
    readsEnded_.erase(connection);
    auto transfer = std::make_unique<FileTransfer>();
    transfer->writing = true;
    transfer->path = path;
    transfer->length = length;
    transfers_[connection] = std::move(transfer);
    sendICMessage(handle_, connection, putFileReply(blocksize, std::string()));
}

void SimulationServerAdapter::finishWrite(std::int32_t connection, FileTransfer& transfer)
{
    std::string error;
    if (transfer.writing) {
        const std::size_t received = transfer.received.size();
        if (transfer.overflowed || transfer.received.size() != transfer.length)
            error = FileError::kLengthMismatch;
        else if (blocks_ != nullptr && !storeTakes(transfer.path, received, false, connection))
            error = FileError::kStoreFull;
        else if (blocks_ == nullptr || !blocks_->replaceBlock(transfer.path, std::move(transfer.received)))
            error = FileError::kPathNotFound;
        if (!error.empty())
            std::cout << "putfile not stored! " << transfer.path << ": " << error << ", " << received << " of "
                      << transfer.length << " bytes" << std::endl;
    }
    sendICMessage(handle_, connection, putFileReply(0, std::move(error)));
}

bool SimulationServerAdapter::storeTakes(const std::string& path, std::uint64_t bytes, bool running,
                                         std::int32_t connection)
{
    const std::uint64_t most = deviceSetting(*device_, kMaxFileStoreBytesSetting, kDefaultMaxFileStoreBytes);
    if (bytes > most)
        return false;
    std::uint64_t held = bytes;
    std::list<DataBlockEntry> entries;
    // An in-memory store lists every block for the empty name.
    if (blocks_->listBlocks(entries, std::string())) {
        for (const DataBlockEntry& entry : entries)
            if (entry.name != path)
                held += entry.size;
    }
    if (running) {
        for (const auto& [other, transfer] : transfers_)
            if (other != connection && transfer->writing)
                held += transfer->length;
    }
    return held <= most;
}

void SimulationServerAdapter::block(std::int32_t connection, std::uint64_t blockno, const MBlock& data)
{
    const auto found = transfers_.find(connection);
    if (found == transfers_.end()) {
        if (IClientAdapter* client = clientSide())
            client->handleBlock(connection, blockno, data);
        return;
    }
    FileTransfer& transfer = *found->second;
    std::string error;
    if (!transfer.writing) {
        error = FileError::kNoTransfer;
    } else if (data.size() > transfer.length - transfer.received.size()) {
        // More than announced: nothing more is kept, and the end refuses
        // the copy.
        transfer.overflowed = true;
        error = FileError::kLengthMismatch;
    } else {
        const auto* bytes = reinterpret_cast<const char*>(data.data());
        transfer.received.insert(transfer.received.end(), bytes, bytes + data.size());
    }
    sendICMessage(handle_, connection, blockReply(blockno, std::move(error)));
}

void SimulationServerAdapter::onDeviceParameterChanged(Device& device, ModelObject&, ParameterBase& parameter,
                                                       bool changed, const GlobalAddress&)
{
    if (&device != device_ || !changed || subscriptions_.size() == 0)
        return;
    const ModelPath path(parameter.getPath());
    const std::string text = path.toString(true);
    subscriptions_.forEachMatch(path, [&](const LinkSubscriptions::Entry& entry) {
        auto publish = replyTo<ICMessagePublish>(text, entry.format);
        publish->value = ValueWithMembers(readParameter(parameter, entry.format));
        sendICMessage(handle_, entry.connection, publish);
    });
}

void SimulationServerAdapter::onDeviceNameChanged(Device& device, const std::string&, const std::string& newName)
{
    if (&device != device_)
        return;
    try {
        ParameterBase* name =
            device.getRootObject().findParameterByPath("/configuration/device/name", internalAdminAddress);
        if (name != nullptr)
            name->setFromString(newName, internalAdminAddress, {.notify = true});
    } catch (const XModelException&) {
    }
}

void SimulationServerAdapter::onDeviceDestroyed(Device& device)
{
    if (&device == device_) {
        device_ = nullptr;
        paths_.reset();
    }
}

} // namespace XModel
