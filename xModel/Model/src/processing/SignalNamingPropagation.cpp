// How signal names flow through the naming graph: from an output along its
// wires to the inputs it feeds, through an object from an input to the
// outputs it feeds, rewritten by overrides, selectors and links, and into
// the enumeration entries they label.

#include "processing/PO_SignalNaming.h"

#include "Link/LinkAdapters.h"

#include "Console/QuintrelPathUtils.h"
#include "Structure/Wiring/ModelObjectPort.h"
#include "ParameterCore/ParameterBase.h"
#include "processing/SignalNamePatterns.h"
#include "processing/SignalNameRouting.h"
#include "processing/SignalNamingPorts.h"

#include <exception>

namespace XModel {

using namespace signalnaming;

// The write goes out with notification on, so it can come back through childParameterChanged and
// set off the next step. That is how a name travels on after applyOverride or applyLink has
// written one parameter, without either of them calling the next stage itself.
void PO_SignalNaming::setText(ParameterBase& parameter, const std::string& text)
{
    parameter.setFromString(text, ownAddress_, {.notify = true});
}

// The base class handles the change first. The walk then starts at this object itself and climbs
// through its parents, so a change is handed on from here only when container_ is neither this
// object nor one of its ancestors.
void PO_SignalNaming::childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                            const GlobalAddress& address)
{
    ModelObject::childParameterChanged(object, parameter, changed, address);
    // Below the container the change reaches the container's listener too;
    // it is handled there, once.
    for (const ModelObject* at = this; at != nullptr; at = at->hasParent() ? at->getParent() : nullptr)
        if (at == container_)
            return;
    handleNameChange(parameter, changed);
}

void PO_SignalNaming::handleNameChange(ParameterBase& parameter, bool changed)
{
    // Changes that arrive before the graph is built, or to parameters that have no node in it, are
    // dropped here. propagateAll brings the names up to date once the graph exists.
    if (!graphBuilt_ || nodeOf(&parameter) == nullptr)
        return;
    // Handled at once, or below the change being handled when this write
    // came from it; a change that comes back to a parameter still on the
    // chain is reported and that branch stops.
    propagation_.changed(&parameter, changed);
}

// Keeps the label of a port in step with its name parameter. An empty name falls back to the
// port's own name, so a port called "In1" reads "In1" again when its signal name is cleared.
void PO_SignalNaming::relabel(ParameterBase& parameter, bool input, std::int32_t index, const std::string& text)
{
    ModelObject& object = *ownerOf(parameter);
    const auto& ports = input ? object.getPorts() : object.getOutputPorts();
    if (index < 0 || static_cast<std::size_t>(index) >= ports.size())
        return;
    // The object is ours to change; its port list is handed out read-only.
    auto& port = const_cast<ModelObjectPort&>(ports[static_cast<std::size_t>(index)]);
    port.label = text.empty() ? port.name : text;
}

// Chooses the step for one changed parameter by the kind of its node. While the logic is not
// running, names do not flow from port to port: an override still writes its output name, composed
// without an incoming name, and a source still updates the enumeration entries it labels.
void PO_SignalNaming::dispatch(ParameterBase& parameter, bool changed)
{
    // The node may have gone while the change waited below another.
    Wire* node = nodeOf(&parameter);
    if (node == nullptr)
        return;
    // Safe mode 1 stops the flow even when the business logic is on; setSafeMode runs propagateAll
    // when that mode is left, to catch up.
    const bool running = isBusinessLogicEnabled() && getSafeMode() != 1;
    if (!running) {
        if (node->isOverride())
            applyOverrideInactive(parameter, *node);
        else if (node->isSource())
            applySetEnumTexts(parameter);
        return;
    }
    if (node->isSink() || node->isSource()) {
        const std::string text = textOf(parameter);
        // A notification without a changed value skips the labels but still propagates, so a
        // rewrite of the same name can refresh everything downstream of it.
        if (changed) {
            applySetEnumTexts(parameter);
            relabel(parameter, node->isSink(), node->getIndex(), text);
        }
        if (node->isSink())
            propagateSink(parameter, *node, text);
        else
            propagateSource(parameter, *node, text);
    } else if (node->isSelector()) {
        applySelector(parameter, *node);
    } else if (node->isOverride()) {
        applyOverride(parameter, *node);
    } else if (node->isLink()) {
        applyLink(parameter, *node);
    } else if (node->isLinkPath()) {
        linkRemotePath(parameter, *node);
    }
}

