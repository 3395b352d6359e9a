// Bytes from a device read as the response to an XTP write and to an XTP
// read of the same address: each request's outcome is reached exactly once,
// as a value or a refusal, and nothing else escapes the receive side.
#include "Ryn/RynDACommon/XtpTransport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct KeptLink : ryn::XtpDeviceLink {
    std::uint64_t handle = 0;
    void send(std::uint64_t h, const std::uint8_t*, std::size_t) override { handle = h; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ryn::XtpTransport transport(nullptr);
    KeptLink link;
    const ryn::XtpAddress address{1, 2, 3, 0x0405, 6, 0};
    transport.setLink(1, &link);

    const float word = 1.0f;
    std::future<std::uint64_t> written = transport.writeWords(ryn::XtpMessageId::Write, address, &word, 1);
    transport.deliver(link.handle, data, size);
    try {
        if (written.get() > 63)
            std::abort();
    } catch (const ryn::XtpProtocolException&) {
    }

    int calls = 0;
    transport.readWords(ryn::XtpMessageId::Read, address, 10,
                        [&](const std::vector<float>& words, std::exception_ptr e) {
                            ++calls;
                            if (e && !words.empty())
                                std::abort();
                        });
    transport.deliver(link.handle, data, size);
    if (calls != 1 || transport.pendingCount() != 0)
        std::abort();
    return 0;
}
