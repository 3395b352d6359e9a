/*
 * Connects once in the constructor and starts a reader thread only if that worked; without a
 * connection send writes nothing and no handler is ever run. One mutex guards both handlers and
 * keeps sent lines whole, while the reader receives without holding it.
 */
#include "Ryn/DeviceServices/testsupport/SvcSimChannel.h"

#include "Ryn/DeviceServices/JsonArchive.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sditest {

SvcSimChannel::SvcSimChannel(std::uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0)
        reader_ = std::thread([this] { read(); });
}

SvcSimChannel::~SvcSimChannel()
{
    // Shutdown makes a blocked recv return, so the join can finish. The descriptor is closed only
    // after the join, because a closed number could be reused while the reader still receives on
    // it.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void SvcSimChannel::setErrorHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::move(handler);
}

void SvcSimChannel::setResponseHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = std::move(handler);
}

void SvcSimChannel::send(const std::string& command, std::int32_t context, const std::string& payload)
{
    Json::Value v(Json::objectValue);
    v["kind"] = "request";
    v["name"] = command;
    v["context"] = context;
    v["payload"] = payload;
    const std::string line = sdi::compactText(v);
    // Held over the whole loop so that lines sent by two threads do not mix. One call may take
    // only part of a line: if 60 of 100 bytes go first, the next pass sends the other 40.
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t done = 0; fd_ >= 0 && done < line.size();) {
        const ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void SvcSimChannel::read()
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        text.append(buffer, static_cast<std::size_t>(n));
        // One recv can bring several lines or part of one; whatever follows the last newline stays
        // in text until more bytes arrive.
        for (std::size_t end; (end = text.find('\n')) != std::string::npos;) {
            const std::string line = text.substr(0, end);
            text.erase(0, end + 1);
            std::string kind, name, payload;
            std::int32_t context = 0;
            try {
                sdi::JsonCppInput in = sdi::JsonCppInput::parse(line);
                in.readString("kind", kind);
                in.readString("name", name);
                in.readNamed("context", context);
                in.readString("payload", payload);
            } catch (const std::exception&) {
                return;
            }
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Copied under the lock and called outside it, so a handler may itself call send
                // or replace a handler without deadlock. Every kind but "error" goes to the
                // response handler.
                handler = kind == "error" ? error_ : response_;
            }
            if (handler)
                handler(name, context, payload);
            // Counted after the handler has returned, and also when none was installed.
            ++delivered_;
        }
    }
}

} // namespace sditest