// Carries an output's name to each input wired to it. The inputs then react to their own change,
// so this method covers one hop and not the whole chain.
void PO_SignalNaming::propagateSource(ParameterBase& key, Wire& node, const std::string& name)
{
    const std::set<ParameterBase*>* sinks = node.getSinks();
    if (sinks == nullptr)
        return;
    // A copy: what a write sets off may change the wiring.
    const std::vector<ParameterBase*> inputs(sinks->begin(), sinks->end());
    for (ParameterBase* input : inputs) {
        std::string text = name;
        if (Wire* sink = nodeOf(input)) {
            // The source is recorded before the write below, because that write may already run
            // further steps. traceFrom and collectRoots read this field to find what feeds the
            // input.
            sink->setSource(&key);
            // The control input is tested first, so an input that is both a control input and has
            // a name-in override gets the control name. An input without a node receives the plain
            // name.
            if (sink->isControlInput())
                text = composeControlInName(*input, sink->getIndex(), text);
            else if (sink->hasNameInOverride())
                text = composeNameInOverride(*input, sink->getIndex(), text);
        }
        setText(*input, text);
    }
}

// Decides which outputs of an object an input feeds, as zero-based port positions. Propagation and
// printing both use it, so a printed tree follows the same routes as the names. Crossover is
// tested before selector, and one-to-one is the default. Control and mixer inputs feed no output,
// and an entry marked cleared means that the output currently has no input selected.
std::vector<PO_SignalNaming::Fed> PO_SignalNaming::outputsFedBy(const Wire& node, ModelObject& object,
                                                                 const char* missingWarning)
{
    std::vector<Fed> fed;
    if (!node.isSink() || node.isControlInput() || node.isMixerInput())
        return fed;
    // The cast is valid because nodes that are not sinks have already returned above.
    const auto& sink = static_cast<const Sink&>(node);
    const std::int32_t input = sink.getIndex();
    const auto& outputs = object.getOutputPorts();
    const auto outputCount = static_cast<std::int32_t>(outputs.size());
    if (sink.crossover > 0) {
        for (const std::int32_t output : crossoverOutputs(input, sink.crossover, outputCount))
            fed.push_back({output, false});
        return fed;
    }
    if (sink.selectorIn) {
        for (std::int32_t i = 0; i < outputCount; ++i) {
            ParameterBase* name = findNameParameter(object, outputs[static_cast<std::size_t>(i)]);
            if (name == nullptr)
                continue;
            const Wire* source = nodeOf(name);
            ParameterBase* selector = source != nullptr ? source->getSelectorParameter() : nullptr;
            // The outputs of one object share their selectors in order: the
            // first without one ends them.
            if (selector == nullptr)
                break;
            const std::int32_t position = positionOf(*selector);
            // A position below 1 selects nothing, so the output is listed as cleared whichever
            // input asked. propagateSink then empties its name and printSink passes over it.
            if (position < 1) {
                fed.push_back({i, true});
                continue;
            }
            const Wire* group = nodeOf(selector);
            // A selector parameter without a node of its own counts as a group with one slot.
            if (selectorFeeds(input, i, group != nullptr ? group->getSlots() : 1, position))
                fed.push_back({i, false});
        }
        return fed;
    }
    // Input 1 of an object with two outputs feeds output 1. With a single output there is no
    // partner, so the list stays empty and a warning is logged. The set remembers object path,
    // input index and warning text together, so propagating and printing each warn once for the
    // same input.
    if (input < outputCount)
        fed.push_back({input, false});
    else if (missingWarned_.insert({object.getPath() + "#" + std::to_string(input), missingWarning}).second)
        warning(missingWarning);
    return fed;
}

// Reads the name itself, for callers such as propagateAll that have no text at hand. dispatch
// passes the text it has already read.
void PO_SignalNaming::propagateSink(ParameterBase& key, Wire& node) { propagateSink(key, node, textOf(key)); }

// Passes an input's name through the object to the outputs it feeds, or empties those outputs
// whose selector picks nothing.
void PO_SignalNaming::propagateSink(ParameterBase& key, Wire& node, const std::string& name)
{
    ModelObject& object = *ownerOf(key);
    for (const Fed& fed : outputsFedBy(node, object, "propagateSink: missing 1:1 output parameter")) {
        if (fed.cleared)
            clearOutput(key, fed.output);
        else
            propagateToOutput(key, fed.output, name);
    }
}

