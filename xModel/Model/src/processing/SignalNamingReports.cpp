// The naming graph described for clients: "print" follows names downstream
// as JSON trees, "trace" reads the route of a name upstream to one port.
// Both only read; both stop where their path comes back to a parameter it
// already passed, so feedback wiring cannot make them run forever.

#include "processing/PO_SignalNaming.h"

#include "Structure/Wiring/ModelObjectPort.h"
#include "ParameterCore/ParameterBase.h"
#include "processing/SignalNamingPorts.h"

#include <exception>
#include <unordered_set>

namespace XModel {

using namespace signalnaming;

namespace {

// Marks a parameter as on the path a report follows for as long as the
// report is below it.
class OnPath {
public:
    // The insert tests and marks in one step: its second value is false when the parameter is
    // already on the path, which tells the caller that the wiring has looped back.
    OnPath(std::unordered_set<const ParameterBase*>& path, const ParameterBase* key)
        : path_(path), key_(key), entered_(path.insert(key).second)
    {
    }
    // A copy would remove the mark when it is destroyed, while the original is still on the path.
    OnPath(const OnPath&) = delete;
    OnPath& operator=(const OnPath&) = delete;
    ~OnPath()
    {
        // Only the guard that placed the mark takes it away. If the inner guard that detects a
        // loop removed it too, the outer parameter would look unvisited while its report is still
        // running.
        if (entered_)
            path_.erase(key_);
    }
    bool entered() const { return entered_; }

private:
    std::unordered_set<const ParameterBase*>& path_;
    const ParameterBase* key_;
    bool entered_;
};

} // namespace

// Appends one tree node: the text under "Object/Parameter" and an empty "to" array for what it
// feeds. It returns the element stored in out and not the local value, because the callers go on
// to fill its "to".
Json::Value& PO_SignalNaming::entryFor(Json::Value& out, ParameterBase& key)
{
    Json::Value entry(Json::objectValue);
    entry[ownerOf(key)->getName() + "/" + key.getName()] = textOf(key);
    entry["to"] = Json::Value(Json::arrayValue);
    return out.append(entry);
}

// Prints a link parameter with the input it names below it. A parameter already on the path adds
// no entry at all, and the same holds in printSink and printSource.
void PO_SignalNaming::printLink(Json::Value& out, ParameterBase& key)
{
    const OnPath guard(printPath_, &key);
    if (!guard.entered())
        return;
    Json::Value& entry = entryFor(out, key);
    const Wire* node = nodeOf(&key);
    ParameterBase* name = node != nullptr ? nameAt(*ownerOf(key), true, node->getIndex()) : nullptr;
    if (Wire* sink = nodeOf(name); sink != nullptr && sink->isSink())
        printSink(entry["to"], *name, *sink);
}

// Prints an input and, below it, the outputs it currently feeds. The outputs come from
// outputsFedBy, so crossovers and selectors branch here just as they do when names propagate.
void PO_SignalNaming::printSink(Json::Value& out, ParameterBase& key, Wire& node)
{
    const OnPath guard(printPath_, &key);
    if (!guard.entered())
        return;
    Json::Value& entry = entryFor(out, key);
    ModelObject& object = *ownerOf(key);
    const auto& outputs = object.getOutputPorts();
    for (const Fed& fed : outputsFedBy(node, object, "printSink: missing 1:1 output parameter")) {
        // A cleared output has nothing selected, so the name of this input does not reach it.
        if (fed.cleared)
            continue;
        ParameterBase* name = findNameParameter(object, outputs[static_cast<std::size_t>(fed.output)]);
        if (Wire* source = nodeOf(name); source != nullptr && source->isSource())
            printSource(entry["to"], *name, *source);
    }
}

// Prints an output and the inputs wired to it. Together with printSink it descends the graph depth
// first. A parameter reached by two separate branches appears in both, since its mark is gone once
// the first branch is done.
void PO_SignalNaming::printSource(Json::Value& out, ParameterBase& key, Wire& node)
{
    const OnPath guard(printPath_, &key);
    if (!guard.entered())
        return;
    Json::Value& entry = entryFor(out, key);
    const std::vector<ParameterBase*> sinks(node.getSinks()->begin(), node.getSinks()->end());
    for (ParameterBase* input : sinks)
        if (Wire* sink = nodeOf(input); sink != nullptr && sink->isSink())
            printSink(entry["to"], *input, *sink);
}

// Prints one tree for each root. Calling collectRoots also renews the run orders that a later
// trace reads.
void PO_SignalNaming::printAll(Json::Value& out)
{
    printPath_.clear();
    for (const auto& [name, root] : collectRoots()) {
        Wire* node = nodeOf(root);
        if (node == nullptr)
            continue;
        if (node->isSource())
            printSource(out, *root, *node);
        else if (node->isSink())
            printSink(out, *root, *node);
        else if (node->isLink())
            printLink(out, *root);
    }
}

// Prints a tree for each link, input and output of the object, then does the same for its
// children. An output fed by an input therefore appears twice: below that input and as a tree of
// its own.
void PO_SignalNaming::printObject(Json::Value& out, ModelObject& object)
{
    for (const ModelObjectPort& port : object.getPorts()) {
        ParameterBase* link = findLinkParameter(object, port);
        if (nodeOf(link) != nullptr)
            printLink(out, *link);
        ParameterBase* name = findNameParameter(object, port);
        if (Wire* sink = nodeOf(name); sink != nullptr && sink->isSink())
            printSink(out, *name, *sink);
    }
    for (const ModelObjectPort& port : object.getOutputPorts()) {
        ParameterBase* name = findNameParameter(object, port);
        if (Wire* source = nodeOf(name); source != nullptr && source->isSource())
            printSource(out, *name, *source);
    }
    for (ModelObject* child : object.getChildren())
        printObject(out, *child);
}

// A port property holds the path of a mute parameter, and any value other than zero there mutes
// the port. A missing property or an unknown parameter counts as not muted. The master mute is
// consulted for outputs only.
bool PO_SignalNaming::isMuted(ModelObject& object, bool input, std::int32_t index)
{
    const auto mutedBy = [&](const std::string& property) {
        std::string path;
        if (!readText(object, input, index, property, path))
            return false;
        ParameterBase* mute = findParameterByPath(object, path);
        return mute != nullptr && isNonZero(*mute);
    };
    if (mutedBy(kMute))
        return true;
    return !input && mutedBy(kMasterMute);
}

// Climbs from one port towards the origin of its name, alternating between an input's source and
// an output's upstream input. The route lists the starting port first.
void PO_SignalNaming::traceFrom(ParameterBase& key, Wire& node, std::vector<std::string>& route)
{
    // Walked, not recursed: the route can be as long as the chain.
    std::unordered_set<const ParameterBase*> passed;
    ParameterBase* at = &key;
    Wire* current = &node;
    // The insert fails on a parameter already passed, which ends the walk in a feedback loop after
    // each port has been listed once.
    while (at != nullptr && current != nullptr && passed.insert(at).second) {
        ModelObject& object = *ownerOf(*at);
        const bool input = current->isSink();
        if (!input && !current->isSource())
            break;
        const auto& ports = input ? object.getPorts() : object.getOutputPorts();
        const std::int32_t i = current->getIndex();
        if (i < 0 || static_cast<std::size_t>(i) >= ports.size())
            break;
        std::string element = object.getPath() + "/" + ports[static_cast<std::size_t>(i)].name;
        if (isMuted(object, input, i))
            element += ",Muted";
        route.push_back(std::move(element));
        // An output with run order 0 ends the route even if an upstream input is still recorded,
        // because its name starts there.
        if (input)
            at = current->getSource();
        else
            at = current->getRunOrder() > 0 ? current->getUpstreamSink() : nullptr;
        current = nodeOf(at);
    }
}

// An empty route still yields a JSON object with an empty list, so the text is not empty.
std::string PO_SignalNaming::routeToJson(const std::vector<std::string>& route)
{
    Json::Value root(Json::objectValue);
    Json::Value list(Json::arrayValue);
    for (const std::string& element : route)
        list.append(element);
    root["route"] = list;
    return Json::StyledWriter().write(root);
}

// Returns the route as JSON, or an empty string when the object, the port or its naming node is
// missing. A port name that exists on both sides is taken as the input. Only an unknown object
// path is logged.
std::string PO_SignalNaming::traceRoute(const std::string& path, const std::string& port)
{
    ModelObject* object = nullptr;
    try {
        object = &objectAt(path);
    } catch (const std::exception&) {
        error("exec trace path: " + path + ", port: " + port + " not found.");
        return {};
    }
    std::vector<std::string> route;
    if (object->wiring().hasInput(port)) {
        ParameterBase* name = findNameParameter(*object, object->getInputPort(port));
        Wire* sink = nodeOf(name);
        if (sink == nullptr)
            return {};
        traceFrom(*name, *sink, route);
        return routeToJson(route);
    }
    if (object->wiring().hasOutput(port)) {
        ParameterBase* name = findNameParameter(*object, object->getOutputPort(port));
        Wire* source = nodeOf(name);
        if (source == nullptr)
            return {};
        traceFrom(*name, *source, route);
        return routeToJson(route);
    }
    return {};
}

// ---- commands ---------------------------------------------------------------

PO_SignalNaming::ExecTrace::ExecTrace(PO_SignalNaming* owner) : ExecCommand(owner)
{
    setName("trace");
    addArgument("path", TypeString);
    addArgument("port", TypeString);
    setResultType(TypeString);
}

// An empty port name succeeds and leaves the result as it was. Otherwise the result is the route
// text, and an empty one makes the command fail.
bool PO_SignalNaming::ExecTrace::execute(const std::vector<AnyValue>& arguments, AnyValue& result,
                                         const GlobalAddress&)
{
    try {
        const std::string path = argument<MString>(arguments, "path");
        const std::string port = argument<MString>(arguments, "port");
        if (port.empty())
            return true;
        const std::string route = static_cast<PO_SignalNaming*>(getOwner())->traceRoute(path, port);
        result = AnyValue(MString(route));
        return !route.empty();
    } catch (const std::exception& e) {
        // What failed is in the result; the command did not succeed.
        result = AnyValue(MString(std::string("error - path not found") + e.what()));
        return false;
    }
}

PO_SignalNaming::ExecPrint::ExecPrint(PO_SignalNaming* owner) : ExecCommand(owner)
{
    setName("print");
    addArgument("path", TypeString);
    setResultType(TypeString);
}

// Without arguments the whole graph is printed from its roots; with a path, that object and its
// children are printed. The result is a JSON array in both cases, empty when there is nothing to
// print.
bool PO_SignalNaming::ExecPrint::execute(const std::vector<AnyValue>& arguments, AnyValue& result,
                                         const GlobalAddress&)
{
    auto& owner = *static_cast<PO_SignalNaming*>(getOwner());
    try {
        Json::Value trees(Json::arrayValue);
        if (arguments.empty()) {
            owner.printAll(trees);
        } else {
            // Cleared here and not in printObject, which calls itself for the children.
            owner.printPath_.clear();
            owner.printObject(trees, owner.objectAt(argument<MString>(arguments, "path")));
        }
        result = AnyValue(MString(Json::FastWriter().write(trees)));
        return true;
    } catch (const std::exception& e) {
        result = AnyValue(MString(std::string("error") + e.what()));
        return false;
    }
}

} // namespace XModel
