#pragma once

#include "Types/DAParameterIndex.h"
#include "Types/Export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace XModel {

class MemoryStream;
class ModelStream;

// The class member that declared a layout element, as far as the layout
// needs it: its member kind and its ordinal within its class description.
class XMODEL_API LayoutElementDefinition {
public:
    virtual std::int32_t memberKind() const = 0;
    virtual std::uint32_t ordinal() const = 0;

protected:
    ~LayoutElementDefinition() = default;
};

class XMODEL_API DALayoutElement final {
public:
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

    // The type, the element count, then each element.
    virtual void write(MemoryStream& stream) const;
    // Replaces the layout with the one on the stream, each element's
    // definition found by its ordinal. A failed read leaves the layout as it
    // was.
    virtual void read(ModelStream& stream, const DefinitionLookup& lookup);

    std::int32_t type = SinglePath;
    std::vector<DALayoutElement> elements;
};

} // namespace XModel
