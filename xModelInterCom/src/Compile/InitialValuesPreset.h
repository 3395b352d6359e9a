#pragma once

#include "Presets/ParameterPreset.h"

namespace XModel {
class Device;
class ModelObject;
} // namespace XModel

namespace XModelInterCom {

// The parameter preset "InitialValues": the values a device's parameters
// hold, at construction, where a preset would carry them (in presets or in
// the current state; never sensors, read-only, constant or not-synchronised
// parameters), only those away from their defaults when onlyNonDefault is
// set. Its text (the preset values JSON) travels with a compile and into the
// deployment package.
//
// A parameter whose value cannot be read ends the walk of its object and of
// the objects after it quietly; the preset keeps the entries found before.
class InitialValuesPreset : public XModel::ParameterPreset {
public:
    InitialValuesPreset(XModel::Device& device, bool onlyNonDefault);

private:
    bool walk(XModel::ModelObject& object, bool onlyNonDefault);
};

} // namespace XModelInterCom
