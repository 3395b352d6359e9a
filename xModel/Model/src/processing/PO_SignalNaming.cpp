/*
 * Builds and maintains a graph of naming nodes for the ports below one container object, so that a
 * name set at an output can follow the wires to the inputs it feeds. A creation-complete pass
 * resolves the container, makes nodes for ports, joins them along existing wires and then
 * registers listeners. From then on, events for objects, wires and parameters edit the graph and
 * rewrite names. The flag graphBuilt_ separates the two phases: while it is false, nodes and edges
 * are recorded but the names of ports are left as they are. Events from the client adapter are
 * handed to remote_.
 */
#include "processing/PO_SignalNaming.h"

#include "Link/LinkAdapters.h"

#include "Attributes/AttributeBase.h"
#include "Console/QuintrelPathUtils.h"
#include "Exceptions/XModelException.h"
#include "Laws/ControlLawStringFormat.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ListenerRegistry.h"
#include "Structure/Wiring/ModelObjectPort.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Wiring/Wire.h"
#include "processing/SignalNamePatterns.h"
#include "processing/SignalNameRouting.h"
#include "processing/SignalNamingPorts.h"

#include <exception>

namespace XModel {

using namespace signalnaming;

namespace {

constexpr const char* kSignalNamingChannel = "PO_SignalNaming";

} // namespace

// The first callback runs one propagation step through dispatch, the second reports a name that
// comes round to itself. Both capture this and read log_ when they are called, not here, so it
// does no harm that log_ is initialised after propagation_. Until initialize fetches the default
// writer, log_ holds what writerOrNull gives for a null one.
PO_SignalNaming::PO_SignalNaming(const std::string& className)
    : ModelObject(className),
      propagation_([this](NamePropagationStack::Key key, bool changed) { dispatch(*mutableParameter(key), changed); },
                   [this](NamePropagationStack::Key) {
                       Log::message(log_, Log::Error, kSignalNamingChannel).stream()
                           << "Cyclic signal name propagation detected.";
                   }),
      ownAddress_(1, this), log_(Log::writerOrNull(nullptr))
{
}

PO_SignalNaming::PO_SignalNaming(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name),
      propagation_([this](NamePropagationStack::Key key, bool changed) { dispatch(*mutableParameter(key), changed); },
                   [this](NamePropagationStack::Key) {
                       Log::message(log_, Log::Error, kSignalNamingChannel).stream()
                           << "Cyclic signal name propagation detected.";
                   }),
      ownAddress_(1, this), log_(Log::writerOrNull(nullptr))
{
}

PO_SignalNaming::~PO_SignalNaming()
{
    // The adapter pointer is compared before it is used: if the device now answers another
    // adapter, or none, the stored pointer is left untouched.
    if (handlerAdded_ && device_ != nullptr && device_->getClientAdapter() == clientAdapter_)
        clientAdapter_->removeEventHandler(this);
    // The listeners registered here capture this, so they have to be gone before the members they
    // use are destroyed. The object's own address is the key they were added under, so one call
    // takes them back. registry_ stays null if no build ever got as far as registering.
    if (registry_ != nullptr)
        registry_->removeKey(this);
    traceCommand_.reset();
    printCommand_.reset();
}

void PO_SignalNaming::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
    // Made once: the object's command list keeps pointing at them, so a
    // second initialize must not replace them.
    if (!traceCommand_) {
        traceCommand_ = std::make_unique<ExecTrace>(this);
        addExecCommand(traceCommand_.get());
        printCommand_ = std::make_unique<ExecPrint>(this);
        addExecCommand(printCommand_.get());
    }
    Device* device = getRoot()->getDevice();
    IClientAdapter* adapter = device != nullptr ? device->getClientAdapter() : nullptr;
    // The remote links are tied to one adapter, so they are replaced when the adapter differs and
    // kept when initialize runs again with the same one. On the first call remote_ is null, so it
    // is made even if the device has no adapter.
    if (!remote_ || adapter != clientAdapter_) {
        // device_ and clientAdapter_ still hold the values of the previous initialize here, so
        // this takes the handler back from the old pair. They must not be overwritten before this
        // test.
        if (handlerAdded_ && device_ != nullptr && device_->getClientAdapter() == clientAdapter_)
            clientAdapter_->removeEventHandler(this);
        handlerAdded_ = false;
        remote_ = std::make_unique<SignalNameRemoteLinks>(adapter, log_);
    }
    device_ = device;
    clientAdapter_ = adapter;
    if (clientAdapter_ != nullptr) {
        clientAdapter_->addEventHandler(this);
        handlerAdded_ = true;
    }
}

