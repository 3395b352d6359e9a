/*
 * Builds devices from class descriptions assembled in code and checks the resulting object trees,
 * device abstractions, bindings, limits and error texts. A test registers ModelObjectStructure
 * descriptions in the context's class registry, then instantiates one by name on a Device's root
 * object, mostly through buildDevice(). Registering a name again makes the new description the one
 * looked up from then on, and several tests rely on that to change a class between two builds. The
 * first build also leaves a private class copy in a member's definition, so what a later build
 * sees can depend on an earlier one. GoogleTest makes a new fixture, and so a new context and
 * registry, for each test.
 */
#include "Structure/Classes/ModelObjectStructure.h"

#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Parameters/Parameter.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/BindingDefinition.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Definitions/ParameterDefinition.h"
#include "Structure/Definitions/MemberGroup.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Definitions/ModelObjectDefinition.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Definitions/VariableDefinitions.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace XModel {
namespace {

using testsupport::RecordingDeviceAbstraction;

// The object tree with each object's device abstractions, one line each.
void printTree(const ModelObject& object, std::string& out, int depth)
{
    // Two spaces per level, so a child of the root starts at column 2. The expected strings in the
    // tests depend on this exact layout.
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + object.getName();
    for (std::uint32_t i = 0; i < object.deviceAbstractions().nextFree(); ++i)
        out += " [" + object.deviceAbstractions().at(i).getName() + "]";
    out += "\n";
    // Children come out in stored order and depth first, so the text also pins the order in which
    // the objects were made.
    for (const ModelObject* child : object.getChildren())
        printTree(*child, out, depth + 1);
}

// Holds the context that the registry, devices and definitions of one test share. It is a fixture
// member, so it outlives the devices and definitions that are locals of a test body.
struct ClassInstantiationTest : ::testing::Test {
    ClassInstantiationTest() { context.initialize(); }

    // "Strip": per channel (count script 1 + 1) a mixer abstraction with
    // every Gain element set to -6, and a member object of class "Leaf".
    void registerStrip()
    {
        ModelObjectStructure leaf(&context, "Leaf");
        classRegistryOf(context).registerClass("Leaf", leaf);

        ModelObjectStructure strip(&context, "Strip");
        // The script evaluates to 2, and the group puts its name and the channel number before
        // each member's own name: "DA" becomes Channel_1_DA and Channel_2_DA, "Sub" becomes
        // Channel_1_Sub and Channel_2_Sub.
        auto group = std::make_unique<MemberGroup>(&context, MemberGroup::PerChannel, 0, "Channel", "1 + 1", "",
                                                   StartDelta{}, StartDelta{}, StartDelta{}, StartDelta{});
        // Four channels by two rows give the controls their size. The last Gain element is
        // therefore {3, 1}, which the first test reads to show that the value reached the far
        // corner.
        auto da = std::make_unique<DeviceAbstractionDefinition>(&context, 1, "Mixer", "DA");
        da->setProperty("channels", AnyValue(4));
        da->setProperty("rows", AnyValue(2));
        group->addMember(std::move(da));
        // After the abstraction, which has sized its controls by then.
        group->addMember(
            std::make_unique<DAParameterValueDefinition>(&context, "DA", "Gain", DAParameterIndex{-1, -1}, "-6", false));
        // This has to stay the third member of the group, because memberObject() fetches it by
        // index 2.
        group->addMember(std::make_unique<ModelObjectDefinition>(&context, "Leaf", "Sub"));
        strip.members().addMember(std::move(group));
        classRegistryOf(context).registerClass("Strip", strip);
    }

    // Keeps a device together with the factory it points to. Both sit behind unique_ptr, so
    // returning a Built by value moves the pointers but not the objects, and the raw pointers
    // between the two stay valid. Members are destroyed in reverse order: the factory goes before
    // the device it was made from.
    struct Built {
        std::unique_ptr<Device> device;
        std::unique_ptr<DeviceAbstractionFactory> factory;
    };
    // Makes a device whose root object is built from the registered class. The recording mixer
    // must be registered and the factory attached before instantiate(), which creates the
    // abstractions the class declares. If the build throws, the exception passes to the caller and
    // the half-built device is released with b.
    Built buildDevice(const std::string& className)
    {
        Built b{std::make_unique<Device>(&context, 1, className, "dev"), nullptr};
        b.factory = std::make_unique<DeviceAbstractionFactory>(b.device.get());
        testsupport::registerRecordingMixer(*b.factory);
        b.device->setDeviceAbstractionFactory(b.factory.get());
        MemberInfo info;
        classRegistryOf(context).getClass(className)->instantiate(b.device->getRootObject(), info);
        return b;
    }

