// A signal name published by another device against the same text set
// directly: one publication through the remote links (log line, path
// parse, link look-up among 100, text conversion) into a port's link
// parameter, beside setFromString of the same texts on the same parameter,
// in the same run.
#include "Address/LocalObjectAddress.h"
#include "Laws/ControlLawStringFormat.h"
#include "Link/testsupport/RecordingClientSide.h"
#include "Structure/ClassRegistry.h"
#include "Structure/Device.h"
#include "Structure/LibContext.h"
#include "Structure/ModelObjectStructure.h"
#include "Structure/ParameterBase.h"
#include "Structure/XMLParserClasses/POParser.h"
#include "processing/SignalNameRemoteLinks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace XModel;

namespace {

constexpr int kPorts = 100;

// One object with a text path and link parameter per port, and a link for
// each, all answered.
struct Ports {
    Ports()
    {
        context.initialize();
        context.classRegistry().registerClass("bench.box", ModelObjectStructure(&context, "bench.box"));
        std::string text = R"(<ProcessingObject Version="1" ClassName="bench.ports">)";
        for (int i = 0; i < kPorts; ++i)
            for (const char* kind : {"Path", "Link"})
                text += "<Parameter Name=\"" + std::string(kind) + std::to_string(i) + "\" ID=\"" +
                        std::to_string(2 * i + 1 + (kind[0] == 'L')) + R"(" ClassName="velmor.common.string"/>)";
        text += "</ProcessingObject>";
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, text);
        device = std::make_unique<Device>(&context, 1, "bench.box", "Zone");
        auto box = context.classRegistry().createObject("bench.box", "Logic", "", false);
        device->getRootObject().addChild(box.release());
        device->getObjectManager().createObject("/Logic/Ports", "bench.ports", {}, kAdministratorAddress);
        ports = device->getRootObject().findObjectByPath("/Logic/Ports", kAdministratorAddress);
        links = std::make_unique<SignalNameRemoteLinks>(&client, nullptr);
        for (int i = 0; i < kPorts; ++i) {
            ParameterBase& path = parameter("Path" + std::to_string(i));
            path.setFromString("//Amp2/Out/NameOut" + std::to_string(i), kAdministratorAddress, true, false, false);
            links->linkRemotePath(path, parameter("Link" + std::to_string(i)));
        }
        links->OnConnection("Amp2");
        client.take();
    }
    ParameterBase& parameter(const std::string& name) { return ports->findParameter(name, kAdministratorAddress); }

    LibContext context;
    testsupport::RecordingClientSide client;
    std::unique_ptr<Device> device;
    ModelObject* ports = nullptr;
    std::unique_ptr<SignalNameRemoteLinks> links;
};

Ports& fixture()
{
    static Ports* made = new Ports;
    return *made;
}

// Two texts in turn, so every write changes the value.
const ValueWithMembers kNames[2] = {ValueWithMembers("Lead"), ValueWithMembers("Vox")};
const std::string kTexts[2] = {"Lead", "Vox"};

void BM_RemotePublishIntoLink(benchmark::State& state)
{
    Ports& p = fixture();
    const std::string path = "//Amp2/Out/NameOut50";
    int i = 0;
    for (auto _ : state)
        p.links->OnPublish(path, 3, kNames[++i & 1]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemotePublishIntoLink);

void BM_RemotePublishBaselineSetFromString(benchmark::State& state)
{
    Ports& p = fixture();
    ParameterBase& target = p.parameter("Link50");
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(target.setFromString(kTexts[++i & 1], kAdministratorAddress, true, false, false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemotePublishBaselineSetFromString);

} // namespace

BENCHMARK_MAIN();
