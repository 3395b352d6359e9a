#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace XModel::testsupport {

// The host's side of the message link, on a thread of its own that drains
// the request queue as a host does:
// - "connect": finds the named device beside the asking one
//   (libContextFindSibling), gives each end a connection id of the router's
//   sign, tells the named device with libOnAccept and the asking one with
//   libOnConnection. A name registered with addRemote is reached over TCP
//   on 127.0.0.1 instead, in another process whose router listens for its
//   device. A name that finds nothing gets libOnConnectionError;
// - "send": hands the bytes to the other end with libOnRouteMessage, or
//   writes them to the other process as one length-prefixed frame;
// - "close": libOnClose to both ends (to the own end, and the other process
//   sees its stream end); a TCP link whose stream the other process ended
//   gets libOnClose at its end and is open no more;
// - "removed": closes every link of the device, then libOnCloseAll.
// Each request is kept as a line (HostRequestLines) for the test to read.
//
// One router at a time per process: the host callback carries no context.
class LinkRouter {
public:
    static constexpr std::int32_t kNoSuchDevice = 2;

    // Ids are 1, 2, 3, ... times the sign: positive ids carry the binary
    // form of records, negative ones the JSON form.
    explicit LinkRouter(std::int32_t sign = 1);
    ~LinkRouter();
    LinkRouter(const LinkRouter&) = delete;
    LinkRouter& operator=(const LinkRouter&) = delete;

    void addRemote(const std::string& name, std::uint16_t port);
    // Takes TCP links for the device from other processes; each stream
    // begins with a frame naming the asking device. The port, or 0.
    std::uint16_t listen(std::int32_t device);
    // Waits until a TCP link has ended from the other side.
    bool waitRemoteEnded(std::chrono::milliseconds limit);

    std::vector<std::string> requests() const;
    // The requests of the device that begin with the prefix ("connect").
    std::size_t count(std::int32_t device, const std::string& prefix) const;
    // Links open now.
    std::size_t links() const;

private:
    struct End {
        std::int32_t device;
        std::int32_t connection;
        friend bool operator<(const End& a, const End& b)
        {
            return std::pair(a.device, a.connection) < std::pair(b.device, b.connection);
        }
    };
    struct Remote {
        int fd = -1;
        std::thread reader;
    };
    static void hear(std::int32_t kind, std::int32_t device, std::int32_t connection, const char* data,
                     std::int32_t length);
    // The bytes are the host queue's, routed from where they lie.
    void route(std::int32_t kind, std::int32_t device, std::int32_t connection, std::string_view data);
    void connect(std::int32_t device, const std::string& name);
    void connectRemote(std::int32_t device, const std::string& name, std::uint16_t port);
    void addLink(const End& end, int fd);
    void close(End end);
    void accept();
    void read(End end, int fd);

    std::int32_t sign_;
    // Guards the link tables and the id counter: the router's thread and
    // the acceptor both make links.
    mutable std::mutex linksMutex_;
    std::int32_t next_ = 1;
    std::map<End, End> peers_;
    std::map<End, std::unique_ptr<Remote>> remotes_;
    std::map<std::string, std::uint16_t> remotePorts_;
    // Readers of TCP links the other side ended, to be joined.
    std::vector<std::thread> ended_;

    mutable std::mutex mutex_;
    std::condition_variable remoteEnded_;
    std::size_t endedRemotes_ = 0;
    std::vector<std::string> heard_;

    int listenFd_ = -1;
    std::int32_t listenDevice_ = 0;
    std::thread acceptor_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace XModel::testsupport
