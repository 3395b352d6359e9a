/*
 * Checks how an object's wiring is read and changed through ModelObject: wiring() gives a view to
 * read, editWiring() one whose port fields and layouts can be changed. Ports and wires go in
 * through the object itself, since ObjectWiring keeps those adders private to its friends. The
 * tests then read the lists back by name, by wire end and by child.
 */
#include "Exceptions/XModelException.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Wiring/ObjectWiring.h"
#include "Structure/testsupport/TreeTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace XModel {
namespace {

WireEnd outputOf(const std::string& child) { return WireEnd(child, "out", 0, false); }
WireEnd inputOf(const std::string& child) { return WireEnd(child, "in", 0, true); }

class Wiring : public ::testing::Test, public testsupport::TreeTesting {};

// Reading the wiring of an object that has none makes none: every leaf of
// a large tree would otherwise carry the lists.
TEST_F(Wiring, AnObjectWithoutWiringAnswersEmptyAndMakesNothing)
{
    ModelObject& leaf = child(top(), "leaf");
    const ObjectWiring& wiring = leaf.wiring();
    // The address is compared because an object with empty lists of its own would give the same
    // answers as the shared none().
    EXPECT_EQ(&wiring, &ObjectWiring::none());
    EXPECT_TRUE(wiring.inputs().empty());
    EXPECT_TRUE(wiring.outputs().empty());
    EXPECT_TRUE(wiring.layouts().empty());
    EXPECT_TRUE(wiring.wires().empty());
    EXPECT_EQ(wiring.findInput("in"), std::nullopt);
    EXPECT_FALSE(wiring.hasOutput("out"));
    EXPECT_TRUE(wiring.wiresOf("a").empty());
    WireEnd source;
    WireEnd target;
    EXPECT_FALSE(wiring.findWire(inputOf("a"), source, target));
    // Removing from an object without wires has to answer false and still create nothing, which
    // the repeated address check below proves.
    EXPECT_FALSE(leaf.removeWire(Wire(outputOf("a"), inputOf("b"))));
    EXPECT_EQ(&leaf.wiring(), &ObjectWiring::none());
    EXPECT_THROW(leaf.editWiring().addLayoutElement("leaf", nullptr, DAParameterIndex{0, 0}), XModelException);
}

TEST_F(Wiring, PortsAreFoundByTheFirstOfTheirName)
{
    ModelObject& leaf = child(top(), "leaf");
    leaf.addInputPort(ModelObjectPort("in", ModelObjectPort::kAudio));
    leaf.addInputPort(ModelObjectPort("in", ModelObjectPort::kLogic));
    leaf.addOutputPort(ModelObjectPort("out", ModelObjectPort::kAudio));
    ObjectWiring& wiring = leaf.editWiring();
    // Both inputs are called "in", so the look-up gives index 0 and the kLogic port can be reached
    // by index alone.
    EXPECT_EQ(wiring.findInput("in"), 0u);
    EXPECT_EQ(wiring.findInput("out"), std::nullopt);
    EXPECT_EQ(wiring.findOutput("out"), 0u);
    EXPECT_TRUE(wiring.hasInput("in"));
    EXPECT_FALSE(wiring.hasOutput("in"));
    // The label starts out as the port's name, so changing the second port must leave the first
    // one's label at "in".
    wiring.input(1).label = "second";
    EXPECT_EQ(wiring.inputs()[1].label, "second");
    EXPECT_EQ(wiring.inputs()[0].label, "in");
}

// The wires of a child are those with either end on it, in list order;
// renaming the child renames both ends, and removing its wires leaves the
// others.
TEST_F(Wiring, TheWiresOfAChildFollowItsRenameAndRemoval)
{
    ModelObject& parent = top();
    for (const char* name : {"a", "b", "c", "d"})
        child(parent, name);
    // A chain from a to d: b is the target of the first wire and the source of the second, so both
    // belong to it.
    const Wire ab(outputOf("a"), inputOf("b"));
    const Wire bc(outputOf("b"), inputOf("c"));
    const Wire cd(outputOf("c"), inputOf("d"));
    parent.addWires({ab, bc, cd});
    EXPECT_EQ(parent.wiring().wiresOf("b"), (std::vector<Wire>{ab, bc}));
    WireEnd source;
    WireEnd target;
    // A look-up by the target end also has to fill in the source, here b's output.
    ASSERT_TRUE(parent.wiring().findWire(inputOf("c"), source, target));
    EXPECT_EQ(source, outputOf("b"));
    EXPECT_EQ(target, inputOf("c"));

    parent.renameChild("b", "e", true);
    EXPECT_TRUE(parent.wiring().wiresOf("b").empty());
    EXPECT_EQ(parent.wiring().wiresOf("e"),
              (std::vector<Wire>{Wire(outputOf("a"), inputOf("e")), Wire(outputOf("e"), inputOf("c"))}));

    // Removal needs the new name. The wire from c to d has no end on e and is the one left.
    parent.removeWiresOfChild("e");
    EXPECT_EQ(parent.getWires(), (std::vector<Wire>{cd}));
}

} // namespace
} // namespace XModel
