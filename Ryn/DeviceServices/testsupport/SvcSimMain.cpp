// svc-sim: a device's VoIP and media-player services on loopback TCP for the live tests. Each
// connection is one service channel; every line either way is a JSON object
// {"kind", "name", "context", "payload"}: "request" from the channel,
// "response" or "error" back. The first output line is the bound port.
//
// Answers: "MakeCall" -> call status 5; "AnswerCall" -> 4; "EndCall" -> 0;
// "Ring" (a test's own request, {"callerid"}) -> the caller id, then status
// 3; "SendCommand" -> "SendCommandRsp" with "command" "init"; "SetPlay" ->
// "SetPlayRsp" and "AsyncPlaybackRsp" with status 0 for its slot;
// "SetStop" -> "SetStopRsp" with status 2; the ethernet trigger's
// "Connect" {"type", "ipAddr", "port"} opens a real TCP or UDP socket to a
// loopback peer (any other address is refused), "Send" writes the message
// on it and "Disconnect" closes it, each answered {"connectId", "status",
// "error"} with the errno as status: a send that fails on a TCP link
// answers 32, the broken-link code, whatever the errno; any other
// request -> its name with "Rsp" and an empty "error". Lines beyond 64 KiB
// and lines that are no such object close the connection.

#include "Ryn/DeviceServices/JsonArchive.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLineCap = 65536;

std::string simLine(const char* kind, const std::string& name, std::int32_t context, const std::string& payload)
{
    Json::Value v(Json::objectValue);
    v["kind"] = kind;
    v["name"] = name;
    v["context"] = context;
    v["payload"] = payload;
    return sdi::compactText(v);
}

struct TriggerLink {
    int fd = -1;
    bool tcp = true;
};
std::map<std::int32_t, TriggerLink> triggerLinks;
std::int32_t nextLinkId = 1;

std::string triggerAnswer(const char* name, std::int32_t context, std::int32_t id, int status, const std::string& error)
{
    Json::Value r(Json::objectValue);
    r["connectId"] = id;
    r["status"] = status;
    r["error"] = error;
    return simLine("response", name, context, sdi::compactText(r));
}

// The answer of an ethernet-trigger request, or empty for another name.
std::string triggerRequest(const std::string& name, std::int32_t context, const std::string& payload)
{
    std::string type, address, message;
    std::int32_t port = 0, id = 0;
    try {
        sdi::JsonCppInput in = sdi::JsonCppInput::parse(payload);
        if (name == "Connect") {
            in.readString("type", type);
            in.readString("ipAddr", address);
            in.readNamed("port", port);
        } else {
            in.readNamed("connectId", id);
            if (name == "Send")
                in.readString("message", message);
        }
    } catch (const std::exception& e) {
        return triggerAnswer((name + "Rsp").c_str(), context, id, EINVAL, e.what());
    }
    if (name == "Connect") {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1 || (ntohl(peer.sin_addr.s_addr) >> 24) != 127)
            return triggerAnswer("ConnectRsp", context, 0, EACCES, "only loopback peers: " + address);
        const bool tcp = type != "udp";
        const int fd = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            return triggerAnswer("ConnectRsp", context, 0, error, std::strerror(error));
        }
        const std::int32_t linkId = nextLinkId++;
        triggerLinks[linkId] = {fd, tcp};
        return triggerAnswer("ConnectRsp", context, linkId, 0, "");
    }
    const auto link = triggerLinks.find(id);
    if (link == triggerLinks.end())
        return triggerAnswer((name + "Rsp").c_str(), context, id, EBADF, "no such connection");
    if (name == "Disconnect") {
        ::close(link->second.fd);
        triggerLinks.erase(link);
        return triggerAnswer("DisconnectRsp", context, id, 0, "");
    }
    if (::send(link->second.fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) {
        const int error = errno;
        return triggerAnswer("SendRsp", context, id, link->second.tcp ? 32 : error, std::strerror(error));
    }
    return triggerAnswer("SendRsp", context, id, 0, "");
}

std::string answer(const std::string& name, std::int32_t context, const std::string& payload)
{
    if (name == "Connect" || name == "Send" || name == "Disconnect")
        return triggerRequest(name, context, payload);
    const auto status = [&](int s) {
        return simLine("response", "GetCallStatusRsp", context, "{\"status\":" + std::to_string(s) + "}");
    };
    if (name == "MakeCall")
        return status(5);
    if (name == "AnswerCall")
        return status(4);
    if (name == "EndCall")
        return status(0);
    if (name == "Ring") {
        std::string caller;
        try {
            sdi::JsonCppInput::parse(payload).readString("callerid", caller);
        } catch (const std::exception&) {
        }
        Json::Value id(Json::objectValue);
        id["callerid"] = caller;
        return simLine("response", "GetCallerIDRsp", context, sdi::compactText(id)) + status(3);
    }
    if (name == "SetPlay" || name == "SetStop") {
        std::int32_t id = 0, slot = 0;
        try {
            sdi::JsonCppInput in = sdi::JsonCppInput::parse(payload);
            in.readNamed("objectuniqueid", id);
            if (name == "SetPlay")
                in.readNamed("slotid", slot);
        } catch (const std::exception&) {
        }
        Json::Value r(Json::objectValue);
        r["objectuniqueid"] = id;
        r["error"] = "";
        if (name == "SetStop") {
            r["stop"] = true;
            r["playbackstatus"] = 2;
            return simLine("response", "SetStopRsp", context, sdi::compactText(r));
        }
        r["play"] = true;
        r["slotid"] = slot;
        r["playbackstatus"] = 0;
        const std::string played = simLine("response", "SetPlayRsp", context, sdi::compactText(r));
        r.removeMember("play");
        r["playbackcomplete"] = true;
        return played + simLine("response", "AsyncPlaybackRsp", context, sdi::compactText(r));
    }
    if (name == "SendCommand")
        return simLine("response", "SendCommandRsp", context, "{\"command\":\"init\",\"error\":\"\"}");
    return simLine("response", name + "Rsp", context, "{\"error\":\"\"}");
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the connection stays open.
bool handleLine(int fd, const std::string& line)
{
    try {
        sdi::JsonCppInput in = sdi::JsonCppInput::parse(line);
        std::string kind, name, payload;
        std::int32_t context = 0;
        in.readString("kind", kind);
        in.readString("name", name);
        in.readNamed("context", context);
        in.readString("payload", payload);
        if (kind != "request")
            return false;
        return writeAll(fd, answer(name, context, payload));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::listen(listener, 16) != 0)
        return 1;
    socklen_t len = sizeof self;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&self), &len);
    std::printf("%u\n", static_cast<unsigned>(ntohs(self.sin_port)));
    std::fflush(stdout);

    std::map<int, std::string> pending;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto& [fd, text] : pending)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if ((fds[0].revents & POLLIN) != 0) {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c >= 0)
                pending[c];
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            const int fd = fds[i].fd;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            bool open = n > 0;
            std::string& text = pending[fd];
            if (open)
                text.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; open && (end = text.find('\n')) != std::string::npos;) {
                const std::string line = text.substr(0, end);
                text.erase(0, end + 1);
                open = handleLine(fd, line);
            }
            if (text.size() > kLineCap)
                open = false;
            if (!open) {
                ::close(fd);
                pending.erase(fd);
            }
        }
    }
}
