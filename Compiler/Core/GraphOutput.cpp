/*
 * Turns processing graphs into Graphviz documents and plain text boxes. dotText sorts the nodes
 * into clusters and writes each kept node as an HTML-like table whose cells carry port names, then
 * writes the arcs, which refer to those same names, so the node and arc writers must spell a port
 * alike. Pictures and boxes both take property values through shownPropertyText, which masks
 * secrets. The text grows in one string, and writeDotFile opens its file only once that string is
 * complete.
 */
#include "Compiler/Core/GraphOutput.h"

#include "Laws/TextControlLaws.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace XModel {

namespace {

// Inside a double-quoted Graphviz string.
void appendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    // Most names need no escape: taken whole.
    if (text.find_first_of("\"\\\n") == std::string_view::npos) {
        out += text;
        out += '"';
        return;
    }
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += '"';
}

std::string dotQuoted(std::string_view text)
{
    std::string out;
    appendQuoted(out, text);
    return out;
}

// Inside an HTML-like label, text and attribute values alike.
void appendHtml(std::string& out, std::string_view text)
{
    if (text.find_first_of("&<>\"'") == std::string_view::npos) {
        out += text;
        return;
    }
    // One pass over the input, so the & of an entity just written is not escaped again: a<b gives
    // a&lt;b, not a&amp;lt;b.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

// A link target: dot copies it into the picture's markup as it is, so
// every character that could end an attribute there is percent-encoded.
std::string url(std::string_view text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // A plain char may be signed, and then the byte 0xE9 would be negative and index hex
        // before its start. As 233 it gives the digits 14 and 9, so %E9.
        const auto u = static_cast<unsigned char>(c);
        // The percent sign is not in the plain list, so a name that holds one is encoded too and
        // decodes back to itself: 50% becomes 50%25.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           std::string_view("/#_.-~:").find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// The port-name form: ':' written as '_'.
void appendPort(std::string& out, std::string_view name, bool html)
{
    // Only what is appended from here on may change: the string can already hold most of a
    // document, whose own colons must stay.
    const std::size_t at = out.size();
    if (!html || name.find_first_of("&<>\"'") == std::string_view::npos) {
        out += name;
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), ':', '_');
        return;
    }
    for (char c : name) {
        if (c == ':')
            out += '_';
        else if (html)
            appendHtml(out, std::string_view(&c, 1));
        else
            out += c;
    }
}

const std::string kColor = "#COLOR";
const std::string kDefaultColor = "lightblue3";

// The fallback replaces a missing property only; one that is present is used as it is, even when
// its text is empty.
std::string textOf(const GraphProperties& properties, const std::string& key, const std::string& fallback)
{
    auto it = properties.find(key);
    return it == properties.end() ? fallback : it->second.toString();
}

template <class T>
T typed(const GraphArc& arc, const std::string& key, T fallback)
{
    // A value of another type is not converted: get throws std::invalid_argument, for example for
    // a delay stored as a 64-bit integer and read as int, and the whole document is given up.
    auto it = arc.properties().find(key);
    return it == arc.properties().end() ? fallback : it->second.get<T>();
}

void writePorts(std::string& out, const std::vector<GraphNodePort>& ports, const char* align, const char* prefix,
                const char* color)
{
    if (ports.empty())
        return;
    out += "<table border='0' cellborder='0' cellspacing='0' cellpadding='0'>";
    for (const GraphNodePort& port : ports) {
        out += "<tr><td align='";
        out += align;
        out += "' valign='top' port ='";
        // The prefix keeps an input and an output of the same name apart within one node. writeArc
        // puts the same prefixes before its port names.
        out += prefix;
        appendPort(out, port.name(), true);
        out += "'><font color='";
        out += color;
        out += "'>";
        appendPort(out, port.name(), true);
        out += "</font></td></tr>";
    }
    out += "</table>";
}

void writeNode(std::string& out, const GraphNode& node, const std::string& clusterKey)
{
    const std::string& name = node.name();
    appendQuoted(out, name);
    out += "[href=";
    appendQuoted(out, url(name));
    out += " shape=plaintext label=< <table cellborder='0' cellspacing='0' cellpadding='1' bgcolor='white'>"
           "<tr><td bgcolor='";
    appendHtml(out, textOf(node.properties(), kColor, kDefaultColor));
    out += "' colspan = '2'>";
    appendHtml(out, name);
    out += "</td></tr>";
    for (const auto& [key, value] : node.properties()) {
        // These two get no row of their own, because the title cell's colour and the cluster's
        // frame already show them.
        if (key == kColor || key == clusterKey)
            continue;
        out += "<tr><td bgcolor='lightgray' colspan = '2'>";
        appendHtml(out, key);
        out += " = ";
        appendHtml(out, shownPropertyText(key, value));
        out += "</td></tr>";
    }
    out += "<tr><td>";
    writePorts(out, node.inputs(), "left", "input_", "red4");
    out += "</td><td>";
    writePorts(out, node.outputs(), "right", "output_", "blue4");
    out += "</td></tr></table> > ]\n";
}

