#pragma once

#include "Storage/testsupport/TempFolder.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace XModel::testsupport {

// The other process of the two-process link tests (xintercom_link_peer,
// found beside the running test program): started with the arguments, it
// listens for its device on 127.0.0.1 and tells its port. Killed, if it
// still runs, when this goes. Its temporary folder is one of this object's,
// removed after the peer ended: a killed peer cannot remove its own.
class PeerProcess {
public:
    // With `controlled` the peer takes lines on its standard input (see
    // LinkPeer.cpp) and ends when that input ends.
    explicit PeerProcess(const std::vector<std::string>& arguments, bool controlled = false);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // 0 when it told none.
    std::uint16_t port() const { return port_; }
    // One line on its standard input; false when it could not be written.
    bool tell(const std::string& line);
    // Ends its input, which ends a controlled peer.
    void endInput();
    // Ends it at once, as a crash would, without its own closing.
    void kill();
    // Its exit status once it has ended: 128 + the signal when a signal
    // ended it.
    int wait();

private:
    TempFolder temporary_{"xintercom-peer"};
    pid_t pid_ = -1;
    int input_ = -1;
    std::uint16_t port_ = 0;
    int status_ = -1;
};

} // namespace XModel::testsupport
