#pragma once

#include "Types/DAParameterIndex.h"
#include "Types/Export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace XModel {

class MemoryStream;
class ModelGraph;
class ModelObject;
class ModelStream;
class Wire;
class WireEnd;

// The class member that declared a layout element, as far as the layout
// needs it: its member kind, its ordinal within its class description, the
// port-type mask of an end at a port of the object and the port names of an
// end at a device abstraction (empty: the abstraction's only such port).
class XMODEL_API LayoutElementDefinition {
public:
    virtual std::int32_t memberKind() const = 0;
    virtual std::uint32_t ordinal() const = 0;
    virtual std::uint32_t portTypeMask() const { return 0; }
    virtual std::string inPortName() const { return {}; }
    virtual std::string outPortName() const { return {}; }

protected:
    ~LayoutElementDefinition() = default;
};

class XMODEL_API DALayoutElement final {
public:
    // Kinds of the elements a layout acts on; every other kind is skipped.
    static constexpr std::int32_t kFromInput = 11;
    static constexpr std::int32_t kToOutput = 12;
    static constexpr std::int32_t kThroughDA = 13;
    static constexpr std::int32_t kToDA = 14;
    static constexpr std::int32_t kFromDA = 15;
    static constexpr std::int32_t kPush = 24;
    static constexpr std::int32_t kPop = 25;
    // The kind of an element without definition.
    static constexpr std::int32_t kNoDefinition = 28;

    DALayoutElement() = default;
    DALayoutElement(std::string name, const LayoutElementDefinition* definition, DAParameterIndex index)
        : name(std::move(name)), definition(definition), index(index)
    {
    }

    virtual std::int32_t memberKind() const { return definition ? definition->memberKind() : kNoDefinition; }
    // The definition's ordinal, the name, then x and y.
    virtual void write(MemoryStream& stream) const;
    virtual void read(ModelStream& stream);

    std::string name;
    const LayoutElementDefinition* definition = nullptr;
    DAParameterIndex index;
    // The ordinal read from a stream, kept for an element whose definition
    // was not found.
    std::uint32_t ordinal = 0;
};

// How a signal runs through an object: from its inputs through its device
// abstractions to its outputs. Stored and streamed here; the class
// description fills it.
class XMODEL_API DALayout final {
public:
    enum Type : std::int32_t { SinglePath = 0, MultiPath = 1, Auto = 2 };
    // Finds a class member by its ordinal; null when there is none.
    using DefinitionLookup = std::function<const LayoutElementDefinition*(std::uint32_t ordinal)>;

    DALayout() = default;
    explicit DALayout(std::int32_t type) : type(type) {}

    void addElement(const std::string& name, const LayoutElementDefinition* definition, DAParameterIndex index)
    {
        elements.emplace_back(name, definition, index);
    }

    // The connections the layout makes through the object, in order, each
    // from a source end to a target end at the object's full path: its own
    // input ports, elements of its device abstractions' port parameters and
    // its own output ports. A layout that does not hold together throws
    // XModelException with the layout type's error; a port, abstraction or
    // abstraction parameter the object lacks throws the lookup's exception.
    // An unknown type makes no connection.
    std::vector<Wire> connections(const ModelObject& object) const;
    // Adds an arc to the graph per connection, as each is found, between the
    // nodes the graph export names: "/#IN/#MDL<path>" for the object's input
    // ports, "/#OUT/#MDL<path>" for its output ports and "/#MDL<path>/<da>"
    // with the port "<parameter>/<element>" for an abstraction. On a failure
    // the arcs added before it stay.
    void apply(const ModelObject& object, ModelGraph& graph) const;
    // The arc ends of one connection of the object at the path.
    static void connectEnds(const std::string& path, ModelGraph& graph, const WireEnd& source, const WireEnd& target);

    // The type, the element count, then each element.
    virtual void write(MemoryStream& stream) const;
    // Replaces the layout with the one on the stream, each element's
    // definition found by its ordinal. A failed read leaves the layout as it
    // was.
    virtual void read(ModelStream& stream, const DefinitionLookup& lookup);

    std::int32_t type = SinglePath;
    std::vector<DALayoutElement> elements;

private:
    using Connect = std::function<void(const WireEnd& source, const WireEnd& target)>;
    void lay(const ModelObject& object, const Connect& connect) const;
};

} // namespace XModel