void writeArc(std::string& out, const GraphArc& arc)
{
    std::string port = "output_";
    // No HTML escaping here, since the port goes through appendQuoted below. Port "in:1" becomes
    // "input_in_1" in the arc and in the target's table alike.
    appendPort(port, arc.source().port(), false);
    appendQuoted(out, arc.source().nodeName());
    out += ':';
    appendQuoted(out, port);
    out += " -> ";
    port = "input_";
    appendPort(port, arc.target().port(), false);
    appendQuoted(out, arc.target().nodeName());
    out += ':';
    appendQuoted(out, port);
    // Also keeps the state of the list: the first attribute opens the bracket and later ones
    // follow a comma. If it still starts with a space at the end, no bracket was opened and none
    // may be closed.
    const char* separator = " [";
    const auto attribute = [&](std::string_view text) {
        out += separator;
        out += text;
        separator = ", ";
    };
    static const std::string kLoop = "#FEEDBACKLOOP";
    static const std::string kFeedback = "#FEEDBACK";
    static const std::string kDelay = "#DELAY";
    static const std::string kBuffer = "#BUFFER_ID";
    const bool loop = typed<bool>(arc, kLoop, false);
    if (loop)
        attribute("color = red");
    if (typed<bool>(arc, kFeedback, false)) {
        // An arc with both marks already got its red above and must not name the colour twice.
        if (!loop)
            attribute("color = red");
        attribute("penwidth=2");
        attribute("constraint=false");
    }
    std::string label;
    // Missing and negative values show nothing, zero is shown. A delay of 3 and a buffer of 7 give
    // the label "delay=3 buffer_id=7 ", trailing space included.
    if (const int delay = typed<int>(arc, kDelay, -1); delay >= 0)
        label += "delay=" + std::to_string(delay) + " ";
    if (const int buffer = typed<int>(arc, kBuffer, -1); buffer >= 0)
        label += "buffer_id=" + std::to_string(buffer) + " ";
    if (!label.empty()) {
        attribute("label=" + dotQuoted(label));
        attribute("fontcolor=gray");
    }
    if (separator[0] == ',')
        out += "]";
    out += "\n";
}

} // namespace

bool isSecretProperty(std::string_view key)
{
    static constexpr std::string_view kSecret = "password";
    // Only the part after the last slash counts, compared whole and with its case. In
    // "#PROP/password" the slash is at 5 and the text from 6 on matches; "Password" does not.
    const std::size_t slash = key.rfind('/');
    return key.substr(slash == std::string_view::npos ? 0 : slash + 1) == kSecret;
}

// A new dump of properties has to go through here instead of calling toString itself, or it would
// print the secret.
std::string shownPropertyText(std::string_view key, const Variant& value)
{
    return isSecretProperty(key) ? std::string(PasswordControlLaw::kMask) : value.toString();
}

std::string dotText(const ModelGraph& graph, std::int32_t nodeClass, const std::string& clusterKey,
                    bool skipPortless)
{
    // An ordered map, so the clusters come out sorted by their text. The pointers, like the name
    // views below, refer into the graph and are used within this call only.
    std::map<std::string, std::vector<const GraphNode*>> clusters;
    // Arcs name their nodes exactly: their classes by those names.
    std::unordered_map<std::string_view, std::int32_t> classOf;
    classOf.reserve(graph.nodes().size());
    for (const auto& [name, node] : graph.nodes()) {
        clusters[textOf(node.properties(), clusterKey, std::string())].push_back(&node);
        classOf.emplace(node.name(), node.nodeClass());
    }

    std::string out;
    // A rough size to save reallocations; longer text still fits.
    out.reserve(graph.nodes().size() * 600 + graph.arcs().size() * 80 + 128);
    out += "digraph G {\ngraph[rankdir = \"LR\"]\nnode[fontsize = \"9\"]\n";
    for (const auto& [cluster, nodes] : clusters) {
        out += "subgraph ";
        appendQuoted(out, "cluster_" + cluster);
        out += "{ label=";
        appendQuoted(out, cluster);
        out += ";shape=folder;style=rounded;bgcolor=aliceblue;\n";
        for (const GraphNode* node : nodes) {
            // Filtered inside the cluster and not before, so a cluster whose nodes are all left
            // out still gets its empty frame.
            if (nodeClass != 0 && node->nodeClass() != nodeClass)
                continue;
            if (skipPortless && node->inputs().empty() && node->outputs().empty())
                continue;
            writeNode(out, *node, clusterKey);
        }
        out += "}\n";
    }
    for (const auto& [target, arc] : graph.arcs()) {
        auto into = classOf.find(target.nodeName());
        auto from = classOf.find(arc.source().nodeName());
        // Graphviz would invent a plain node for an end it has not seen declared, so an arc with
        // an unknown end is dropped. For the same reason the class filter below wants both ends to
        // be of the class.
        if (into == classOf.end() || from == classOf.end())
            continue;
        if (nodeClass != 0 && (into->second != nodeClass || from->second != nodeClass))
            continue;
        writeArc(out, arc);
    }
    out += "}\n";
    return out;
}