// Writes the output name as the override pattern composes it from the incoming name. An output
// without an override parameter keeps its name, but its upstream input is still recorded.
void PO_SignalNaming::propagateToOutput(ParameterBase& sinkKey, std::int32_t output, const std::string& name)
{
    ModelObject& object = *ownerOf(sinkKey);
    const auto& outputs = object.getOutputPorts();
    if (output < 0 || static_cast<std::size_t>(output) >= outputs.size())
        return;
    const ModelObjectPort& port = outputs[static_cast<std::size_t>(output)];
    ParameterBase* outName = findNameParameter(object, port);
    if (outName == nullptr)
        return;
    if (ParameterBase* pattern = findOverrideParameter(object, port))
        setText(*outName, composeOverrideName(*pattern, output, name));
    // applyOverride reads this input again when only the pattern is edited, and traceFrom climbs
    // through it from the output to the input.
    if (Wire* source = nodeOf(outName))
        source->setUpstreamSink(&sinkKey);
}

// The counterpart of propagateToOutput for an output with nothing selected: the pattern is
// composed with an empty incoming name and the way upstream is cut, so a later override edit does
// not bring the old name back. Without a pattern, both name and upstream input stay as they are.
void PO_SignalNaming::clearOutput(ParameterBase& sinkKey, std::int32_t output)
{
    ModelObject& object = *ownerOf(sinkKey);
    const auto& outputs = object.getOutputPorts();
    if (output < 0 || static_cast<std::size_t>(output) >= outputs.size())
        return;
    const ModelObjectPort& port = outputs[static_cast<std::size_t>(output)];
    ParameterBase* name = findNameParameter(object, port);
    ParameterBase* pattern = name != nullptr ? findOverrideParameter(object, port) : nullptr;
    if (pattern == nullptr)
        return;
    setText(*name, composeOverrideName(*pattern, output, {}));
    if (Wire* source = nodeOf(name))
        source->setUpstreamSink(nullptr);
}

// Recomposes an output name after its pattern was edited. The incoming name is not stored, so it
// is read again from the parameter it comes from.
void PO_SignalNaming::applyOverride(ParameterBase& key, Wire& node)
{
    const std::int32_t output = node.getIndex();
    ParameterBase* name = nameAt(*ownerOf(key), false, output);
    if (name == nullptr)
        return;
    std::string incoming;
    if (const Wire* source = nodeOf(name)) {
        // A link parameter on the output takes precedence over the input recorded upstream. With
        // neither, the pattern is composed with an empty name.
        if (ParameterBase* link = source->getLinkParameter())
            incoming = textOf(*link);
        else if (ParameterBase* upstream = source->getUpstreamSink())
            incoming = textOf(*upstream);
    }
    setText(*name, composeOverrideName(key, output, incoming));
}

// Used while names do not flow: the output shows what its pattern yields on its own, and the
// upstream input is not consulted.
void PO_SignalNaming::applyOverrideInactive(ParameterBase& key, Wire& node)
{
    const std::int32_t output = node.getIndex();
    if (ParameterBase* name = nameAt(*ownerOf(key), false, output))
        setText(*name, composeOverrideName(key, output, {}));
}