void PO_SignalNaming::info(const std::string& text) const
{
    Log::message(log_, Log::Info, kSignalNamingChannel).stream() << text;
}

void PO_SignalNaming::warning(const std::string& text) const
{
    Log::message(log_, Log::Warning, kSignalNamingChannel).stream() << text;
}

void PO_SignalNaming::error(const std::string& text) const
{
    Log::message(log_, Log::Error, kSignalNamingChannel).stream() << text;
}

// ---- lookups ----------------------------------------------------------------

QuintrelPathUtils& PO_SignalNaming::paths()
{
    // Made on first use and kept afterwards, because the device is reached through the root, which
    // need not be there when the object is constructed. The resolver is bound to the device found
    // at that moment.
    if (!paths_) {
        Device* device = getRoot()->getDevice();
        if (device == nullptr)
            throw XModelException("signal naming object outside a device");
        paths_ = std::make_unique<QuintrelPathUtils>(*device);
    }
    return *paths_;
}

ModelObject& PO_SignalNaming::objectAt(const std::string& path) { return paths().findObject(path); }

// Returns true just when this call has set container_. A container that is already known gives
// false as well, so a caller that wants to read false as "not found" must reset container_ first,
// as onModelCreationComplete does.
bool PO_SignalNaming::resolveContainer()
{
    if (container_ != nullptr)
        return false;
    AttributeBase* attribute = findAttribute("Container", true);
    if (attribute == nullptr)
        return false;
    try {
        // An attribute value that cannot be read as text and a path that leads to no object both
        // end in the same warning below, with container_ still null.
        const std::string path = attribute->getValue().as<MString>();
        container_ = &objectAt(path);
        return true;
    } catch (const std::exception&) {
        warning("Container not found");
        return false;
    }
}

ParameterBase* PO_SignalNaming::findParameterByPath(ModelObject& object, const std::string& text)
{
    ParameterBase* found = object.findParameterByPath(text, kAdministratorAddress);
    if (found == nullptr)
        error("parameter path: [" + object.getPath() + "/" + text + "] not found");
    return found;
}

ParameterBase* PO_SignalNaming::findNameParameter(ModelObject& object, const ModelObjectPort& port)
{
    return portParameter(object, port, kNameKey);
}
ParameterBase* PO_SignalNaming::findLinkParameter(ModelObject& object, const ModelObjectPort& port)
{
    return portParameter(object, port, kLinkKey);
}
ParameterBase* PO_SignalNaming::findPathParameter(ModelObject& object, const ModelObjectPort& port)
{
    return portParameter(object, port, kPathKey);
}
ParameterBase* PO_SignalNaming::findOverrideParameter(ModelObject& object, const ModelObjectPort& port)
{
    return portParameter(object, port, kOverrideKey);
}

// Accepts null and answers null for it, so callers can chain lookups such as
// nodeOf(node->getSource()) without testing whether the input is wired.
PO_SignalNaming::Wire* PO_SignalNaming::nodeOf(const ParameterBase* parameter) const
{
    if (parameter == nullptr)
        return nullptr;
    const auto found = nodes_.find(parameter);
    return found == nodes_.end() ? nullptr : found->second.get();
}

// ---- name patterns ----------------------------------------------------------

std::string PO_SignalNaming::composeControlInName(ParameterBase& parameter, std::int32_t input,
                                                  const std::string& incoming) const
{
    // The three input compositions differ in the port key that holds their pattern. An empty
    // incoming text stands for an input with nothing wired to it.
    return composeInputPattern(*ownerOf(parameter), input, kControlIn, incoming);
}

std::string PO_SignalNaming::composeNameInOverride(ParameterBase& parameter, std::int32_t input,
                                                   const std::string& incoming) const
{
    return composeInputPattern(*ownerOf(parameter), input, kNameInOverride, incoming);
}

