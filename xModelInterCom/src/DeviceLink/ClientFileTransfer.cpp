#include "DeviceLink/ClientFileTransfer.h"

#include "DeviceLink/LinkFileBlocks.h"
#include "DeviceLink/LinkSend.h"
#include "Storage/DataBlockProvider.h"

#include <algorithm>
#include <iostream>
#include <type_traits>

namespace XModel {

namespace {

ICMessagePtr getFileRequest(std::string path, const char* state, std::uint64_t blocksize)
{
    auto request = std::make_shared<ICMessageGetFile>();
    request->path = std::move(path);
    request->state = state;
    request->blocksize = blocksize;
    return request;
}

ICMessagePtr putFileRequest(std::string path, const char* state, std::uint64_t length, std::uint64_t blocksize)
{
    auto request = std::make_shared<ICMessagePutFile>();
    request->path = std::move(path);
    request->state = state;
    request->length = length;
    request->blocksize = blocksize;
    return request;
}

} // namespace

ClientFileTransfer::ClientFileTransfer(Direction direction, DataBlockProvider* store, std::string path,
                                       std::uint64_t blocksize, Sender send)
    : direction_(direction), store_(store), path_(std::move(path)), requestedBlockSize_(blocksize),
      send_(std::move(send))
{
}

ClientFileTransfer::~ClientFileTransfer() = default;

ClientFileTransfer::Outcome ClientFileTransfer::start()
{
    if (stage_ != Stage::Idle)
        return std::nullopt;
    if (store_ == nullptr)
        return finish(FileError::kNoProvider);
    if (requestedBlockSize_ == 0)
        return finish(FileError::kBadBlockSize);
    if (path_.empty())
        return finish(FileError::kPathNotFound);
    if (direction_ == Direction::Get) {
        stage_ = Stage::Begun;
        send_(getFileRequest(path_, "begin", requestedBlockSize_));
        return std::nullopt;
    }
    try {
        source_ = std::make_unique<WatchedReadBlock>(*store_, path_);
    } catch (const std::exception&) {
        return finish(FileError::kPathNotFound);
    }
    const std::uint64_t size = source_->size();
    remaining_ = size;
    blockSize_ = std::min(requestedBlockSize_, size);
    stage_ = Stage::Begun;
    send_(putFileRequest(path_, "begin", size, requestedBlockSize_));
    return std::nullopt;
}

ClientFileTransfer::Outcome ClientFileTransfer::handle(const ICMessage& record)
{
    Outcome outcome;
    visitLinkRecord(record, [&](const auto& r) {
        using Kind = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<Kind, ICMessageGetFileRsp>)
            outcome = handleGetFileResponse(r.length, r.blocksize, r.error);
        else if constexpr (std::is_same_v<Kind, ICMessagePutFileRsp>)
            outcome = handlePutFileResponse(r.blocksize, r.error);
        else if constexpr (std::is_same_v<Kind, ICMessageBlock>)
            outcome = handleBlock(r.blockno, r.data);
        else if constexpr (std::is_same_v<Kind, ICMessageBlockRsp>)
            outcome = handleBlockResponse(r.blockno, r.error);
    });
    return outcome;
}

ClientFileTransfer::Outcome ClientFileTransfer::handleGetFileResponse(std::uint64_t length, std::uint64_t blocksize,
                                                                      const std::string& error)
{
    if (direction_ != Direction::Get || stage_ == Stage::Idle || stage_ == Stage::Ended)
        return std::nullopt;
    if (length != 0) {
        if (stage_ != Stage::Begun)
            return std::nullopt;
        if (length > kMaxLinkFileLength)
            return abandon(FileError::kTooLarge);
        remaining_ = length;
        blockSize_ = blocksize;
        // Within the cap: the bytes are gathered once, without regrowing.
        received_.reserve(static_cast<std::size_t>(length));
        stage_ = Stage::Moving;
        return std::nullopt;
    }
    if (failure_)
        return finish(*failure_);
    if (!error.empty())
        return finish(error);
    switch (stage_) {
    case Stage::Begun: return finish(store()); // an empty file
    case Stage::Ending: return finish(lengthMismatch_ ? std::string(FileError::kLengthMismatch) : store());
    default: return finish(FileError::kLengthMismatch); // closed before its end marker
    }
}

