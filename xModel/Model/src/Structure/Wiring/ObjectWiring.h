#pragma once

#include "Structure/Wiring/DALayout.h"
#include "Structure/Wiring/ModelObjectPort.h"
#include "Structure/Wiring/Wire.h"
#include "Types/Export.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace XModel {

class LayoutElementDefinition;
class ModelObject;
class ObjectRecord;

// An object's ports, the layouts of its device abstractions and the wires
// between its children, each in the order it was added. The lists are made
// on the first store: most objects have none.
//
// It announces nothing. A wire changes only through the object that owns
// it (ModelObject::addWire, removeWire), which tells the listeners of the
// change, and so are ports added (ModelObject::addInputPort,
// addOutputPort), which its tree's weight counts; a port's fields and the
// layouts are changed here.
class XMODEL_API ObjectWiring {
public:
    ObjectWiring();
    ObjectWiring(ObjectWiring&&) noexcept;
    ObjectWiring& operator=(ObjectWiring&&) noexcept;
    ~ObjectWiring();

    // Ports: an object's inputs and outputs. Names may repeat; a look-up
    // gives the first port of the name, none when there is none.
    const std::vector<ModelObjectPort>& inputs() const;
    const std::vector<ModelObjectPort>& outputs() const;
    std::optional<std::size_t> findInput(std::string_view name) const;
    std::optional<std::size_t> findOutput(std::string_view name) const;
    bool hasInput(std::string_view name) const { return findInput(name).has_value(); }
    bool hasOutput(std::string_view name) const { return findOutput(name).has_value(); }
    ModelObjectPort& input(std::size_t index);
    ModelObjectPort& output(std::size_t index);

    // Layouts of the object's device abstractions.
    const std::vector<DALayout>& layouts() const;
    void addLayout(DALayout layout);
    // Extends the layout added last; XModelException "No wire to add to"
    // without one.
    void addLayoutElement(const std::string& path, const LayoutElementDefinition* definition,
                          DAParameterIndex index);

    // Wires between the object's children (or the object itself, an empty
    // path).
    const std::vector<Wire>& wires() const;
    // The ends of the first wire with an end equal to the one given; false
    // when no wire has it.
    bool findWire(const WireEnd& end, WireEnd& source, WireEnd& target) const;
    // The wires with an end on the named child, in list order.
    std::vector<Wire> wiresOf(std::string_view childName) const;

    // What every object without wiring answers.
    static const ObjectWiring& none();

private:
    // Only the owner changes wires and adds ports, so that its listeners
    // hear of each wire and its tree's weight counts each port; its record
    // reads the wires back.
    friend class ModelObject;
    friend class ObjectRecord;

    struct Lists {
        std::vector<ModelObjectPort> inputs;
        std::vector<ModelObjectPort> outputs;
        std::vector<DALayout> layouts;
        std::vector<Wire> wires;
    };

    Lists& lists();
    void addInput(const ModelObjectPort& port);
    void addOutput(const ModelObjectPort& port);
    // Both port lists at once, as a record holds them; nothing is made for
    // two empty lists.
    void setPorts(std::vector<ModelObjectPort> inputs, std::vector<ModelObjectPort> outputs);
    void addWire(Wire wire);
    // Removes the first wire equal to the given one; false when there is none.
    bool eraseWire(const Wire& wire);
    // Renames the child in the ends of every wire.
    void renameChild(std::string_view oldName, const std::string& newName);

    std::unique_ptr<Lists> lists_;
};

} // namespace XModel
