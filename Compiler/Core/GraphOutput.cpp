#include "Compiler/Core/GraphOutput.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace XModel {

namespace {

// Inside a double-quoted Graphviz string.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
    return out;
}

// Inside an HTML-like label, text and attribute values alike.
std::string html(const std::string& text)
{
    std::string out;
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
    return out;
}

// A link target: dot copies it into the picture's markup as it is, so
// every character that could end an attribute there is percent-encoded.
std::string url(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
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

std::string portForm(std::string name)
{
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

std::string textOf(const GraphProperties& properties, const std::string& key, const std::string& fallback)
{
    auto it = properties.find(key);
    return it == properties.end() ? fallback : it->second.toString();
}

template <class T>
T typed(const GraphArc& arc, const char* key, T fallback)
{
    auto it = arc.properties().find(key);
    return it == arc.properties().end() ? fallback : it->second.get<T>();
}

void writePorts(std::ostream& out, const std::vector<GraphNodePort>& ports, const char* align, const char* prefix,
                const char* color)
{
    if (ports.empty())
        return;
    out << "<table border='0' cellborder='0' cellspacing='0' cellpadding='0'>";
    for (const GraphNodePort& port : ports) {
        const std::string form = html(portForm(port.name()));
        out << "<tr><td align='" << align << "' valign='top' port ='" << prefix << form << "'>"
            << "<font color='" << color << "'>" << form << "</font>" << "</td></tr>";
    }
    out << "</table>";
}

void writeNode(std::ostream& out, const GraphNode& node, const std::string& clusterKey)
{
    const std::string& name = node.name();
    out << quoted(name) << "[" << "href=" << quoted(url(name)) << " shape=plaintext " << "label=" << "< "
        << "<table cellborder='0' cellspacing='0' cellpadding='1' bgcolor='white'>"
        << "<tr><td bgcolor='" << html(textOf(node.properties(), "#COLOR", "lightblue3")) << "' colspan = '2'>"
        << html(name) << "</td></tr>";
    for (const auto& [key, value] : node.properties()) {
        if (key == "#COLOR" || key == clusterKey)
            continue;
        out << "<tr><td bgcolor='lightgray' colspan = '2'>" << html(key) << " = " << html(value.toString())
            << "</td></tr>";
    }
    out << "<tr><td>";
    writePorts(out, node.inputs(), "left", "input_", "red4");
    out << "</td>" << "<td>";
    writePorts(out, node.outputs(), "right", "output_", "blue4");
    out << "</td></tr>" << "</table>" << " > " << "]" << "\n";
}

void writeArc(std::ostream& out, const GraphArc& arc)
{
    out << quoted(arc.source().nodeName()) << ":" << quoted("output_" + portForm(arc.source().port())) << " -> "
        << quoted(arc.target().nodeName()) << ":" << quoted("input_" + portForm(arc.target().port()));
    std::vector<std::string> attributes;
    if (typed<bool>(arc, "#FEEDBACKLOOP", false))
        attributes.push_back("color = red");
    if (typed<bool>(arc, "#FEEDBACK", false)) {
        if (attributes.empty())
            attributes.push_back("color = red");
        attributes.push_back("penwidth=2");
        attributes.push_back("constraint=false");
    }
    std::string label;
    if (const int delay = typed<int>(arc, "#DELAY", -1); delay >= 0)
        label += "delay=" + std::to_string(delay) + " ";
    if (const int buffer = typed<int>(arc, "#BUFFER_ID", -1); buffer >= 0)
        label += "buffer_id=" + std::to_string(buffer) + " ";
    if (!label.empty()) {
        attributes.push_back("label=" + quoted(label));
        attributes.push_back("fontcolor=gray");
    }
    for (std::size_t i = 0; i < attributes.size(); ++i)
        out << (i == 0 ? " [" : ", ") << attributes[i];
    if (!attributes.empty())
        out << "]";
    out << "\n";
}

} // namespace

std::string dotText(const ModelGraph& graph, std::int32_t nodeClass, const std::string& clusterKey,
                    bool skipPortless)
{
    std::map<std::string, std::vector<const GraphNode*>> clusters;
    for (const auto& [name, node] : graph.nodes())
        clusters[textOf(node.properties(), clusterKey, "")].push_back(&node);

    std::ostringstream out;
    out << "digraph G {\n" << "graph[rankdir = \"LR\"]\n" << "node[fontsize = \"9\"]\n";
    for (const auto& [cluster, nodes] : clusters) {
        out << "subgraph " << quoted("cluster_" + cluster) << "{ label=" << quoted(cluster)
            << ";shape=folder;style=rounded;bgcolor=aliceblue;\n";
        for (const GraphNode* node : nodes) {
            if (nodeClass != 0 && node->nodeClass() != nodeClass)
                continue;
            if (skipPortless && node->inputs().empty() && node->outputs().empty())
                continue;
            writeNode(out, *node, clusterKey);
        }
        out << "}\n";
    }
    for (const auto& [target, arc] : graph.arcs()) {
        auto into = graph.nodes().find(target.nodeName());
        auto from = graph.nodes().find(arc.source().nodeName());
        if (into == graph.nodes().end() || from == graph.nodes().end())
            continue;
        if (nodeClass != 0 && (into->second.nodeClass() != nodeClass || from->second.nodeClass() != nodeClass))
            continue;
        writeArc(out, arc);
    }
    out << "}\n";
    return out.str();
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

    const auto width = [](const std::vector<std::string>& lines) {
        std::size_t w = 6;
        for (const std::string& line : lines)
            w = std::max(w, line.size() < 3 ? 0 : line.size() - 3);
        return w;
    };
    const std::size_t lw = width(left);
    const std::size_t rw = width(right);
    const std::size_t w = std::max(node.name().size() + 6, lw + rw + 3);
    const std::size_t mid = w - lw - rw;

    std::string header(w, ' ');
    header.replace((w - node.name().size()) / 2, node.name().size(), node.name());
    std::string out = "\n" + pad + "[" + header + "]" + pad;
    const std::size_t rows = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < rows; ++i) {
        std::string l = i < left.size() ? left[i] : pad + "|" + std::string(lw, ' ');
        l.resize(std::max(l.size(), lw + 3), ' ');
        std::string r = i < right.size() ? right[i] : std::string(rw, ' ') + "|" + pad;
        if (r.size() < rw + 3)
            r.insert(0, rw + 3 - r.size(), ' ');
        out += "\n" + l + std::string(mid, ' ') + r;
    }
    if (propertyFilter) {
        bool first = true;
        for (const auto& [key, value] : node.properties()) {
            if (!propertyFilter(key, value))
                continue;
            out += first ? "\n" + pad + "'--(" : ", ";
            out += key + " = " + value.toString();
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
