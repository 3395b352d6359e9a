#pragma once

#include "Console/testsupport/ConsoleFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace XModel::testsupport {

// The definitions the model's parameters point at; they outlive the device.
struct KindDefinitions {
    std::vector<std::shared_ptr<void>> held;
};

// The console fixture with, below "Kinds", a parameter of every value type
// plain, with enum texts, with metadata and scale marks, with a JSON-looking
// property and as a sensor; and arrays of alike and of unlike elements, of
// objects and of parameters.
struct EveryKindModel : KindDefinitions, ConsoleFixture {
    EveryKindModel();

    // The descriptor of the whole device in one of the four forms.
    std::string descriptor(bool nows, bool use_);
};

} // namespace XModel::testsupport
