#pragma once

#include "Compiler/Core/GraphUtilities.h"
#include "Graph/ModelGraph.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XModel::testsupport {

// A DSP object with inputs i0.. and outputs o0...
inline GraphNode dspNode(const std::string& name, int inputs, int outputs)
{
    GraphNode n(name);
    n.setNodeClass(GraphNode::DeviceAbstraction);
    for (int i = 0; i < inputs; ++i)
        n.addInputPort({"i" + std::to_string(i), 1});
    for (int i = 0; i < outputs; ++i)
        n.addOutputPort({"o" + std::to_string(i), 1});
    return n;
}

// S2 -> B -> J and A -> J -> Z, with S2 and B cut into a second graph: one
// input of J arrives a hop late. Neither graph has its run order yet.
inline std::pair<std::shared_ptr<ModelGraph>, std::shared_ptr<ModelGraph>> oneHopDesign()
{
    auto a = std::make_shared<ModelGraph>();
    a->addNode(dspNode("A", 0, 1));
    a->addNode(dspNode("S2", 0, 1));
    a->addNode(dspNode("B", 1, 1));
    a->addNode(dspNode("J", 2, 1));
    a->addNode(dspNode("Z", 1, 0));
    a->connect({"S2", "o0"}, {"B", "i0"});
    a->connect({"B", "o0"}, {"J", "i0"});
    a->connect({"A", "o0"}, {"J", "i1"});
    a->connect({"J", "o0"}, {"Z", "i0"});
    auto b = std::make_shared<ModelGraph>();
    std::vector<std::string> newA, newB;
    GraphUtilities::cutGraph(a, b, {"S2", "B"}, newA, newB);
    return {a, b};
}

} // namespace XModel::testsupport
