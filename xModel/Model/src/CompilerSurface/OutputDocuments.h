#pragma once

#include "Graph/DspObjectConfig.h"
#include "Graph/ModelGraph.h"
#include "Types/Export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace XModel {

class DataBlockProvider;

// The JSON documents a platform compiler leaves in the compile package,
// one writer per kind. Each document is what cereal's JSON archive writes
// for one unnamed value: an object whose only member "value0" holds it,
// four blanks per level, one member or element per line, no line break at
// the end. Maps of key and value are arrays of {"key", "value"} objects in
// key order; property maps are objects of typed texts ("int32:5"); arc ends
// are {"port", "node"}.
//
// Each writer builds the whole text, then creates or replaces the block,
// and returns whether the store took it: a store that cannot open the block
// leaves it as it was, and the caller learns so. A null store takes
// nothing.

// "/CompilerVersion": the text.
XMODEL_API bool writeTextBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                               const std::string& text);
// "/srt": {"DSPs": [...]}, each configuration with "ConfigName",
// "SampleRate", "BlockSize", "NumAudioInputs", "NumAudioOutputs",
// "Properties" and then "Objects", each object with "InstanceName",
// "TypeId", "InputBuffers", "OutputBuffers", "ControlOutputs" ("ObjectName",
// "ControlChannel") and "Properties".
XMODEL_API bool writeSrtBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                              const std::vector<DspConfiguration>& configurations);
// "/outputGraph": the graph object of the design graph document.
XMODEL_API bool writeOutputGraphBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                                      const ModelGraph& graph);
// "/deviceIdMap": the names with their identifiers, 0 to 255.
XMODEL_API bool writeDeviceIdMapBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                                      const std::map<std::string, std::uint8_t>& ids);
// "/deviceTypes": the names with their kinds ("dsp", "io", "cpu", "aec",
// "voip").
XMODEL_API bool writeDeviceTypesBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                                      const std::map<std::string, std::string>& kinds);
// "/feedbackPorts": the arc ends in their order.
XMODEL_API bool writeFeedbackPortsBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                                        const std::set<GraphArcEnd>& ports);
// "/Router": {"Router Name", "Type", "SourceMap"}: the FPGA router's name,
// type and source map; nothing else of the router is written.
XMODEL_API bool writeRouterBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                                 const std::string& routerName, const std::string& type,
                                 const std::map<std::uint32_t, std::uint32_t>& sourceMap);
// "/meteringPoints": per group, an object of point names with their ends.
XMODEL_API bool writeMeteringPointsBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                                         const std::map<std::string, std::map<std::string, GraphArcEnd>>& points);

} // namespace XModel
