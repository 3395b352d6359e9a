#pragma once

#include "Graph/ModelGraph.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace XModel {

// Pictures and text dumps of processing graphs for the compile report and
// the compiler's log. None of these keep state.

using NodeFilter = std::function<bool(const GraphNode&)>;
using PropertyFilter = std::function<bool(const std::string&, const Variant&)>;

// The Graphviz document of the graph: nodes of `nodeClass` (0: all) as
// tables grouped in clusters by the text of their property `clusterKey`,
// arcs between them attached to their ports. With `skipPortless`, nodes
// without ports are left out. Names and values reach the document escaped
// for its quoted strings and HTML-like labels, and the node links
// percent-encoded, so no name can end a string, a label or an attribute of
// the rendered picture early.
std::string dotText(const ModelGraph& graph, std::int32_t nodeClass, const std::string& clusterKey,
                    bool skipPortless);

// Writes dotText to base + ".dot" and returns that name; std::runtime_error
// "Failed to open file for writing: <name>" when it cannot be opened.
std::string writeDotFile(const std::string& base, const ModelGraph& graph, std::int32_t nodeClass,
                         const std::string& clusterKey, bool skipPortless);

// A property that holds a secret (the password of a VoIP account): its key
// is "password", alone or as the last part of a path ("#PROP/password").
bool isSecretProperty(std::string_view key);
// The value's text as pictures, pages and logs show it: a secret's is the
// mask, whatever it holds. The compile package keeps the real value, since
// the device needs it.
std::string shownPropertyText(std::string_view key, const Variant& value);

// The text with &, <, >, " and ' as HTML entities, fit for element text
// and quoted attribute values alike.
std::string htmlText(std::string_view text);

// One text box per node that the filter accepts (every node when empty),
// under a head line naming the graph and counting its nodes.
std::string graphText(const ModelGraph& graph, const NodeFilter& nodeFilter, const PropertyFilter& propertyFilter);

// A node as a box with at most two ports a side, and the properties the
// filter accepts (none when empty) below it.
std::string nodeText(const GraphNode& node, const PropertyFilter& propertyFilter);

} // namespace XModel