// Renames the run of outputs that one selector controls, from the node's index over its number of
// slots. With index 2 and 2 slots these are outputs 2 and 3. The object comes from the node and
// not from the owner of the key.
void PO_SignalNaming::applySelector(ParameterBase& key, Wire& node)
{
    ModelObject* object = node.getObject();
    if (object == nullptr)
        return;
    const auto& outputs = object->getOutputPorts();
    const auto& inputs = object->getPorts();
    const std::int32_t first = node.getIndex();
    const std::int32_t slots = node.getSlots();
    const std::int32_t position = positionOf(key);
    // Counting in 64 bits keeps the sum of index and slots from overflowing when either is very
    // large. Positions outside the output list are passed over one by one.
    for (std::int64_t j64 = first; j64 < static_cast<std::int64_t>(first) + slots; ++j64) {
        if (j64 < 0 || static_cast<std::size_t>(j64) >= outputs.size())
            continue;
        const auto j = static_cast<std::int32_t>(j64);
        const ModelObjectPort& port = outputs[static_cast<std::size_t>(j)];
        ParameterBase* name = findNameParameter(*object, port);
        if (name == nullptr)
            continue;
        ParameterBase* pattern = findOverrideParameter(*object, port);
        // Nothing is selected, so each output that has a pattern gets it composed with an empty
        // name.
        if (position < 1) {
            if (pattern != nullptr)
                setText(*name, composeOverrideName(*pattern, j, {}));
            continue;
        }
        const std::optional<std::int32_t> input =
            selectorInputFor(j, first, slots, position, static_cast<std::int32_t>(inputs.size()));
        // Without a matching input, the output keeps its name and its upstream input.
        if (!input)
            continue;
        ParameterBase* incoming = findNameParameter(*object, inputs[static_cast<std::size_t>(*input)]);
        if (incoming == nullptr)
            continue;
        // Set before the name is written, so that steps set off by the write already see the new
        // route. It is also set for outputs without a pattern, whose name is not rewritten.
        if (Wire* source = nodeOf(name))
            source->setUpstreamSink(incoming);
        if (pattern != nullptr)
            setText(*name, composeOverrideName(*pattern, j, textOf(*incoming)));
    }
}

// Writes the link's text, composed for this input, into the name of the input with the same index.
// The change of that name then carries it into the object.
void PO_SignalNaming::applyLink(ParameterBase& key, Wire& node)
{
    ModelObject& object = *ownerOf(key);
    const std::int32_t input = node.getIndex();
    if (ParameterBase* name = nameAt(object, true, input))
        setText(*name, composeLinkInName(object, input, textOf(key)));
}

// Reads one rule text and registers the parameter as the naming one for each target the rule
// lists. Paths are relative to the owning object, so "Mode" on "/Audio/X" is looked up as
// "/Audio/X/Mode". A rule that cannot be parsed registers nothing, while a bad path costs only its
// own entry.
void PO_SignalNaming::parseSetEnum(const std::string& text, ParameterBase& parameter)
{
    ModelObject& object = *ownerOf(parameter);
    const SetEnumParse parsed = parseSetEnumRule(text);
    if (!parsed.rule) {
        std::string message = setEnumParsingError(object.getName(), parameter.getName());
        if (parsed.tooManyPaths)
            message += " (the rule names more than " + std::to_string(maxSetEnumPaths) + " paths)";
        error(message);
        return;
    }
    const std::int32_t index = parsed.rule->index;
    const std::string base = object.getPath();
    for (const std::string& path : parsed.rule->paths) {
        const std::string full = base + "/" + path;
        ParameterBase* target = nullptr;
        try {
            // A failed lookup arrives as an exception. It is caught inside the loop so that the
            // remaining paths are still tried.
            target = &paths().findParameter(full);
        } catch (const std::exception&) {
            error("SetEnum parameter path: [" + full + "] not found");
            continue;
        }
        // An entry the target does not have is refused here, once, so that
        // no later name change fails on it.
        if (index < 0 || static_cast<std::size_t>(index) >= target->getEnumList().size()) {
            error("SetEnum index " + std::to_string(index) + " is outside the enumeration of [" + full +
                  "]; the rule is left out for it");
            continue;
        }
        setEnum_.add(&parameter, target, index);
    }
}

// Writes the labels that depend on this parameter into their enumeration entries. Parameters that
// label nothing leave at once, which matters because dispatch comes here on each changed name.
void PO_SignalNaming::applySetEnumTexts(ParameterBase& parameter)
{
    if (!setEnum_.labels(&parameter))
        return;
    // All updates are worked out before the first one is written. The callback supplies the
    // current text of whichever naming parameter is asked for.
    const auto updates =
        setEnum_.updatesFor(&parameter, [](SetEnumLabels::Key naming) { return textOf(*mutableParameter(naming)); });
    for (const SetEnumLabels::Update& update : updates) {
        ParameterBase& target = *mutableParameter(update.target);
        // The target's list may have been replaced since the rule was read.
        if (static_cast<std::size_t>(update.index) < target.getEnumList().size())
            target.setEnumText(update.label, update.index);
    }
}

