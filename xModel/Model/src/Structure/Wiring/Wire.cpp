/*
 * Turns wires into a flat run of stream fields and back, and lifts the wires of a subtree out of
 * the objects that hold them. WireEnd defines the form: a Wire is its source followed by its
 * target, and a list puts a count in front. No field carries a tag, so read must take the fields
 * in exactly the order write puts them.
 */
#include "Structure/Wiring/Wire.h"

#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Wiring/WireList.h"
#include "Stream/MemoryStream.h"

#include <utility>

namespace XModel {

WireEnd::WireEnd(std::string path, std::string name, std::int32_t type, bool isInput)
    : kind(isInput ? InputPort : OutputPort), path(std::move(path)), name(std::move(name)), type(type)
{
}

// Stores the full path, such as "/a/x", whereas collectSubtreeWires matches ends by an object's
// bare name.
WireEnd::WireEnd(const ModelObject& object, std::string portName, std::int32_t type, bool isInput)
    : WireEnd(object.getPath(), std::move(portName), type, isInput)
{
}

WireEnd::WireEnd(const ModelObject& object, const DeviceAbstraction& da, const DAParameterBase& parameter,
                 std::int32_t index, std::int32_t type)
    : kind(DAElement), path(object.getPath()), daName(da.getName()), name(parameter.getName()), index(index),
      type(type)
{
}

void WireEnd::write(MemoryStream& stream) const
{
    // Signed fields travel as their 32-bit pattern: an index of -1 is written as FF FF FF FF, and
    // the cast in read turns it back into -1.
    stream.writeUInt32(static_cast<std::uint32_t>(kind));
    stream.writeString(path);
    stream.writeString(daName);
    stream.writeUInt32(static_cast<std::uint32_t>(index));
    stream.writeString(name);
    stream.writeUInt32(static_cast<std::uint32_t>(type));
}

void WireEnd::read(ModelStream& stream)
{
    kind = static_cast<std::int32_t>(stream.readUInt32());
    stream.readString(path);
    stream.readString(daName);
    index = static_cast<std::int32_t>(stream.readUInt32());
    stream.readString(name);
    type = static_cast<std::int32_t>(stream.readUInt32());
}

bool WireEnd::operator==(const WireEnd& other) const
{
    // Elements of the same parameter name and index in two abstractions of one object count as
    // equal; code that must tell them apart has to compare daName too.
    return kind == other.kind && name == other.name && path == other.path && type == other.type &&
           index == other.index;
}

std::string WireEnd::nodePath() const
{
    switch (kind) {
    case InputPort:
    case OutputPort: return path;
    case DAElement: return path + "/" + daName;
    default: return {};
    }
}

void Wire::write(MemoryStream& stream) const
{
    source.write(stream);
    target.write(stream);
}

void Wire::read(ModelStream& stream)
{
    source.read(stream);
    target.read(stream);
}

void collectSubtreeWires(std::vector<Wire>& out, ModelObject& parent, ModelObject& object)
{
    const std::string prefix = parent.getPath() + "\\";
    const std::string name = object.getName();
    // The matches are copied first because removeWire changes the list this loop walks.
    std::vector<Wire> selected;
    for (const Wire& w : parent.getWires())
        if (w.source.path == name || w.target.path == name)
            selected.push_back(w);
    for (const Wire& w : selected) {
        parent.removeWire(w);
        // The rebuilt ends keep path, name and type, while daName and index return to their
        // defaults. With the parent at "/a", a source on child "x" gets the path "/a\x".
        out.emplace_back(WireEnd(prefix + w.source.path, w.source.name, w.source.type, false),
                         WireEnd(w.target.path, w.target.name, w.target.type, true));
    }
    for (ModelObject* child : object.getChildren())
        collectSubtreeWires(out, object, *child);
}

void writeWireList(MemoryStream& stream, const std::vector<Wire>& wires)
{
    stream.writeUInt32(static_cast<std::uint32_t>(wires.size()));
    for (const Wire& w : wires)
        w.write(stream);
}

MemoryStream& operator<<(MemoryStream& stream, const Wire& wire)
{
    wire.write(stream);
    return stream;
}

ModelStream& operator>>(ModelStream& stream, Wire& wire)
{
    wire.read(stream);
    return stream;
}

} // namespace XModel