std::string PO_SignalNaming::composeLinkInName(ModelObject& object, std::int32_t input,
                                               const std::string& incoming) const
{
    return composeInputPattern(object, input, kLinkIn, incoming);
}

std::string PO_SignalNaming::composeOverrideName(ParameterBase& pattern, std::int32_t output,
                                                 const std::string& incoming) const
{
    const std::string text = textOf(pattern);
    // An empty pattern gives an empty name and is not expanded, so the incoming name does not show
    // through here.
    if (text.empty())
        return text;
    return expandPattern(text, *ownerOf(pattern), false, output, incoming);
}

// ---- the graph --------------------------------------------------------------

std::pair<PO_SignalNaming::Wire*, bool> PO_SignalNaming::insert(const ParameterBase* key,
                                                                std::unique_ptr<Wire> node)
{
    // try_emplace leaves the given node alone when the key is taken, and that node is then freed
    // as this method returns. Callers must therefore go on with the returned pointer, not the one
    // they made. The pointer stays good while the map grows, since the map holds the nodes by
    // unique_ptr; erasing the key ends it.
    auto [at, inserted] = nodes_.try_emplace(key, std::move(node));
    return {at->second.get(), inserted};
}

// Clearing graphBuilt_ makes the listeners for added, removed and renamed objects and for wires
// return at once. The nodes themselves stay in nodes_ until the next build clears them; a caller
// whose objects are about to be freed has to clear them itself, as the listener on the top object
// does.
void PO_SignalNaming::forgetGraph(const char* why)
{
    if (remote_)
        remote_->clear();
    graphBuilt_ = false;
    container_ = nullptr;
    info(std::string("Processing Graph Has Changed (") + why + ")");
}

// Returns false on every path, so success shows in graphBuilt_ and not in the result. The steps
// depend on their order: wires can be joined only to nodes that exist, and graphBuilt_ is set last
// so that no step of the build takes the branches meant for a live graph.
bool PO_SignalNaming::onModelCreationComplete(unsigned)
{
    if (graphBuilt_)
        forgetGraph("model creation complete");
    // A build that failed keeps no container, so the next pass tries again.
    container_ = nullptr;
    if (!resolveContainer()) {
        error("No container specified");
        return false;
    }
    if (container_ == nullptr)
        return false;
    try {
        // insert keeps the first node made for a parameter, so nodes left from an earlier build
        // would win over the new ones, with their old sources and sinks, if they were not cleared
        // here.
        nodes_.clear();
        setEnum_.clear();
        info("Processing Graph");
        addObjectNodes(*container_);
        connectExistingWires(*container_);
        info("Processing Graph Complete");
        registerListeners();
    } catch (const std::exception& e) {
        error(std::string("Processing Graph Failed: ") + e.what());
        return false;
    }
    graphBuilt_ = true;
    return false;
}

void PO_SignalNaming::onModelPruningBegin()
{
    // Forgotten before the base class handles the pruning, so the object and wire listeners are
    // already idle while it runs.
    if (graphBuilt_)
        forgetGraph("model pruning begin");
    ModelObject::onModelPruningBegin();
}