    LibContext context;
};

TEST_F(ClassInstantiationTest, ADescriptionBuiltInCodeInstantiatesOnADevice)
{
    registerStrip();
    Built b = buildDevice("Strip");
    std::string tree;
    printTree(b.device->getRootObject(), tree, 0);
    EXPECT_EQ(tree, "dev [Channel_1_DA] [Channel_2_DA]\n"
                    "  Channel_1_Sub\n"
                    "  Channel_2_Sub\n");
    // The reference cast throws std::bad_cast if the factory made another type, which fails the
    // test here rather than at a later check.
    auto& da = dynamic_cast<RecordingDeviceAbstraction&>(
        b.device->getRootObject().deviceAbstractions().named("Channel_2_DA"));
    EXPECT_EQ(da.getParameter(1).getWidth(), 4u) << "the abstraction completed its setup";
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({3, 1}), -6.0);
    EXPECT_EQ(&da.parentPO(), &b.device->getRootObject());
}

// Both builds start from a class that has not been built yet, so the two threads can reach the
// first-build step that makes the member's class copy at the same time. Each thread has its own
// device and its own string; the context and the registered classes are shared.
TEST_F(ClassInstantiationTest, TwoDevicesBuildOneClassAtOnce)
{
    registerStrip();
    std::string trees[2];
    auto run = [&](int i) {
        Built b = buildDevice("Strip");
        printTree(b.device->getRootObject(), trees[i], 0);
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    // Both joins must come before the strings are read, as nothing else orders the threads' writes
    // with the checks.
    first.join();
    second.join();
    EXPECT_EQ(trees[0], trees[1]);
    // Two empty trees would compare equal too, so this makes sure that a full tree was built.
    EXPECT_NE(trees[0].find("Channel_2_Sub"), std::string::npos);
}

// Covers a direct loop, a loop through a second class, and a chain without a loop that is just too
// deep. The refusal names the class the build started from: for A holding B holding A, that is
// "A".
TEST_F(ClassInstantiationTest, AClassThatContainsItselfIsRefused)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> classes; // class, class of its member
        const char* message;
    };
    // A straight chain in which each class holds the next. With the limit of 32 that the message
    // gives, i runs from 0 to 36, C36 holds C37, and C37 has no member, so the chain ends without
    // a loop and only its depth can be refused.
    std::vector<std::pair<std::string, std::string>> chain;
    for (int i = 0; i < ModelObjectStructure::kMaxNesting + 5; ++i)
        chain.emplace_back("C" + std::to_string(i), "C" + std::to_string(i + 1));
    chain.emplace_back("C" + std::to_string(ModelObjectStructure::kMaxNesting + 5), "");
    const Case cases[] = {
        {{{"Loop", "Loop"}}, "Class \"Loop\" contains itself"},
        {{{"A", "B"}, {"B", "A"}}, "Class \"A\" contains itself"},
        {chain, "Member objects nested deeper than 32 classes"},
    };
    for (const Case& c : cases) {
        // Classes are registered in the order listed, so "C0" names "C1" before "C1" exists. That
        // works because neither making the definition nor registering the class looks the member's
        // class up; the build does.
        for (const auto& [name, member] : c.classes) {
            ModelObjectStructure d(&context, name);
            if (!member.empty())
                d.members().addMember(std::make_unique<ModelObjectDefinition>(&context, member, "m"));
            classRegistryOf(context).registerClass(name, d);
        }
        try {
            buildDevice(c.classes.front().first);
            ADD_FAILURE() << c.message;
        } catch (const XModelException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The refusal leaves nothing in progress: a sound class builds afterwards.
    ModelObjectStructure fine(&context, "Fine");
    classRegistryOf(context).registerClass("Fine", fine);
    EXPECT_NO_THROW(buildDevice("Fine"));
}

// A device holds at most its root's object limit. Member objects that
// nothing decides are counted before the build, which refuses then without
// building anything; conditional ones as they are made.
TEST_F(ClassInstantiationTest, ABuildOverTheObjectLimitIsRefused)
{
    // "<prefix>i" holds `width` members of "<prefix>(i-1)"; "<prefix>0" none.
    const auto registerTree = [this](const std::string& prefix, int depth, int width, const std::string& condition) {
        for (int i = 0; i <= depth; ++i) {
            ModelObjectStructure d(&context, prefix + std::to_string(i));
            // The test on i keeps class 0 empty, which ends the recursion and avoids naming a
            // class with index -1.
            for (int m = 0; i > 0 && m < width; ++m) {
                auto member = std::make_unique<ModelObjectDefinition>(&context, prefix + std::to_string(i - 1),
                                                                      "m" + std::to_string(m));
                member->setCondition(condition);
                d.members().addMember(std::move(member));
            }
            classRegistryOf(context).registerClass(prefix + std::to_string(i), d);
        }
        return prefix + std::to_string(depth);
    };
    struct Case {
        std::string top;
        std::uint32_t limit;
        bool builds;
        std::size_t objects; // what the device holds afterwards, its top object included
    };
    // The rows register their trees as the table is filled. Braced initialisers are evaluated in
    // order, so "Fit5" and "Maybe5" can reuse the classes of the row before. The last column tells
    // the two ways of refusing apart: 1 means that just the root exists, while 62 or 100 means
    // that the build ran until the device was full.
    const Case cases[] = {
        // 2^25 - 1 objects, far above the cap: refused before any is made.
        {registerTree("Deep", 24, 2, ""), ModelRoot::kMaxObjects, false, 1},
        // 1 + 1100 * 1001 objects.
        {registerTree("Wide", 2, 1100, ""), ModelRoot::kMaxObjects, false, 1},
        // Depth 5 doubling: 63 objects, at a limit of 63 and of 62.
        {registerTree("Fit", 5, 2, ""), 63, true, 63},
        {"Fit5", 62, false, 1},
        // Conditions the count cannot know: counted as they are made.
        {registerTree("Maybe", 5, 2, "1 > 0"), 63, true, 63},
        {"Maybe5", 62, false, 62},
        {registerTree("MaybeDeep", 24, 2, "1 > 0"), 100, false, 100},
    };
    for (const Case& c : cases) {
        // No factory is attached, since these classes declare no device abstractions.
        auto device = std::make_unique<Device>(&context, 1, c.top, "dev");
        device->setObjectLimit(c.limit);
        MemberInfo info;
        std::string refusal;
        try {
            classRegistryOf(context).getClass(c.top)->instantiate(device->getRootObject(), info);
        } catch (const XModelException& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal.empty(), c.builds) << c.top << " at " << c.limit << ": " << refusal;
        if (!c.builds) {
            // rfind with position 0 tests for a prefix, so text after it may vary. The message
            // names the top class and the device's own limit, for example "Fit5" and 62, even when
            // the limit is hit deep inside the tree.
            EXPECT_EQ(refusal.rfind("Class \"" + c.top + "\" makes more than " + std::to_string(c.limit) +
                                        " objects, the most a device holds",
                                    0),
                      0u)
                << refusal;
        }
        EXPECT_EQ(device->objectCount(), c.objects) << c.top << " at " << c.limit;
    }
    // A refusal leaves no count behind: the next build starts afresh.
    Built fine = buildDevice("Fit5");
    EXPECT_EQ(fine.device->objectCount(), 63u);
}

// modifyChild() builds a replacement from the class as registered now, and swaps it in after the
// build succeeds. The test fails one replacement halfway, checks that nothing visible changed,
// then lets a second one through.
TEST_F(ClassInstantiationTest, ModifyChildSwapsInTheNewChildOnlyWhenItBuilds)
{
    registerStrip();
    Built b = buildDevice("Strip");
    ModelObject& top = b.device->getRootObject();
    ModelObject& box = *top.getChildren().front();
    const std::uint32_t boxId = box.getObjectId();
    // A table of n slots ends at index n - 1, so this size is also the index of the first slot the
    // next build adds.
    const std::size_t objects = b.device->objectTableSize();

    // The class now holds a member object and then fails.
    ModelObjectStructure empty(&context, "Empty");
    classRegistryOf(context).registerClass("Empty", empty);
    // The order of the two members matters: "inner" is built first and takes a slot, then the
    // value for an abstraction that does not exist throws. The failure thus comes with an object
    // to clean up.
    ModelObjectStructure broken(&context, "Leaf");
    broken.members().addMember(std::make_unique<ModelObjectDefinition>(&context, "Empty", "inner"));
    broken.members().addMember(
        std::make_unique<DAParameterValueDefinition>(&context, "missing", "Gain", DAParameterIndex{0, 0}, "1", false));
    classRegistryOf(context).registerClass("Leaf", broken);
    MemberInfo info;
    EXPECT_THROW(top.modifyChild(boxId, info), BadDeviceAbstractionException);
    ASSERT_EQ(top.getChildren().front(), &box) << "the old child stays in place";
    EXPECT_EQ(box.getObjectId(), boxId);
    // The failed build's member object took the next slot; it is free again.
    ASSERT_GT(b.device->objectTableSize(), objects);
    EXPECT_THROW(b.device->getObjectAt(LocalObjectAddress(static_cast<std::int32_t>(objects)), kAdministratorAddress),
                 XModelException);

    // A sound class replaces the child under its name.
    ModelObjectStructure fixed(&context, "Leaf");
    fixed.members().addMember(std::make_unique<DeviceAbstractionDefinition>(&context, 1, "Mixer", "New"));
    classRegistryOf(context).registerClass("Leaf", fixed);
    MemberInfo again;
    // The id still finds the child because the failed attempt left it unchanged. Two children
    // afterwards mean that the new object took the old one's place and was not appended.
    ModelObject& replaced = top.modifyChild(boxId, again);
    EXPECT_EQ(replaced.getName(), "Channel_1_Sub");
    EXPECT_TRUE(replaced.deviceAbstractions().has("New"));
    EXPECT_EQ(top.getChildren().size(), 2u);
}

// Follows a binding from declaration to use. The build queues it, createBindings() resolves it
// once the object has the named parameter, and from then on a change of the parameter reaches the
// bound abstraction.
TEST_F(ClassInstantiationTest, DeclaredBindingsAreMadeOnceTheAbstractionsExist)
{
    ModelObjectStructure leaf(&context, "Probe");
    // Bound to an abstraction of the parent, and to one nobody has.
    leaf.members().addMember(std::make_unique<BindingDefinition>(&context, "gain", "Channel_1_DA", "Gain", 0x2,
                                                                 DAParameterIndex{}, "", ""));
    classRegistryOf(context).registerClass("Probe", leaf);
    ModelObjectStructure bound(&context, "Bound");
    auto group = std::make_unique<MemberGroup>(&context, MemberGroup::PerChannel, 0, "Channel", "", "",
                                               StartDelta{}, StartDelta{}, StartDelta{1, 1}, StartDelta{});
    // The group has an empty count script, so its count is set directly.
    group->setCount(2);
    auto da = std::make_unique<DeviceAbstractionDefinition>(&context, 1, "Mixer", "DA");
    da->setProperty("channels", AnyValue(2));
    group->addMember(std::move(da));
    // IndexX runs 1, 2 over the channels; the offset adds -1.
    // "number::" leaves the per-channel level out of the parameter's name.
    group->addMember(std::make_unique<BindingDefinition>(&context, "number::gain", "DA", "Gain", 0x2, DAParameterIndex{-1, 0},
                                                         "", "Channel, nothing"));
    bound.members().addMember(std::move(group));
    // Added after the group, so the parent's abstractions exist by the time the probe is built. It
    // is the parent's one member object, which is why front() finds it below.
    bound.members().addMember(std::make_unique<ModelObjectDefinition>(&context, "Probe", "probe"));
    classRegistryOf(context).registerClass("Bound", bound);

    Built b = buildDevice("Bound");
    ModelObject& top = b.device->getRootObject();
    ModelObject& probe = *top.getChildren().front();
    ParameterDefinition<float> definition(&context);
    definition.initialize(12, "", "gain", 0x10000, 7, AnyValue(0.0f), AnyValue(10.0f), AnyValue(1.0f), AnyValue(0.5f),
                          "", "");
    // The classes declare no parameters, so both objects get a "gain" by hand after the build.
    // Until then their bindings wait in the pending list.
    for (ModelObject* o : {&top, &probe}) {
        auto* gain = new Parameter<float>(&definition, 0, o);
        gain->setName("gain");
        o->addParameter(gain, "gain");
    }
    // One declared binding in a group of two channels gives two pending entries on the parent.
    ASSERT_EQ(top.parameterBindings().pendingCount(), 2u);
    top.createBindings();
    probe.createBindings();
    EXPECT_EQ(top.parameterBindings().pendingCount(), 0u);
    // The parent's abstraction is bound on the probe as well, at its first free index.
    EXPECT_EQ(&probe.deviceAbstractions().at(0), &top.deviceAbstractions().named("Channel_1_DA"));

    // Sends whatever is still waiting from the setup and then empties the record, so that the
    // entries counted below come from the parameter change alone.
    for (const char* name : {"Channel_1_DA", "Channel_2_DA"}) {
        auto& da = dynamic_cast<RecordingDeviceAbstraction&>(top.deviceAbstractions().named(name));
        da.sendAllParameters();
        da.sent.clear();
    }
    // Changes the parent's gain, not the probe's. Channel_1_DA is bound to both objects but still
    // records one message.
    top.findParameter("gain", kAdministratorAddress).setFromNumber(7.0, kAdministratorAddress, {.notify = true});
    // IndexX 1 and 2 with the offset -1 give columns 0 and 1, so the expected x goes up by one
    // with each abstraction.
    int x = 0;
    for (const char* name : {"Channel_1_DA", "Channel_2_DA"}) {
        auto& da = dynamic_cast<RecordingDeviceAbstraction&>(top.deviceAbstractions().named(name));
        ASSERT_EQ(da.sent.size(), 1u) << name;
        EXPECT_EQ(da.sent[0].x, x++) << name;
        EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({da.sent[0].x, 0}), 7.0) << name;
    }

    // Queues a binding to an abstraction that neither the probe nor its parent has. The "Gain" in
    // the message comes from the definition passed in, the probe class's first member.
    probe.bindDAParameter("gain", "nowhere", {}, dynamic_cast<const BindingDefinition&>(leaf.members().member(0)),
                          MemberInfo{});
    try {
        probe.createBindings();
        ADD_FAILURE();
    } catch (const XModelException& e) {
        // The comparison stops after the opening bracket, so what follows it is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to create binding. (object \"/probe\", parameter \"gain\", "
                                              "device abstraction \"nowhere\", DAParameter \"Gain\")\n[ ",
                                              0),
                  0u)
            << e.what();
    }
    // A binding that fails stays in the pending list; the exception does not drop it.
    EXPECT_EQ(probe.parameterBindings().pendingCount(), 1u);
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

