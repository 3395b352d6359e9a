// Linking against same-run baselines: a change of a parameter no link holds
// on a device with 1,000 link nodes of four members, against the same
// device without them; an "Exact" propagation to three members against four
// direct sets; and the sync document of 200 groups of 10 links serialised
// from its record files, against a floor that reads the same files, parses
// each with jsoncpp and writes the same document.
//
// One set through link shapes of 1,000 to 100,000 links (object links and
// "Exact" parameter links): a chain (link i over objects i and i+1), a
// lattice of diamonds (each stage's head linked to two objects that are both
// linked to the next stage's head) and a star (every link over the hub and
// one object of its own). The counter "per_link" is the time of the set
// divided by the links it went through: flat over the sizes when a set costs
// what it touches. 2,000 and 4,000 give a baseline where it costs more.
#include "Address/LocalObjectAddress.h"
#include "Storage/PresetStorage.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "linking/LinkNodes.h"
#include "linking/LinkingManager.h"
#include "testsupport/TempFolder.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

using namespace XModel;

namespace {

constexpr int kNodes = 1000;
constexpr int kMembers = 4;

// The float every benchmark's parameters are made of, and one such parameter.
struct LinkedDeviceParts {
    static std::unique_ptr<ParameterDefinition<float>> definition(LibContext& context)
    {
        context.controlLawRegistry().registerBuiltInLaws(&context);
        return testsupport::registered(
            *testsupport::makeDefinition(
                testsupport::DefinitionFields<float>{.min = 0.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.5f,
                                                     .law = "velmor.common.float"}),
            context);
    }
    static ParameterBase& add(ParameterDefinition<float>& plain, ModelObject& owner, std::uint16_t index,
                              const std::string& name, double value)
    {
        auto p = std::make_unique<Parameter<float>>(&plain, index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        ParameterBase& made = *p.release();
        made.setFromNumber(value, kAdministratorAddress, {.force = true});
        return made;
    }
};

// A device of kNodes x kMembers objects, each with "Gain" (linked when the
// device has links) and "Other" (never linked).
struct LinkedDevice {
    explicit LinkedDevice(bool withLinks)
    {
        plain = LinkedDeviceParts::definition(*context);
        device = std::make_unique<Device>(context.get(), 1, "bench.box", "dev");
        for (int i = 0; i < kNodes * kMembers; ++i) {
            auto* o = new ModelObject(0, "bench.box", "O" + std::to_string(i));
            device->getRootObject().addChild(o);
            gains.push_back(&add(*o, 0, "Gain", 0));
            others.push_back(&add(*o, 1, "Other", 0));
        }
        if (!withLinks)
            return;
        for (int n = 0; n < kNodes; ++n) {
            auto* node = new POLinkParameter(0, POLinkParameter::kNodeTypeId, "L" + std::to_string(n));
            device->getRootObject().addChild(node);
            add(*node, 0, "Enable", 10);
            node->setBusinessLogicEnabled(true);
            for (int m = 0; m < kMembers; ++m) {
                ParameterBase& enable = add(*node, static_cast<std::uint16_t>(m + 1), "E" + std::to_string(m), 10);
                node->addMember("/O" + std::to_string(n * kMembers + m) + "/Gain", &enable, nullptr);
            }
        }
    }
    ~LinkedDevice() { device->shutdown(); }

    ParameterBase& add(ModelObject& owner, std::uint16_t index, const std::string& name, double value)
    {
        return LinkedDeviceParts::add(*plain, owner, index, name, value);
    }

