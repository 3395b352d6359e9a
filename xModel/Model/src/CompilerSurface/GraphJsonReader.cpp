/*
 * Turns graph JSON into a ModelGraph in two steps: the text is parsed into a RapidJSON document
 * under a size and a nesting cap, then the loaders walk that document from graph to nodes and
 * arcs, down to ports and properties. Small helpers check the kind of each value and throw with
 * the member's name. The node, arc and graph loaders build a local object and move it into the
 * caller's only at the end, so a throw on the way leaves the caller's object as it was.
 */
#include "CompilerSurface/GraphJsonReader.h"

#include "Stream/JsonDocumentHandler.h"
#include "Variant/TypedText.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace XModel {

namespace {

using Value = rapidjson::Value;

// `what` names the value: "member \"name\"" or "an element of \"nodes\"".
[[noreturn]] void wrongKind(const std::string& what, const char* kind)
{
    // RapidJSONException derives from cereal::Exception, so one handler catches this and the
    // missing-member failure.
    throw cereal::RapidJSONException(("JSON Parsing failed - " + what + " is not " + kind).c_str());
}

std::string memberText(std::string_view name) { return "member \"" + std::string(name) + "\""; }

void requireObject(const Value& value, const std::string& what)
{
    if (!value.IsObject())
        wrongKind(what, "an object");
}

// The value of the first member of the name, as the archive finds it.
const Value& member(const Value& object, const char* name)
{
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        throw cereal::Exception("JSON Parsing failed - provided NVP (" + std::string(name) + ") not found");
    return it->value;
}

// The view points into the document and is valid only while that lives; callers copy it into a
// string of their own. The length comes from the document, so a NUL inside a value does not cut
// it.
std::string_view text(const Value& value, std::string_view name)
{
    if (!value.IsString())
        wrongKind(memberText(name), "a string");
    return {value.GetString(), value.GetStringLength()};
}

std::string_view textMember(const Value& object, const char* name) { return text(member(object, name), name); }

const Value& arrayMember(const Value& object, const char* name)
{
    const Value& value = member(object, name);
    if (!value.IsArray())
        wrongKind(memberText(name), "an array");
    return value;
}

// Each member of a properties value as (name, text): an array holds none,
// and any other value that is not an object fails, as does a member value
// that is not a string.
template <class Take>
void forEachPropertyText(const Value& value, Take take)
{
    if (value.IsArray())
        return;
    requireObject(value, memberText("properties"));
    for (const auto& m : value.GetObject()) {
        const std::string_view name(m.name.GetString(), m.name.GetStringLength());
        // The writer names members by C string: a name with a NUL in it
        // would come back cut short.
        if (name.find('\0') != std::string_view::npos)
            throw std::invalid_argument("property name with a NUL character: " + std::string(name.data()));
        take(name, text(m.value, name));
    }
}

// The first member of a name wins. A repeated one must still be a string, but its text is never
// given to make, so a malformed typed text in a repeat does not fail the read.
template <class Map, class Make>
void readPropertiesInto(const Value& value, Map& map, Make make)
{
    forEachPropertyText(value, [&](std::string_view name, std::string_view valueText) {
        std::string key(name);
        if (map.find(key) == map.end())
            map.emplace(std::move(key), make(valueText));
    });
}

GraphArcEnd loadArcEnd(const Value& value, const char* name)
{
    requireObject(value, memberText(name));
    return GraphArcEnd(std::string(textMember(value, "node")), std::string(textMember(value, "port")));
}

template <class Add>
void loadPorts(const Value& list, Add add)
{
    for (const Value& port : list.GetArray()) {
        requireObject(port, "a port");
        add(GraphNodePort(std::string(textMember(port, "port")), portTypeFromText(textMember(port, "type"))));
    }
}

// The class of a node in the older form. The comparison is exact and on the value's text:
// "string:OB" gives Object, while "string:ob" and "int32:2" give None.
std::int32_t legacyClass(const GraphProperties& properties)
{
    static const std::string key = "#CLASS";
    const auto it = properties.find(key);
    if (it == properties.end())
        return GraphNode::None;
    const std::string name = it->second.toString();
    if (name == "DA")
        return GraphNode::DeviceAbstraction;
    if (name == "OB")
        return GraphNode::Object;
    if (name == "PORTS")
        return GraphNode::Ports;
    return GraphNode::None;
}

// The document's handler with a nesting cap: the parser is iterative, so
// depth costs no stack, but each level still costs memory the text alone
// does not bound well.
class NestingLimit : public JsonDocumentHandler<rapidjson::Document> {
public:
    using JsonDocumentHandler::JsonDocumentHandler;

