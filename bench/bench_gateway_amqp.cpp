// Settled 1 KB messages per second from the gateway's AMQP 1.0 client (TLS
// socket on the gateway io_context, the engine's connection driver, the
// Event Hub sender's settings) to the Service Bus stand-in on loopback. The
// baseline in the same run, against the same stand-in: Proton's own C TLS
// sender example (send-ssl, from libqpid-proton11-dev-examples, built
// beside this program), which sends small map messages and counts them as
// acknowledged. Run pinned, e.g.
//   taskset -c 2-7 build-bench/bench/bench_gateway_amqp
// The target: the gateway's rate at least half the example's.
#include "cloud/AMQPClient.h"
#include "cloud/HttpSession.h"
#include "cloud/testsupport/ServiceBusStandIn.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include <boost/asio/io_context.hpp>

#include <proton/link.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int Batch = 2000;

const TestCertificates& Certificates()
{
    static const TestCertificates certificates;
    return certificates;
}

void GatewayClientSettled1K(benchmark::State& state)
{
    boost::asio::io_context io;
    SetGatewayIoContext(&io);
    LogCapture quiet(ABS_SILENT);
    SettingsStore store{{HttpsCaFilePath, Certificates().CaFile()}};
    ServiceBusStandIn standIn(Certificates(), "rule", "rule-key");
    auto sasl = std::make_shared<SASLAuth>(std::make_shared<BasicIO>("localhost", standIn.Port()));
    sasl->InitPlain("rule", "rule-key");
    auto client = std::make_shared<AMQPClient>(sasl);
    bool up = false;
    client->SetOnLinkState([&](bool state) { up = state; });
    client->CreateConnection("Gateway");
    client->CreateLink("Gateway-Sender-Link", AmqpLinkRole::Sender, "ingress", "amqps://localhost/hub/publishers/gw");
    pn_link_set_snd_settle_mode(client->GetLink(), PN_SND_SETTLED);
    pn_link_set_max_message_size(client->GetLink(), 1048576);
    client->CreateSender();
    while (!up)
        io.run_for(std::chrono::milliseconds(1));
    const std::string body(1024, 'x');
    const MessageProperties properties = {{"sys-1", "systemid"}, {"ten-1", "tenantid"}, {"gw-1", "gatewayid"}};
    for (auto _ : state) {
        const std::size_t target = standIn.MessageCount() + Batch;
        for (int i = 0; i < Batch; ++i)
            client->SendMessage(body, properties, 3000);
        while (standIn.MessageCount() < target)
            io.run_for(std::chrono::microseconds(200));
    }
    state.SetItemsProcessed(state.iterations() * Batch);
    client->Close();
    io.run_for(std::chrono::milliseconds(50));
    client.reset();
    SetGatewayIoContext(nullptr);
}

void ProtonSendSslExample(benchmark::State& state)
{
    ServiceBusStandIn standIn(Certificates(), "rule", "rule-key");
    const std::string command = "SSL_CERT_FILE=" + Certificates().CaFile() + " " + PROTON_SEND_SSL + " localhost " +
                                std::to_string(standIn.Port()) + " examples " + std::to_string(Batch) +
                                " rule rule-key >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("send-ssl failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}

} // namespace

BENCHMARK(ProtonSendSslExample)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(GatewayClientSettled1K)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK_MAIN();
