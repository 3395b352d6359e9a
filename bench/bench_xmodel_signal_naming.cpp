// The signal-naming object against a same-run baseline: 64 channels of 8
// stereo stages (2,048 ports) whose naming graph is built and whose names
// are all set from the roots, against a plain breadth-first walk over the
// same wiring that copies the same strings and sets each reached name
// parameter with setFromString (with notification, as propagation must),
// with the wiring resolved beforehand or within the walk.
#include "Address/LocalObjectAddress.h"
#include "Laws/ControlLawStringFormat.h"
#include "Laws/PlatformControlLaws.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Wiring/ModelObjectPort.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Wiring/Wire.h"
#include "ClassReader/POParser.h"
#include "processing/PO_SignalNaming.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace XModel;

namespace {

constexpr int kChannels = 64;
constexpr int kStages = 8;
// Left and right. 64 channels * 8 stages * 2 sides * 2 directions gives the 2,048 that the
// benchmarks report as items per iteration.
constexpr int kSides = 2;

// The one format used to read names, both when the walk copies a name and when check() compares
// it, so the two see the same text.
const ControlLawStringFormat kText(6, ControlLawStringFormat::UseLawFormat);

// The CPOClassInfo is dropped on return; later createObject calls depend on the class the parser
// leaves with the context. Name and body are pasted in unescaped, so both must already be valid
// XML text.
void readClass(LibContext& context, const std::string& name, const std::string& body)
{
    CPOParser parser(&context);
    CPOClassInfo info;
    parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"" + name + "\">" + body + "</ProcessingObject>");
}

std::string parameter(const std::string& name, const std::string& law)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"" + law + "\"/>";
}

// The control laws are registered before the stage class is read, because its parameters refer to
// those laws by name.
struct Classes {
    Classes()
    {
        context.initialize();
        zorva::registerControlLaws(&context.controlLawRegistry());
        readClass(context, "bench.box", "");
        readClass(context, PO_SignalNaming::kTypeId, "<StringAttribute Name=\"Container\" Default=\"/Audio\"/>");
        std::string stage;
        // Side 1 gives port "In1" with parameter "NameIn1". portName() depends on this "Name" +
        // port name pattern, and resolveWiring() on input k and output k standing at the same
        // index, so both loops must run over the same sides in the same order.
        for (int k = 1; k <= kSides; ++k) {
            const std::string n = std::to_string(k);
            stage += "<Input Name=\"In" + n + "\" Type=\"Audio\">" + parameter("NameIn" + n, "velmor.ctrlaw.signame") +
                     "</Input>";
        }
        for (int k = 1; k <= kSides; ++k) {
            const std::string n = std::to_string(k);
            stage += "<Output Name=\"Out" + n + "\" Type=\"Audio\">" +
                     parameter("NameOut" + n, "velmor.ctrlaw.signame") +
                     parameter("Ovr" + n, "velmor.ctrlaw.signame.override") + "</Output>";
        }
        readClass(context, "bench.stage", stage);
    }
    LibContext context;
};

Classes& classes()
{
    // Built on first use and deliberately not deleted: every Device holds a pointer to this
    // context, and no destructor runs for it at exit.
    static Classes* made = new Classes;
    return *made;
}

std::string stageName(int c, int s) { return "c" + std::to_string(c) + "s" + std::to_string(s); }