void PO_SignalNaming::registerListeners()
{
    ModelRoot* root = getRoot();
    ListenerRegistry& registry = root->listeners();
    registry_ = &registry;
    ModelObject& watched = *container_;
    // The event for the container's own wires brings no object with it, so the holder is captured.
    // The event for wires further down names its object. The holder matters because the paths in a
    // wire are resolved relative to it.
    ModelObject* holder = container_;
    registry.add<ObjectEvent::ObjectAdded>(watched, this, [this](ModelObject* object) {
        if (graphBuilt_ && object != nullptr)
            watchNewObject(*object);
    });
    registry.add<ObjectEvent::ObjectRemoving>(watched, this, [this](ModelObject* object) {
        if (graphBuilt_ && object != nullptr)
            removeObjectNodes(*object);
    });
    registry.add<ObjectEvent::ObjectRenamed>(watched, this, [this](ModelObject* object, const MString&) {
        if (graphBuilt_ && object != nullptr)
            refreshObjectNames(*object);
    });
    registry.add<ObjectEvent::WireChanged>(watched, this, [this, holder](const XModel::Wire& wire, bool added) {
        if (!graphBuilt_)
            return;
        if (added)
            onWireConnected(*holder, wire);
        else
            onWireDisconnected(*holder, wire);
    });
    registry.add<ObjectEvent::ChildWireChanged>(watched, this,
                                                [this](ModelObject& object, const XModel::Wire& wire, bool added) {
                                                    if (!graphBuilt_)
                                                        return;
                                                    if (added)
                                                        onWireConnected(object, wire);
                                                    else
                                                        onWireDisconnected(object, wire);
                                                });
    // The container itself may go, or an object above it: the nodes would
    // then point into a freed tree. Removals anywhere reach the top
    // object, which is watched for that unless it is the container.
    ModelObject& top = root->getRootObject();
    if (&top != container_)
        registry.add<ObjectEvent::ObjectRemoving>(top, this, [this](ModelObject* object) {
            if (container_ == nullptr || object == nullptr)
                return;
            // Walks from the container up to the top object. With a container Top/Rack/Mixer,
            // removing Rack matches on the second step and drops the graph, while removing
            // Top/Other matches nothing and leaves the graph alone. The nodes are cleared along
            // with it because they hold plain pointers to parameters of the objects that are
            // going.
            for (const ModelObject* at = container_; at != nullptr;
                 at = at->hasParent() ? at->getParent() : nullptr)
                if (at == object) {
                    forgetGraph("container removed");
                    nodes_.clear();
                    setEnum_.clear();
                    return;
                }
        });
    registry.add<ObjectEvent::ChildParameterChanged>(
        watched, this,
        [this](ModelObject&, ParameterBase& parameter, bool changed, const GlobalAddress&) {
            handleNameChange(parameter, changed);
        });
}

void PO_SignalNaming::watchNewObject(ModelObject& object)
{
    // The object is announced before its members exist: its nodes are made
    // once it is initialised, or once it is re-created whole.
    ModelObject* added = &object;
    // Each callback takes back its own listener once it has run. Should both run for the same
    // object, nodes are not doubled, because insert keeps the one already under a parameter.
    registry_->add<ObjectEvent::InitializeEnd>(object, this, [this, added] {
        addObjectNodes(*added);
        registry_->remove<ObjectEvent::InitializeEnd>(added, this);
    });
    registry_->add<ObjectEvent::Recreated>(object, this, [this, added] {
        addObjectNodes(*added);
        registry_->remove<ObjectEvent::Recreated>(added, this);
    });
}

void PO_SignalNaming::addObjectNodes(ModelObject& object)
{
    // Outputs go first: on a live graph a new input passes its name on as soon as it is added, and
    // by then the output nodes of its object are in place. The position in the port list becomes
    // the node's index, which later pairs inputs with outputs.
    const auto& outputs = object.getOutputPorts();
    for (std::size_t i = 0; i < outputs.size(); ++i)
        addOutputPortNodes(object, outputs[i], static_cast<std::int32_t>(i));
    const auto& inputs = object.getPorts();
    for (std::size_t i = 0; i < inputs.size(); ++i)
        addInputPortNodes(object, inputs[i], static_cast<std::int32_t>(i));
    // The list is taken as a copy, so the loop keeps its footing while names are written further
    // down on a live graph.
    const std::vector<ModelObject*> children = object.getChildren();
    for (ModelObject* child : children)
        addObjectNodes(*child);
}

void PO_SignalNaming::removeObjectNodes(ModelObject& object)
{
    // Inputs go before outputs. Removing an input also strikes it from its source's sinks, so if
    // an object feeds itself, removing the output afterwards does not write a name to an input
    // that has already left the graph.
    for (const ModelObjectPort& port : object.getPorts())
        removeInputPortNodes(object, port);
    for (const ModelObjectPort& port : object.getOutputPorts())
        removeOutputPortNodes(object, port);
    for (ModelObject* child : object.getChildren())
        removeObjectNodes(*child);
}

