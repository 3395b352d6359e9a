/*
 * Checks how a DALayout turns its ordered elements into connections, and connections into graph
 * arcs. A table of short element lists covers the layout types: each row is built into a layout,
 * run through connections(), and compared either as wire texts or by the exception's message. The
 * later tests look closer at the fields of a wire's ends, at port types, at the choice of an
 * abstraction's port and at failing look-ups. The LayoutApply fixture supplies the object at "/a"
 * and the element definitions. Arcs are checked through apply() on a ModelGraph and through the
 * static connectEnds(), which needs no object.
 */
#include "Structure/Wiring/DALayout.h"

#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Exceptions/ModelExceptions.h"
#include "Graph/ModelGraph.h"
#include "Structure/testsupport/LayoutTesting.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Definitions/VariableDefinitions.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::LayoutApply;

// One row of the table: the elements to add, in order, and the outcome expected. When error is
// set, connections is not compared, because the call throws before there is a list to look at.
struct LayoutCase {
    const char* name;
    // A plain integer rather than DALayout::Type, which lets a row hold a value outside 0 to 2, as
    // the last one does with 5.
    std::int32_t type;
    // Element kinds by letter: I from input, O to output, D through an
    // abstraction, T to an abstraction, F from an abstraction, P push, Q pop,
    // X a member the layout skips; each with its name.
    std::vector<std::pair<char, const char*>> elements;
    std::vector<std::string> connections;
    const char* error; // null: no error
};

// In a single path a destination uses up the open source, and an abstraction (D) is a destination
// and then the next source, so in, eq, eq2, out gives three wires. In a multi path the source
// stays open for further destinations, but one that reaches none is an error. Push saves the
// current source and pop brings it back, so in, P, eq, Q, eq2 wires in to both abstractions. Auto
// pairs sources and destinations by position, so in, eq, out joins in to eq.in and eq.out to out.
const LayoutCase kCases[] = {
    {"single: a lone element does nothing", DALayout::SinglePath, {{'O', "out"}}, {}, nullptr},
    {"single: through two abstractions",
     DALayout::SinglePath,
     {{'I', "in"}, {'D', "eq"}, {'D', "eq2"}, {'O', "out"}},
     {"in > eq.in/0", "eq.out/0 > eq2.in/0", "eq2.out/0 > out"},
     nullptr},
    {"single: two paths one after the other",
     DALayout::SinglePath,
     {{'I', "in"}, {'T', "eq"}, {'F', "g"}, {'O', "out"}},
     {"in > eq.in/0", "g.out/0 > out"},
     nullptr},
    {"single: a second source while one is open", DALayout::SinglePath, {{'I', "in"}, {'I', "in2"}}, {},
     "Error in Single Path"},
    {"single: a destination without source", DALayout::SinglePath, {{'X', "x"}, {'O', "out"}}, {},
     "Error in Single Path"},
    {"single: an abstraction without source", DALayout::SinglePath, {{'D', "eq"}, {'O', "out"}}, {},
     "Error in Single Path"},
    {"single: a source left open is dropped", DALayout::SinglePath,
     {{'I', "in"}, {'O', "out"}, {'I', "in2"}}, {"in > out"}, nullptr},
    {"multi: push and pop feed two destinations",
     DALayout::MultiPath,
     {{'I', "in"}, {'P', ""}, {'T', "eq"}, {'Q', ""}, {'T', "eq2"}},
     {"in > eq.in/0", "in > eq2.in/0"},
     nullptr},
    {"multi: one source, many destinations", DALayout::MultiPath,
     {{'I', "in"}, {'O', "out"}, {'O', "out2"}}, {"in > out", "in > out2"}, nullptr},
    {"multi: a new source before the last reached anything", DALayout::MultiPath, {{'I', "in"}, {'F', "g"}}, {},
     "Error in multi path layout - dangling source"},
    {"multi: a source that reaches nothing", DALayout::MultiPath, {{'I', "in"}}, {},
     "Error in multi path layout - dangling source"},
    {"multi: a destination without source", DALayout::MultiPath, {{'O', "out"}}, {},
     "Error in multi path layout - dangling destination"},
    {"multi: push without source", DALayout::MultiPath, {{'P', ""}}, {},
     "Error in multi path layout - no source to push"},
    {"multi: pop of an empty stack", DALayout::MultiPath, {{'Q', ""}}, {},
     "Error in multi path layout - no souce to pop"},
    {"multi: through an abstraction, whose output is the next source",
     DALayout::MultiPath,
     {{'I', "in"}, {'D', "eq"}, {'O', "out"}, {'O', "out2"}},
     {"in > eq.in/0", "eq.out/0 > out", "eq.out/0 > out2"},
     nullptr},
    {"multi: an abstraction's output must reach a destination", DALayout::MultiPath, {{'I', "in"}, {'D', "eq"}},
     {}, "Error in multi path layout - dangling source"},
    {"multi: an abstraction without source", DALayout::MultiPath, {{'D', "eq"}}, {},
     "Error in multi path layout - dangling destination"},
    {"auto: sources and destinations in order",
     DALayout::Auto,
     {{'I', "in"}, {'D', "eq"}, {'O', "out"}},
     {"in > eq.in/0", "eq.out/0 > out"},
     nullptr},
    {"auto: push, pop and skipped members play no part", DALayout::Auto,
     {{'P', ""}, {'I', "in"}, {'X', "x"}, {'Q', ""}, {'O', "out"}}, {"in > out"}, nullptr},
    {"auto: unequal counts", DALayout::Auto, {{'I', "in"}, {'I', "in2"}, {'T', "eq"}}, {}, "Error in auto layout"},
    {"an unknown type does nothing", 5, {{'I', "in"}, {'O', "out"}}, {}, nullptr},
};