// The channels in "/Audio", each stage's outputs wired to the next stage's
// inputs; the first stage's inputs are the named roots, every override is
// "$". With `naming`, a signal-naming object "/Logic/SN" names them.
struct Channels {
    explicit Channels(bool naming) : device(std::make_unique<Device>(&classes().context, 1, "bench.box", "Dev"))
    {
        ModelObject& top = device->getRootObject();
        // The two boxes come first because the objects below are created by paths inside them.
        // release() hands the raw pointer to addChild.
        for (const char* box : {"Audio", "Logic"})
            top.addChild(classRegistryOf(classes().context).createObject("bench.box", box, "", false).release());
        ObjectManager& m = device->getObjectManager();
        for (int c = 0; c < kChannels; ++c)
            for (int s = 0; s < kStages; ++s) {
                m.createObject("/Audio/" + stageName(c, s), "bench.stage", {}, kAdministratorAddress);
                ModelObject& o = object(stageName(c, s));
                for (int k = 1; k <= kSides; ++k)
                    o.findParameter("Ovr" + std::to_string(k), kAdministratorAddress)
                        .setFromString("$", kAdministratorAddress, {});
                // The previous stage already exists, since s counts upwards. Wires stay inside a
                // channel, so the model is 64 * 2 = 128 separate chains with 64 * 7 * 2 = 896
                // wires and no cycles.
                if (s > 0)
                    for (int k = 1; k <= kSides; ++k)
                        m.createWire("/Audio/" + stageName(c, s - 1), "Out" + std::to_string(k),
                                     "/Audio/" + stageName(c, s), "In" + std::to_string(k), kAdministratorAddress);
            }
        for (int c = 0; c < kChannels; ++c)
            for (int k = 1; k <= kSides; ++k)
                root(c, k).setFromString("Ch" + std::to_string(c) + (k == 1 ? "L" : "R"), kAdministratorAddress, {});
        // The naming object is added last, when the stages, wires, overrides and root names are in
        // place, and the creation passes run after that so that they cover it too.
        if (naming) {
            m.createObject("/Logic/SN", PO_SignalNaming::kTypeId, {}, kAdministratorAddress);
            sn = dynamic_cast<PO_SignalNaming*>(top.findObjectByPath("Logic/SN", kAdministratorAddress));
            device->runCreationCompletePasses();
            sn->setBusinessLogicEnabled(true);
        }
    }
    // The name is relative to "/Audio" and must exist, because the look-up result is dereferenced
    // directly.
    ModelObject& object(const std::string& name) const
    {
        return *device->getRootObject().findObjectByPath("Audio/" + name, kAdministratorAddress);
    }
    // The input name at the head of a chain: root(3, 2) is "NameIn2" of "c3s0", which the
    // constructor sets to "Ch3R".
    ParameterBase& root(int c, int k) const
    {
        return object(stageName(c, 0)).findParameter("NameIn" + std::to_string(k), kAdministratorAddress);
    }
    // Every name reached the last stage, or the figures mean nothing.
    void check(const char* what) const
    {
        for (int c = 0; c < kChannels; ++c)
            for (int k = 1; k <= kSides; ++k) {
                // Built by the same formula as the roots. A name that took a wrong wire fails as
                // well as a missing one, since each of the 128 chains has its own text.
                const std::string want = "Ch" + std::to_string(c) + (k == 1 ? "L" : "R");
                const std::string got = object(stageName(c, kStages - 1))
                                            .findParameter("NameOut" + std::to_string(k), kAdministratorAddress)
                                            .toString(kAdministratorAddress, kText, {});
                if (got != want) {
                    std::fprintf(stderr, "%s: %s holds [%s], not [%s]\n", what, stageName(c, kStages - 1).c_str(),
                                 got.c_str(), want.c_str());
                    // Ends the whole run, so no timing is reported for work that did not deliver
                    // its names.
                    std::abort();
                }
            }
    }
    // Setup may already have carried the names to the end. Overwriting the final outputs means
    // check() passes only if something wrote the right names there afterwards, so call this after
    // construction and before the timed loop.
    void clearLastStage() const
    {
        for (int c = 0; c < kChannels; ++c)
            for (int k = 1; k <= kSides; ++k)
                object(stageName(c, kStages - 1))
                    .findParameter("NameOut" + std::to_string(k), kAdministratorAddress)
                    .setFromString("stale", kAdministratorAddress, {});
    }

    std::unique_ptr<Device> device;
    // Stays null when the channels are built without naming, so only benchmarks that pass true may
    // use it.
    PO_SignalNaming* sn = nullptr;
};

using Next = std::unordered_map<ParameterBase*, std::vector<ParameterBase*>>;

// For port "Out2" this looks up "NameOut2". The pair's first member says whether it was found; a
// port without such a parameter gives null.
ParameterBase* portName(ModelObject& o, const ModelObjectPort& port)
{
    const auto found = port.findParameterId("Name" + port.name);
    return found.first ? &o.getParameter(found.second, kAdministratorAddress) : nullptr;
}

