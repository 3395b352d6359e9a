#pragma once

#include "messages/MessageSignalMap.h"
#include "messages/QntlExport.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace Quintrel {

// The part of the system that acts on a word when it arrives. The engine
// and the list router sit in the transport and the message layer; the rest
// are services. Only names: nothing here includes their classes.
enum class WordOwner : uint8_t {
    Engine,
    ListRouter,
    Discovery,
    Subscriptions,
    EventSubscriptions,
    FolderNavigator,
    FolderModification,
    DeviceState,
    CommandInterface,
    FileTransfer,
};

// How an unauthenticated request may arrive and still be acted on while the
// device holds a verification code. Bits of CommandWord::gateExempt.
enum GateExemption : uint8_t {
    GateNotExempt = 0,
    // On a connection whose peer has not authenticated yet: the words that
    // lead to authentication.
    GateExemptOnConnection = 1,
    // As a datagram: discovery, which has to work before anyone can
    // authenticate.
    GateExemptAsDatagram = 2,
};

// One command word and everything the library decides by it.
struct CommandWord {
    std::string_view word;
    // An empty message of the word's class, owned by the caller; null when
    // it could not be made (never an exception).
    MessageCreateFunction create;
    WordOwner owner;
    // The owner publishes the word in its word map, so handlers can be
    // connected to it by word. The transfer service takes its transfer
    // words ("block", "putfile", ...) in directly and publishes none of them.
    bool inWordMap;
    uint8_t gateExempt;
    // The engine hands the word to the file transfer service ahead of the
    // word maps: the words of transfers and file operations, which a
    // controller sends on a device's transfer connection.
    bool transferRouted;
};

// The one table of command words, in byte order of the word. The message
// factory, every owner's word map and the engine's dispatch checks are
// derived from it. Constant data: safe from any thread. Lookups are exact
// and case-sensitive (the receiver strips "@" and the routing header first).
class QNTL_API CommandWords {
public:
    static std::span<const CommandWord> All();
    // The row of word, or null.
    static const CommandWord* Find(std::string_view word);
    // True when word is exempt from the gate for that way of arriving.
    static bool PassesGateUnauthenticated(std::string_view word, GateExemption how);
    static bool IsTransferRouted(std::string_view word);
};

} // namespace Quintrel
