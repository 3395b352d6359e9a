#pragma once

#include "Types/Export.h"

namespace XModel {

class MemoryStream;
class ModelObject;
class ModelObjectStructure;
class ModelRoot;
class ModelStream;
struct ParameterBindingInfo;

// The record of an object subtree in the model stream. The tree never
// calls it: the layers that store objects (presets, linking, the C
// interface) do. It reads and writes an object's own state, so the object
// lets it (ModelObject names it a friend).
class XMODEL_API ObjectRecord {
public:
    ObjectRecord() = delete;

    // The object's record, its children by recursion.
    static void write(MemoryStream& stream, const ModelObject& object);
    // Reads a whole record into an object constructed empty, with the
    // root's class registry and abstraction factory. A child whose id the
    // root already holds, or a child record that fails, is refused before it
    // is attached: nothing of it stays in the tree or in the root's table.
    static void read(ModelStream& stream, ModelObject& object, ModelRoot& root);
    // With the object's own root.
    static void read(ModelStream& stream, ModelObject& object);
    // A child as its class id and its record, as the parent's record holds
    // each; reading makes the child of that class, reads it and attaches it
    // to the parent under the id of the stream.
    static void writeChild(MemoryStream& stream, const ModelObject& child);
    static ModelObject& readChild(ModelStream& stream, ModelObject& parent, ModelRoot& root);

    // A parameter binding's record: index, binding index, control id,
    // element x and y, script, flags, then the variables (64-bit count, name
    // and value each). Reading clears the variables first.
    static void writeBinding(ModelStream& stream, const ParameterBindingInfo& info);
    static void readBinding(ModelStream& stream, ParameterBindingInfo& info);

private:
    static void readChildren(ModelStream& stream, ModelObject& object, ModelRoot& root);
    static void readAbstractionBindings(ModelStream& stream, ModelObject& object, ModelRoot& root);
    // Reads one parameter record into the object's arena and adds it.
    static void readParameterInto(ModelStream& stream, ModelObject& object, const ModelObjectStructure& description);
};

} // namespace XModel
