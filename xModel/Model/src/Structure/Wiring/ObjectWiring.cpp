/*
 * Holds an object's ports, layouts and wires in one block that is created on the first addition.
 * Until then lists_ is null and the readers answer with empty lists. Additions go through lists(),
 * which creates the block, while erasing, renaming and extending a layout work only on a block
 * that exists.
 */
#include "Structure/Wiring/ObjectWiring.h"

#include "Structure/Classes/StructureDefaults.h"
#include "Structure/Object/ModelObjectInternal.h"

#include <algorithm>
#include <utility>

namespace XModel {

namespace {

// The first match wins, so a later port of the same name cannot be reached by name.
std::optional<std::size_t> firstNamed(const std::vector<ModelObjectPort>& ports, std::string_view name)
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].name == name)
            return i;
    return std::nullopt;
}

} // namespace

ObjectWiring::ObjectWiring() = default;
// Moving takes the block along and leaves the other object without lists, which then reads as
// empty.
ObjectWiring::ObjectWiring(ObjectWiring&&) noexcept = default;
ObjectWiring& ObjectWiring::operator=(ObjectWiring&&) noexcept = default;
ObjectWiring::~ObjectWiring() = default;

const ObjectWiring& ObjectWiring::none()
{
    // One shared instance; being const, it never gains lists.
    static const ObjectWiring empty;
    return empty;
}

ObjectWiring::Lists& ObjectWiring::lists()
{
    if (!lists_)
        lists_ = std::make_unique<Lists>();
    return *lists_;
}

const std::vector<ModelObjectPort>& ObjectWiring::inputs() const
{
    return lists_ ? lists_->inputs : emptyList<ModelObjectPort>();
}

const std::vector<ModelObjectPort>& ObjectWiring::outputs() const
{
    return lists_ ? lists_->outputs : emptyList<ModelObjectPort>();
}

void ObjectWiring::addInput(const ModelObjectPort& port) { lists().inputs.push_back(port); }
void ObjectWiring::addOutput(const ModelObjectPort& port) { lists().outputs.push_back(port); }

std::optional<std::size_t> ObjectWiring::findInput(std::string_view name) const { return firstNamed(inputs(), name); }
std::optional<std::size_t> ObjectWiring::findOutput(std::string_view name) const
{
    return firstNamed(outputs(), name);
}

// There is no range check: the index must come from findInput() or findOutput(), with no change of
// the ports in between. The reference holds only until the port list grows or is replaced.
ModelObjectPort& ObjectWiring::input(std::size_t index) { return lists().inputs[index]; }
ModelObjectPort& ObjectWiring::output(std::size_t index) { return lists().outputs[index]; }

void ObjectWiring::setPorts(std::vector<ModelObjectPort> inputs, std::vector<ModelObjectPort> outputs)
{
    // Avoids creating a block just to hold nothing. Once there is one, empty vectors do go in and
    // clear the old ports.
    if (inputs.empty() && outputs.empty() && !lists_)
        return;
    lists().inputs = std::move(inputs);
    lists().outputs = std::move(outputs);
}

const std::vector<DALayout>& ObjectWiring::layouts() const
{
    return lists_ ? lists_->layouts : emptyList<DALayout>();
}

void ObjectWiring::addLayout(DALayout layout) { lists().layouts.push_back(std::move(layout)); }

void ObjectWiring::addLayoutElement(const std::string& path, const LayoutElementDefinition* definition,
                                    DAParameterIndex index)
{
    // An element joins the layout added last, so addLayout() has to come first.
    if (!lists_ || lists_->layouts.empty())
        throwLocatedAt("No wire to add to", kModelObjectSource, __LINE__);
    lists_->layouts.back().addElement(path, definition, index);
}

const std::vector<Wire>& ObjectWiring::wires() const { return lists_ ? lists_->wires : emptyList<Wire>(); }

void ObjectWiring::addWire(Wire wire) { lists().wires.push_back(std::move(wire)); }

bool ObjectWiring::findWire(const WireEnd& end, WireEnd& source, WireEnd& target) const
{
    // The end may be either side of a wire, and the first match in list order supplies both ends.
    // When nothing matches, source and target stay untouched.
    for (const Wire& w : wires())
        if (w.source == end || w.target == end) {
            source = w.source;
            target = w.target;
            return true;
        }
    return false;
}

bool ObjectWiring::eraseWire(const Wire& wire)
{
    if (!lists_)
        return false;
    std::vector<Wire>& all = lists_->wires;
    const auto found = std::find(all.begin(), all.end(), wire);
    if (found == all.end())
        return false;
    // Erases one of several equal wires and keeps the order of the rest, which shift down, so
    // references to them no longer hold.
    all.erase(found);
    return true;
}

std::vector<Wire> ObjectWiring::wiresOf(std::string_view childName) const
{
    std::vector<Wire> touching;
    // The path must equal the child's name in full. A wire from a child to itself matches on both
    // sides but is taken once.
    for (const Wire& w : wires())
        if (w.source.path == childName || w.target.path == childName)
            touching.push_back(w);
    return touching;
}

void ObjectWiring::renameChild(std::string_view oldName, const std::string& newName)
{
    if (!lists_)
        return;
    // Each end is tested on its own, since a wire within one child needs both changed: renaming a
    // to b turns a > a into b > b.
    for (Wire& w : lists_->wires) {
        if (w.source.path == oldName)
            w.source.path = newName;
        if (w.target.path == oldName)
            w.target.path = newName;
    }
}

} // namespace XModel
