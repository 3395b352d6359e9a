#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A zlib stream (header, deflate data, Adler-32 trailer) of `input` at
// `level`, appended to `out`. zlib counts input in 32-bit units, so longer
// input is handed over in slices of at most `maxSlice` bytes; the default
// is the most zlib takes at once, and tests pass small slices.
struct DeflateResult {
    // deflateInit refused the level (or had no memory).
    bool initFailed = false;
    // zlib's code of the last call: Z_STREAM_END when the stream is complete.
    int code = 0;
    bool Ok() const;
};

DeflateResult ZlibDeflate(int level, std::string_view input, std::string& out,
                          std::size_t maxSlice = 0xFFFFFFFFu);