void PO_SignalNaming::addOutputPortNodes(ModelObject& object, const ModelObjectPort& port, std::int32_t index)
{
    if (!isNamingPort(port))
        return;
    if (ParameterBase* name = findNameParameter(object, port); name == nullptr) {
        warning("name-out parameter not found for port: " + port.name);
    } else if (auto [node, fresh] = insert(name, std::make_unique<Source>(index)); fresh) {
        const auto& inputs = object.getPorts();
        // An output takes the link parameter of the input at the same position. With four inputs
        // and six outputs, outputs 0 to 3 look one up and outputs 4 and 5 keep null.
        if (static_cast<std::size_t>(index) < inputs.size())
            node->setLinkParameter(findLinkParameter(object, inputs[static_cast<std::size_t>(index)]));
        std::string text;
        if (readText(object, false, index, kSetEnum, text))
            parseSetEnum(text, *name);
        if (readText(object, false, index, kSelectorOut, text)) {
            if (ParameterBase* selector = findParameterByPath(object, text)) {
                std::string slotsText;
                readText(object, false, index, kSlots, slotsText);
                const PortCount slots = readSlotCount(slotsText);
                // Several outputs may name the same selector parameter. The first one makes its
                // node, with the start of the group and the slot count, and reports a doubtful
                // count once; the others just attach to it.
                if (nodeOf(selector) == nullptr) {
                    if (!slots.warning.empty())
                        warning(slots.warning + " for port: " + port.name);
                    insert(selector,
                           std::make_unique<Selector>(selectorGroupStart(index, slots.count), slots.count, &object));
                }
                node->setSelectorParameter(selector);
            }
        }
    }
    ParameterBase* pattern = findOverrideParameter(object, port);
    if (pattern == nullptr) {
        warning("name-override parameter not found for port: " + port.name);
        return;
    }
    Wire* node = insert(pattern, std::make_unique<Override>(index)).first;
    // On a live graph the pattern is applied at once. During a build the node is merely recorded.
    if (graphBuilt_)
        applyOverride(*pattern, *node);
}

void PO_SignalNaming::readSinkPorts(Sink& sink, ModelObject& object, std::int32_t index)
{
    std::string text;
    if (readText(object, true, index, kCrossoverIn, text)) {
        // Checked here, once: a text that is no count leaves the input
        // without a crossover instead of failing every later change.
        std::string why;
        if (const std::optional<PortCount> count = readCrossoverCount(text, why)) {
            if (!count->warning.empty())
                warning(count->warning + " for port: " + object.getPorts()[static_cast<std::size_t>(index)].name);
            // A count may come with a warning and still be used. Without a usable count the field
            // keeps its default of 0, which means no crossover.
            sink.crossover = count->count;
        } else {
            error(why + " for port: " + object.getPorts()[static_cast<std::size_t>(index)].name +
                  "; the input has no crossover");
        }
    }
    sink.selectorIn = readFlag(object, true, index, kSelectorIn);
    // The name parameter is dereferenced without a test: the caller must have found it for this
    // port already, as addInputPortNodes does. The index must be a valid position in the object's
    // input ports.
    if (readText(object, true, index, kSetEnum, text))
        parseSetEnum(text, *findNameParameter(object, object.getPorts()[static_cast<std::size_t>(index)]));
}

void PO_SignalNaming::addInputPortNodes(ModelObject& object, const ModelObjectPort& port, std::int32_t index)
{
    if (!isNamingPort(port))
        return;
    if (ParameterBase* name = findNameParameter(object, port); name == nullptr) {
        warning("name-in parameter not found for port: " + port.name);
    } else {
        std::string text;
        // Only the answer whether a key is present counts here; the text is scratch space that the
        // calls overwrite. That is why the order in which these arguments are evaluated makes no
        // difference.
        auto made = std::make_unique<Sink>(index, readText(object, true, index, kControlIn, text),
                                           readFlag(object, true, index, kMixerIn),
                                           readText(object, true, index, kNameInOverride, text),
                                           readText(object, true, index, kLinkIn, text));
        auto [node, fresh] = insert(name, std::move(made));
        if (fresh && node->isSink())
            readSinkPorts(static_cast<Sink&>(*node), object, index);
        // The new input has no wire yet, so its pattern is composed with an empty incoming name:
        // the control pattern if there is one, otherwise the override pattern. A plain input keeps
        // its present text, and that text is what is passed on.
        if (graphBuilt_ && node->isSink()) {
            if (node->isControlInput())
                setText(*name, composeControlInName(*name, index, {}));
            else if (node->hasNameInOverride())
                setText(*name, composeNameInOverride(*name, index, {}));
            propagateSink(*name, *node);
        }
    }
    ParameterBase* link = findLinkParameter(object, port);
    if (link == nullptr)
        return;
    Wire* linkNode = insert(link, std::make_unique<Link>(index)).first;
    ParameterBase* path = findPathParameter(object, port);
    if (path == nullptr) {
        warning("name-link-path parameter not found for port: " + port.name);
        return;
    }
    // The path node stores the link parameter, since the remote links need the two together. A
    // port without a link parameter has returned above and gets neither node.
    Wire* pathNode = insert(path, std::make_unique<LinkPath>(index, link)).first;
    if (graphBuilt_) {
        applyLink(*link, *linkNode);
        linkRemotePath(*path, *pathNode);
    }
}

