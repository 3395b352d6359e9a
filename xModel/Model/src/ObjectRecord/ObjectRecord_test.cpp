/*
 * Builds object trees on device a, turns them into bytes with ObjectRecord::writeChild, and has
 * ObjectRecord::readChild make them again under device b. The outcome is judged by a text dump of
 * the tree, by lookups in the object table of b, and by writing the read object again and
 * comparing bytes. The refusal tests take a dump before the failing read and compare it
 * afterwards, so a half-read child left in the tree shows up. Two tests patch the bytes between
 * writing and reading to reach records that the writer does not produce in that setup.
 */
#include "ObjectRecord/ObjectRecord.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Definitions/ParameterDefinitionBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace XModel {
namespace object_record_test {

using testsupport::ModelFixture;
using Bytes = std::vector<unsigned char>;

// Both devices come from the one fixture and find classes through the same context, so a class
// registered once can be built on a and read on b. Each device has its own object table and
// factory, which leaves the ids of a free in b until something is read there.
class ObjectRecordTest : public ::testing::Test, public ModelFixture {
protected:
    // "Audio" with an owned mixer "Bus", Gain1 (Gain 3.5, mode 7, property, alias, an owned mixer
    // abstraction and a binding to it, own rights) and Gain2, which binds the bus, wired Gain1.Out
    // to Gain2.In.
    ModelObject& buildAudio(ModelObject& top)
    {
        ModelObject& audio = add(top, "velmor.test.Box", "Audio");
        ModelObject& g1 = add(audio, "Gain", "Gain1");
        ModelObject& g2 = add(audio, "Gain", "Gain2");
        g1.findParameter("Gain", kAdministratorAddress)
            .setFromNumber(3.5, kAdministratorAddress, {.withOwnerInactive = true});
        // The mode attribute, the property and the alias each fill a list of the record that would
        // otherwise be empty, so a reader that loses its place in one of them breaks the
        // comparison.
        g1.setAttribute(4, AnyValue(7), kAdministratorAddress);
        g1.setProperty("colour", AnyValue(MString("red")));
        g1.addAlias("Level", "Gain");
        auto da = a.factory->create("Mixer", "Mix");
        da->setParentPO(&g1);
        // The unique_ptr is released into the binding, whose last argument true makes the object
        // the owner. The parent is set beforehand.
        g1.bindDeviceAbstraction(0, "Mix", da.release(), true);
        g1.addParameterBinding(12, 0, 1, "", ParameterBindingInfo::kRawCopy, {0, 0});
        auto bus = a.factory->create("Mixer", "Bus");
        bus->setParentPO(&audio);
        audio.bindDeviceAbstraction(0, "Bus", bus.release(), true);
        // Bound with false: Gain2 refers to the mixer that Audio owns under its own name "Shared".
        // Its record carries the name "Bus", which the reader has to look up among the objects
        // above, so Audio must have bound the bus before this line.
        g2.bindDeviceAbstraction(0, "Shared", &audio.deviceAbstractions().named("Bus"), false);
        // The first two entries equal the fresh table that an empty object writes. The third makes
        // the table differ, so rights that were dropped and replaced by the defaults would not go
        // unnoticed.
        g1.setSpecifiedRights({RightsEntry{}, RightsEntry{0, 0xFFFF, 0}, RightsEntry{1, 1, 2}});
        // The wire belongs to the parent and names its ends by child name, so Gain1 and Gain2 must
        // keep these names for it to fit.
        audio.addWire(Wire(WireEnd("Gain1", "Out", 0, false), WireEnd("Gain2", "In", 0, true)));
        return audio;
    }

    // Uses writeChild rather than write, because readChild expects the class id in front of the
    // record to know what to construct.
    static MemoryStream recordOf(const ModelObject& object)
    {
        MemoryStream stream;
        ObjectRecord::writeChild(stream, object);
        return stream;
    }