// Finds the parameters where names begin, keyed as "Object/Parameter"; adding the same one twice
// changes nothing. It also sets run orders on the source nodes as it goes, and traceFrom relies on
// these: an output with a run order above 0 is followed upstream.
PO_SignalNaming::Roots PO_SignalNaming::collectRoots()
{
    Roots roots;
    const auto add = [&roots](ParameterBase& parameter) {
        roots[ownerOf(parameter)->getName() + "/" + parameter.getName()] = &parameter;
    };
    // An input with a naming node that nothing feeds, or null.
    const auto unfedInput = [this](ModelObject& object, std::int32_t index) -> ParameterBase* {
        ParameterBase* name = nameAt(object, true, index);
        const Wire* sink = nodeOf(name);
        return sink != nullptr && sink->getSource() == nullptr ? name : nullptr;
    };
    // Each source looks back at the inputs that can feed it and adds those that nothing feeds.
    // Inputs that are already fed are left out, since their names arrive from further up.
    for (auto& [key, owned] : nodes_) {
        Wire& node = *owned;
        ParameterBase& parameter = *mutableParameter(key);
        ModelObject& object = *ownerOf(parameter);
        const std::int32_t i = node.getIndex();
        if (node.isSource()) {
            // Control and mixer outputs begin a name themselves, so the output is the root and its
            // inputs are not looked at.
            if (readFlag(object, false, i, kControlOut) || readFlag(object, false, i, kMixerOut)) {
                add(parameter);
            } else if (readFlag(object, false, i, kCrossoverOut)) {
                node.setRunOrder(1);
                // A crossover output may draw on more than one input, so all unfed inputs of the
                // object become roots, whatever their index.
                for (std::size_t j = 0; j < object.getPorts().size(); ++j)
                    if (ParameterBase* input = unfedInput(object, static_cast<std::int32_t>(j)))
                        add(*input);
            } else if (readFlag(object, false, i, kSelectorOut)) {
                ParameterBase* selector = node.getSelectorParameter();
                const Wire* group = nodeOf(selector);
                if (group == nullptr)
                    continue;
                const std::int32_t position = positionOf(*selector);
                // With position 0 no input is selected, so the output itself is the root.
                if (position == 0) {
                    node.setRunOrder(0);
                    add(parameter);
                    continue;
                }
                node.setRunOrder(1);
                const std::int64_t slots = group->getSlots();
                for (std::int64_t k = 0; k < slots; ++k) {
                    // The inputs are laid out in blocks of one group each, and the position,
                    // counted from 1, picks the block. With 2 slots and position 3, the inputs are
                    // 2 * 2 + 0 = 4 and 5. The 64-bit arithmetic keeps the product from
                    // overflowing, and positions that fall outside the inputs are skipped below.
                    const std::int64_t j = slots * (static_cast<std::int64_t>(position) - 1) + k;
                    if (j < 0 || j >= static_cast<std::int64_t>(object.getPorts().size()))
                        continue;
                    if (ParameterBase* input = unfedInput(object, static_cast<std::int32_t>(j)))
                        add(*input);
                }
            } else {
                ParameterBase* input = nameAt(object, true, i);
                const Wire* sink = nodeOf(input);
                if (sink == nullptr)
                    continue;
                // In the one-to-one case, a fed or linked input puts the output behind it in the
                // run order. Otherwise the input becomes the root and the output's run order is
                // left as it was.
                if (sink->getSource() != nullptr || sink->isLinkInput())
                    node.setRunOrder(1);
                else
                    add(*input);
            }
        } else if (node.isLink()) {
            // A link parameter is a root whatever it currently holds, because its text comes from
            // outside the wiring.
            add(parameter);
        } else if (node.isSink() && node.hasNameInOverride() && !node.isLinkInput() && node.getSource() == nullptr) {
            add(parameter);
        }
    }
    return roots;
}

