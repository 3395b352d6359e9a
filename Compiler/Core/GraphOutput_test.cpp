/*
 * Checks the text that the graph writers produce, on small graphs built in memory with the help of
 * gain. Results are either cut into lines and compared exactly or searched for fragments, so a
 * change of spelling or spacing in the writers has to be carried over here. The tests share no
 * state and write no files.
 */
#include "Compiler/Core/GraphOutput.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>
#include <utility>

namespace XModel {
namespace {

// A newline at the very end makes no extra entry, but a leading one gives an empty first line: the
// header of a nodeText box is therefore at index 1.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Has a port on both sides, so skipPortless does not drop it and it can be either end of an arc.
GraphNode gain(const std::string& name)
{
    GraphNode node(name);
    node.addInputPort({"in", 1});
    node.addOutputPort({"out", 1});
    return node;
}

TEST(DotTextTest, OneNodeGivesHeaderClusterNodeAndClosingLines)
{
    ModelGraph graph;
    graph.addNode(gain("G"));
    const std::vector<std::string> got = lines(dotText(graph, 0, "#DSP", false));
    // Three header lines, the cluster line, one line for the node, and a closing brace each for
    // cluster and document: 3 + 1 + 1 + 2 = 7.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], "digraph G {");
    EXPECT_EQ(got[1], "graph[rankdir = \"LR\"]");
    EXPECT_EQ(got[2], "node[fontsize = \"9\"]");
    // The node has no "#DSP" property, so it lands in the cluster of the empty text, which still
    // gets a frame and a label.
    EXPECT_EQ(got[3], "subgraph \"cluster_\"{ label=\"\";shape=folder;style=rounded;bgcolor=aliceblue;");
    EXPECT_EQ(got[4],
              "\"G\"[href=\"G\" shape=plaintext label=< <table cellborder='0' cellspacing='0' cellpadding='1' "
              "bgcolor='white'><tr><td bgcolor='lightblue3' colspan = '2'>G</td></tr><tr><td><table border='0' "
              "cellborder='0' cellspacing='0' cellpadding='0'><tr><td align='left' valign='top' port ='input_in'>"
              "<font color='red4'>in</font></td></tr></table></td><td><table border='0' cellborder='0' "
              "cellspacing='0' cellpadding='0'><tr><td align='right' valign='top' port ='output_out'><font "
              "color='blue4'>out</font></td></tr></table></td></tr></table> > ]");
    EXPECT_EQ(got[5], "}");
    EXPECT_EQ(got[6], "}");
}

TEST(DotTextTest, ClustersPropertiesAndSkippedNodes)
{
    ModelGraph graph;
    GraphNode a = gain("A");
    a.setProperty("#DSP", Variant("dsp1"));
    a.setProperty("#COLOR", Variant("gold"));
    a.setProperty("#ORDER", Variant(3LL));
    graph.addNode(a);
    // Added by name alone, so it has neither ports nor a "#DSP" and belongs to a different cluster
    // than A.
    graph.addNode("Bare");
    const std::string text = dotText(graph, 0, "#DSP", true);
    EXPECT_NE(text.find("subgraph \"cluster_dsp1\"{ label=\"dsp1\";"), std::string::npos);
    EXPECT_NE(text.find("<td bgcolor='gold' colspan = '2'>A</td>"), std::string::npos);
    EXPECT_NE(text.find("<tr><td bgcolor='lightgray' colspan = '2'>#ORDER = 3</td></tr>"), std::string::npos);
    EXPECT_EQ(text.find("#DSP ="), std::string::npos) << "the cluster key is not a row";
    EXPECT_EQ(text.find("#COLOR ="), std::string::npos);
    // The port-less node is skipped, its cluster line is not.
    EXPECT_EQ(text.find("\"Bare\"["), std::string::npos);
    EXPECT_NE(text.find("subgraph \"cluster_\"{"), std::string::npos);
    EXPECT_NE(dotText(graph, 0, "#DSP", false).find("\"Bare\"["), std::string::npos);
}

TEST(DotTextTest, ArcAttributes)
{
    // Each case holds what is set on the arc and the text expected after its two ends. An arc with
    // both feedback marks must name its colour once, and a delay of -1 must read like a missing
    // one.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Variant>> properties;
        const char* tail;
    };
    const std::vector<Case> cases = {
        {"plain", {}, ""},
        {"delay and buffer", {{"#DELAY", Variant(3)}, {"#BUFFER_ID", Variant(7)}},
         " [label=\"delay=3 buffer_id=7 \", fontcolor=gray]"},
        {"delay zero", {{"#DELAY", Variant(0)}}, " [label=\"delay=0 \", fontcolor=gray]"},
        {"delay unset", {{"#DELAY", Variant(-1)}}, ""},
        {"loop", {{"#FEEDBACKLOOP", Variant(true)}}, " [color = red]"},
        {"both", {{"#FEEDBACKLOOP", Variant(true)}, {"#FEEDBACK", Variant(true)}},
         " [color = red, penwidth=2, constraint=false]"},
        {"feedback", {{"#FEEDBACK", Variant(true)}, {"#DELAY", Variant(1)}},
         " [color = red, penwidth=2, constraint=false, label=\"delay=1 \", fontcolor=gray]"},
    };
    for (const Case& c : cases) {
        ModelGraph graph;
        graph.addNode(gain("A"));
        GraphNode b("B");
        // Graphviz uses the colon to part a node from its port, so this name has to arrive as
        // input_in_1.
        b.addInputPort({"in:1", 1});
        graph.addNode(b);
        GraphArc& arc = graph.connect({"A", "out"}, {"B", "in:1"});
        for (const auto& [key, value] : c.properties)
            arc.setProperty(key, value);
        const std::vector<std::string> got = lines(dotText(graph, 0, "", false));
        ASSERT_GE(got.size(), 2u);
        // The last line closes the document and the graph has a single arc, so that arc is the
        // line before it.
        EXPECT_EQ(got[got.size() - 2], std::string("\"A\":\"output_out\" -> \"B\":\"input_in_1\"") + c.tail)
            << c.name;
    }
}

TEST(DotTextTest, WrongTypesAndDanglingArcs)
{
    ModelGraph graph;
    graph.addNode(gain("A"));
    graph.addNode(gain("B"));
    // 2LL is kept as a wider integer than the int the delay is read as, and the mismatch throws
    // instead of being converted.
    graph.connect({"A", "out"}, {"B", "in"}).setProperty("#DELAY", Variant(2LL));
    EXPECT_THROW(dotText(graph, 0, "", false), std::invalid_argument);
    ModelGraph dangling;
    dangling.addNode(gain("B"));
    // connect takes an end that is no node of the graph; it is dotText that leaves such an arc
    // out.
    dangling.connect({"Gone", "out"}, {"B", "in"});
    EXPECT_EQ(dotText(dangling, 0, "", false).find("->"), std::string::npos);
}

TEST(DotTextTest, NodeClassFilterTakesNodesAndArcsOfTheClass)
{
    ModelGraph graph;
    GraphNode a = gain("A");
    // A and B are of the class asked for and C is not: A to B is drawn, while B to C is dropped
    // although its source is in the picture.
    a.setNodeClass(2);
    GraphNode b = gain("B");
    b.setNodeClass(2);
    GraphNode c = gain("C");
    c.setNodeClass(1);
    graph.addNode(a);
    graph.addNode(b);
    graph.addNode(c);
    graph.connect({"A", "out"}, {"B", "in"});
    graph.connect({"B", "out"}, {"C", "in"});
    const std::string text = dotText(graph, 2, "", false);
    EXPECT_EQ(text.find("\"C\"["), std::string::npos);
    EXPECT_NE(text.find("\"A\":\"output_out\" -> \"B\":\"input_in\""), std::string::npos);
    EXPECT_EQ(text.find("-> \"C\""), std::string::npos);
}

// A name that holds quotes, a backslash or markup cannot end a string or a
// label early: every line still has balanced quotes and no stray tag.
TEST(DotTextTest, NamesAndValuesAreEscaped)
{
    ModelGraph graph;
    // The quote would end the string early, and the backslash in last place would escape the quote
    // that closes it.
    GraphNode evil = gain("x\"] ; evil [label=\\");
    evil.setProperty("k<b>", Variant("</td></tr></table> > ]"));
    evil.setProperty("#DSP", Variant("c\"l"));
    graph.addNode(evil);
    graph.addNode(gain("B"));
    graph.connect({evil.name(), "out"}, {"B", "in"});
    const std::string text = dotText(graph, 0, "#DSP", false);
    // One name under two rules: backslash escapes in the node's identifier, percent codes in its
    // link.
    EXPECT_NE(text.find("\"x\\\"] ; evil [label=\\\\\"[href=\"x%22%5D%20%3B%20evil%20%5Blabel%3D%5C\" "),
              std::string::npos);
    EXPECT_NE(text.find("k&lt;b&gt; = &lt;/td&gt;&lt;/tr&gt;&lt;/table&gt; &gt; ]"), std::string::npos);
    EXPECT_NE(text.find("subgraph \"cluster_c\\\"l\"{ label=\"c\\\"l\";"), std::string::npos);
    // In the label only the quote changes; the backslash stays single, since appendHtml leaves it
    // alone.
    EXPECT_NE(text.find("<td bgcolor='lightblue3' colspan = '2'>x&quot;] ; evil [label=\\</td>"),
              std::string::npos);
}

TEST(SecretPropertyTest, APasswordKeyAloneOrAtTheEndOfAPathIsSecret)
{
    // The misses are near ones: a longer word, another case, and a path whose first part merely
    // starts like the key.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"password", true},        {"#PROP/password", true},   {"a/b/password", true},
        {"#PROP/passwords", false}, {"#PROP/userName", false}, {"passwordHint/x", false},
        {"Password", false},       {"", false},
    };
    for (const auto& [key, secret] : cases)
        EXPECT_EQ(isSecretProperty(key), secret) << key;
    EXPECT_EQ(shownPropertyText("#PROP/password", Variant("s3cret")), "********");
    EXPECT_EQ(shownPropertyText("#PROP/userName", Variant("alice")), "alice");
}

