// A signal name published by another device against the same text set
// directly: one publication through the remote links (log line, path
// parse, link look-up among 100, text conversion) into a port's link
// parameter, beside setFromString of the same texts on the same parameter;
// and one publication that the naming graph carries on to 100 downstream
// ports, beside 100 setFromString calls on those ports, in the same run.
#include "Address/LocalObjectAddress.h"
#include "Laws/ControlLawStringFormat.h"
#include "Link/testsupport/RecordingClientSide.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"
#include "Laws/PlatformControlLaws.h"
#include "Structure/Configurations/ObjectManager.h"
#include "processing/PO_SignalNaming.h"
#include "processing/ProcessingObjectCreators.h"
#include "processing/SignalNameRemoteLinks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace XModel;

namespace {

// Serves both fixtures: the number of links the first publication is looked up among, and the
// number of ports the second one fans out to.
constexpr int kPorts = 100;

// One object with a text path and link parameter per port, and a link for
// each, all answered.
struct Ports {
    Ports()
    {
        context.initialize();
        classRegistryOf(context).registerClass("bench.box", ModelObjectStructure(&context, "bench.box"));
        std::string text = R"(<ProcessingObject Version="1" ClassName="bench.ports">)";
        // Each port takes two consecutive IDs, the link's being one higher: Path0 and Link0 get 1
        // and 2, Path50 and Link50 get 101 and 102, so no ID repeats.
        for (int i = 0; i < kPorts; ++i)
            for (const char* kind : {"Path", "Link"})
                text += "<Parameter Name=\"" + std::string(kind) + std::to_string(i) + "\" ID=\"" +
                        std::to_string(2 * i + 1 + (kind[0] == 'L')) + R"(" ClassName="velmor.common.string"/>)";
        text += "</ProcessingObject>";
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, text);
        device = std::make_unique<Device>(&context, 1, "bench.box", "Zone");
        auto box = classRegistryOf(context).createObject("bench.box", "Logic", "", false);
        device->getRootObject().addChild(box.release());
        device->getObjectManager().createObject("/Logic/Ports", "bench.ports", {}, kAdministratorAddress);
        ports = device->getRootObject().findObjectByPath("/Logic/Ports", kAdministratorAddress);
        links = std::make_unique<SignalNameRemoteLinks>(&client, nullptr);
        // Each path gets its address before it is linked, so linkRemotePath sees the finished
        // text. Path7 holds "//Amp2/Out/NameOut7" and feeds Link7.
        for (int i = 0; i < kPorts; ++i) {
            ParameterBase& path = parameter("Path" + std::to_string(i));
            path.setFromString("//Amp2/Out/NameOut" + std::to_string(i), kAdministratorAddress, {.notify = true});
            links->linkRemotePath(path, parameter("Link" + std::to_string(i)));
        }
        // One connection notice serves all 100 links, as every path names the same device. It has
        // to follow the linking loop. What the client recorded during setup is then taken and
        // dropped, before anything is timed.
        links->OnConnection("Amp2");
        client.take();
    }
    ParameterBase& parameter(const std::string& name) { return ports->findParameter(name, kAdministratorAddress); }

    // The order of the members matters: links uses the client and the device's parameters, and the
    // device uses the context, so each is declared after what it depends on and would be destroyed
    // before it.
    LibContext context;
    testsupport::RecordingClientSide client;
    std::unique_ptr<Device> device;
    ModelObject* ports = nullptr;
    std::unique_ptr<SignalNameRemoteLinks> links;
};

// Shared by the publishing benchmark and its baseline, so both write to the very same Link50. It
// is built by the first caller, ahead of that caller's timed loop, and is not deleted.
Ports& fixture()
{
    static Ports* made = new Ports;
    return *made;
}

// Two texts in turn, so every write changes the value.
const ValueWithMembers kNames[2] = {ValueWithMembers("Lead"), ValueWithMembers("Vox")};
// Must match kNames index by index: the fan-out benchmark publishes from kNames and looks for the
// result in kTexts.
const std::string kTexts[2] = {"Lead", "Vox"};