// Builds each row's layout from its letters and runs connections() on it. The row's name is
// streamed into the checks, since one test covers the whole table.
TEST_F(LayoutApply, EachTypeConnectsOrRefusesItsElements)
{
    for (const LayoutCase& c : kCases) {
        DALayout layout(c.type);
        for (const auto& [letter, name] : c.elements) {
            // Stays null for X. An element without definition reports kNoDefinition, which a
            // layout skips, yet it still counts as an element: the single-path row X, O is an
            // error, while a lone O does nothing.
            const LayoutElementDefinition* d = nullptr;
            switch (letter) {
            case 'I': d = fromInput(); break;
            case 'O': d = toOutput(); break;
            case 'D': d = atDA<LayoutDADefinition>(); break;
            case 'T': d = atDA<ToDADefinition>(); break;
            case 'F': d = atDA<FromDADefinition>(); break;
            case 'P': d = member<LayoutPushDefinition>(); break;
            case 'Q': d = member<LayoutPopDefinition>(); break;
            default: break; // no definition: skipped
            }
            layout.addElement(name, d, {});
        }
        // A row with an error fails at the first check if the call returns, and a row without one
        // fails in the handler if it throws. An exception of an unrelated type is not caught here
        // and fails the test.
        try {
            const std::vector<Wire> wires = layout.connections(object);
            EXPECT_EQ(c.error, nullptr) << c.name;
            EXPECT_EQ(texts(wires), c.connections) << c.name;
        } catch (const XModelException& e) {
            // ASSERT leaves the test function, so an unexpected exception also keeps the rows
            // after this one from running.
            ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
            EXPECT_STREQ(e.what(), c.error) << c.name;
        }
    }
}

