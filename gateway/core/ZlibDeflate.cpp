#include "core/ZlibDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {
// Descriptors up to this size come out of one deflate call.
constexpr std::size_t OutputBlock = 1024000;
} // namespace

bool DeflateResult::Ok() const { return !initFailed && code == Z_STREAM_END; }

DeflateResult ZlibDeflate(int level, std::string_view input, std::string& out, std::size_t maxSlice)
{
    DeflateResult result;
    maxSlice = std::clamp<std::size_t>(maxSlice, 1, 0xFFFFFFFFu);
    z_stream stream{};
    result.code = deflateInit(&stream, level);
    if (result.code != Z_OK) {
        result.initFailed = true;
        return result;
    }
    const std::size_t start = out.size();
    std::vector<unsigned char> buffer(OutputBlock);
    std::size_t offered = 0; // bytes of input handed to zlib so far
    for (;;) {
        if (stream.avail_in == 0 && offered < input.size()) {
            const std::size_t slice = std::min(maxSlice, input.size() - offered);
            // zlib does not write through next_in; its interface just lacks the const.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offered));
            stream.avail_in = static_cast<uInt>(slice);
            offered += slice;
        }
        const int flush = offered == input.size() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result.code = deflate(&stream, flush);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        if (result.code != Z_OK)
            break;
    }
    deflateEnd(&stream);
    if (!result.Ok())
        out.resize(start);
    return result;
}