// Reaches the "Sub" definition inside the structure that registerStrip() makes: member 0 is the
// channel group, and index 2 within it follows the abstraction and its Gain value. Another layout
// ends in a std::bad_cast or a wrong index.
const ModelObjectDefinition& memberObject(const ModelObjectStructure& strip)
{
    return dynamic_cast<const ModelObjectDefinition&>(strip.members().member(0).member(2));
}

// The copy belongs to the member's definition, not to a child or a device. Two channels of one
// device share it, and so does a second device built later.
TEST_F(ClassInstantiationTest, TheChildrenOfOneMemberShareItsPrivateClassCopy)
{
    registerStrip();
    const auto strip = classRegistryOf(context).getClass("Strip");
    EXPECT_FALSE(memberObject(*strip).hasClassCopy()) << "made on the first build";
    Built b = buildDevice("Strip");
    const auto& children = b.device->getRootObject().getChildren();
    ASSERT_EQ(children.size(), 2u);
    const auto& copy = children[0]->getClassDescription();
    EXPECT_EQ(copy, children[1]->getClassDescription());
    EXPECT_NE(copy, classRegistryOf(context).getClass("Leaf")) << "not the registered class";
    EXPECT_TRUE(copy->isDefinitionCopy());
    EXPECT_EQ(&copy->getObjectDefinition(), &memberObject(*strip));

    // A class registered again later changes nothing for this member.
    ModelObjectStructure grown(&context, "Leaf");
    grown.members().addMember(std::make_unique<ModelObjectDefinition>(&context, "Leaf", "Loop"));
    classRegistryOf(context).registerClass("Leaf", grown);
    Built again = buildDevice("Strip");
    EXPECT_EQ(again.device->getRootObject().getChildren()[0]->getClassDescription(), copy);

    // The lookup of the class happens in getClassCopy(), so an unknown name shows up here and not
    // when the definition is made.
    EXPECT_THROW(ModelObjectDefinition(&context, "NoSuchClass", "x").getClassCopy(), BadProcessingObjectTypeException);
}