    std::unique_ptr<LibContext> context = std::make_unique<LibContext>();
    std::unique_ptr<ParameterDefinition<float>> plain;
    std::unique_ptr<Device> device;
    std::vector<ParameterBase*> gains;
    std::vector<ParameterBase*> others;
};

void changeOthers(benchmark::State& state, bool withLinks)
{
    LinkedDevice d(withLinks);
    std::size_t i = 0;
    double value = 1;
    for (auto _ : state) {
        d.others[i]->setFromNumber(value, kAdministratorAddress, {.notify = true});
        if (++i == d.others.size()) {
            i = 0;
            value = value == 1 ? 2 : 1;
        }
    }
}

void BM_UnlinkedChange_NoLinkNodes(benchmark::State& state) { changeOthers(state, false); }
void BM_UnlinkedChange_1000LinkNodes(benchmark::State& state) { changeOthers(state, true); }

// One "Exact" propagation: a member set, three more written by its node.
void BM_ExactPropagation(benchmark::State& state)
{
    LinkedDevice d(true);
    double value = 1;
    for (auto _ : state) {
        d.gains[0]->setFromNumber(value, kAdministratorAddress, {.notify = true});
        value = value == 1 ? 2 : 1;
    }
}

// The floor of one propagation: four direct sets on the same device.
void BM_FourDirectSets(benchmark::State& state)
{
    LinkedDevice d(false);
    double value = 1;
    for (auto _ : state) {
        for (int m = 0; m < kMembers; ++m)
            d.gains[static_cast<std::size_t>(m)]->setFromNumber(value, kAdministratorAddress, {.notify = true});
        value = value == 1 ? 2 : 1;
    }
}

// 200 group folders of 10 link records each, as files.
struct StoredDocument {
    StoredDocument()
    {
        storage = std::make_unique<PresetStorageFile>(folder, "Linking");
        for (int g = 0; g < 200; ++g) {
            const std::string name = "G" + std::to_string(g);
            std::string group = "{\"links\":[";
            for (int l = 0; l < 10; ++l)
                group += std::string(l ? "," : "") + "{\"name\":\"L" + std::to_string(l) + "\"}";
            group += "],\"name\":\"" + name + "\",\"parameters\":[{\"path\":\"//dev/A/Gain\"},{\"path\":\"//dev/B/Gain\"}"
                     "],\"unidirectional\":0}";
            storage->write("Parameter", name, ".metadata", group);
            for (int l = 0; l < 10; ++l)
                storage->write("Parameter", name, "L" + std::to_string(l),
                               "{\"enabled\":1,\"name\":\"L" + std::to_string(l) +
                                   "\",\"parameters\":[{\"enabled\":1,\"offset\":\"0x0.000000p+0\",\"path\":\"//dev/A/"
                                   "Gain\",\"readOnly\":0}],\"type\":0}");
        }
    }
    const QntlTestSupport::TempFolder made{"bench-linking"};
    const std::string folder = made.Path().string();
    std::unique_ptr<PresetStorageFile> storage;
};

void BM_SerializeSyncDocument(benchmark::State& state)
{
    StoredDocument stored;
    LinkingManager manager(nullptr, nullptr, stored.storage.get());
    for (auto _ : state) {
        std::string out;
        manager.serialize(out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_SerializeFloor(benchmark::State& state)
{
    StoredDocument stored;
    IPresetStorage& storage = *stored.storage;
    for (auto _ : state) {
        Json::Value document(Json::objectValue);
        Json::Value& groups = document["parameter"] = Json::Value(Json::arrayValue);
        std::list<std::string> folders;
        storage.list("Parameter", "", folders, true);
        Json::Reader reader;
        for (const std::string& folder : folders) {
            std::list<std::string> entries;
            storage.list("Parameter", folder, entries, false);
            Json::Value entry(Json::objectValue);
            Json::Value& links = entry["links"] = Json::Value(Json::arrayValue);
            for (const std::string& name : entries) {
                std::string text;
                storage.read("Parameter", folder, name, text);
                Json::Value parsed;
                reader.parse(text, parsed, false);
                benchmark::DoNotOptimize(parsed);
                if (name == ".metadata")
                    entry["group"] = text;
                else
                    links.append(text);
            }
            groups.append(entry);
        }
        document["object"] = Json::Value(Json::arrayValue);
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        std::string out = writer.write(document);
        benchmark::DoNotOptimize(out);
    }
}

enum class Shape { Chain, Diamonds, Star };

// The objects and the links of one shape, every link over two objects'
// "Gain"; the set goes to the head, and the tail is the object reached last.
struct LinkShape {
    LinkShape(Shape shape, int links, bool objectLinks) : objectLinks(objectLinks)
    {
        plain = LinkedDeviceParts::definition(*context);
        device = std::make_unique<Device>(context.get(), 1, "bench.box", "dev");
        switch (shape) {
        case Shape::Chain:
            for (int i = 0; i < links; ++i)
                link("G" + std::to_string(i), "G" + std::to_string(i + 1));
            tail = "G" + std::to_string(links);
            break;
        case Shape::Diamonds:
            for (int k = 0; k < links / 4; ++k) {
                const std::string n = std::to_string(k);
                const std::string next = "G" + std::to_string(k + 1);
                link("G" + n, "A" + n);
                link("G" + n, "B" + n);
                link("A" + n, next);
                link("B" + n, next);
                tail = next;
            }
            break;
        case Shape::Star:
            for (int i = 1; i <= links; ++i)
                link("G0", "G" + std::to_string(i));
            tail = "G" + std::to_string(links);
            break;
        }
        head = gains.at("G0");
    }
    ~LinkShape() { device->shutdown(); }

    void link(const std::string& a, const std::string& b)
    {
        gain(a);
        gain(b);
        const std::string name = "L" + std::to_string(count++);
        if (objectLinks) {
            auto* node = new POLinkObject(0, POLinkObject::kNodeTypeId, name);
            device->getRootObject().addChild(node);
            node->setBusinessLogicEnabled(true);
            node->addMember("/" + a, nullptr);
            node->addMember("/" + b, nullptr);
            return;
        }
        auto* node = new POLinkParameter(0, POLinkParameter::kNodeTypeId, name);
        device->getRootObject().addChild(node);
        ParameterBase& on = LinkedDeviceParts::add(*plain, *node, 0, "Enable", 10);
        node->setBusinessLogicEnabled(true);
        node->addMember("/" + a + "/Gain", &on, nullptr);
        node->addMember("/" + b + "/Gain", &on, nullptr);
    }
    ParameterBase& gain(const std::string& object)
    {
        ParameterBase*& known = gains[object];
        if (known == nullptr) {
            auto* o = new ModelObject(0, "bench.box", object);
            device->getRootObject().addChild(o);
            known = &LinkedDeviceParts::add(*plain, *o, 0, "Gain", 0);
        }
        return *known;
    }

    bool objectLinks;
    int count = 0;
    std::unique_ptr<LibContext> context = std::make_unique<LibContext>();
    std::unique_ptr<ParameterDefinition<float>> plain;
    std::unique_ptr<Device> device;
    std::map<std::string, ParameterBase*> gains;
    ParameterBase* head = nullptr;
    std::string tail;
};

void setThrough(benchmark::State& state, Shape shape, bool objectLinks)
{
    const int links = static_cast<int>(state.range(0));
    LinkShape s(shape, links, objectLinks);
    ParameterBase& tail = *s.gains.at(s.tail);
    // The first set also looks every changed parameter up by its path once;
    // the sets timed are those after it.
    s.head->setFromNumber(3, kAdministratorAddress, {.notify = true});
    double value = 1;
    for (auto _ : state) {
        s.head->setFromNumber(value, kAdministratorAddress, {.notify = true});
        if (tail.getNumber(kAdministratorAddress, {}) != value) {
            state.SkipWithError("the set did not reach the tail");
            break;
        }
        value = value == 1 ? 2 : 1;
    }
    state.counters["per_link"] =
        benchmark::Counter(static_cast<double>(links), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_ObjectLinkChain(benchmark::State& state) { setThrough(state, Shape::Chain, true); }
void BM_ObjectLinkDiamonds(benchmark::State& state) { setThrough(state, Shape::Diamonds, true); }
void BM_ObjectLinkStar(benchmark::State& state) { setThrough(state, Shape::Star, true); }
void BM_ParameterLinkChain(benchmark::State& state) { setThrough(state, Shape::Chain, false); }
void BM_ParameterLinkDiamonds(benchmark::State& state) { setThrough(state, Shape::Diamonds, false); }
void BM_ParameterLinkStar(benchmark::State& state) { setThrough(state, Shape::Star, false); }

} // namespace

BENCHMARK(BM_UnlinkedChange_NoLinkNodes);
BENCHMARK(BM_UnlinkedChange_1000LinkNodes);
BENCHMARK(BM_FourDirectSets);
BENCHMARK(BM_ExactPropagation);
BENCHMARK(BM_SerializeFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeSyncDocument)->Unit(benchmark::kMicrosecond);

#define LINK_SHAPE(name)                                                                                               \
    BENCHMARK(name)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
LINK_SHAPE(BM_ObjectLinkChain);
LINK_SHAPE(BM_ObjectLinkDiamonds);
LINK_SHAPE(BM_ObjectLinkStar);
LINK_SHAPE(BM_ParameterLinkChain);
LINK_SHAPE(BM_ParameterLinkDiamonds);
LINK_SHAPE(BM_ParameterLinkStar);
#undef LINK_SHAPE
