#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quintrel {

// The requests of one connection that still await their reply, counted by
// command word. A reply is an answer only when a request with its word was
// written on the same connection and not answered yet: a peer cannot make
// this side act on a reply to something it never asked ("@starttls",
// "@authenticate" out of the blue). It does no I/O.
//
// Bounded: at most MaxWords words and MaxCount requests per word are
// remembered. The oldest word goes first, so the request written last is
// always known; requests beyond MaxCount of one word are not counted, and
// their surplus replies are then not answers.
class QNTL_API AwaitedReplies {
public:
    static constexpr std::size_t MaxWords = 64;
    static constexpr uint32_t MaxCount = 1024;

    // A request with this command word was written.
    void Sent(std::string_view word);
    // A reply with this command word ("@" removed) arrived: true, and one
    // request of the word fewer awaited, when such a request was written.
    bool Answer(std::string_view word);
    uint32_t Pending(std::string_view word) const;
    std::size_t Words() const { return _words.size(); }
    void Clear() { _words.clear(); }

private:
    struct Word {
        std::string word;
        uint32_t count = 0;
    };
    std::vector<Word> _words; // oldest first
};

} // namespace Quintrel
