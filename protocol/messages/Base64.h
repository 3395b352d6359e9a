#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quintrel {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), used for
// the authentication codes exchanged between peers.
class QNTL_API Base64 {
public:
    static std::vector<unsigned char> Encode(const std::string& input);
    static void Encode(const std::string& input, std::string& output);

    // Decodes the first `length` characters of `text`. On return `length`
    // holds the number of decoded bytes, which are the first bytes of the
    // result (the result itself may be longer; callers cut it to `length`).
    // A text that is not valid Base64 gives length 0 and an empty result, so
    // a caller that sizes its buffer by `length` never sees a huge count.
    static std::string Decode(std::string text, uint64_t& length);

    // Decodes all of `text` into `bytes`; on invalid input returns false,
    // leaves `bytes` untouched and says why in `error`.
    static bool Decode(const std::string& text, std::string& bytes, std::string& error);

    // Texts are coded in pieces of this many bytes (whole 3-byte groups),
    // since OpenSSL counts in 32 bits; the pieces join without seams.
    static constexpr std::size_t ChunkBytes = 3u << 20;
};

} // namespace Quintrel

// Also reachable by its name alone.
using Quintrel::Base64;
