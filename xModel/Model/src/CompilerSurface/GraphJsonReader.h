#pragma once

// cereal's JSON archive header comes first: it configures RapidJSON (a
// throwing RAPIDJSON_ASSERT), and RapidJSON takes its configuration from
// whoever includes it first.
#include <cereal/archives/json.hpp>

#include <rapidjson/document.h>

#include "Graph/ModelGraph.h"
#include "Types/Export.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads the graph documents that GraphJsonWriter.h writes: a graph object
// of "name", "properties", "nodes" and "arcs", found by name (their order
// and unknown members do not matter). Graph and node property values are
// typed texts ("int32:5"), arc property values plain texts that stay texts.
//
// The readers work on a parsed RapidJSON document, not on the archive, since
// they must see a value's kind: "nodeclass" counts only as a non-negative
// integer of 32 bits, and otherwise the node is read in its older form,
// whose class comes from the text of its "#CLASS" property ("DA" 2, "OB" 1,
// "PORTS" 3, anything else 0).
//
// Failures throw: the JSON library's exceptions (cereal::Exception) for text
// that is not JSON, a missing member or a member of the wrong kind; those of
// variantFromTypedText for a property text; std::invalid_argument for a
// repeated port or a property name with a NUL character (which the writer
// could not write back); std::out_of_range from the node-name order for a
// numeric piece beyond 32 bits. A graph given to loadGraph is changed only
// when everything was read.
namespace XModel {

// Documents beyond this are refused before they are parsed: a 10,000-node
// design is about 10 MB.
inline constexpr std::size_t kMaxGraphJsonBytes = std::size_t{64} << 20;
// Objects and arrays nested deeper than this are refused while parsing; a
// graph document needs six levels.
inline constexpr unsigned kMaxGraphJsonNesting = 64;

// Into `graph`: the name, each property, each node and each arc. A node
// whose name equals an earlier one under the node-name order (Gain-01 and
// Gain-1) and an arc into the target end of an earlier one are dropped: the
// first in the text stays. Arc ends are not checked against the nodes.
// Meant for a new, empty graph; a graph that already holds nodes takes the
// read ones beside its own, and a clash of names fails the whole read.
XMODEL_API void loadGraph(const rapidjson::Value& object, ModelGraph& graph);
// A node object: "name", "nodeclass", "properties", "inputs", "outputs".
XMODEL_API void loadGraphNode(const rapidjson::Value& object, GraphNode& node);
// An arc object: "source" and "target" ends ("port", "node"), "properties".
XMODEL_API void loadGraphArc(const rapidjson::Value& object, GraphArc& arc);
// A properties object of typed texts into `properties`, emptied first; the
// first member of a name stays. An array is read as no properties.
XMODEL_API void loadProperties(const rapidjson::Value& object, GraphProperties& properties);
// The same from an input archive whose next value is the properties object:
// it is opened, read and closed, and each member must be a string.
XMODEL_API void loadProperties(cereal::JSONInputArchive& archive, GraphProperties& properties);

// A port type text: the tokens between "|" that are "AUDIO", "LOGIC",
// "SIGNAL_NAME" or "RESPONSE" exactly add their bits, "ANY" makes the type
// -1 for good, and every other token (the empty one, "NONE", "AUDIO "
// with a blank) adds nothing.
XMODEL_API std::int32_t portTypeFromText(std::string_view text);

// A whole document: the graph object is the value of `member` of the root
// object ("graph" for the stored design), or of its first member when
// `member` is null (so both the design and the output graph documents
// read). Text beyond kMaxGraphJsonBytes, or nested beyond
// kMaxGraphJsonNesting, is refused with cereal::Exception.
XMODEL_API void loadGraphDocument(std::string_view text, const char* member, ModelGraph& graph);

} // namespace XModel
