#pragma once

#include "Console/Console.h"
#include "Console/ConsolePath.h"
#include "Console/QuintrelConsole.h"
#include "ModelInterface/ModelInterface.h"
#include "Structure/testsupport/TreeTesting.h"

#include <string>
#include <vector>

namespace XModel::testsupport {

// A device "dev" (number 1234) whose top object holds a parameter "Level"
// and a child "Mixer" with the parameters "Gain" and "Trim" and a child
// "Bus"; the float parameters run from 0 to 10 in steps of 0.5.
struct ConsoleFixture : TreeTesting {
    ConsoleFixture()
        : mixer(child(top(), "Mixer")), bus(child(mixer, "Bus")), level(parameter(top(), 0, "Level")),
          gain(parameter(mixer, 0, "Gain")), trim(parameter(mixer, 1, "Trim"))
    {
    }

    ModelInterface& model() { return modelInterfaceOf(device); }

    // The chain of element names a path resolves to.
    static std::vector<std::string> names(const ConsolePath& path)
    {
        std::vector<std::string> out;
        for (const ConsolePathElement* e : path.elements())
            out.push_back(e->getName());
        return out;
    }

    ModelObject& mixer;
    ModelObject& bus;
    Parameter<float>& level;
    Parameter<float>& gain;
    Parameter<float>& trim;
};

} // namespace XModel::testsupport