TEST_F(ClassInstantiationTest, ACloneSharesNothingAndIsNoDefinitionsCopy)
{
    registerStrip();
    // The device is dropped at once. The build is needed for its side effect: it leaves the class
    // copy in the registered class's member, which the clone is then checked for.
    buildDevice("Strip");
    const auto strip = classRegistryOf(context).getClass("Strip");
    const std::unique_ptr<ModelObjectStructure> clone = strip->clone();
    EXPECT_EQ(clone->getClassName(), "Strip");
    ASSERT_EQ(clone->members().memberCount(), 1u);
    EXPECT_NE(&clone->members().member(0), &strip->members().member(0));
    const ModelObjectDefinition& cloned = memberObject(*clone);
    ASSERT_TRUE(cloned.hasClassCopy()) << "the copy travels with the member's record";
    EXPECT_NE(cloned.getClassCopy(), memberObject(*strip).getClassCopy());

    const auto copy = memberObject(*strip).getClassCopy();
    // Cloning a definition's copy gives a plain structure. The link to the object definition is
    // not carried over, so asking for it throws.
    const std::unique_ptr<ModelObjectStructure> plain = copy->clone();
    EXPECT_FALSE(plain->isDefinitionCopy());
    try {
        plain->getObjectDefinition();
        FAIL() << "a clone has no object definition";
    } catch (const XModelException& e) {
        EXPECT_EQ(std::string(e.what()), "Structure does not have an object definition.\n"
                                         "[ xModel/Model/src/Structure/ModelObjectStructure:72 ] ");
    }
}

