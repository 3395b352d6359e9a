#pragma once

#include "Values/AnyValue.h"
#include "XData.h"

#include <cstdint>
#include <map>
#include <string>

namespace XModel {

class LibContext;
class MemoryStream;
class ModelObjectStructure;

// One attribute definition of a class, as the host reads it.
struct MemberDefinitionRecord {
    std::string name;
    std::string className;
    AnyValue min;
    AnyValue max;
    AnyValue defaultValue;
    ValueMap properties;
};

// One class of a context's registry: its name, its properties and every
// attribute definition of its member tree by name.
struct ObjectDefinitionRecord {
    std::string className;
    ValueMap properties;
    std::map<std::string, MemberDefinitionRecord> members;
};

// Fills the record of a class: its properties, then each attribute
// definition found depth first through the member tree (a later one of the
// same name replaces the earlier), its bounds and default read from a
// temporary attribute the definition makes.
void fillObjectDefinition(ObjectDefinitionRecord& record, const ModelObjectStructure& description,
                          const std::string& className);
// The fields in order; the members as a map (count, then name and record).
void writeObjectDefinition(MemoryStream& stream, const ObjectDefinitionRecord& record);

namespace Interop {
// The libGetObjectDefinition export's work and statements, for the exports
// that answer with a class's definition.
XData* objectDefinitionExport(std::int32_t context, const std::string& className);
} // namespace Interop

} // namespace XModel
