#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

class DAParameterBase;
class DeviceAbstraction;
class MemoryStream;
class ModelStream;
class ModelObject;

// One end of a wire: an input or output port of an object, or one element of
// a parameter of a device abstraction of an object. In a wire held by an
// object the path names one of its children, or is empty for the holder
// itself; in a layout it is the object's full path.
class XMODEL_API WireEnd {
public:
    enum Kind : std::int32_t { InputPort = 0, OutputPort = 1, DAElement = 2 };

    WireEnd() = default;
    WireEnd(std::string path, std::string name, std::int32_t type, bool isInput);
    WireEnd(const ModelObject& object, std::string portName, std::int32_t type, bool isInput);
    // An element of a parameter of one of the object's abstractions.
    WireEnd(const ModelObject& object, const DeviceAbstraction& da, const DAParameterBase& parameter,
            std::int32_t index, std::int32_t type);
    WireEnd(const WireEnd&) = default;
    WireEnd& operator=(const WireEnd&) = default;
    virtual ~WireEnd() = default;

    virtual std::int32_t getKind() const { return kind; }
    // kind, path, daName, index, name, type; the index comes before the name.
    virtual void write(MemoryStream& stream) const;
    // Reads the same fields into this end; a short stream throws and keeps
    // the fields read so far.
    virtual void read(ModelStream& stream);

    // Kind, name, path, type and index; the device abstraction's name is not
    // compared.
    bool operator==(const WireEnd& other) const;

    // The graph node the end belongs to: the path for a port, the path and
    // the device abstraction's name for an element, else empty.
    std::string nodePath() const;

    std::int32_t kind = DAElement;
    std::string path;
    std::string daName;
    std::string name;
    std::int32_t index = -1;
    std::int32_t type = 0;
};

// Joins a source end to a target end. A value type.
class XMODEL_API Wire final {
public:
    Wire() = default;
    Wire(const WireEnd& source, const WireEnd& target) : source(source), target(target) {}

    virtual void write(MemoryStream& stream) const;
    virtual void read(ModelStream& stream);

    // Both ends equal.
    bool operator==(const Wire& other) const { return source == other.source && target == other.target; }

    WireEnd source;
    WireEnd target;
};

// Detaches from the parent every wire that touches the object (by the
// object's name at either end) and appends a rebuilt copy to out: the source
// becomes an output port at the parent's path, a backslash and the source's path,
// the target an input port at the target's path. Then the same for every
// child of the object, with the object as parent.
XMODEL_API void collectSubtreeWires(std::vector<Wire>& out, ModelObject& parent, ModelObject& object);

XMODEL_API MemoryStream& operator<<(MemoryStream& stream, const Wire& wire);
XMODEL_API ModelStream& operator>>(ModelStream& stream, Wire& wire);

} // namespace XModel