ClientFileTransfer::Outcome ClientFileTransfer::handleBlock(std::uint64_t blockno, const MBlock& data)
{
    if (direction_ != Direction::Get || stage_ != Stage::Moving)
        return std::nullopt;
    if (data.empty()) {
        // The end marker, whatever its number.
        lengthMismatch_ = received_.size() != remaining_;
        stage_ = Stage::Ending;
        send_(std::make_shared<ICMessageBlockRsp>(0));
        sendEnd();
        return std::nullopt;
    }
    if (data.size() > remaining_ - received_.size())
        return abandon(FileError::kLengthMismatch);
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    received_.insert(received_.end(), bytes, bytes + data.size());
    ++nextBlock_;
    send_(std::make_shared<ICMessageBlockRsp>(blockno));
    return std::nullopt;
}

ClientFileTransfer::Outcome ClientFileTransfer::handlePutFileResponse(std::uint64_t blocksize,
                                                                      const std::string& error)
{
    if (direction_ != Direction::Put)
        return std::nullopt;
    switch (stage_) {
    case Stage::Begun:
        if (!error.empty())
            return finish(error);
        if (remaining_ == 0) {
            stage_ = Stage::Ending;
            sendEnd();
            return std::nullopt;
        }
        // The other side's block size holds when it is below the one asked
        // for; a 0 would send empty blocks for ever.
        if (blocksize != 0 && blocksize < blockSize_)
            blockSize_ = blocksize;
        stage_ = Stage::Moving;
        return sendNextBlock();
    case Stage::Moving: return error.empty() ? std::nullopt : finish(error);
    case Stage::Ending: return finish(failure_ ? *failure_ : error);
    default: return std::nullopt;
    }
}

ClientFileTransfer::Outcome ClientFileTransfer::handleBlockResponse(std::uint64_t, const std::string&)
{
    if (direction_ != Direction::Put || stage_ != Stage::Moving)
        return std::nullopt;
    if (remaining_ > 0)
        return sendNextBlock();
    stage_ = Stage::Ending;
    sendEnd();
    return std::nullopt;
}

ClientFileTransfer::Outcome ClientFileTransfer::connectionClosed()
{
    if (stage_ == Stage::Ended)
        return std::nullopt;
    return finish(FileError::kConnectionClosed);
}

ClientFileTransfer::Outcome ClientFileTransfer::sendNextBlock()
{
    const auto want = static_cast<std::uint32_t>(std::min(blockSize_, remaining_));
    // The record's data is the buffer of the chunk.
    auto chunk = std::make_shared<ICMessageBlock>();
    chunk->blockno = nextBlock_;
    chunk->data.resize(want);
    std::uint32_t got = 0;
    try {
        got = std::min(source_->read(reinterpret_cast<char*>(chunk->data.data()), want), want);
    } catch (const std::exception& e) {
        // The local block changed under the copy: the other side is told
        // to stop and keeps its old block, since its bytes fall short.
        std::cout << "putfile read failed! " << path_ << ": " << e.what() << std::endl;
        return abandon(FileError::kPathNotFound);
    }
    chunk->data.resize(got);
    ++nextBlock_;
    remaining_ -= got;
    send_(chunk);
    return std::nullopt;
}

void ClientFileTransfer::sendEnd()
{
    if (direction_ == Direction::Get)
        send_(getFileRequest(std::string(), "end", 0));
    else
        send_(putFileRequest(std::string(), "end", 0, 0));
}

// The outcome waits for the other side's answer to the "end", so that no
// later transfer on the connection takes that answer for its own.
ClientFileTransfer::Outcome ClientFileTransfer::abandon(const char* why)
{
    failure_ = why;
    stage_ = Stage::Ending;
    source_.reset();
    sendEnd();
    return std::nullopt;
}

std::string ClientFileTransfer::store()
{
    return store_->replaceBlock(path_, std::move(received_)) ? std::string() : std::string(FileError::kPathNotFound);
}

ClientFileTransfer::Outcome ClientFileTransfer::finish(std::string outcome)
{
    stage_ = Stage::Ended;
    source_.reset();
    received_.clear();
    received_.shrink_to_fit();
    return outcome;
}

ClientTransferStarter fileTransferStarter(std::int32_t device, std::function<DataBlockProvider*()> store)
{
    return [device, store = std::move(store)](ClientTransfer::Kind kind, std::int32_t connection,
                                              const std::string& localPath, std::uint64_t blocksize,
                                              std::string& error) -> std::unique_ptr<ClientTransfer> {
        auto transfer = std::make_unique<ClientFileTransfer>(
            kind == ClientTransfer::Kind::GetFile ? ClientFileTransfer::Direction::Get
                                                  : ClientFileTransfer::Direction::Put,
            store(), localPath, blocksize,
            [device, connection](const ICMessagePtr& record) { sendLinkRecord(device, connection, record); });
        if (const ClientFileTransfer::Outcome outcome = transfer->start()) {
            error = *outcome;
            return nullptr;
        }
        return transfer;
    };
}

} // namespace XModel