    // A false from enter stops the parser before the document sees the new level.
    bool StartObject() { return enter() && document_.StartObject(); }
    bool EndObject(rapidjson::SizeType members)
    {
        // Closing a level gives it back, so the depth counts only containers open at the same
        // time; many siblings do not add up.
        --depth_;
        return document_.EndObject(members);
    }
    bool StartArray() { return enter() && document_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements)
    {
        --depth_;
        return document_.EndArray(elements);
    }

    bool tooDeep() const { return tooDeep_; }

private:
    bool enter()
    {
        // The root object is level 1, so level 64 still passes and level 65 is refused.
        if (++depth_ <= kMaxGraphJsonNesting)
            return true;
        tooDeep_ = true;
        return false;
    }

    unsigned depth_ = 0;
    bool tooDeep_ = false;
};

} // namespace

// Walks the tokens between bars and ORs in the bits of the known ones. "AUDIO||LOGIC" has the
// tokens "AUDIO", "" and "LOGIC"; the empty one adds nothing and the result is 3.
std::int32_t portTypeFromText(std::string_view text)
{
    std::int32_t type = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t bar = text.find('|', at);
        const std::string_view token = text.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
        // Once ANY has been seen the type stays -1 and later tokens are passed over; an ANY that
        // comes later replaces the bits gathered so far.
        if (type != GraphNodePort::kAny) {
            if (token == "ANY")
                type = GraphNodePort::kAny;
            else if (token == "AUDIO")
                type |= GraphNodePort::kAudio;
            else if (token == "LOGIC")
                type |= GraphNodePort::kLogic;
            else if (token == "SIGNAL_NAME")
                type |= GraphNodePort::kSignalName;
            else if (token == "RESPONSE")
                type |= GraphNodePort::kResponse;
        }
        if (bar == std::string_view::npos)
            return type;
        // After a trailing bar this equals the text's size, which substr accepts: it yields one
        // last empty token and the loop ends.
        at = bar + 1;
    }
}

// The map is emptied before anything is checked, so a throw can leave it partly filled. The graph
// and node loaders therefore pass a local map.
void loadProperties(const Value& object, GraphProperties& properties)
{
    properties.clear();
    readPropertiesInto(object, properties, [](std::string_view t) { return variantFromTypedText(t); });
}

void loadProperties(cereal::JSONInputArchive& archive, GraphProperties& properties)
{
    properties.clear();
    archive.startNode();
    // The name is null once the members are used up, and from the start when the node is an array,
    // which is how an array reads as no properties.
    while (const char* name = archive.getNodeName()) {
        std::string key = name;
        std::string valueText;
        // The value is loaded for a repeated name too, since loading is what moves the archive on
        // to the next member.
        archive.loadValue(valueText);
        if (properties.find(key) == properties.end())
            properties.emplace(std::move(key), variantFromTypedText(valueText));
    }
    archive.finishNode();
}

void loadGraphNode(const Value& object, GraphNode& node)
{
    requireObject(object, "an element of \"nodes\"");
    std::string name(textMember(object, "name"));
    const auto classMember = object.FindMember("nodeclass");
    // IsUint is false for negative numbers, fractions, strings, null and anything above
    // 4294967295; all of these fall back to the "#CLASS" text.
    const bool current = classMember != object.MemberEnd() && classMember->value.IsUint();
    GraphProperties properties;
    // The properties are read before the class is set because the older form takes the class from
    // them.
    loadProperties(member(object, "properties"), properties);
    const Value& inputs = arrayMember(object, "inputs");
    const Value& outputs = arrayMember(object, "outputs");

    GraphNode read(std::move(name));
    // The cast wraps: 4294967295 becomes -1, the signed value the writer puts out in unsigned
    // form.
    read.setNodeClass(current ? static_cast<std::int32_t>(classMember->value.GetUint()) : legacyClass(properties));
    for (const auto& [key, value] : properties)
        read.setProperty(key, value);
    // A repeated port name throws here, while the caller's node is still untouched.
    loadPorts(inputs, [&](const GraphNodePort& port) { read.addInputPort(port); });
    loadPorts(outputs, [&](const GraphNodePort& port) { read.addOutputPort(port); });
    node = std::move(read);
}

