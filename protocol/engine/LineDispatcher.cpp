#include "engine/LineDispatcher.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveredDevice.h"
#include "discovery/IDiscoveryService.h"
#include "engine/ServiceRegistry.h"
#include "messages/AsciiCase.h"
#include "messages/CommandWords.h"
#include "messages/ErrorReply.h"
#include "messages/Message.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageSignalData.h"
#include "services/IFileTransferService.h"
#include "transport/LineFramer.h"
#include "transport/LineSender.h"
#include "transport/LineText.h"
#include "transport/TcpSocket.h"
#include "transport/UdpSocket.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <sstream>

namespace Quintrel {

namespace {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads the routing header at the start of line into info; the rest of the
// line, trimmed. Only the header is copied.
std::string_view PullHeader(MessageForwardInfo& info, std::string_view line)
{
    const std::size_t length = LineFramer::RoutingHeaderLength(line);
    if (length == 0)
        return line;
    info.PullHeader(std::string(line.substr(0, length)));
    line.remove_prefix(length);
    const auto first = line.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

} // namespace

LineDispatcher::LineDispatcher(ServiceRegistry& services, LineSender& sender, MessageSignalMap& words,
                               const QuintrelLoggable& log)
    : _services(services), _sender(sender), _words(words), _log(log)
{
}

std::shared_ptr<TcpSocket> LineDispatcher::ReturnRouteOf(const std::shared_ptr<TcpSocket>& target,
                                                     const std::string& hop)
{
    // A connection whose senders are all answered or forgotten keeps the
    // last of them, as the connection's own return route.
    if (!_returnRoutes.Holds(target))
        return target->ReturnRoute();
    return _returnRoutes.Take(target, hop, NowMs());
}

bool LineDispatcher::GateRefuses(const Packet& packet, const std::string& command) const
{
    if (packet.isReply || !_services.Discovery() || !_services.Discovery()->HasVerificationCode())
        return false;
    if (packet.reliableTransport)
        return !(packet.connHandle && packet.connHandle->Authenticated()) && !CommandWords::PassesGateUnauthenticated(command, GateExemptOnConnection);
    return !CommandWords::PassesGateUnauthenticated(command, GateExemptAsDatagram);
}

void LineDispatcher::DispatchPacket(Packet& packet)
{
    MessageForwardInfo info;
    const std::string_view line = PullHeader(info, packet.data);
    const std::string dest = info.ImmediateDestination();
    std::string_view word;
    // The body as it stands on the line: it is cut at its "\r" where it is
    // read (HandleHere).
    std::string_view body;
    Quintrel::SplitCommandWord(line, word, body, packet.lineFeedFree);
    if (word.empty())
        return;
    const std::string command(word);
    if (!_services.Discovery()) {
        info.ReversePaths();
        SendErrorReply(packet, command, "No discovery service", info);
        return;
    }
    const std::string own = _services.Discovery()->DeviceName();
    if (!dest.empty() && dest != own) {
        info.ReversePaths();
        SendErrorReply(packet, command, "Message is misrouted", info);
        return;
    }
    info.SetDeviceName(own);
    // While a code is held, nothing but the words that lead to
    // authentication is acted on: not passed on, not echoed, not delivered.
    if (GateRefuses(packet, command)) {
        info.ReversePaths();
        SendErrorReply(packet, command, "Not authenticated", info);
        return;
    }
    const MessageCreateFunction factory = MessageFactoryMap::Find(command);
    std::string next;
    if (info.TransitionTargetToSource(next))
        PassOn(packet, info, std::string(line), command, next, factory);
    else
        HandleHere(packet, info, line, command, body, factory);
}

void LineDispatcher::PassOn(Packet& packet, MessageForwardInfo& info, const std::string& line,
                            const std::string& command, const std::string& next, MessageCreateFunction factory)
{
    if (!packet.connHandle) {
        LogWarning(_log, "QN7849W No message source TcpSocket");
        return;
    }
    std::shared_ptr<TcpSocket> target;
    if (packet.isReply) {
        target = ReturnRouteOf(packet.connHandle, next);
        if (!target) {
            LogWarning(_log, "QN7850W No return route for reply");
            return;
        }
    } else {
        auto device = _services.Discovery()->GetDeviceList()->FindDeviceByName(next);
        if (!device) {
            LogWarning(_log, "QN7851W No device found for target name", next);
            RefusePassingOn(packet, info, command, "Device not found");
            return;
        }
        target = device->GetConnection(false);
        if (!target) {
            LogWarning(_log, "QN7852W target device is not connected", next);
            RefusePassingOn(packet, info, command, "Device not connected");
            return;
        }
    }
    if (!factory) {
        LogError(_log, "QN7853E Message factory failed");
        if (!packet.isReply) {
            info.ReversePaths();
            SendErrorReply(packet, command, "Message factory failed", info);
        }
        return;
    }
    std::unique_ptr<Message> message(factory());
    if (!message) {
        LogError(_log, "QN7854E Message creation failed");
        if (!packet.isReply) {
            info.ReversePaths();
            SendErrorReply(packet, command, "Message creation failed", info);
        }
        return;
    }
    if (!packet.isReply) {
        // The name the reply will carry as its next device: the one the
        // request came from, behind this device's own.
        const auto& sources = info.Sources();
        const std::string hop = sources.size() > 1 ? sources[1] : std::string();
        const auto admission = _returnRoutes.Add(target, packet.connHandle, hop, NowMs());
        if (admission != ReturnRoutes::Admission::Added) {
            // The device has this many requests unanswered: it is not
            // taking more, as if it were not connected.
            if (admission == ReturnRoutes::Admission::RefusedFirst)
                LogWarning(_log, "QN7878W Too many requests waiting for replies from target device, refused",
                           next + ", " + std::to_string(_returnRoutes.Limit()) + " waiting");
            RefusePassingOn(packet, info, command, "Device not connected");
            return;
        }
        target->SetReturnRoute(packet.connHandle);
    }
    std::string error;
    message->FromNetworkFormat(!packet.isReply, line, error);
    message->SetIsReply(packet.isReply);
    message->SetMessageForwardInfo(info);
    _sender.SendMessage(target.get(), message.get(), !packet.isReply);
}

void LineDispatcher::HandleHere(Packet& packet, MessageForwardInfo& info, std::string_view lineView,
                                const std::string& word, std::string_view rest, MessageCreateFunction factory)
{
    if (!factory) {
        const std::string_view bodyView = BodyBeforeReturn(rest);
        std::string line(lineView);
        if (packet.isReply) {
            if (_lineCallback2)
                _lineCallback2(line);
            if (packet.connHandle && word == "unrecognized")
                packet.connHandle->SetWaitingForTls(false);
            return;
        }
        if (!packet.reliableTransport)
            return;
        std::string command = word;
        std::string body(bodyView);
        if (_lineCallback1) {
            _lineCallback1(line);
            Quintrel::SplitCommandLine(line, command, body);
        }
        info.ReversePaths();
        std::ostringstream answer;
        info.PutHeader(answer, false, command);
        answer << body << '\n';
        _sender.SendLineToSource(packet.source, answer.str(), false);
        return;
    }
    std::unique_ptr<Message> message(factory());
    if (!message) {
        LogError(_log, "QN7855E Message factory failed");
        info.ReversePaths();
        SendErrorReply(packet, word, "Message factory failed", info);
        return;
    }
    const std::string& command = word;
    message->SetIsReply(packet.isReply);
    // The transfer service is done with a message when it returns, so its
    // messages may view the line (and cut the body at its "\r" themselves);
    // every other handler gets copies.
    auto* ft = _services.GetFileTransferService();
    const bool toTransfers = ft && CommandWords::IsTransferRouted(command);
    std::string error;
    const bool filled = toTransfers
                            ? message->FromNetworkView(!packet.isReply, rest, error)
                            : message->FromNetworkFormat(!packet.isReply, std::string(BodyBeforeReturn(rest)), error);
    if (!filled) {
        LogDetail(_log, "QN7856I Bad message", error);
        info.ReversePaths();
        SendErrorReply(packet, command, error.empty() ? "Invalid message body" : error, info);
        return;
    }
    if (packet.reliableTransport && packet.isReply && packet.requestSentTicks != 0 &&
        packet.replyReceivedTicks != 0 && packet.replyReceivedTicks >= packet.requestSentTicks &&
        _services.Discovery()->GetDeviceList()) {
        if (auto device = _services.Discovery()->GetDeviceList()->FindDeviceBySocket(packet.source))
            device->RecordRoundTrip(packet.requestSentTicks, packet.replyReceivedTicks);
    }
    message->SetMessageForwardInfo(info);
    MessageSignalData data(static_cast<void*>(packet.source), packet.connHandle, packet.reliableTransport,
                           message.release());
    if (toTransfers) {
        ft->OnMessage(data);
        return;
    }
    auto entry = FindMessageSignalMapEntry(_words, command);
    if (entry._signal) {
        (*entry._signal)(data);
        return;
    }
    info.ReversePaths();
    SendErrorReply(packet, command, "No message signal data", info);
}

void LineDispatcher::RefusePassingOn(const Packet& packet, MessageForwardInfo& info, const std::string& command,
                                     const std::string& text)
{
    // The error goes back along the path the request came, written as if by
    // the device it was meant for and passed through this one.
    info.ReversePaths();
    std::string again;
    info.TransitionTargetToSource(again);
    SendErrorReply(packet, command, text, info);
}

void LineDispatcher::SendErrorReply(const Packet& packet, const std::string& command, const std::string& text,
                                    const MessageForwardInfo& info)
{
    if (packet.isReply)
        return;
    std::ostringstream os;
    info.PutHeader(os, false, command);
    os << ErrorReplyObject(text) << '\n';
    const std::string line = os.str();
    if (!packet.reliableTransport && !DatagramMayBeAnswered(packet.source, line.size(), true))
        return;
    _sender.SendLineToSource(packet.source, line, false);
}

bool LineDispatcher::DatagramMayBeAnswered(Socket* source, std::size_t bytes, bool error) const
{
    // A datagram's sender may be forged, so its answers are bounded (by the
    // discovery service, which holds the bounds); without one, none go.
    auto* discovery = _services.Discovery();
    return discovery && discovery->AdmitDatagramReply(source, bytes, error);
}

void LineDispatcher::OnOwnWord(MessageSignalData& data)
{
    Message* message = data.Command();
    if (!message)
        return;
    if (message->GetIsReply()) {
        const std::string word = message->CommandName();
        if ((word == "error" || word == "unrecognized") && data.ConnHandle())
            data.ConnHandle()->SetWaitingForTls(false);
        return;
    }
    const std::string line = message->Build(false);
    auto* source = static_cast<Socket*>(data.Source());
    if (!source)
        return;
    if (data.IsReliableTransport()) {
        if (auto* tcp = dynamic_cast<TcpSocket*>(source))
            tcp->SendData(line, false, false);
    } else if (auto* udp = dynamic_cast<UdpSocket*>(source)) {
        if (DatagramMayBeAnswered(source, line.size(), false))
            udp->SendDataTo(line, udp->RemoteAddress(), udp->RemotePort());
    }
}

} // namespace Quintrel