    TestDevice a = makeDevice("a");
    TestDevice b = makeDevice("b");
};

TEST_F(ObjectRecordTest, ASubtreeReadsBackWithTheSameIdsNamesValuesWiresAndAliases)
{
    ModelObject& audio = buildAudio(a.top());
    MemoryStream stream = recordOf(audio);

    // Counted from a listener at the top of b, registered before the read. Audio, Gain1 and Gain2
    // make three, so the events of the grandchildren have to reach the top as well.
    int added = 0;
    b.device->listeners().add<ObjectEvent::ObjectAdded>(b.top(), this, [&](ModelObject*) { ++added; });
    ModelObject& back = ObjectRecord::readChild(stream, b.top(), *b.device);

    EXPECT_EQ(stream.readPosition(), stream.size());
    EXPECT_EQ(dump(back), dump(audio));
    EXPECT_NE(dump(back).find("alias Level -> Gain"), std::string::npos);
    EXPECT_NE(dump(back).find("da 0 Shared bound Bus"), std::string::npos);
    EXPECT_EQ(added, 3) << "one event per object read";
    // The table must give the very same object for each id taken from the stream, not merely some
    // object with that id.
    for (const ModelObject* o : {&back, back.getChildren()[0], back.getChildren()[1]})
        EXPECT_EQ(&b.device->getChild(o->getObjectId(), kAdministratorAddress), o);
    EXPECT_EQ(&back.findChild("Gain1", kAdministratorAddress), back.getChildren()[0]);
    EXPECT_TRUE(back.getChildren()[0]->isInitialized());
    // The record of what was read is the record that was written.
    EXPECT_EQ(recordOf(back).buffer(), stream.buffer());
}

TEST_F(ObjectRecordTest, EachChildOfOneClassCarriesTheRecordItWritesAlone)
{
    ModelObject& audio = buildAudio(a.device->getRootObject());
    const ModelObject& g1 = audio.findChild("Gain1", kAdministratorAddress);
    const ModelObject& g2 = audio.findChild("Gain2", kAdministratorAddress);
    ASSERT_NE(g1.getClassDescription(), nullptr);
    ASSERT_EQ(g1.getClassDescription(), g2.getClassDescription()) << "one class description for both";
    const MemoryStream tree = recordOf(audio);
    // As many bytes written as the stream holds: nested children go straight into the parent's
    // stream and nothing is written a second time.
    EXPECT_EQ(tree.writeCount(), tree.size());
    std::size_t from = 0;
    for (const ModelObject* child : {&g1, &g2}) {
        const MemoryStream alone = recordOf(*child);
        // The search starts behind the previous match, so the record of Gain2 must follow that of
        // Gain1 without overlapping it. Searching from the beginning would accept the children in
        // either order.
        const auto at = std::search(tree.buffer().begin() + static_cast<long>(from), tree.buffer().end(),
                                    alone.buffer().begin(), alone.buffer().end());
        ASSERT_NE(at, tree.buffer().end()) << child->getName();
        from = static_cast<std::size_t>(at - tree.buffer().begin()) + alone.size();
    }
}

TEST_F(ObjectRecordTest, AnEmptyObjectStillWritesEveryItem)
{
    ModelObject plain(7, "X", "n");
    MemoryStream stream;
    ObjectRecord::write(stream, plain);
    // Numbers are big-endian and a string is a 32-bit length and its characters: "X" is 0 0 0 1
    // 'X'. An empty list still takes its four-byte zero count, since the reader finds items by
    // position alone. The rights are a count of 2 and two entries of three 32-bit numbers, {0, 0,
    // 0} and {0, 0xFFFF, 0}. write is called directly, so no class id of a parent's child entry
    // stands in front.
    const Bytes expected{0, 0, 0, 1, 'X', 0, 0, 0, 7, 0, 0, 0, 1, 'n', // class id, id, name
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // class part: empty member tree
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // attributes, parameters, abstractions, bindings
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // children, inputs, outputs, properties
                         0, 0, 0, 0,                                     // wires
                         0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // rights: the fresh table
                         0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0,       //
                         0, 0, 0, 0, 0, 0, 0, 0};                        // layouts, aliases
    EXPECT_EQ(stream.buffer(), expected);
}

TEST_F(ObjectRecordTest, AChildWhoseIdIsTakenIsRefusedBeforeItIsAttached)
{
    ModelObject& audio = buildAudio(a.top());
    MemoryStream first = recordOf(audio);
    ObjectRecord::readChild(first, b.top(), *b.device);
    const std::string before = dump(b.top());
    // The dump shows the tree but not the table, so an id registered for an object that was then
    // discarded would be seen only here.
    const std::size_t tableSize = b.device->objectTableSize();

    // A new stream with the same ids, because the first one has been read to its end.
    MemoryStream again = recordOf(audio);
    EXPECT_THROW(ObjectRecord::readChild(again, b.top(), *b.device), DuplicateObjectIdException);
    EXPECT_EQ(dump(b.top()), before);
    EXPECT_EQ(b.device->objectTableSize(), tableSize);
}

TEST_F(ObjectRecordTest, AGrandchildThatClashesWithItsAncestorLeavesNothingInTheTable)
{
    ModelObject& audio = buildAudio(a.top());
    // Gain2 after Gain1 in the record: Gain1 and Gain2 reach the table
    // before Audio does, which then clashes with Gain2.
    audio.getChildren()[1]->setObjectId(audio.getObjectId());
    MemoryStream stream = recordOf(audio);
    const std::string before = dump(b.top());
    EXPECT_THROW(ObjectRecord::readChild(stream, b.top(), *b.device), DuplicateObjectIdException);
    EXPECT_EQ(dump(b.top()), before);
    // These are the id of Gain1 and the id that Gain2 now shares with Audio, so the loop covers
    // each id that the refused subtree brought along.
    for (const ModelObject* o : audio.getChildren())
        EXPECT_FALSE(b.device->hasChild(o->getObjectId(), kAdministratorAddress)) << o->getName();
}

TEST_F(ObjectRecordTest, EveryCutOfARecordThrowsAndLeavesTheTreeAsItWas)
{
    ModelObject& audio = buildAudio(a.top());
    const MemoryStream whole = recordOf(audio);
    const std::string before = dump(b.top());
    // Runs from the empty stream up to one byte short of the whole record. The full length is left
    // out because it would read successfully.
    for (std::uint32_t cut = 0; cut < whole.size(); ++cut) {
        MemoryStream part;
        part.writeRaw(whole.data(), cut);
        EXPECT_THROW(ObjectRecord::readChild(part, b.top(), *b.device), XModelException) << "cut at " << cut;
        // Asserted, not expected: a remnant of one cut would make later cuts fail for the wrong
        // reason, such as an id already taken.
        ASSERT_EQ(dump(b.top()), before) << "cut at " << cut;
        ASSERT_FALSE(b.device->hasChild(audio.getObjectId(), kAdministratorAddress)) << "cut at " << cut;
    }
}

// Parameters read from a record live in room of their object's own, and so
// do the names they read. Read whole, refused at a parameter whose name is
// taken, or cut anywhere, each is destroyed exactly once: each holds an
// override on the heap, so the sanitizers report a leak or a second
// destruction.
TEST_F(ObjectRecordTest, ParametersReadIntoTheObjectsRoomAreDestroyedOnceWhateverBecomesOfTheRead)
{
    ModelObject& audio = add(a.top(), "velmor.test.Box", "Audio");
    ModelObject& gain = add(audio, "Gain", "Gain1");
    const auto* definition =
        dynamic_cast<const ParameterDefinitionBase*>(gain.findParameter("Gain", kAdministratorAddress).getDefinition());
    ASSERT_NE(definition, nullptr);
    const std::string name = "a gain whose name is long enough for the heap ";
    for (std::uint16_t i = 0; i < 40; ++i) {
        ParameterBase* p = definition->createParameter(static_cast<std::uint16_t>(100 + i), &gain,
                                                       name + std::to_string(i));
        gain.addParameter(p, name + std::to_string(i));
        // Setting the step size to the value it already has changes nothing visible, but gives the
        // parameter the override of its own that the test needs.
        p->setAttribute(ParameterAttribute::StepSize, p->getAttribute(ParameterAttribute::StepSize),
                        kAdministratorAddress);
    }
    const std::string before = dump(b.top());

    const MemoryStream whole = recordOf(audio);
    // Reading moves the position of a stream, so it works on a copy and the whole record stays
    // available for the cuts below.
    MemoryStream copy;
    copy.writeRaw(whole.data(), whole.size());
    ModelObject& read = ObjectRecord::readChild(copy, b.top(), *b.device);
    EXPECT_EQ(dump(read), dump(audio));
    // Takes the successfully read object out again, so that its parameters are destroyed too and
    // its ids are free for the reads that follow.
    b.top().removeChild(read.getObjectId(), true);
    EXPECT_EQ(dump(b.top()), before);

    for (std::uint32_t cut = 0; cut < whole.size(); cut += 7) {
        MemoryStream part;
        part.writeRaw(whole.data(), cut);
        EXPECT_THROW(ObjectRecord::readChild(part, b.top(), *b.device), XModelException) << "cut at " << cut;
    }

    // This name already belongs to the parameter of index 103, made with i = 3. Renaming lets the
    // duplicate through, so the record holds the name twice and the reader is the one to refuse
    // it, with many parameters already in the object's room.
    gain.getParameters()[120]->setName(name + "3");
    MemoryStream clash = recordOf(audio);
    EXPECT_THROW(ObjectRecord::readChild(clash, b.top(), *b.device), DuplicateParameterException);
    EXPECT_EQ(dump(b.top()), before);
}

// A name read into the object's room is given up, not freed, when the
// parameter takes another name or its definition's, and the names it takes
// after the read are its own: each reads back, and the record writes them.
TEST_F(ObjectRecordTest, ANameReadIntoTheObjectsRoomGivesWayToLaterNames)
{
    ModelObject& audio = add(a.top(), "velmor.test.Box", "Audio");
    ModelObject& gain = add(audio, "Gain", "Gain1");
    ParameterBase& gainParameter = gain.findParameter("Gain", kAdministratorAddress);
    const auto* definition = dynamic_cast<const ParameterDefinitionBase*>(gainParameter.getDefinition());
    ASSERT_NE(definition, nullptr);
    for (std::uint16_t i = 0; i < 20; ++i)
        gain.addParameter(definition->createParameter(static_cast<std::uint16_t>(100 + i), &gain,
                                                      "named " + std::to_string(i)),
                          "named " + std::to_string(i));
    MemoryStream record = recordOf(audio);
    ModelObject& read = ObjectRecord::readChild(record, b.top(), *b.device);
    ModelObject& readGain = read.findChild("Gain1", kAdministratorAddress);
    // Index 105 is the parameter made with i = 5, hence "named 5".
    ParameterBase& p = readGain.getParameter(105, kAdministratorAddress);
    ASSERT_TRUE(p.hasOwnName());
    EXPECT_EQ(p.getName(), "named 5");

    const std::string definitionName = gainParameter.getName();
    const std::string longName(40, 'n');
    // The steps are a short name, the definition's name, a name of 40 characters and finally the
    // name first read. The order takes the parameter from an own name to none and back again.
    for (const std::string& next : {std::string("renamed"), definitionName, longName, std::string("named 5")}) {
        p.setName(next);
        // The original is renamed alike, so the two records can be compared byte for byte after
        // each step.
        gain.getParameter(105, kAdministratorAddress).setName(next);
        EXPECT_EQ(p.getName(), next);
        // Taking the definition's name drops the own name instead of storing an equal copy.
        EXPECT_EQ(p.hasOwnName(), next != definitionName) << next;
        EXPECT_EQ(p.getPath(), readGain.getPath() + "/" + next);
        EXPECT_EQ(recordOf(read).buffer(), recordOf(audio).buffer()) << next;
    }
}

TEST_F(ObjectRecordTest, ABoundAbstractionThatIsNowhereAboveIsNamedInTheError)
{
    ModelObject& audio = buildAudio(a.top());
    // Gain2 is written without Audio, so its record refers to "Bus" while the object that owns the
    // bus is not in it, and nothing above the new parent in b offers one.
    MemoryStream stream = recordOf(*audio.getChildren()[1]);
    try {
        ObjectRecord::readChild(stream, b.top(), *b.device);
        FAIL() << "read without the abstraction";
    } catch (const XModelException& e) {
        // rfind from position 0 checks the beginning only, which leaves the message free to say
        // more after the name.
        EXPECT_EQ(std::string(e.what()).rfind("Device abstraction not found Bus", 0), 0u) << e.what();
    }
    EXPECT_TRUE(b.top().getChildren().empty());
}

TEST_F(ObjectRecordTest, ABindingOfAnUnboundIndexIsSkipped)
{
    ModelObject& g = add(a.top(), "Gain", "G");
    auto da = a.factory->create("Mixer", "Mix");
    g.bindDeviceAbstraction(3, "Mix", da.release(), true);
    g.addParameterBinding(12, 3, 1, "", 0, {0, 0});
    MemoryStream stream;
    ObjectRecord::writeChild(stream, g);
    // Move the binding to index 9, which nothing is bound to: the binding
    // record is the only place the 32-bit value 3 follows the parameter index
    // 12 directly.
    Bytes bytes = stream.buffer();
    // The parameter index 12 in 16 bits, then the binding index 3 in 32 bits.
    const Bytes needle{0, 12, 0, 0, 0, 3};
    auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(at, bytes.end());
    // The sixth byte is the lowest of the big-endian binding index, so 3 becomes 9. The length
    // stays the same and nothing else in the record has to move.
    at[5] = 9;
    MemoryStream patched;
    patched.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ModelObject& back = ObjectRecord::readChild(patched, b.top(), *b.device);
    EXPECT_TRUE(back.parameterBindings().bindings().empty());
    // Skipping the binding must not cost the object its abstraction, which is still bound at index
    // 3.
    EXPECT_EQ(back.deviceAbstractions().bindings().size(), 1u);
}

TEST_F(ObjectRecordTest, AnAbstractionReadBackIsAskedOfTheCreatorAsTheClassAskedForIt)
{
    ModelObjectStructure mixed(&context, "velmor.test.Mixed");
    for (const char* name : {"First", "Second"}) {
        auto definition = std::make_unique<DeviceAbstractionDefinition>(&context, 1, "Mixer", name);
        definition->setProperty("channels", AnyValue(2));
        mixed.members().addMember(std::move(definition));
    }
    // Ordinals are given once both definitions are members and before an object is built, because
    // the patch below writes them and the reader finds the definitions by them.
    mixed.assignOrdinals();
    classRegistryOf(context).registerClass("velmor.test.Mixed", mixed);
    testsupport::RecordingCreator atBuild;
    testsupport::RecordingCreator atRead;
    a.factory->addCreator(&atBuild);
    b.factory->addCreator(&atRead);
    ModelObject& built = add(a.top(), "velmor.test.Mixed", "M");
    MemberInfo info;
    built.getClassDescription()->instantiate(built, info);
    ASSERT_EQ(atBuild.calls.size(), 2u);

    // Each owned binding carries the ordinal of its definition, which the
    // writer here leaves out: insert it behind the type name.
    Bytes bytes = recordOf(built).buffer();
    for (const testsupport::RecordingCreator::Call& call : atBuild.calls) {
        const auto* definition = dynamic_cast<const DefinitionBase*>(call.context);
        ASSERT_NE(definition, nullptr);
        Bytes needle{0, 0, 0, static_cast<unsigned char>(call.name.size())};
        needle.insert(needle.end(), call.name.begin(), call.name.end());
        // Behind the name come the owned flag 1, the type name "Mixer" with its length, and a 0
        // saying that no ordinal follows. For "First" the needle is 4 + 5 + 1 + 4 + 5 + 1 = 20
        // bytes long.
        needle.insert(needle.end(), {1, 0, 0, 0, 5, 'M', 'i', 'x', 'e', 'r', 0});
        auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
        ASSERT_NE(at, bytes.end()) << call.name;
        const std::uint32_t ordinal = definition->getOrdinal();
        at += static_cast<std::ptrdiff_t>(needle.size());
        // The flag just before the insertion point is set first, since the insertion may move the
        // buffer and invalidate the iterator. For the same reason each round searches anew.
        at[-1] = 1;
        bytes.insert(at, {static_cast<unsigned char>(ordinal >> 24), static_cast<unsigned char>(ordinal >> 16),
                          static_cast<unsigned char>(ordinal >> 8), static_cast<unsigned char>(ordinal)});
    }
    MemoryStream patched;
    patched.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ModelObject& back = ObjectRecord::readChild(patched, b.top(), *b.device);

    ASSERT_EQ(atRead.calls.size(), atBuild.calls.size());
    for (std::size_t i = 0; i < atRead.calls.size(); ++i) {
        const testsupport::RecordingCreator::Call& made = atBuild.calls[i];
        const testsupport::RecordingCreator::Call& read = atRead.calls[i];
        SCOPED_TRACE(made.name);
        EXPECT_EQ(read.typeName, made.typeName);
        EXPECT_EQ(read.id, made.id);
        EXPECT_EQ(read.name, made.name);
        EXPECT_EQ(made.owner, &built);
        EXPECT_EQ(read.owner, &back);
        EXPECT_EQ(read.properties, made.properties);
        const auto* declared = dynamic_cast<const DefinitionBase*>(made.context);
        ASSERT_NE(declared, nullptr);
        // The context is the definition itself, found again through the ordinal in the record.
        EXPECT_EQ(read.context, back.getClassDescription()->findDefinition(declared->getOrdinal()));
        // Without this, a null context would satisfy the line above whenever the lookup also found
        // nothing.
        EXPECT_NE(read.context, nullptr);
        DeviceAbstraction& da = back.deviceAbstractions().at(static_cast<std::uint32_t>(made.id));
        EXPECT_NE(dynamic_cast<testsupport::RecordingDeviceAbstraction*>(&da), nullptr);
        EXPECT_EQ(da.getContext(), read.context);
        EXPECT_EQ(da.parentOrNull(), &back);
    }
    // Makes sure that the ids compared above are real binding indexes: if both sides reported 0
    // for each call, the loop would still pass.
    EXPECT_EQ(atRead.calls[1].id, 1);
}

} // namespace object_record_test
} // namespace XModel