// Where each name goes: an input to the output of its index, an output
// along its wires.
Next resolveWiring(const Channels& ch)
{
    Next next;
    ModelObject& audio = *ch.device->getRootObject().findObjectByPath("Audio", kAdministratorAddress);
    // One index serves both lists, so every object in "/Audio" needs an output for each entry of
    // getPorts(). bench.stage meets this with two of each.
    for (ModelObject* o : audio.getChildren())
        for (std::size_t i = 0; i < o->getPorts().size(); ++i)
            next[portName(*o, o->getPorts()[i])].push_back(portName(*o, o->getOutputPorts()[i]));
    // Wire ends are stored as paths, so each of the 896 wires costs two object look-ups here. That
    // is the work the precomputed variant keeps out of its timed loop.
    for (const Wire& w : audio.getWires()) {
        ModelObject* from = audio.findObjectByPath(w.source.path, kAdministratorAddress);
        ModelObject* to = audio.findObjectByPath(w.target.path, kAdministratorAddress);
        next[portName(*from, from->getOutputPort(w.source.name))].push_back(
            portName(*to, to->getInputPort(w.target.name)));
    }
    return next;
}

// Keeps no visited set: it ends only because the wiring has no cycles, and each parameter is
// queued once because it has a single source. From "NameIn1" of c0s0 the text goes to "NameOut1"
// of c0s0, then "NameIn1" of c0s1, and so on to c0s7. Each chain has 16 names, one of them the
// root, so a walk makes 128 * 15 = 1,920 sets.
void walk(const Channels& ch, const Next& next)
{
    std::deque<ParameterBase*> queue;
    for (int c = 0; c < kChannels; ++c)
        for (int k = 1; k <= kSides; ++k)
            queue.push_back(&ch.root(c, k));
    while (!queue.empty()) {
        ParameterBase* p = queue.front();
        queue.pop_front();
        const auto found = next.find(p);
        // The outputs of the last stage have no entry, and this is where each chain ends.
        if (found == next.end())
            continue;
        const std::string text = p->toString(kAdministratorAddress, kText, {});
        for (ParameterBase* q : found->second) {
            q->setFromString(text, kAdministratorAddress, {.notify = true});
            queue.push_back(q);
        }
    }
}

void BM_NamingBuildAndPropagate(benchmark::State& state)
{
    Channels ch(true);
    ch.clearLastStage();
    for (auto _ : state) {
        // Rebuilds the graph on the same object in each iteration, then sends the names through
        // it; the counterpart in work is the baseline that also resolves the wiring in its loop.
        ch.sn->onModelCreationComplete(0u);
        ch.sn->propagateAll();
    }
    ch.check("naming");
    state.SetItemsProcessed(state.iterations() * kChannels * kStages * kSides * 2);
}
BENCHMARK(BM_NamingBuildAndPropagate)->Unit(benchmark::kMicrosecond);

// The two halves of the figure above, for finding where the time goes.
void BM_NamingBuildOnly(benchmark::State& state)
{
    Channels ch(true);
    for (auto _ : state)
        ch.sn->onModelCreationComplete(0u);
}
BENCHMARK(BM_NamingBuildOnly)->Unit(benchmark::kMicrosecond);

void BM_NamingPropagateOnly(benchmark::State& state)
{
    // The graph comes from the creation passes in the constructor, so the loop times propagation
    // alone. Compare it with the walk over wiring resolved beforehand.
    Channels ch(true);
    ch.clearLastStage();
    for (auto _ : state)
        ch.sn->propagateAll();
    ch.check("propagation");
}
BENCHMARK(BM_NamingPropagateOnly)->Unit(benchmark::kMicrosecond);

void BM_NamingBaselineWalk(benchmark::State& state)
{
    // Without the naming object, the walk's notified sets have no naming graph to set off, and the
    // names can reach the last stage only through walk().
    Channels ch(false);
    ch.clearLastStage();
    // Holds raw parameter pointers into ch, which stay good because nothing is created or removed
    // while the loop runs.
    const Next next = resolveWiring(ch);
    for (auto _ : state)
        walk(ch, next);
    ch.check("walk");
    state.SetItemsProcessed(state.iterations() * kChannels * kStages * kSides * 2);
}
BENCHMARK(BM_NamingBaselineWalk)->Unit(benchmark::kMicrosecond);

void BM_NamingBaselineWalkResolvingWires(benchmark::State& state)
{
    Channels ch(false);
    ch.clearLastStage();
    for (auto _ : state)
        walk(ch, resolveWiring(ch));
    ch.check("walk with wiring");
    state.SetItemsProcessed(state.iterations() * kChannels * kStages * kSides * 2);
}
BENCHMARK(BM_NamingBaselineWalkResolvingWires)->Unit(benchmark::kMicrosecond);

} // namespace