void PO_SignalNaming::removeInputPortNodes(ModelObject& object, const ModelObjectPort& port)
{
    if (!isNamingPort(port))
        return;
    if (ParameterBase* name = findNameParameter(object, port)) {
        setEnum_.remove(name);
        if (Wire* node = nodeOf(name)) {
            // The source must forget this input before the node goes, or it would keep a pointer
            // to a parameter that is leaving. An unwired input has a null source, which nodeOf
            // turns into null, and the step is skipped.
            if (Wire* source = nodeOf(node->getSource()); source != nullptr && source->getSinks() != nullptr)
                source->getSinks()->erase(name);
            nodes_.erase(name);
        }
    }
    ParameterBase* link = findLinkParameter(object, port);
    if (link == nullptr)
        return;
    nodes_.erase(link);
    if (ParameterBase* path = findPathParameter(object, port)) {
        // The remote link is taken back while the path parameter is still at hand; after that its
        // node can go.
        if (remote_)
            remote_->unlinkRemotePath(*path);
        nodes_.erase(path);
    }
}

void PO_SignalNaming::removeOutputPortNodes(ModelObject& object, const ModelObjectPort& port)
{
    if (!isNamingPort(port))
        return;
    if (ParameterBase* name = findNameParameter(object, port)) {
        setEnum_.remove(name);
        if (Wire* node = nodeOf(name); node != nullptr && node->isSource()) {
            // A copy, because writing a name below raises a parameter change that comes back into
            // this object, and the loop must not depend on the live set staying the same
            // meanwhile.
            const std::set<ParameterBase*> sinks = *node->getSinks();
            for (ParameterBase* input : sinks) {
                Wire* sink = nodeOf(input);
                if (sink == nullptr)
                    continue;
                // The source is cleared before the text is written, so whatever handles that
                // change already sees an unwired input.
                sink->setSource(nullptr);
                setText(*input, unwiredInputName(*input, *sink));
            }
            if (ParameterBase* selector = node->getSelectorParameter())
                nodes_.erase(selector);
            nodes_.erase(name);
        }
    }
    if (ParameterBase* pattern = findOverrideParameter(object, port))
        nodes_.erase(pattern);
}

// The control pattern wins over the override pattern. An input with neither gets the empty text,
// so a plain input that showed "Vox" goes blank when its wire is removed.
std::string PO_SignalNaming::unwiredInputName(ParameterBase& input, const Wire& sink) const
{
    if (sink.isControlInput())
        return composeControlInName(input, sink.getIndex(), {});
    if (sink.hasNameInOverride())
        return composeNameInOverride(input, sink.getIndex(), {});
    return {};
}

std::pair<ParameterBase*, ParameterBase*> PO_SignalNaming::resolveWire(ModelObject& holder, const XModel::Wire& wire)
{
    // A wire whose ends do not resolve to ports is left out of the graph:
    // one broken wire must neither fail a build nor the change that
    // reported it.
    const auto endObject = [&holder](const WireEnd& end) -> ModelObject* {
        if (end.kind == WireEnd::DAElement)
            return nullptr;
        return end.path.empty() ? &holder : holder.findObjectByPath(end.path, kAdministratorAddress);
    };
    // The two ends are resolved separately, so one may be null while the other is found; callers
    // test what they need. The port is fetched only after the wiring has confirmed that the name
    // exists.
    ParameterBase* out = nullptr;
    ParameterBase* in = nullptr;
    if (ModelObject* source = endObject(wire.source); source != nullptr && source->wiring().hasOutput(wire.source.name))
        out = findNameParameter(*source, source->getOutputPort(wire.source.name));
    if (ModelObject* target = endObject(wire.target); target != nullptr && target->wiring().hasInput(wire.target.name))
        in = findNameParameter(*target, target->getInputPort(wire.target.name));
    return {out, in};
}

