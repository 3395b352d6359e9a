#pragma once

#include "messages/MessageSignalMap.h"
#include "messages/QntlExport.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "messages/ISignalObserver.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <map>
#include <string>

namespace Quintrel {

class Message;
class MessageSignalData;

// The one receiver of the word "list". Every list query shares the word; its
// "command" member names what is listed. The router turns each received
// "list" message into the class of that option and hands it to the service
// registered for it.
class QNTL_API ListCommandRouter : public IGiveMessageMapToMessageReceiver,
                                   public ISignalObserver<MessageSignalData> {
public:
    // Sends an error reply back where a list line came from. The engine
    // passes its own sending operation, so this layer stays free of sockets.
    using ReplySender = std::function<void(MessageSignalData& data, const Message& reply)>;

    explicit ListCommandRouter(ReplySender sendReply);
    ~ListCommandRouter() override;
    ListCommandRouter(const ListCommandRouter&) = delete;
    ListCommandRouter& operator=(const ListCommandRouter&) = delete;

    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override;
    // Maps an option (exact, case-sensitive) to its observer, replacing an
    // earlier one; nothing with a null argument. The observer is not owned.
    void AddListOption(const char* option, ISignalObserver<MessageSignalData>* observer);
    void OnSignal(MessageSignalData& data) override;

    // The signal the engine emits every received "list" line on.
    MessageSignal& ListSignal() { return _listSignal; }

private:
    void SendError(MessageSignalData& data, const std::string& text);

    ReplySender _sendReply;
    MessageSignal _listSignal;
    boost::signals2::connection _connection;
    MessageSignalMap _messageMap;
    std::map<std::string, ISignalObserver<MessageSignalData>*> _options;
};

} // namespace Quintrel
