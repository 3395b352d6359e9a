#pragma once

#include "DeviceLink/ClientTransfer.h"
#include "Link/ICMessage.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace XModel {

class DataBlockProvider;
class WatchedReadBlock;

// One file copy of a device's client side over one connection to another
// device. A getfile copies the other device's file into the local block of
// the same name; a putfile copies the local block to the other device. The
// transfer sends its records through the function it is given and is driven
// by the other side's records, handed to it one by one. Each of those calls
// returns the transfer's outcome when that record ended it: the empty text
// for a copy made, otherwise why it failed. An ended transfer ignores what
// still comes.
//
// A getfile gathers the bytes apart from the store and replaces the local
// block only when the other side closed the exchange without an error and
// the bytes received are the length it announced, so a broken copy leaves
// the old block whole. A putfile always closes with "end", an empty block
// too, so the other side stores what it received and answers for it. A
// transfer that gives up tells the other side with "end" and ends at its
// answer, so that answer cannot reach a later transfer on the connection.
//
// Thread contract: no lock of its own; used like the store it works on, on
// the owning device's worker with the device's mutex held.
class ClientFileTransfer final : public ClientTransfer {
public:
    enum class Direction { Get, Put };
    using Outcome = std::optional<std::string>;
    using Sender = std::function<void(const ICMessagePtr&)>;

    // The store must outlive the transfer.
    ClientFileTransfer(Direction direction, DataBlockProvider* store, std::string path, std::uint64_t blocksize,
                       Sender send);
    ~ClientFileTransfer();
    ClientFileTransfer(const ClientFileTransfer&) = delete;
    ClientFileTransfer& operator=(const ClientFileTransfer&) = delete;

    // Sends the opening request. The outcome when the transfer cannot begin
    // ("no data block provider", "invalid block size", "file path not
    // found"), with nothing sent.
    Outcome start();
    // One record of the other side on the transfer's connection, handed to
    // the operation of its kind below; other kinds are ignored.
    Outcome handle(const ICMessage& record);
    // The other side's records on the transfer's connection.
    Outcome handleGetFileResponse(std::uint64_t length, std::uint64_t blocksize, const std::string& error);
    Outcome handlePutFileResponse(std::uint64_t blocksize, const std::string& error);
    Outcome handleBlock(std::uint64_t blockno, const MBlock& data);
    Outcome handleBlockResponse(std::uint64_t blockno, const std::string& error);
    // The connection is gone: the transfer ends with "connection closed"
    // and leaves the local block as it was.
    Outcome connectionClosed();

    Direction direction() const { return direction_; }

    // The client side's feed, the calls above under its names.
    Kind kind() const override { return direction_ == Direction::Get ? Kind::GetFile : Kind::PutFile; }
    Outcome getFileResponse(std::uint64_t length, std::uint64_t blocksize, const std::string& error) override
    {
        return handleGetFileResponse(length, blocksize, error);
    }
    Outcome putFileResponse(std::uint64_t blocksize, const std::string& error) override
    {
        return handlePutFileResponse(blocksize, error);
    }
    Outcome block(std::uint64_t blockno, const MBlock& data) override { return handleBlock(blockno, data); }
    Outcome blockResponse(std::uint64_t blockno, const std::string& error) override
    {
        return handleBlockResponse(blockno, error);
    }
    const std::string& path() const { return path_; }
    bool ended() const { return stage_ == Stage::Ended; }

private:
    enum class Stage { Idle, Begun, Moving, Ending, Ended };

    Outcome finish(std::string outcome);
    // Tells the other side to stop; its answer ends the transfer with `why`.
    Outcome abandon(const char* why);
    Outcome sendNextBlock();
    void sendEnd();
    // The gathered bytes as the local block: the empty text, or why not.
    std::string store();

    Direction direction_;
    DataBlockProvider* store_;
    std::string path_;
    std::uint64_t requestedBlockSize_;
    Sender send_;
    Stage stage_ = Stage::Idle;
    std::uint64_t nextBlock_ = 1;
    std::uint64_t blockSize_ = 0;
    // A putfile's bytes not yet sent; a getfile's length announced.
    std::uint64_t remaining_ = 0;
    bool lengthMismatch_ = false;
    std::optional<std::string> failure_;
    // Gathered in the store's own form, so that a copy made hands its bytes
    // over instead of copying them again.
    std::vector<char> received_;
    std::unique_ptr<WatchedReadBlock> source_;
};

// The starter a device's client side begins its file transfers with: each
// works on the store `store` gives at its start and sends through the host
// queue as `device`.
ClientTransferStarter fileTransferStarter(std::int32_t device, std::function<DataBlockProvider*()> store);

} // namespace XModel