// The two ways to read properties rank their sources differently. getProperty() asks the member,
// then the class, then returns the given default; getProperties() keeps the class's value where
// both have one. So "colour" is "blue" from the first and "red" from the second.
TEST_F(ClassInstantiationTest, ACopysPropertiesAnswerForItsMemberFirst)
{
    ModelObjectStructure leaf(&context, "Leaf");
    leaf.members().setProperty("colour", AnyValue(MString("red")));
    leaf.members().setProperty("size", AnyValue(MString("small")));
    classRegistryOf(context).registerClass("Leaf", leaf);
    ModelObjectDefinition member(&context, "Leaf", "Sub");
    member.setProperty("colour", AnyValue(MString("blue")));
    member.setProperty("shape", AnyValue(MString("round")));
    // No build is needed: asking a definition for its copy makes it from the registered class.
    const auto copy = member.getClassCopy();
    EXPECT_EQ(copy->getProperty("colour", AnyValue()).toString(), "blue");
    EXPECT_EQ(copy->getProperty("size", AnyValue()).toString(), "small");
    EXPECT_EQ(copy->getProperty("none", AnyValue(MString("x"))).toString(), "x");
    ValueMap all;
    copy->getProperties(all);
    // "colour" is set on both sides and counts once; with "size" from the class and "shape" from
    // the member that makes three.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all["colour"].toString(), "red") << "the class's own first";
    EXPECT_EQ(all["shape"].toString(), "round");
}

