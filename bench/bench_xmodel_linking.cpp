// Linking against same-run baselines: a change of a parameter no link holds
// on a device with 1,000 link nodes of four members, against the same
// device without them; an "Exact" propagation to three members against four
// direct sets; and the sync document of 200 groups of 10 links serialised
// from its record files, against a floor that reads the same files, parses
// each with jsoncpp and writes the same document.
#include "Address/LocalObjectAddress.h"
#include "Storage/PresetStorage.h"
#include "Structure/Device.h"
#include "Context/LibContext.h"
#include "Structure/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "linking/LinkNodes.h"
#include "linking/LinkingManager.h"
#include "testsupport/TempFolder.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

using namespace XModel;

namespace {

constexpr int kNodes = 1000;
constexpr int kMembers = 4;

// A device of kNodes x kMembers objects, each with "Gain" (linked when the
// device has links) and "Other" (never linked).
struct LinkedDevice {
    explicit LinkedDevice(bool withLinks)
    {
        context->controlLawRegistry().registerBuiltInLaws(context.get());
        plain = testsupport::registered(
            *testsupport::makeDefinition(
                testsupport::DefinitionFields<float>{.min = 0.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.5f,
                                                     .law = "velmor.common.float"}),
            *context);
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
        auto p = std::make_unique<Parameter<float>>(plain.get(), index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        ParameterBase& made = *p.release();
        made.setFromNumber(value, kAdministratorAddress, {.force = true});
        return made;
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

} // namespace

BENCHMARK(BM_UnlinkedChange_NoLinkNodes);
BENCHMARK(BM_UnlinkedChange_1000LinkNodes);
BENCHMARK(BM_FourDirectSets);
BENCHMARK(BM_ExactPropagation);
BENCHMARK(BM_SerializeFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeSyncDocument)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
