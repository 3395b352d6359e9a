#pragma once

#include "messages/MD5Digest.h"
#include "services/BackgroundDigest.h"
#include "messages/MessageForwardInfo.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quintrel {

class TcpSocket;

// An open file descriptor that closes itself.
class TransferFile {
public:
    TransferFile() = default;
    explicit TransferFile(int fd) : _fd(fd) {}
    TransferFile(TransferFile&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    TransferFile& operator=(TransferFile&& other) noexcept
    {
        if (this != &other) {
            Close();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    TransferFile(const TransferFile&) = delete;
    TransferFile& operator=(const TransferFile&) = delete;
    ~TransferFile() { Close(); }

    bool IsOpen() const { return _fd >= 0; }
    int Fd() const { return _fd; }
    // False when the system reported an error on close (a write that did
    // not reach the disk).
    bool Close()
    {
        if (_fd < 0)
            return true;
        const bool ok = ::close(_fd) == 0;
        _fd = -1;
        return ok;
    }

private:
    int _fd = -1;
};

using TransferCompletion = std::function<void(bool, std::string&)>;

// Where one endpoint of a transfer stands; each state says what this side
// waits for. The sessions (UploadSession, DownloadSession) move endpoints
// between them; a reply that the state does not wait for is unexpected.
//
//   requester:        Queued -> Opening -> Open -> ... -> Closing -> (removed)
//   requester upload: Open -> BlockOut -> Open ... -> LastBlockOut -> Drained -> Closing
//   requester download: Open (blocks arrive) -> Closing
//   server upload:    Receiving -> (the peer's closing request)
//   server download:  BlockOut ... -> LastBlockOut -> Drained -> (the peer's closing request)
//
// Any state ends with the loss of the connection or a time-out.
enum class TransferState : uint8_t {
    Queued,       // requester: waits in the queue for its activation
    Opening,      // requester: the opening request is out, its reply awaited
    Open,         // requester: open; an upload waits for its other devices, a download for blocks
    Receiving,    // server of an upload: takes blocks until the peer's closing request
    BlockOut,     // source: a block with data is out, its acknowledgement awaited
    LastBlockOut, // source: the empty block that ends the data is out
    Drained,      // source: the empty block was acknowledged
    Halted,       // server of a download: the receiver stopped the data before its end
    ErrorOut,     // server of a download: a block carrying only an error is out
    Closing,      // this side's closing request is out, its reply awaited
};

// True in the states in which a request of this side awaits its reply.
constexpr bool AwaitsReply(TransferState state)
{
    return state == TransferState::Opening || state == TransferState::BlockOut ||
           state == TransferState::LastBlockOut || state == TransferState::ErrorOut || state == TransferState::Closing;
}

// Holds a connection's transfer mark while it lives; endpoints on the same
// connection share one.
class TransferMark;

// One peer of a transfer.
struct TransferEndpoint {
    std::string deviceId;   // requester: the device asked; server: empty
    std::string filePath;   // requester download: its temporary file; server: the target
    std::string remotePath; // requester: the path on the device
    TransferCompletion completion;
    std::shared_ptr<TcpSocket> connection;
    std::shared_ptr<TransferMark> mark; // requester: from the opening to the end
    MessageForwardInfo forwardInfo;     // requester: routing to the device
    TransferState state = TransferState::Queued;
    // A cancel asked for from outside (the application, or the peer's
    // "cancelputfile"); it takes effect at the endpoint's next exchange.
    bool canceled = false;
    // Why this side gave up on the endpoint (a closing request with an
    // error went out, or received data could not be stored); empty while
    // all is well.
    std::string failure;
    MD5Digest digest;    // requester download: over the received bytes
    uint64_t byteCount = 0;
    TransferFile output;
    double lastPercent = 0;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
};

// A received block, decoded, until it is stored.
struct ReceivedBlock {
    // In one of the job's block buffers.
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    bool held = false;  // bytes wait to be stored
    bool whole = true;  // false: the text was not whole Base64 or too long
    void Clear()
    {
        size = 0;
        held = false;
        whole = true;
    }
};

// One file moved in one direction, to or from one or more peers.
struct TransferJob {
    enum Direction : int32_t { Upload = 0, Download = 1 };

    std::string localPath;
    std::string checksum;
    // The next block's line, built while the one before it is written; its
    // buffer comes back from the connection once that line is out.
    std::string preparedLine;
    // The bytes of the last received block, decoded once into one of the
    // block buffers.
    ReceivedBlock received;
    Direction direction = Upload;
    std::vector<TransferEndpoint> endpoints;
    MD5Digest digest;
    uint64_t blockSize = 0;
    uint64_t rawBlockSize = 0;
    // Base64 characters one received block may hold; 0: the block size.
    uint64_t receiveLimit = 0;
    uint64_t preparedBytes = 0;
    uint64_t totalLength = 0;
    uint64_t byteCount = 0;
    uint64_t nextBlock = 1;
    TransferFile input;
    bool server = false; // created by a peer's opening request
    // Server of an upload: the data goes here and is renamed over the
    // target only once length and checksum have matched.
    std::string tempPath;
    // The raw bytes of the blocks read or received, which the digest hashes
    // where they are; two take turns for all of a file's blocks.
    DigestBuffers blockBuffers;
    // Hashes the sent or received bytes while the transfer goes on; made
    // with the first block. Last, so that it ends before the buffers and
    // digests it reads.
    std::unique_ptr<BackgroundDigest> hasher;
};

// The largest "data" a received block of the job may carry.
inline uint64_t ReceiveLimit(const TransferJob& job) { return job.receiveLimit ? job.receiveLimit : job.blockSize; }

// Whether the endpoint's transfer has begun, as its notifications tell it:
// a requester once the opening was accepted, a server once the data ended
// or a closing request went either way.
bool Begun(const TransferJob& job, const TransferEndpoint& endpoint);

} // namespace Quintrel