TEST_F(ClassInstantiationTest, AClassCopyComesBackFromTheModelStream)
{
    registerStrip();
    // The build comes before write() because the member has no class copy until then, and the copy
    // is what this test sends through the stream.
    buildDevice("Strip");
    MemoryStream record;
    classRegistryOf(context).getClass("Strip")->write(record);
    ModelObjectStructure read(&context, "Strip");
    read.read(record);
    // Reading must consume exactly what was written; a difference between write() and read() would
    // leave bytes over or run short.
    EXPECT_EQ(record.readPosition(), record.size());
    ASSERT_TRUE(memberObject(read).hasClassCopy());
    // The link from the copy to its definition must point at the member just read, not at the one
    // that was written.
    EXPECT_EQ(&memberObject(read).getClassCopy()->getObjectDefinition(), &memberObject(read));

    // The read copy builds the children without the registered class.
    classRegistryOf(context).removeClass("Leaf");
    classRegistryOf(context).registerClass("Strip", read);
    Built b = buildDevice("Strip");
    EXPECT_EQ(b.device->getRootObject().getChildren().size(), 2u);

    MemoryStream truncated;
    // Cuts the last four bytes off a record that was just read in full, so the failure comes from
    // the missing end.
    truncated.writeRaw(record.data(), record.size() - 4);
    ModelObjectStructure broken(&context, "Strip");
    EXPECT_THROW(broken.read(truncated), ModelStreamReadException);
}

} // namespace
} // namespace XModel
