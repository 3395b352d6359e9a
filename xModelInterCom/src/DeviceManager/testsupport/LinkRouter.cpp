#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"

#include "DeviceManager/DeviceManager.h"
#include "Host/HostRequest.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkFrames.h"

#include <sys/socket.h>
#include <unistd.h>

namespace XModel::testsupport {

namespace {

LinkRouter* current = nullptr;

std::string nameOf(std::int32_t device)
{
    DeviceManager& manager = DeviceManager::instance();
    const auto held = manager.lock();
    ICDevice* found = manager.getDevice(device);
    return found == nullptr ? std::string() : found->getDeviceName();
}

} // namespace

LinkRouter::LinkRouter(std::int32_t sign) : sign_(sign < 0 ? -1 : 1)
{
    current = this;
    thread_ = std::thread([this] {
        while (!done_.load())
            libRouterRequestWaitFor(10, &hear);
    });
}

LinkRouter::~LinkRouter()
{
    done_.store(true);
    thread_.join();
    if (listenFd_ >= 0) {
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptor_.join();
        ::close(listenFd_);
    }
    std::vector<End> open;
    {
        std::lock_guard lock(linksMutex_);
        for (const auto& [end, remote] : remotes_)
            open.push_back(end);
    }
    for (const End& end : open)
        close(end);
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(linksMutex_);
        ended.swap(ended_);
    }
    for (std::thread& reader : ended)
        reader.join();
    current = nullptr;
}

void LinkRouter::addRemote(const std::string& name, std::uint16_t port)
{
    std::lock_guard lock(linksMutex_);
    remotePorts_[name] = port;
}

std::uint16_t LinkRouter::listen(std::int32_t device)
{
    std::uint16_t port = 0;
    listenFd_ = listenLoopback(port);
    if (listenFd_ < 0)
        return 0;
    listenDevice_ = device;
    acceptor_ = std::thread([this] { accept(); });
    return port;
}

bool LinkRouter::waitRemoteEnded(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return remoteEnded_.wait_for(lock, limit, [this] { return endedRemotes_ > 0; });
}

void LinkRouter::hear(std::int32_t kind, std::int32_t device, std::int32_t connection, const char* data,
                      std::int32_t length)
{
    if (kind == 0 || current == nullptr)
        return;
    {
        std::lock_guard lock(current->mutex_);
        current->heard_.push_back(std::to_string(device) + " " + hostRequestLine(kind, connection, data, length));
    }
    current->route(kind, device, connection, std::string_view(data, static_cast<std::size_t>(length)));
}

void LinkRouter::route(std::int32_t kind, std::int32_t device, std::int32_t connection, std::string_view data)
{
    switch (static_cast<HostRequestKind>(kind)) {
    case HostRequestKind::Connect: connect(device, std::string(data)); break;
    case HostRequestKind::Send: {
        std::lock_guard lock(linksMutex_);
        const End from{device, connection};
        if (const auto local = peers_.find(from); local != peers_.end())
            libOnRouteMessage(local->second.device, local->second.connection, data.data(),
                              static_cast<std::int32_t>(data.size()));
        else if (const auto remote = remotes_.find(from); remote != remotes_.end())
            writeFrame(remote->second->fd, data);
        break;
    }
    case HostRequestKind::Close: close(End{device, connection}); break;
    case HostRequestKind::DeviceRemoved: {
        std::vector<End> own;
        {
            std::lock_guard lock(linksMutex_);
            for (const auto& [end, other] : peers_)
                if (end.device == device)
                    own.push_back(end);
            for (const auto& [end, remote] : remotes_)
                if (end.device == device)
                    own.push_back(end);
        }
        for (const End& end : own)
            close(end);
        libOnCloseAll(device);
        break;
    }
    case HostRequestKind::Text: break;
    }
}

