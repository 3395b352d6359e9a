#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

    // The bulk forms, for file data: no allocation and no limit on the
    // count. EncodeTo writes (size + 2) / 3 * 4 characters and returns that
    // count. Each byte is read before characters are written over it, so in
    // may lie in the same buffer as out, at least size / 3 + 1 bytes behind
    // it.
    static std::size_t EncodeTo(const unsigned char* in, std::size_t size, char* out);
    // Decodes text of whole 4-character groups, "=" only as the padding of
    // the last one, into out (room for text.size() / 4 * 3 bytes) and sets
    // size to the bytes it stands for. False for any other text; out then
    // holds no meaningful bytes.
    static bool DecodeTo(std::string_view text, unsigned char* out, std::size_t& size);

    // A size of whole 3-byte groups, for callers that cut long data into
    // chunks that join without seams.
    static constexpr std::size_t ChunkBytes = 3u << 20;
};

} // namespace Quintrel

// Also reachable by its name alone.
using Quintrel::Base64;
