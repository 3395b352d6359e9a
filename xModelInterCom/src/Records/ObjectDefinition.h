#pragma once

#include "Records/PayloadWriters.h"

#include <cstdint>
#include <map>
#include <string>

namespace XModel {

class LibContext;
class ModelObjectStructure;

// Fills the record of a class: its properties, then each attribute
// definition found depth first through the member tree (a later one of the
// same name replaces the earlier), its bounds and default read from a
// temporary attribute the definition makes.
void fillObjectDefinition(ObjectDefinitionRecord& record, const ModelObjectStructure& description,
                          const std::string& className);

} // namespace XModel