void PO_SignalNaming::onWireConnected(ModelObject& holder, const XModel::Wire& wire)
{
    const auto [out, in] = resolveWire(holder, wire);
    Wire* sink = nodeOf(in);
    if (out == nullptr || sink == nullptr || !sink->isSink())
        return;
    // The edge is kept at both ends: the input knows its source, and the source lists its inputs.
    // Disconnecting and removing ports rely on both, so they have to be changed together.
    sink->setSource(out);
    if (Wire* source = nodeOf(out); source != nullptr && source->getSinks() != nullptr)
        source->getSinks()->insert(in);
    if (!graphBuilt_)
        return;
    std::string text = textOf(*out);
    // A plain input takes the output's name as it is, so wiring an output named "Vox" writes
    // "Vox". A control pattern, or failing that an override pattern, is expanded with that name as
    // the incoming text.
    if (sink->isControlInput())
        text = composeControlInName(*in, sink->getIndex(), text);
    else if (sink->hasNameInOverride())
        text = composeNameInOverride(*in, sink->getIndex(), text);
    setText(*in, text);
}

void PO_SignalNaming::onWireDisconnected(ModelObject& holder, const XModel::Wire& wire)
{
    const auto [out, in] = resolveWire(holder, wire);
    Wire* sink = nodeOf(in);
    // Only the input end has to resolve here. If the output is already gone, nodeOf gives null for
    // it and the input is still reset to its unwired name.
    if (sink == nullptr || !sink->isSink())
        return;
    sink->setSource(nullptr);
    if (Wire* source = nodeOf(out); source != nullptr && source->getSinks() != nullptr)
        source->getSinks()->erase(in);
    if (graphBuilt_)
        setText(*in, unwiredInputName(*in, *sink));
}

void PO_SignalNaming::connectExistingWires(ModelObject& object)
{
    // While the graph is built no name is written, so nothing changes the
    // wires under the walk.
    for (const XModel::Wire& wire : object.getWires())
        onWireConnected(object, wire);
    // Wires are stored with the object that holds them and their paths are relative to it, so the
    // walk passes each child as the holder of its own wires.
    for (ModelObject* child : object.getChildren())
        connectExistingWires(*child);
}

// ---- linking to other devices -----------------------------------------------

void PO_SignalNaming::linkRemotePath(ParameterBase& key, Wire& node)
{
    // Without a client adapter the device reaches no other device.
    if (clientAdapter_ == nullptr || !remote_ || node.getLinkParameter() == nullptr)
        return;
    // The key is the port's path parameter, and the node supplies the link parameter that belongs
    // to it. The same key is used to undo the link when the port is removed.
    remote_->linkRemotePath(key, *node.getLinkParameter());
}

// This and the handlers below hand the event on unchanged. Before the first initialize there are
// no remote links, and the event is dropped.
void PO_SignalNaming::OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    if (remote_)
        remote_->OnSubscribeResponse(path, format, value);
}

void PO_SignalNaming::OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    if (remote_)
        remote_->OnPublish(path, format, value);
}

void PO_SignalNaming::OnClose(const std::string& device)
{
    if (remote_)
        remote_->OnClose(device);
}

void PO_SignalNaming::OnConnection(const std::string& device)
{
    if (remote_)
        remote_->OnConnection(device);
}

void PO_SignalNaming::OnDeviceDiscovery(const std::string& device, bool added)
{
    if (remote_)
        remote_->OnDeviceDiscovery(device, added);
}

void PO_SignalNaming::OnDeviceDiscoveryService(bool available)
{
    if (remote_)
        remote_->OnDeviceDiscoveryService(available);
}

} // namespace XModel