TEST_F(LayoutApply, EndsCarryThePathTheTypeMaskAndTheElement)
{
    // The element's mask is 1 | 2 = 3. The index {1, 1} sets both x and y, so the end shows which
    // of them it carries.
    DALayout layout(DALayout::Auto);
    layout.addElement("in", fromInput(ModelObjectPort::kAudio | ModelObjectPort::kLogic), {});
    layout.addElement("mix", atDA<ToDADefinition>(), {1, 1});
    const std::vector<Wire> wires = layout.connections(object);
    // Fatal on a mismatch, because wires[0] is read next.
    ASSERT_EQ(wires.size(), 1u);
    const WireEnd& in = wires[0].source;
    EXPECT_EQ(in.kind, WireEnd::InputPort);
    EXPECT_EQ(in.path, "/a");
    EXPECT_EQ(in.index, -1);
    EXPECT_EQ(in.type, 3) << "the element's mask, not the port's";
    const WireEnd& mix = wires[0].target;
    EXPECT_EQ(mix.kind, WireEnd::DAElement);
    EXPECT_EQ(mix.path, "/a");
    EXPECT_EQ(mix.daName, "mix");
    // The ToDA definition names no port, so i_in is found as the only input port of mix.
    EXPECT_EQ(mix.name, "i_in");
    EXPECT_EQ(mix.index, 1) << "only x of the element index";

    // Past the channels the abstraction's property gives its port.
    DALayout past(DALayout::Auto);
    past.addElement("in", fromInput(ModelObjectPort::kAudio | ModelObjectPort::kLogic), {});
    past.addElement("mix", atDA<ToDADefinition>(), {3, 0});
    // Two channels allow an x of 0 or 1, so 3 is refused. The message names the property that sets
    // the limit, the object and the layout element.
    try {
        past.connections(object);
        ADD_FAILURE() << "channel 3 of two was laid";
    } catch (const XModelException& e) {
        EXPECT_STREQ(e.what(), "Channel 3 is past the 2 channel(s) of mix:i_in (its \"channels\" property) (object "
                               "\"/a\", layout <ToDA Name=\"mix\">)");
    }
}

TEST_F(LayoutApply, PortTypesMustMeet)
{
    // kLogic alone is refused at the port that the test above laid with kAudio | kLogic.
    DALayout logicOnAudio(DALayout::SinglePath);
    logicOnAudio.addElement("in", fromInput(ModelObjectPort::kLogic), {});
    logicOnAudio.addElement("out", toOutput(), {});
    EXPECT_THROW(
        {
            try {
                logicOnAudio.connections(object);
            } catch (const XModelException& e) {
                EXPECT_STREQ(e.what(),
                             "Port does not match layout type (object \"/a\", layout <FromInput Name=\"in\">)");
                // Rethrown so that EXPECT_THROW still sees the exception; ending the handler here
                // would make that check fail.
                throw;
            }
        },
        XModelException);

    // Both masks have every type bit set, so neither element narrows the port types it accepts.
    DALayout any(DALayout::SinglePath);
    any.addElement("ctl", fromInput(0xFFFFFFFFu), {});
    any.addElement("out", toOutput(0xFFFFFFFFu), {});
    EXPECT_EQ(texts(any.connections(object)), (std::vector<std::string>{"ctl > out"})) << "Any meets every type";
}

TEST_F(LayoutApply, AbstractionPortsByNameOrTheOnlyOneOfTheirDirection)
{
    // The outputs of mix include o_aux besides another one, so a FromDA that names neither cannot
    // be resolved.
    DALayout ambiguous(DALayout::Auto);
    ambiguous.addElement("mix", atDA<FromDADefinition>(), {});
    ambiguous.addElement("out", toOutput(), {});
    try {
        ambiguous.connections(object);
        FAIL() << "two output ports and none named";
    } catch (const XModelException& e) {
        EXPECT_STREQ(e.what(), "Ambiguous DA param (object \"/a\", layout <FromDA Name=\"mix\">)");
    }

    // Naming o_aux settles the choice, and the x of {1, 0} becomes the "/1" in the wire's text.
    DALayout named(DALayout::Auto);
    named.addElement("mix", atDA<FromDADefinition>({}, "o_aux"), {1, 0});
    named.addElement("out", toOutput(), {});
    EXPECT_EQ(texts(named.connections(object)), (std::vector<std::string>{"mix.o_aux/1 > out"}));

    // An element through an abstraction needs a port in each direction: i_in takes the wire from
    // in, and o_aux becomes the source for out2. The default index gives element 0 at both.
    DALayout through(DALayout::SinglePath);
    through.addElement("in", fromInput(), {});
    through.addElement("mix", atDA<LayoutDADefinition>("i_in", "o_aux"), {});
    through.addElement("out2", toOutput(), {});
    EXPECT_EQ(texts(through.connections(object)),
              (std::vector<std::string>{"in > mix.i_in/0", "mix.o_aux/0 > out2"}));
}