// Graph pictures and log boxes show a password masked, whatever its type.
TEST(SecretPropertyTest, PicturesAndBoxesMaskThePassword)
{
    ModelGraph graph;
    GraphNode endpoint = gain("V");
    endpoint.setProperty("#PROP/password", Variant("s3cret"));
    endpoint.setProperty("password", Variant(1234));
    endpoint.setProperty("#PROP/userName", Variant("alice"));
    graph.addNode(endpoint);
    const std::string dot = dotText(graph, 0, "", false);
    EXPECT_EQ(dot.find("s3cret"), std::string::npos) << dot;
    EXPECT_EQ(dot.find("1234"), std::string::npos) << dot;
    EXPECT_NE(dot.find("#PROP/password = ********"), std::string::npos) << dot;
    EXPECT_NE(dot.find("#PROP/userName = alice"), std::string::npos) << dot;
    const std::string box = nodeText(endpoint, [](const std::string&, const Variant&) { return true; });
    EXPECT_EQ(box.find("s3cret"), std::string::npos) << box;
    // The box lists the properties by key and not in the order they were set: '#' sorts before
    // 'p', so the bare password comes last.
    EXPECT_NE(box.find("#PROP/password = ********, #PROP/userName = alice, password = ********"),
              std::string::npos)
        << box;
}