std::string writeDotFile(const std::string& base, const ModelGraph& graph, std::int32_t nodeClass,
                         const std::string& clusterKey, bool skipPortless)
{
    const std::string name = base + ".dot";
    // Text first, so that a type mismatch leaves no half-written file.
    const std::string text = dotText(graph, nodeClass, clusterKey, skipPortless);
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("Failed to open file for writing: " + name);
    file << text;
    // Closed before the check, since buffered text may be written only now, and a full disk then
    // shows as a failed stream.
    file.close();
    if (!file)
        throw std::runtime_error("Failed to write file: " + name);
    return name;
}

std::string nodeText(const GraphNode& node, const PropertyFilter& propertyFilter)
{
    const std::string pad = "  ";
    std::vector<std::string> left;
    for (std::size_t i = 0; i < node.inputs().size() && i < 2; ++i)
        left.push_back("->| " + node.inputs()[i].name());
    if (node.inputs().size() > 2)
        left.push_back("->| (+" + std::to_string(node.inputs().size() - 2) + " more)");
    std::vector<std::string> right;
    for (std::size_t i = 0; i < node.outputs().size() && i < 2; ++i)
        right.push_back(node.outputs()[i].name() + " |->");
    if (node.outputs().size() > 2)
        right.push_back("(+" + std::to_string(node.outputs().size() - 2) + " more) |->");

    // The width of a column without its three-character arrow margin, at least 6. The size test
    // keeps the unsigned subtraction from wrapping on a shorter line.
    const auto width = [](const std::vector<std::string>& lines) {
        std::size_t w = 6;
        for (const std::string& line : lines)
            w = std::max(w, line.size() < 3 ? 0 : line.size() - 3);
        return w;
    };
    const std::size_t lw = width(left);
    const std::size_t rw = width(right);
    // The header needs the name plus 6, the rows need both columns plus a gap of 3, so mid is at
    // least 3 and no subtraction wraps. For "Gain1" with ports in and out, lw and rw are 6, w is
    // max(11, 15) = 15 and mid is 3.
    const std::size_t w = std::max(node.name().size() + 6, lw + rw + 3);
    const std::size_t mid = w - lw - rw;

    std::string header(w, ' ');
    header.replace((w - node.name().size()) / 2, node.name().size(), node.name());
    std::string out = "\n" + pad + "[" + header + "]" + pad;
    const std::size_t rows = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < rows; ++i) {
        // A side with fewer lines draws the box edge instead, in the column of the header's
        // bracket.
        std::string l = i < left.size() ? left[i] : pad + "|" + std::string(lw, ' ');
        l.resize(std::max(l.size(), lw + 3), ' ');
        std::string r = i < right.size() ? right[i] : std::string(rw, ' ') + "|" + pad;
        // Padded in front, unlike the left cell, so that the right-hand arrows stay lined up at
        // the box edge.
        if (r.size() < rw + 3)
            r.insert(0, rw + 3 - r.size(), ' ');
        out += "\n" + l + std::string(mid, ' ') + r;
    }
    if (propertyFilter) {
        bool first = true;
        for (const auto& [key, value] : node.properties()) {
            if (!propertyFilter(key, value))
                continue;
            // The parenthesis opens with the first accepted property, so a filter that takes none
            // leaves no empty pair behind.
            out += first ? "\n" + pad + "'--(" : ", ";
            out += key + " = " + shownPropertyText(key, value);
            first = false;
        }
        if (!first)
            out += ")";
    }
    out += "\n";
    return out;
}

std::string graphText(const ModelGraph& graph, const NodeFilter& nodeFilter, const PropertyFilter& propertyFilter)
{
    // Counts the whole graph, whatever the node filter lets through below.
    const std::size_t count = graph.nodes().size();
    std::string out = "Graph: '" + graph.name + "' (" + std::to_string(count) + " node" + (count == 1 ? "" : "s") +
                      ") ";
    if (count == 0)
        return out;
    out += " {";
    for (const auto& [name, node] : graph.nodes())
        if (!nodeFilter || nodeFilter(node))
            out += nodeText(node, propertyFilter);
    out += "\n}";
    return out;
}

} // namespace XModel

namespace XModel {

// Gives code beyond the unnamed namespace above the same escaping that the node tables use.
std::string htmlText(std::string_view text)
{
    std::string out;
    appendHtml(out, text);
    return out;
}

} // namespace XModel
