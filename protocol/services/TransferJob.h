#pragma once

#include "messages/MD5Digest.h"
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

// One peer of a transfer.
struct TransferEndpoint {
    std::string deviceId;   // requester: the device asked; server: empty
    std::string filePath;   // requester download: its temporary file; server: the target
    std::string remotePath; // requester: the path on the device
    TransferCompletion completion;
    std::shared_ptr<TcpSocket> connection;
    MessageForwardInfo forwardInfo; // requester: routing to the device
    bool begun = false;
    bool awaitingReply = false;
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

// One file moved in one direction, to or from one or more peers.
struct TransferJob {
    enum Direction : int32_t { Upload = 0, Download = 1 };

    std::string localPath;
    std::string checksum;
    std::string preparedLine;
    std::string receivedData;
    Direction direction = Upload;
    std::vector<TransferEndpoint> endpoints;
    MD5Digest digest;
    uint64_t blockSize = 0;
    uint64_t rawBlockSize = 0;
    uint64_t preparedBytes = 0;
    uint64_t totalLength = 0;
    uint64_t byteCount = 0;
    uint64_t nextBlock = 1;
    TransferFile input;
    bool server = false;
    bool dataEnded = false;   // source: the empty block went out
    bool closingSent = false; // requester upload: "putfile" "end" went out
    // Server of an upload: the data goes here and is renamed over the
    // target only once length and checksum have matched.
    std::string tempPath;
};

} // namespace Quintrel
