// Feeds arbitrary texts to the cloud link as received messages, with the
// traffic dump on. A text that is no JSON object must be dropped, every
// object must reach the command sink (a heartbeat command the answer
// instead), and nothing may crash, throw or stop the link: after each input
// the link still answers a heartbeat command.

#include "cloud/CloudConnectionMgr.h"
#include "cloud/testsupport/RecordingTransport.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Larger texts say nothing new about the link's own handling.
constexpr std::size_t MaxInput = 256 * 1024;

struct Link {
    Link()
        : quiet(ABS_SILENT)
        , store({{"/gateway/connectioninfo/gatewaycommandstream/providername", "azureservicebus"},
                 {"/gateway/connectioninfo/systemid", "sys-1"},
                 {"/gateway/debug/cloudtrafficdump", "true"}})
    {
        SetGatewayIoContext(&io);
        link = CloudConnectionMgr::Create();
        link->SetCommandSink([this](const std::string&, const std::shared_ptr<IClientConnection>&,
                                    const Json::Value& message) {
            if (!message.isObject())
                std::abort();
            ++commands;
        });
        link->Init();
        transport = transports.Last();
        transport->Report(SenderConnected);
        io.poll();
    }

    boost::asio::io_context io;
    LogCapture quiet;
    RecordingTransports transports;
    SettingsStore store;
    std::shared_ptr<CloudConnectionMgr> link;
    std::shared_ptr<RecordingTransport> transport;
    std::size_t commands = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MaxInput)
        return 0;
    // A static, not a leaked object: libFuzzer ends with exit(), which
    // destroys it, and with it the settings' folder in TMPDIR.
    static Link link;
    link.transport->ForgetSent();
    link.transport->Deliver(std::string(reinterpret_cast<const char*>(data), size));
    const std::size_t sent = link.transport->SentCount();
    link.transport->Deliver(R"({"command":"heartbeat"})");
    link.io.restart();
    link.io.poll();
    if (link.transport->SentCount() <= sent)
        std::abort();
    return 0;
}
