/*
 * Turns a layout's ordered elements into connections between an object's own ports and the
 * parameters of its device abstractions. The walk in lay() follows the rules of the layout type,
 * resolves elements to wire ends and hands each source and target pair to a callback. One caller
 * collects the pairs as wires, the other adds them to a graph as arcs. The stream functions store
 * a definition as its ordinal, and a lookup passed to the reader turns it back into a pointer.
 */
#include "Structure/Wiring/DALayout.h"

#include "DeviceAbstraction/DAParameterIndexRecord.h"
#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/XModelException.h"
#include "Graph/ModelGraph.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Wiring/Wire.h"
#include "Stream/MemoryStream.h"

#include <vector>

namespace XModel {

namespace {

// Used for error texts only. Push and Pop have no case because they are never resolved to an end.
const char* elementTag(std::int32_t kind)
{
    switch (kind) {
    case DALayoutElement::kFromInput: return "FromInput";
    case DALayoutElement::kToOutput: return "ToOutput";
    case DALayoutElement::kThroughDA: return "LayoutDA";
    case DALayoutElement::kToDA: return "ToDA";
    case DALayoutElement::kFromDA: return "FromDA";
    default: return "Layout element";
    }
}

// Resolves one end of a layout element. The lookups' own texts name only
// what was not found; the element is added as its class file wrote it, with
// the object whose layout it is.
template <class Resolve>
WireEnd resolvedEnd(const ModelObject& object, const DALayoutElement& e, const char* portAttribute,
                    const std::string& portName, Resolve&& resolve)
{
    try {
        return resolve();
    } catch (XModelException& error) {
        // The text is appended to the caught exception itself and the bare throw passes that same
        // object on, so callers get the lookup's message followed by, for example, (object "/box",
        // layout <ToDA Name="amp" InPort="in">).
        error << " (object \"" << object.getPath() << "\", layout <" << elementTag(e.memberKind()) << " Name=\""
              << e.name << "\"";
        if (portAttribute != nullptr && !portName.empty())
            error << " " << portAttribute << "=\"" << portName << "\"";
        error << ">)";
        throw;
    }
}

// An end at one of the object's own ports; its type mask must meet the
// port's.
WireEnd portEnd(const ModelObject& object, const DALayoutElement& e, bool input)
{
    return resolvedEnd(object, e, nullptr, {}, [&] {
        const ModelObjectPort& port = input ? object.getInputPort(e.name) : object.getOutputPort(e.name);
        // An element without a definition gets mask 0, which shares no bit with any port and so
        // always ends in the exception below.
        const std::uint32_t mask = e.definition ? e.definition->portTypeMask() : 0;
        // One common bit is enough: mask 0x6 meets port types 0x4, while mask 0x2 does not.
        if ((mask & port.types) == 0)
            throw XModelException("Port does not match layout type");
        return WireEnd(object, port.name, static_cast<std::int32_t>(mask), input);
    });
}

// An end at the abstraction's parameter of the name, or at its only
// parameter with the port flag when no name is given.
WireEnd abstractionEnd(const ModelObject& object, const DALayoutElement& e, const char* portAttribute,
                       const std::string& portName, std::uint32_t portFlag)
{
    return resolvedEnd(object, e, portAttribute, portName, [&] {
        const DeviceAbstraction& da = object.deviceAbstractions().named(e.name);
        std::uint32_t id = 0;
        if (!portName.empty()) {
            id = da.parameterId(portName);
        } else {
            // With no name given, the choice must be unique: no flagged parameter is refused just
            // like two or more.
            const std::vector<DAParameterBase*> ports = da.getParameters(portFlag);
            if (ports.size() != 1)
                throw XModelException("Ambiguous DA param");
            id = ports.front()->getId();
        }
        // The width check needs both a width property and an index of 0 or more. With a width of
        // 2, indices 0 and 1 pass and 2 throws; a negative index goes into the wire end unchecked.
        DAParameterBase& parameter = da.getParameter(id);
        // A port whose channels a property of the abstraction counts has no
        // channel past them ("XScript" of 5 on a mixer of two inputs).
        if (!parameter.getWidthProperty().empty() && e.index.x >= 0 &&
            static_cast<std::uint32_t>(e.index.x) >= parameter.getWidth())
            throw XModelException("Channel " + std::to_string(e.index.x) + " is past the " +
                                  std::to_string(parameter.getWidth()) + " channel(s) of " + e.name + ":" +
                                  parameter.getName() + " (its \"" + parameter.getWidthProperty() + "\" property)");
        return WireEnd(object, da, parameter, static_cast<std::int32_t>(e.index.x), 0);
    });
}

// The element must have a definition, since the port name is read from it before resolving starts.
WireEnd abstractionInput(const ModelObject& object, const DALayoutElement& e)
{
    return abstractionEnd(object, e, "InPort", e.definition->inPortName(), DAParameterBase::kInputPort);
}

WireEnd abstractionOutput(const ModelObject& object, const DALayoutElement& e)
{
    return abstractionEnd(object, e, "OutPort", e.definition->outPortName(), DAParameterBase::kOutputPort);
}

// An end on another node is addressed by that node's path, with its index in the pin name: "in/0",
// or "in/4294967295" for an index of -1. An end on the object itself gets the side prefix and a
// bare port name, such as "/#IN/#MDL/box" for the path "/box".
GraphArcEnd arcEnd(const std::string& path, const WireEnd& end, const char* ownSide)
{
    const std::string node = end.nodePath();
    if (node != path)
        return GraphArcEnd("/#MDL" + node, end.name + "/" + std::to_string(static_cast<std::uint32_t>(end.index)));
    return GraphArcEnd(std::string(ownSide) + "/#MDL" + path, end.name);
}

} // namespace

// Seen from inside the object, its own inputs are where signals start and its own outputs where
// they end, hence "/#IN" for the source and "/#OUT" for the target.
void DALayout::connectEnds(const std::string& path, ModelGraph& graph, const WireEnd& source, const WireEnd& target)
{
    graph.connect(arcEnd(path, source, "/#IN"), arcEnd(path, target, "/#OUT"));
}

std::vector<Wire> DALayout::connections(const ModelObject& object) const
{
    std::vector<Wire> out;
    lay(object, [&out](const WireEnd& source, const WireEnd& target) { out.emplace_back(source, target); });
    return out;
}

// Pairs reach the graph as they are found. In the single and multi path types an element that
// throws therefore comes after earlier pairs were already passed on; Auto resolves and counts
// everything first.
void DALayout::apply(const ModelObject& object, ModelGraph& graph) const
{
    const std::string path = object.getPath();
    lay(object, [&](const WireEnd& source, const WireEnd& target) { connectEnds(path, graph, source, target); });
}

void DALayout::lay(const ModelObject& object, const Connect& connect) const
{
    // Any kind other than an own input is taken as an abstraction output, so callers sort the
    // kinds before calling this.
    const auto source = [&](const DALayoutElement& e) {
        return e.memberKind() == DALayoutElement::kFromInput ? portEnd(object, e, true)
                                                             : abstractionOutput(object, e);
    };
    const auto target = [&](const DALayoutElement& e) {
        return e.memberKind() == DALayoutElement::kToOutput ? portEnd(object, e, false)
                                                            : abstractionInput(object, e);
    };
    // A passed-through abstraction is neither source nor target here; each layout type handles it
    // separately because it supplies one end of both sorts.
    const auto isSource = [](std::int32_t kind) {
        return kind == DALayoutElement::kFromInput || kind == DALayoutElement::kFromDA;
    };
    const auto isTarget = [](std::int32_t kind) {
        return kind == DALayoutElement::kToOutput || kind == DALayoutElement::kToDA;
    };

    switch (type) {
    case SinglePath: {
        // One path: a source, any number of abstractions passed through, a
        // destination; then the next path may start.
        if (elements.size() < 2)
            return;
        WireEnd current;
        // True between a source and its destination. FromInput, LayoutDA A, ToOutput gives input
        // to A, then A to output, and closes the path.
        bool open = false;
        for (const DALayoutElement& e : elements) {
            const std::int32_t kind = e.memberKind();
            if (isSource(kind)) {
                if (open)
                    throw XModelException("Error in Single Path");
                current = source(e);
                open = true;
            } else if (isTarget(kind)) {
                if (!open)
                    throw XModelException("Error in Single Path");
                connect(current, target(e));
                open = false;
            } else if (kind == DALayoutElement::kThroughDA) {
                if (!open)
                    throw XModelException("Error in Single Path");
                connect(current, abstractionInput(object, e));
                current = abstractionOutput(object, e);
            }
        }
        return;
    }
    case MultiPath: {
        // A source may feed several destinations; Push keeps it for later
        // and Pop brings it back.
        WireEnd current;
        bool sourceOpen = false;
        // Starts true so that the first source is not taken for one following an unused source.
        bool sourceUsed = true;
        std::vector<WireEnd> saved;
        for (const DALayoutElement& e : elements) {
            const std::int32_t kind = e.memberKind();
            if (isSource(kind)) {
                if (!sourceUsed)
                    throw XModelException("Error in multi path layout - dangling source");
                current = source(e);
                sourceOpen = true;
                sourceUsed = false;
            } else if (isTarget(kind)) {
                if (!sourceOpen)
                    throw XModelException("Error in multi path layout - dangling destination");
                connect(current, target(e));
                // The source stays open, so FromInput, ToDA A, ToDA B connects the same input to
                // both A and B.
                sourceUsed = true;
            } else if (kind == DALayoutElement::kThroughDA) {
                // The current source goes into the abstraction, whose output
                // becomes a new source that must reach a destination.
                if (!sourceOpen)
                    throw XModelException("Error in multi path layout - dangling destination");
                connect(current, abstractionInput(object, e));
                current = abstractionOutput(object, e);
                sourceUsed = false;
            } else if (kind == DALayoutElement::kPush) {
                if (!sourceOpen)
                    throw XModelException("Error in multi path layout - no source to push");
                // Saves a copy; the current source remains in place and can be connected further.
                saved.push_back(current);
            } else if (kind == DALayoutElement::kPop) {
                if (saved.empty())
                    throw XModelException("Error in multi path layout - no souce to pop");
                // The used flag is left alone. FromInput, Push, LayoutDA A, ToOutput, Pop, ToDA B
                // gives input to A, A to output and input to B.
                current = saved.back();
                saved.pop_back();
                sourceOpen = true;
            }
        }
        if (sourceOpen && !sourceUsed)
            throw XModelException("Error in multi path layout - dangling source");
        return;
    }
    case Auto: {
        // Sources and destinations paired in the order they come.
        std::vector<WireEnd> sources;
        std::vector<WireEnd> targets;
        for (const DALayoutElement& e : elements) {
            const std::int32_t kind = e.memberKind();
            if (isSource(kind)) {
                sources.push_back(source(e));
            } else if (isTarget(kind)) {
                targets.push_back(target(e));
            } else if (kind == DALayoutElement::kThroughDA) {
                // Adding the output to one list and the input to the other shifts the pairing by
                // one: FromInput, LayoutDA A, ToOutput gives sources {input, A out} and targets {A
                // in, output}, which pair up as a chain.
                sources.push_back(abstractionOutput(object, e));
                targets.push_back(abstractionInput(object, e));
            }
        }
        // Checked before the first connection, so lists of unequal length connect nothing.
        if (sources.size() != targets.size())
            throw XModelException("Error in auto layout");
        for (std::size_t i = 0; i < sources.size(); ++i)
            connect(sources[i], targets[i]);
        return;
    }
    // The type is read from a stream without a range check; an unknown value connects nothing and
    // raises no error.
    default: return;
    }
}

void DALayoutElement::write(MemoryStream& stream) const
{
    // Without a definition the ordinal last read is written back, so an element loaded without a
    // lookup keeps its reference.
    stream.writeUInt32(definition ? definition->ordinal() : ordinal);
    stream.writeString(name);
    writeIndex(stream, index);
}

// Fields must come in the order write() puts them. The definition pointer is not touched here;
// DALayout::read() sets it from the ordinal.
void DALayoutElement::read(ModelStream& stream)
{
    ordinal = stream.readUInt32();
    stream.readString(name);
    readIndex(stream, index);
}

void DALayout::write(MemoryStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(type));
    stream.writeUInt32(static_cast<std::uint32_t>(elements.size()));
    for (const DALayoutElement& e : elements)
        e.write(stream);
}

void DALayout::read(ModelStream& stream, const DefinitionLookup& lookup)
{
    // Filled as a local and moved over at the end, so an exception while reading leaves this
    // layout as it was.
    DALayout read;
    read.type = static_cast<std::int32_t>(stream.readUInt32());
    const std::uint32_t count = stream.readUInt32();
    // Grown one element at a time: the count is checked by the bytes that
    // are really there, not trusted to size anything.
    for (std::uint32_t i = 0; i < count; ++i) {
        DALayoutElement e;
        e.read(stream);
        // An empty lookup is allowed and leaves the definition null.
        e.definition = lookup ? lookup(e.ordinal) : nullptr;
        read.elements.push_back(std::move(e));
    }
    *this = std::move(read);
}

} // namespace XModel
