// The JSON archive header comes first: it sets up RapidJSON for the program.
#include "Stream/JsonStringArchive.h"

#include "CompilerSurface/OutputDocuments.h"

#include "CompilerSurface/GraphJsonWriter.h"
#include "CompilerSurface/JsonArchiveArrays.h"
#include "Storage/DataBlockProvider.h"

namespace XModel {

namespace {

// The text of one document, stored under the name.
template <class Save>
bool storeDocument(const std::shared_ptr<DataBlockProvider>& store, const std::string& name, Save save)
{
    // The text is built even when the store is null, so save runs in either case; only the write
    // is skipped.
    std::string text;
    {
        // The archive must be gone before the text is stored, since the outermost object is
        // completed on its destruction. Writing inside the block could store a document without
        // its end.
        JsonStringArchive archive(text);
        save(archive);
    }
    // The null check comes first, so a missing store returns false without a call; otherwise the
    // result is the store's own answer.
    return store != nullptr && store->writeBlockFromString(name, text);
}

// Array elements carry no names, so each item is passed to the archive bare: 3 and 7 become the
// elements 3 and 7, not objects.
template <class Items>
void saveNumbers(JsonStringArchive& archive, const Items& items)
{
    saveArray(archive, items, [&](const auto& item) { archive(item); });
}

// Expects to be called for an array element or after a name has been set, since it opens its own
// node. The nested arrays need setNextName first, because saveArray opens an unnamed node.
void saveObject(JsonStringArchive& archive, const DspObjectConfig& object)
{
    archive.startNode();
    archive(cereal::make_nvp("InstanceName", object.InstanceName), cereal::make_nvp("TypeId", object.TypeId));
    archive.setNextName("InputBuffers");
    saveNumbers(archive, object.InputBuffers);
    archive.setNextName("OutputBuffers");
    saveNumbers(archive, object.OutputBuffers);
    archive.setNextName("ControlOutputs");
    // The member index is written under the name "ControlChannel", and name under "ObjectName".
    saveArray(archive, object.ControlOutputs, [&](const DspControlOutput& output) {
        archive.startNode();
        archive(cereal::make_nvp("ObjectName", output.name), cereal::make_nvp("ControlChannel", output.index));
        archive.finishNode();
    });
    archive.setNextName("Properties");
    saveProperties(archive, object.Properties);
    archive.finishNode();
}

void saveConfiguration(JsonStringArchive& archive, const DspConfiguration& configuration)
{
    archive.startNode();
    archive(cereal::make_nvp("ConfigName", configuration.ConfigName),
            cereal::make_nvp("SampleRate", configuration.SampleRate),
            cereal::make_nvp("BlockSize", configuration.BlockSize),
            cereal::make_nvp("NumAudioInputs", configuration.NumAudioInputs),
            cereal::make_nvp("NumAudioOutputs", configuration.NumAudioOutputs));
    archive.setNextName("Properties");
    saveProperties(archive, configuration.Properties);
    archive.setNextName("Objects");
    // No name is set per object: they are elements of the "Objects" array, in the order the
    // configuration holds them.
    saveArray(archive, configuration.Objects, [&](const DspObjectConfig& object) { saveObject(archive, object); });
    archive.finishNode();
}

// A map as an array of {"key", "value"} in key order; `saveValue` writes
// the value after its name is set.
template <class Map, class SaveValue>
void saveKeyValues(JsonStringArchive& archive, const Map& map, SaveValue saveValue)
{
    // Pairs rather than members named by key, so keys need not be strings: a source map entry 3 to
    // 7 becomes {"key": 3, "value": 7}.
    saveArray(archive, map, [&](const auto& entry) {
        archive.startNode();
        archive(cereal::make_nvp("key", entry.first));
        // The name applies to the next value or node only, so saveValue must write exactly one.
        archive.setNextName("value");
        saveValue(entry.second);
        archive.finishNode();
    });
}

} // namespace

// The text is passed without a name and therefore lands in "value0": "abc" gives an object with
// the single member "value0": "abc".
bool writeTextBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name, const std::string& text)
{
    return storeDocument(store, name, [&](JsonStringArchive& archive) { archive(text); });
}

bool writeSrtBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                   const std::vector<DspConfiguration>& configurations)
{
    return storeDocument(store, name, [&](JsonStringArchive& archive) {
        // This unnamed node becomes "value0", and "DSPs" is a member inside it. With no
        // configurations the array is still written, as [].
        archive.startNode();
        archive.setNextName("DSPs");
        saveArray(archive, configurations,
                  [&](const DspConfiguration& configuration) { saveConfiguration(archive, configuration); });
        archive.finishNode();
    });
}

bool writeOutputGraphBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                           const ModelGraph& graph)
{
    // saveGraph is called with no name set, so the graph sits under "value0" here and under
    // "graph" in designGraphDocument.
    return storeDocument(store, name, [&](JsonStringArchive& archive) { saveGraph(archive, graph); });
}

bool writeDeviceIdMapBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                           const std::map<std::string, std::uint8_t>& ids)
{
    return storeDocument(store, name, [&](JsonStringArchive& archive) {
        // uint8_t is normally a character type; widening it makes the archive see a plain number,
        // so 200 is written as 200.
        saveKeyValues(archive, ids, [&](std::uint8_t id) { archive(static_cast<unsigned>(id)); });
    });
}

bool writeDeviceTypesBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                           const std::map<std::string, std::string>& kinds)
{
    return storeDocument(store, name, [&](JsonStringArchive& archive) {
        saveKeyValues(archive, kinds, [&](const std::string& kind) { archive(kind); });
    });
}

bool writeFeedbackPortsBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                             const std::set<GraphArcEnd>& ports)
{
    return storeDocument(store, name, [&](JsonStringArchive& archive) {
        // The set gives the ends in its own sort order and holds no end twice, so equal input
        // gives equal text.
        saveArray(archive, ports, [&](const GraphArcEnd& end) { saveArcEnd(archive, end); });
    });
}

bool writeRouterBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                      const std::string& routerName, const std::string& type,
                      const std::map<std::uint32_t, std::uint32_t>& sourceMap)
{
    return storeDocument(store, name, [&](JsonStringArchive& archive) {
        archive.startNode();
        archive(cereal::make_nvp("Router Name", routerName), cereal::make_nvp("Type", type));
        archive.setNextName("SourceMap");
        // Keys and values are both written as numbers, in ascending key order.
        saveKeyValues(archive, sourceMap, [&](std::uint32_t source) { archive(source); });
        archive.finishNode();
    });
}

bool writeMeteringPointsBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                              const std::map<std::string, std::map<std::string, GraphArcEnd>>& points)
{
    return storeDocument(store, name, [&](JsonStringArchive& archive) {
        // Groups are key and value pairs, but the points inside a group are members named by the
        // point. A group "g" with one point "p" gives {"key": "g", "value": {"p": {"port",
        // "node"}}}; an empty group gives {} as its value.
        saveKeyValues(archive, points, [&](const std::map<std::string, GraphArcEnd>& group) {
            archive.startNode();
            for (const auto& [point, end] : group) {
                // The name must be set before saveArcEnd opens its node. The pointer comes from
                // the map's own key, so it stays valid while the end is written.
                archive.setNextName(point.c_str());
                saveArcEnd(archive, end);
            }
            archive.finishNode();
        });
    });
}

} // namespace XModel