TEST(NodeTextTest, BoxesLineUpAndCountHiddenPorts)
{
    GraphNode g = gain("Gain1");
    EXPECT_EQ(nodeText(g, {}), "\n  [     Gain1     ]  \n->| in        out |->\n");
    const std::string box = nodeText(g, {});
    for (const std::string& line : lines(box)) {
        if (!line.empty()) {
            // The header is 15 wide plus two brackets and two pads of 2, which makes 21. The port
            // row reaches the same with 9 + 3 + 9.
            EXPECT_EQ(line.size(), 21u) << line;
        }
    }

    GraphNode wide("Mixer");
    // Two of the five are named and a third row counts the other 3. That row's text has 13
    // characters, so the left column is 10 wide and each line is 25 long.
    for (const char* p : {"a", "b", "c", "d", "e"})
        wide.addInputPort({p, 1});
    wide.addOutputPort({"o", 1});
    const std::vector<std::string> got = lines(nodeText(wide, {}));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[2].substr(0, 5), "->| a");
    EXPECT_EQ(got[4].substr(0, 14), "->| (+3 more) ");
    EXPECT_EQ(got[4].back(), ' ');
    EXPECT_NE(got[3].find("->| b"), std::string::npos);
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i].size(), got[1].size()) << got[i];
    // The '|' of an empty right cell stands under the ']'.
    EXPECT_EQ(got[3].rfind('|'), got[1].rfind(']'));

    // Two ports are the border case: both are named and no counting row follows.
    GraphNode two("T");
    two.addInputPort({"a", 1});
    two.addInputPort({"b", 1});
    EXPECT_EQ(nodeText(two, {}).find("more"), std::string::npos);
}

TEST(NodeTextTest, PropertiesOnlyThroughAFilter)
{
    GraphNode g = gain("G");
    g.setProperty("#ORDER", Variant(2LL));
    g.setProperty("#TYPE", Variant("Gain"));
    // An empty filter and one that refuses everything must look the same, with no parenthesis
    // opened.
    EXPECT_EQ(nodeText(g, {}).find("'--("), std::string::npos);
    EXPECT_EQ(nodeText(g, [](const std::string&, const Variant&) { return false; }).find("'--("), std::string::npos);
    const std::string all = nodeText(g, [](const std::string&, const Variant&) { return true; });
    EXPECT_NE(all.find("\n  '--(#ORDER = 2, #TYPE = Gain)\n"), std::string::npos);
}

TEST(GraphTextTest, HeadLineCountsNodes)
{
    ModelGraph graph;
    graph.name = "G";
    // An empty graph ends after the head line, with its trailing space and without braces.
    EXPECT_EQ(graphText(graph, {}, {}), "Graph: 'G' (0 nodes) ");
    graph.addNode(gain("A"));
    EXPECT_EQ(graphText(graph, {}, {}).substr(0, 23), "Graph: 'G' (1 node)  {\n");
    graph.addNode(gain("B"));
    // Only B is drawn, yet the head line still counts both nodes.
    const std::string two = graphText(graph, [](const GraphNode& n) { return n.name() == "B"; }, {});
    EXPECT_EQ(two.substr(0, 24), "Graph: 'G' (2 nodes)  {\n");
    EXPECT_EQ(two.find("A"), std::string::npos);
    EXPECT_EQ(two.substr(two.size() - 2), "\n}");
}

} // namespace
} // namespace XModel