void BM_RemotePublishIntoLink(benchmark::State& state)
{
    Ports& p = fixture();
    // The address held by Path50, so the value lands in Link50, the parameter the baseline sets
    // directly.
    const std::string path = "//Amp2/Out/NameOut50";
    // Incremented before use, so the low bit picks "Vox" first, then "Lead", and so on in turn.
    int i = 0;
    for (auto _ : state)
        p.links->OnPublish(path, 3, kNames[++i & 1]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemotePublishIntoLink);

void BM_RemotePublishBaselineSetFromString(benchmark::State& state)
{
    Ports& p = fixture();
    // Resolved once outside the loop, so the baseline pays for the set and its notification but
    // not for finding the parameter by name.
    ParameterBase& target = p.parameter("Link50");
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(target.setFromString(kTexts[++i & 1], kAdministratorAddress, {.notify = true}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemotePublishBaselineSetFromString);

// A device whose client side is the recording one.
class ClientSideDevice final : public Device {
public:
    // The client is borrowed and must outlive the device. The Device constructor runs before
    // client_ is set, and a getClientAdapter() call made from there would reach the base version,
    // not this override.
    ClientSideDevice(LibContext* context, IClientAdapter* client) : Device(context, 1, "bench.box", "Zone"), client_(client)
    {
    }
    IClientAdapter* getClientAdapter() override { return client_; }

private:
    IClientAdapter* client_;
};

// "/Audio/A" takes its input name from //Amp2/Out/NameOut1 and hands it on
// through its override "$" to the inputs of 100 stages "/Audio/S<i>".
struct Fan {
    Fan()
    {
        context.initialize();
        zorva::registerControlLaws(&context.controlLawRegistry());
        registerProcessingObjectCreators(&context);
        classRegistryOf(context).registerClass("bench.box", ModelObjectStructure(&context, "bench.box"));
        auto param = [](const std::string& name, const std::string& law) {
            return "<Parameter Name=\"" + name + "\" ClassName=\"" + law + "\"/>";
        };
        read(PO_SignalNaming::kTypeId, "<StringAttribute Name=\"Container\" Default=\"/Audio\"/>");
        // The single input carries the name, the link and the remote path together. A publication
        // for the address in Path1 comes in through the link, becomes the input's name, and passes
        // by way of Ovr1 to NameOut1 and the wires.
        read("bench.remote", "<Input Name=\"In1\" Type=\"Audio\">" + param("NameIn1", "velmor.ctrlaw.signame") +
                                 param("Link1", "velmor.ctrlaw.signame.link") +
                                 param("Path1", "velmor.ctrlaw.signame.path") + "</Input><Output Name=\"Out1\" Type=\"Audio\">" +
                                 param("NameOut1", "velmor.ctrlaw.signame") +
                                 param("Ovr1", "velmor.ctrlaw.signame.override") + "</Output>");
        // Has an input name and no output, so propagation stops at each sink and one publication
        // means exactly one layer of 100 renamed ports.
        read("bench.sink", "<Input Name=\"In1\" Type=\"Audio\">" + param("NameIn1", "velmor.ctrlaw.signame") + "</Input>");
        device = std::make_unique<ClientSideDevice>(&context, &client);
        for (const char* box : {"Audio", "Logic"})
            device->getRootObject().addChild(classRegistryOf(context).createObject("bench.box", box, "", false).release());
        ObjectManager& objects = device->getObjectManager();
        objects.createObject("/Audio/A", "bench.remote", {}, kAdministratorAddress);
        // Every wire leaves the same output "Out1" of A; this is what turns one publication into
        // 100 renames.
        for (int i = 0; i < kPorts; ++i) {
            objects.createObject("/Audio/S" + std::to_string(i), "bench.sink", {}, kAdministratorAddress);
            objects.createWire("/Audio/A", "Out1", "/Audio/S" + std::to_string(i), "In1", kAdministratorAddress);
        }
        objects.createObject("/Logic/SN", PO_SignalNaming::kTypeId, {}, kAdministratorAddress);
        naming = dynamic_cast<PO_SignalNaming*>(device->getRootObject().findObjectByPath("/Logic/SN", kAdministratorAddress));
        device->runCreationCompletePasses();
        // Enabled before Ovr1 and Path1 are set, so their notified changes meet a naming object
        // already at work. The connection to Amp2 is reported only after Path1 names that device.
        naming->setBusinessLogicEnabled(true);
        set("A", "Ovr1", "$");
        set("A", "Path1", "//Amp2/Out/NameOut1");
        naming->OnConnection("Amp2");
        client.take();
        // Keeps the parameters themselves, so the baseline loop does no path or name look-ups. The
        // pointers last as long as the sink objects, which are not removed.
        for (int i = 0; i < kPorts; ++i)
            sinks.push_back(&at("S" + std::to_string(i), "NameIn1"));
    }
    void read(const std::string& name, const std::string& body)
    {
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"" + name + "\">" + body + "</ProcessingObject>");
    }
    // The object name is relative to "/Audio" and must exist, as must the parameter; the result of
    // the path look-up is used directly.
    ParameterBase& at(const std::string& object, const std::string& name)
    {
        return device->getRootObject()
            .findObjectByPath("/Audio/" + object, kAdministratorAddress)
            ->findParameter(name, kAdministratorAddress);
    }
    void set(const std::string& object, const std::string& name, const std::string& text)
    {
        at(object, name).setFromString(text, kAdministratorAddress, {.notify = true});
    }

    LibContext context;
    testsupport::RecordingClientSide client;
    std::unique_ptr<Device> device;
    PO_SignalNaming* naming = nullptr;
    std::vector<ParameterBase*> sinks;
};

// Shared by both fan-out benchmarks, so the baseline sets the same 100 parameters that the
// publication renames, on a device whose naming object stays enabled.
Fan& fan()
{
    static Fan* made = new Fan;
    return *made;
}

void BM_RemotePublishRenamingDownstreamPorts(benchmark::State& state)
{
    Fan& f = fan();
    int i = 0;
    for (auto _ : state)
        f.naming->OnPublish("//Amp2/Out/NameOut1", 3, kNames[++i & 1]);
    // The publication reached the ports, or the figure means nothing.
    if (f.sinks.back()->toString(kAdministratorAddress, ControlLawStringFormat(), {}).find(kTexts[i & 1]) ==
        std::string::npos)
        state.SkipWithError("the publication did not reach the downstream ports");
    // Counts ports rather than publications: 10 iterations are 1,000 items. The baseline counts
    // the same way, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kPorts);
}
BENCHMARK(BM_RemotePublishRenamingDownstreamPorts);

void BM_RemotePublishBaselineDownstreamSets(benchmark::State& state)
{
    Fan& f = fan();
    int i = 0;
    for (auto _ : state) {
        // One text for the whole round of 100 sets, as one publication gives all its ports the
        // same name.
        const std::string& text = kTexts[++i & 1];
        for (ParameterBase* sink : f.sinks)
            benchmark::DoNotOptimize(sink->setFromString(text, kAdministratorAddress, {.notify = true}));
    }
    state.SetItemsProcessed(state.iterations() * kPorts);
}
BENCHMARK(BM_RemotePublishBaselineDownstreamSets);

} // namespace
