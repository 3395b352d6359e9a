#pragma once

#include "Types/Export.h"

#include <string>
#include <string_view>

// The keys of the named properties the design compiler keeps on the arcs
// and nodes of its graphs.
namespace XModel::GraphKeys {

// Arcs made while a design is expanded: the node and port of the enclosing
// design element the arc stands for (text).
inline constexpr std::string_view ParentNode = "#PARENT_NODE";
inline constexpr std::string_view ParentPort = "#PARENT_PORT";
// Set true by feedback detection (bool; false when absent).
inline constexpr std::string_view Feedback = "#FEEDBACK";
inline constexpr std::string_view FeedbackLoop = "#FEEDBACKLOOP";
// Buffer number, delay and compensation delay of an arc (int32).
inline constexpr std::string_view BufferId = "#BUFFER_ID";
inline constexpr std::string_view Delay = "#DELAY";
inline constexpr std::string_view DelayComp = "#DELAYCOMP";
// The prefix of node property names.
inline constexpr std::string_view PropertyPrefix = "#PROP/";

// "#PROP/path": the key of a node's path property, the prefix and "path".
XMODEL_API const std::string& pathPropertyKey();

} // namespace XModel::GraphKeys