void loadGraphArc(const Value& object, GraphArc& arc)
{
    requireObject(object, "an element of \"arcs\"");
    GraphArcEnd source = loadArcEnd(member(object, "source"), "source");
    GraphArcEnd target = loadArcEnd(member(object, "target"), "target");
    // Gathering the texts in a map first drops repeated names, so setProperty sees each name once,
    // with its first value.
    std::map<std::string, std::string> texts;
    readPropertiesInto(member(object, "properties"), texts,
                       [](std::string_view t) { return std::string(t); });
    GraphArc read(std::move(source), std::move(target));
    for (const auto& [key, valueText] : texts)
        read.setProperty(key, Variant(valueText));
    arc = std::move(read);
}

void loadGraph(const Value& object, ModelGraph& graph)
{
    requireObject(object, "the graph");
    ModelGraph read;
    read.name = std::string(textMember(object, "name"));
    GraphProperties properties;
    loadProperties(member(object, "properties"), properties);
    for (const auto& [key, value] : properties)
        read.setProperty(key, value);
    for (const Value& element : arrayMember(object, "nodes").GetArray()) {
        GraphNode node;
        loadGraphNode(element, node);
        // The element was read in full before this test, so a malformed node fails the read even
        // when its name is a repeat. Of "Gain-01" and "Gain-1" the second is dropped, as the name
        // order holds them equal.
        if (read.findNode(node.name()) == read.nodes().end())
            read.addNode(std::move(node));
    }
    for (const Value& element : arrayMember(object, "arcs").GetArray()) {
        GraphArc arc;
        loadGraphArc(element, arc);
        // Arcs are looked up by their target end alone, so a second arc into the same port is
        // dropped whatever its source.
        if (read.findArc(arc.target()) == read.arcsEnd())
            read.updateArc(std::move(arc));
    }

    // The name does not count as content: a graph that has only a name is replaced whole.
    if (graph.nodes().empty() && graph.arcs().empty() && graph.properties().empty()) {
        graph = std::move(read);
        return;
    }
    // A graph with content of its own is changed only once the read parts
    // all fit into it.
    ModelGraph merged = graph;
    merged.name = read.name;
    for (const auto& [key, value] : read.properties())
        merged.setProperty(key, value);
    // A node name the graph already holds makes this throw, and only the copy has been changed by
    // then.
    merged.merge(read);
    graph = std::move(merged);
}

void loadGraphDocument(std::string_view text, const char* memberName, ModelGraph& graph)
{
    // Checked before the copy is made, so an oversized text costs no allocation.
    if (text.size() > kMaxGraphJsonBytes)
        throw cereal::Exception("graph JSON of " + std::to_string(text.size()) + " bytes refused: more than " +
                                std::to_string(kMaxGraphJsonBytes));
    // Parsed in place on a copy ended by a NUL: strings are unescaped where
    // they lie and the document points at them instead of copying each.
    const auto copy = std::make_unique_for_overwrite<char[]>(text.size() + 1);
    // An empty view may hold a null pointer, which memcpy must not be given even for a length of
    // zero.
    if (!text.empty())
        std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    // Strings in the document point into the copy, so the copy is declared first and is destroyed
    // last.
    rapidjson::Document document;
    NestingLimit handler(document);
    rapidjson::ParseResult result;
    // Populate runs this and takes the finished root value from the document's stack only when it
    // returns true. The parse result is kept outside because Populate does not hand it back.
    const auto parse = [&](rapidjson::Document&) {
        rapidjson::InsituStringStream in(copy.get());
        rapidjson::Reader reader;
        // Without a stop-when-done flag, anything but whitespace after the root value is an error.
        // The NaN and Inf flag lets those words pass as numbers.
        result = reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNanAndInfFlag>(in, handler);
        return !result.IsError();
    };
    document.Populate(parse);
    // Tested before the general error: a handler that returns false also leaves a parse error in
    // the result, and that message would not mention the nesting.
    if (handler.tooDeep())
        throw cereal::Exception("graph JSON refused: nested deeper than " + std::to_string(kMaxGraphJsonNesting) +
                                " levels");
    if (result.IsError())
        throw cereal::Exception("graph JSON is not JSON: " + std::string(rapidjson::GetParseError_En(result.Code())) +
                                " (at byte " + std::to_string(result.Offset()) + ")");
    // The member lookups below are valid only on an object; an array or a bare value must be
    // turned away first.
    if (!document.IsObject())
        throw cereal::Exception("graph JSON: the document is not an object");
    if (memberName == nullptr) {
        if (document.MemberCount() == 0)
            throw cereal::Exception("graph JSON: the document's object has no member");
        loadGraph(document.MemberBegin()->value, graph);
        return;
    }
    loadGraph(member(document, memberName), graph);
}

} // namespace XModel
