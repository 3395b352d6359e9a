#include "messages/ListCommandRouter.h"

#include "messages/AsciiCase.h"
#include "messages/CommandWords.h"
#include "messages/ErrorReply.h"
#include "messages/ListCommand.h"
#include "messages/ListCommandDiscovered.h"
#include "messages/ListPresets.h"
#include "messages/ListPublishers.h"
#include "messages/MessageSignalData.h"
#include "messages/ICombineMessageSignalMaps.h"

#include <memory>

namespace Quintrel {

ListCommandRouter::ListCommandRouter(ReplySender sendReply) : _sendReply(std::move(sendReply))
{
    for (const CommandWord& row : CommandWords::All())
        if (row.owner == WordOwner::ListRouter)
            AddMessageSignalMapEntry(_messageMap,
                                     MessageSignalMapEntry(std::string(row.word), &_listSignal, row.create));
    _connection = _listSignal.connect([this](MessageSignalData& data) { OnSignal(data); });
}

ListCommandRouter::~ListCommandRouter()
{
    _connection.disconnect();
}

void ListCommandRouter::GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver)
{
    if (receiver == nullptr)
        return;
    for (const MessageSignalMapEntry& entry : ListMessageSignalMapEntries(_messageMap))
        receiver->AddEntry(entry);
}

void ListCommandRouter::AddListOption(const char* option, ISignalObserver<MessageSignalData>* observer)
{
    if (option == nullptr || observer == nullptr)
        return;
    _options[option] = observer;
}

void ListCommandRouter::SendError(MessageSignalData& data, const std::string& text)
{
    ErrorReply reply;
    reply.SetParameter("message", text.c_str());
    if (_sendReply)
        _sendReply(data, reply);
}

void ListCommandRouter::OnSignal(MessageSignalData& data)
{
    Message* received = data.GetCommand();
    if (received == nullptr || !EqualsIgnoreAsciiCase(received->CommandName(), "list"))
        return;
    const char* commandText = received->GetParameter("command");
    if (commandText == nullptr) {
        SendError(data, "command missing");
        return;
    }
    const std::string option = commandText;
    const auto it = _options.find(option);
    if (it == _options.end()) {
        SendError(data, "Unrecognized list option.");
        return;
    }

    std::unique_ptr<Message> routed;
    bool copyParameters = true;
    if (option == "discovered") {
        auto discovered = std::make_unique<ListCommandDiscovered>();
        if (received->GetIsReply()) {
            // The endpoints are in the received text, not in the parameters.
            const auto* list = dynamic_cast<const ListCommand*>(received);
            std::string error;
            discovered->FromNetworkFormat(false, list != nullptr ? list->SourceText() : std::string(), error);
            copyParameters = false;
        }
        routed = std::move(discovered);
    } else if (option == "publishers") {
        routed = std::make_unique<ListPublishers>();
    } else if (option == "presets") {
        routed = std::make_unique<ListPresets>();
    } else {
        return;
    }
    routed->SetIsReply(received->GetIsReply());
    // Kept so that the observer's reply to a routed line finds its way back.
    routed->SetMessageForwardInfo(received->GetMessageForwardInfo());

    if (copyParameters) {
        routed->SetParameter("command", option.c_str());
        const auto parameters = received->GetParameters();
        for (size_t i = 1; i < parameters.size(); ++i)
            routed->SetParameter(parameters[i].ParameterName().c_str(), parameters[i].ParameterValue(0));
    }

    ISignalObserver<MessageSignalData>* observer = it->second;
    data.ReplaceCommand(routed.release());
    observer->OnSignal(data);
}

} // namespace Quintrel