TEST_F(LayoutApply, MissingPortsAbstractionsAndParametersThrowTheLookupsExceptions)
{
    DALayout port(DALayout::Auto);
    port.addElement("nope", fromInput(), {});
    EXPECT_THROW(port.connections(object), XModelException);

    // A lone ToDA leaves Auto with one destination and no source, yet the look-up's exception is
    // expected and not the count error, so names are resolved before the counts are compared.
    DALayout da(DALayout::Auto);
    da.addElement("nope", atDA<ToDADefinition>(), {});
    EXPECT_THROW(da.connections(object), BadDeviceAbstractionException);

    DALayout parameter(DALayout::Auto);
    parameter.addElement("eq", atDA<ToDADefinition>("nope"), {});
    EXPECT_THROW(parameter.connections(object), BadDAParameterException);
}

TEST_F(LayoutApply, AFailedApplyKeepsTheArcsMadeBeforeTheFailure)
{
    // The first two elements lay in > out, which uses up the source. out2 then has none and
    // throws, with one arc already in the graph.
    ModelGraph graph;
    DALayout layout(DALayout::SinglePath);
    layout.addElement("in", fromInput(), {});
    layout.addElement("out", toOutput(), {});
    layout.addElement("out2", toOutput(), {});
    EXPECT_THROW(layout.apply(object, graph), XModelException);
    ASSERT_EQ(graph.arcs().size(), 1u);
    EXPECT_EQ(graph.arcs().begin()->second.source().text(), "/#IN/#MDL/a:in");

    // Two sources and one destination: in > out could be laid, but Auto refuses the whole list
    // first.
    ModelGraph untouched;
    DALayout unequal(DALayout::Auto);
    unequal.addElement("in", fromInput(), {});
    unequal.addElement("out", toOutput(), {});
    unequal.addElement("in2", fromInput(), {});
    EXPECT_THROW(unequal.apply(object, untouched), XModelException);
    EXPECT_TRUE(untouched.arcs().empty()) << "auto checks the counts before it connects";
}

// Calls connectEnds() directly with hand-made ends, so no layout or object takes part.
TEST(LayoutArcs, AbstractionEndsNameTheirElementAndOwnPortsTheObjectsPortNodes)
{
    ModelGraph graph;
    WireEnd mix;
    mix.kind = WireEnd::DAElement;
    mix.path = "/a";
    mix.daName = "mix";
    mix.name = "o_out";
    // The index is expected as the last part of the port's name, "o_out/3"; the object's own ports
    // carry none.
    mix.index = 3;
    const WireEnd in("/a", "in", 1, true);
    const WireEnd out("/a", "out", 1, false);
    DALayout::connectEnds("/a", graph, mix, out);
    DALayout::connectEnds("/a", graph, in, WireEnd("/a", "out2", 1, false));
    std::vector<std::string> arcs;
    for (const auto& [target, arc] : graph.arcs())
        arcs.push_back(arc.source().text() + " > " + arc.target().text());
    EXPECT_EQ(arcs, (std::vector<std::string>{"/#MDL/a/mix:o_out/3 > /#OUT/#MDL/a:out",
                                              "/#IN/#MDL/a:in > /#OUT/#MDL/a:out2"}));
}

} // namespace
} // namespace XModel