void LinkRouter::connect(std::int32_t device, const std::string& name)
{
    const std::int32_t peer = libContextFindSibling(device, name.c_str());
    std::uint16_t port = 0;
    {
        std::lock_guard lock(linksMutex_);
        const auto remote = remotePorts_.find(name);
        port = remote == remotePorts_.end() ? 0 : remote->second;
    }
    if (peer == 0 && port != 0) {
        connectRemote(device, name, port);
        return;
    }
    if (peer == 0) {
        libOnConnectionError(device, kNoSuchDevice, name.c_str());
        return;
    }
    End asking{};
    End named{};
    {
        std::lock_guard lock(linksMutex_);
        asking = End{device, sign_ * next_++};
        named = End{peer, sign_ * next_++};
        peers_[asking] = named;
        peers_[named] = asking;
    }
    // The named device hears of the link first, so that it serves the first
    // record the asking one sends.
    libOnAccept(named.device, named.connection, nameOf(device).c_str());
    libOnConnection(asking.device, asking.connection, name.c_str());
}

void LinkRouter::connectRemote(std::int32_t device, const std::string& name, std::uint16_t port)
{
    const int fd = connectLoopback(port);
    if (fd < 0 || !writeFrame(fd, nameOf(device))) {
        if (fd >= 0)
            ::close(fd);
        libOnConnectionError(device, kNoSuchDevice, name.c_str());
        return;
    }
    End asking{};
    {
        std::lock_guard lock(linksMutex_);
        asking = End{device, sign_ * next_++};
    }
    // The other process sends nothing before this device's first record,
    // so the reader may start before the device hears of the connection.
    addLink(asking, fd);
    libOnConnection(asking.device, asking.connection, name.c_str());
}

void LinkRouter::addLink(const End& end, int fd)
{
    // Listed before its reader starts: the device may answer the first
    // record it reads at once, and an answer on a link not listed yet would
    // be dropped.
    std::lock_guard lock(linksMutex_);
    auto& remote = remotes_[end];
    remote = std::make_unique<Remote>();
    remote->fd = fd;
    remote->reader = std::thread([this, end, fd] { read(end, fd); });
}

void LinkRouter::accept()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::string source;
        if (!readFrame(fd, source)) {
            ::close(fd);
            continue;
        }
        End named{};
        {
            std::lock_guard lock(linksMutex_);
            named = End{listenDevice_, sign_ * next_++};
        }
        // Accepted before the reader runs, so the first record finds it.
        libOnAccept(named.device, named.connection, source.c_str());
        addLink(named, fd);
    }
}

void LinkRouter::read(End end, int fd)
{
    std::string bytes;
    while (readFrame(fd, bytes))
        libOnRouteMessage(end.device, end.connection, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    libOnClose(end.device, end.connection);
    // The link is over: it is open no more, and the device, which heard so,
    // hears no second close of it. Unless a close of this end took it first,
    // its reader (this thread) is joined when the router goes.
    {
        std::lock_guard lock(linksMutex_);
        if (const auto open = remotes_.find(end); open != remotes_.end() && open->second->fd == fd) {
            ::close(fd);
            ended_.push_back(std::move(open->second->reader));
            remotes_.erase(open);
        }
    }
    {
        std::lock_guard lock(mutex_);
        ++endedRemotes_;
    }
    remoteEnded_.notify_all();
}

void LinkRouter::close(End end)
{
    std::unique_ptr<Remote> remote;
    End other{};
    bool local = false;
    {
        std::lock_guard lock(linksMutex_);
        if (const auto found = peers_.find(end); found != peers_.end()) {
            other = found->second;
            peers_.erase(found);
            peers_.erase(other);
            local = true;
        } else if (const auto open = remotes_.find(end); open != remotes_.end()) {
            remote = std::move(open->second);
            remotes_.erase(open);
        } else {
            return;
        }
    }
    libOnClose(end.device, end.connection);
    if (local) {
        libOnClose(other.device, other.connection);
        return;
    }
    // The other process sees its stream end and closes its own end.
    ::shutdown(remote->fd, SHUT_RDWR);
    remote->reader.join();
    ::close(remote->fd);
}

std::vector<std::string> LinkRouter::requests() const
{
    std::lock_guard lock(mutex_);
    return heard_;
}

std::size_t LinkRouter::count(std::int32_t device, const std::string& prefix) const
{
    const std::string start = std::to_string(device) + " " + prefix;
    std::size_t n = 0;
    for (const std::string& line : requests())
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

std::size_t LinkRouter::links() const
{
    std::lock_guard lock(linksMutex_);
    return peers_.size() / 2 + remotes_.size();
}

} // namespace XModel::testsupport