// Renews all names, starting at the roots and letting each write carry on downstream. It runs when
// the logic is switched on and when safe mode 1 is left, since names were not carried along before
// that.
void PO_SignalNaming::propagateAll()
{
    info("Propagating run order 0 sources");
    const Roots roots = collectRoots();
    for (const auto& [key, root] : roots) {
        Wire* node = nodeOf(root);
        // The node is looked up again for each root because the steps of an earlier root may have
        // changed the graph.
        if (node == nullptr)
            continue;
        const std::int32_t i = node->getIndex();
        if (node->isLink()) {
            applyLink(*root, *node);
        } else if (node->isSource()) {
            // The name of a linked output comes from its link parameter, so composing it with an
            // empty name here would wipe it.
            if (node->getLinkParameter() != nullptr)
                continue;
            ModelObject& object = *ownerOf(*root);
            const auto& outputs = object.getOutputPorts();
            if (i < 0 || static_cast<std::size_t>(i) >= outputs.size())
                continue;
            if (ParameterBase* pattern = findOverrideParameter(object, outputs[static_cast<std::size_t>(i)]))
                setText(*root, composeOverrideName(*pattern, i, {}));
        } else if (node->isSink()) {
            // An override on the input yields a name that is written to the input and flows on
            // from there. Without one the input's own text is already right, so it is passed on
            // directly.
            if (node->hasNameInOverride())
                setText(*root, composeNameInOverride(*root, i, {}));
            else
                propagateSink(*root, *node);
        }
    }
    // The link paths are copied out first so that nodes_ is not being iterated while
    // linkRemotePath runs.
    std::vector<std::pair<ParameterBase*, Wire*>> linkPaths;
    for (auto& [key, node] : nodes_)
        if (node->isLinkPath())
            linkPaths.emplace_back(mutableParameter(key), node.get());
    for (auto& [key, node] : linkPaths)
        linkRemotePath(*key, *node);
}

// Renews the names of one object and, by recursion, of everything below it: first the outputs from
// their patterns, then the inputs, which may write the outputs again with fresher names.
void PO_SignalNaming::refreshObjectNames(ModelObject& object)
{
    const auto& outputs = object.getOutputPorts();
    for (const ModelObjectPort& port : outputs) {
        if (!isNamingPort(port))
            continue;
        ParameterBase* pattern = findOverrideParameter(object, port);
        if (Wire* node = nodeOf(pattern))
            applyOverride(*pattern, *node);
    }
    const auto& inputs = object.getPorts();
    for (std::size_t i = 0; i < inputs.size(); ++i)
        refreshInputPortNames(object, inputs[i], static_cast<std::int32_t>(i));
    for (ModelObject* child : object.getChildren())
        refreshObjectNames(*child);
}

// Renews what one input port receives, from its own override and from its link. Ports that take no
// part in naming are skipped.
void PO_SignalNaming::refreshInputPortNames(ModelObject& object, const ModelObjectPort& port, std::int32_t index)
{
    if (!isNamingPort(port))
        return;
    ParameterBase* name = findNameParameter(object, port);
    if (Wire* node = nodeOf(name); node != nullptr && node->isSink()) {
        if (node->hasNameInOverride())
            setText(*name, composeNameInOverride(*name, index, {}));
        // Called even after the write above, so the outputs are renewed whether or not that write
        // counted as a change.
        propagateSink(*name, *node);
    }
    ParameterBase* link = findLinkParameter(object, port);
    ParameterBase* path = findPathParameter(object, port);
    Wire* linkNode = nodeOf(link);
    Wire* pathNode = nodeOf(path);
    // Both the link and the path parameter need a node. The text already held by the link is
    // applied first, and then the path is connected.
    if (linkNode != nullptr && pathNode != nullptr) {
        applyLink(*link, *linkNode);
        linkRemotePath(*path, *pathNode);
    }
}

// Only the step out of mode 1 propagates again: 1 to 0 does, 0 to 2 does not. The new mode is read
// back after the base class has taken it, so dispatch sees the same mode during propagateAll.
void PO_SignalNaming::setSafeMode(std::uint32_t mode)
{
    const int before = getSafeMode();
    ModelObject::setSafeMode(mode);
    if (before == 1 && getSafeMode() != 1 && isBusinessLogicEnabled() && graphBuilt_)
        propagateAll();
}

// The base class is switched first because dispatch asks isBusinessLogicEnabled during
// propagateAll. Switching on when already on runs the whole propagation again; switching off
// leaves the names as they are.
void PO_SignalNaming::setBusinessLogicEnabled(bool on)
{
    ModelObject::setBusinessLogicEnabled(on);
    if (on && graphBuilt_) {
        // The adapter keeps its handlers in a set: adding again changes
        // nothing when it still holds this one.
        if (clientAdapter_ != nullptr) {
            clientAdapter_->addEventHandler(this);
            handlerAdded_ = true;
        }
        propagateAll();
    }
}

} // namespace XModel
