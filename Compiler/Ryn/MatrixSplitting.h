#pragma once

// Matrices ("MatrixDA" mixers, "SourceMatrixDA" source matrices) kept to a
// size a DSP can run: cut into pieces that each handle a window of the
// outputs and of the inputs, the partial outputs of the input windows added
// again by summers. Each piece carries its window in "#PROP/output_offset",
// "#PROP/outputs", "#PROP/input_offset" and "#PROP/inputs", so its device
// abstraction addresses the right part of the whole matrix.

#include "Graph/ModelGraph.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

extern const std::string kMixerMatrixType;
extern const std::string kSourceMatrixType;

// The names of the nodes whose "#TYPE" is the type, in node order.
std::vector<std::string> nodesOfType(const ModelGraph& graph, const std::string& typeName);

// A node taken out of its graph with the arcs that touch it: those that
// reach it and those that leave it.
struct TakenNode {
    GraphNode node;
    std::vector<GraphArc> incoming;
    std::vector<GraphArc> outgoing;
};
TakenNode takeNodeOut(ModelGraph& graph, const std::string& name);

// Splits every node of the type by outputs, then every node of the type
// (the pieces included) by inputs.
void splitMatrices(ModelGraph& graph, std::uint32_t maxInputs, std::uint32_t maxOutputs, const std::string& typeName);
// Pieces X/1, X/2, ... of at most maxOutputs outputs each, all fed like X.
// The keys are completed to "#PROP/" + key.
void splitMatrixOutputs(ModelGraph& graph, const std::string& node, std::uint32_t maxOutputs,
                        const std::string& offsetKey, const std::string& countKey);
// Pieces X/1, X/2, ... of at most maxInputs inputs each, with one summer
// X/<output>/Summer per output adding the pieces' outputs.
void splitMatrixInputs(ModelGraph& graph, const std::string& node, std::uint32_t maxInputs,
                       const std::string& offsetKey, const std::string& countKey);

} // namespace XModel
