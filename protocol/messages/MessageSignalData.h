#pragma once

#include "messages/Message.h"
#include "messages/QntlExport.h"

#include <memory>
#include <string>

namespace Quintrel {

class TcpSocket;

// One received message on its way through a word's signal: where the line
// came from and the message itself, which this record owns. Move-only, so
// that a message has exactly one owner.
class QNTL_API MessageSignalData {
public:
    MessageSignalData(void* source, std::shared_ptr<TcpSocket> connection, bool reliable, Message* message);
    // The text is accepted for callers that have the line at hand; it is not kept.
    MessageSignalData(void* source, std::shared_ptr<TcpSocket> connection, bool reliable, const std::string& text,
                      Message* message);
    ~MessageSignalData();

    MessageSignalData(MessageSignalData&& other) noexcept;
    MessageSignalData& operator=(MessageSignalData&& other) noexcept;
    MessageSignalData(const MessageSignalData&) = delete;
    MessageSignalData& operator=(const MessageSignalData&) = delete;

    // The socket object that received the line (opaque; the destination of an answer).
    void* Source() const { return _source; }
    // The TCP connection of the line; null for UDP.
    std::shared_ptr<TcpSocket> ConnHandle() const { return _connection; }
    bool IsReliableTransport() const { return _reliable; }

    Message* GetCommand() const { return _message.get(); }
    Message* Command() const { return _message.get(); }
    // Deletes the owned message and takes ownership of message instead.
    void ReplaceCommand(Message* message);

    bool Duplicate() const { return _duplicate; }
    void SetDuplicate() { _duplicate = true; }

private:
    void* _source = nullptr;
    std::shared_ptr<TcpSocket> _connection;
    bool _reliable = false;
    std::unique_ptr<Message> _message;
    bool _duplicate = false;
};

} // namespace Quintrel
