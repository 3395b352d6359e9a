#include "messages/MessageSignalData.h"

namespace Quintrel {

MessageSignalData::MessageSignalData(void* source, std::shared_ptr<TcpSocket> connection, bool reliable,
                                     Message* message)
    : _source(source), _connection(std::move(connection)), _reliable(reliable), _message(message)
{
}

MessageSignalData::MessageSignalData(void* source, std::shared_ptr<TcpSocket> connection, bool reliable,
                                     const std::string&, Message* message)
    : MessageSignalData(source, std::move(connection), reliable, message)
{
}

MessageSignalData::~MessageSignalData() = default;

MessageSignalData::MessageSignalData(MessageSignalData&& other) noexcept = default;
MessageSignalData& MessageSignalData::operator=(MessageSignalData&& other) noexcept = default;

void MessageSignalData::ReplaceCommand(Message* message)
{
    // Handing back the message already owned must not delete it.
    if (message != _message.get())
        _message.reset(message);
}

} // namespace Quintrel
