#include "linking/LinkingPO.h"

#include "Storage/PresetStorage.h"
#include "Structure/ClassRegistry.h"
#include "Structure/LibContext.h"
#include "Structure/MemberInfo.h"
#include "Structure/ModelObjectSettings.h"
#include "Structure/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "linking/LinkNodes.h"
#include "linking/testsupport/LinkTestDevice.h"
#include "linking/testsupport/LinkingClasses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

namespace XModel {
namespace linkingpo_test {

using testsupport::DefinitionFields;
using testsupport::makeDefinition;
using testsupport::registered;

// A temporary folder, removed at the end.
struct TemporaryFolder {
    TemporaryFolder()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "linking-XXXXXX").string();
        if (::mkdtemp(folder.data()) != nullptr)
            path = folder;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// A device "devA" with /A, /AB and /C, each holding a float "Gain" in
// [0, 10], and a linking object "/Linking" made by its class, on memory
// storage unless a folder is given.
struct LinkingTest : ::testing::Test {
    std::unique_ptr<LibContext> context = [] {
        auto c = testsupport::makeContext();
        c->initialize();
        LinkingPO::registerCreator(c.get());
        testsupport::addLinkingClasses(*c);
        return c;
    }();
    std::unique_ptr<ParameterDefinition<float>> plain =
        registered(*makeDefinition(DefinitionFields<float>{0.0f, 10.0f, 0.0f, 0.5f, "velmor.common.float"}), *context);
    testsupport::LinkTestDevice device{context.get(), 1, "velmor.test.Box", "devA"};
    LinkingPO* po = nullptr;

    LinkingTest()
    {
        for (const char* name : {"A", "AB", "C"})
            gainOf(object(top(), name));
    }
    ~LinkingTest() override { device.shutdown(); }

    ModelObject& top() { return device.getRootObject(); }
    ModelObject& object(ModelObject& parent, const std::string& name)
    {
        auto* o = new ModelObject(0, "velmor.test.Box", name);
        parent.addChild(o);
        return *o;
    }
    ParameterBase& gainOf(ModelObject& owner)
    {
        auto p = std::make_unique<Parameter<float>>(plain.get(), 0, &owner);
        p->setName("Gain");
        owner.addParameter(p.get(), "Gain");
        return *p.release();
    }
    ParameterBase& gain(const std::string& name)
    {
        return top().findChild(name, kAdministratorAddress).findParameter("Gain", kAdministratorAddress);
    }
    static double number(ParameterBase& p) { return p.getNumber(kAdministratorAddress, false, false); }
    static void set(ParameterBase& p, double v) { p.setFromNumber(v, kAdministratorAddress, true, false, false); }

    LinkingPO& makeLinking(const std::string& folder = {}, bool on = true)
    {
        std::unique_ptr<ModelObject> made =
            context->classRegistry().createObject(LinkingPO::kTypeId, "Linking", std::string(), true);
        po = dynamic_cast<LinkingPO*>(made.get());
        EXPECT_NE(po, nullptr);
        top().addChild(made.release());
        MemberInfo info;
        ModelObjectSettings settings;
        po->initialize(nullptr, info, settings);
        if (folder.empty())
            po->setProperty("XModel.Linking.UseMemoryStorageAsDefault", AnyValue("true"));
        else
            po->setStorageFolder(folder);
        po->onModelCreationComplete(0u);
        if (on)
            po->setBusinessLogicEnabled(true);
        return *po;
    }
    void dropLinking()
    {
        po->setBusinessLogicEnabled(false);
        po->onModelPruningBegin();
        top().removeChild(po->getObjectId(), false);
        po = nullptr;
    }

    std::string stored(const std::string& category, const std::string& folder, const std::string& name)
    {
        std::string text;
        po->storage()->read(category, folder, name, text);
        return text;
    }
    std::string serialized()
    {
        std::string out;
        EXPECT_TRUE(po->serialize(out));
        return out;
    }
    std::string linkText(ModelObject& parameterNode)
    {
        return parameterNode.findParameter("Link", kAdministratorAddress).toString(kAdministratorAddress, {}, false, false);
    }
};

TEST_F(LinkingTest, CommandsWaitForBusinessLogic)
{
    makeLinking({}, false);
    ASSERT_NE(po->linkingManager(), nullptr);
    EXPECT_FALSE(po->createGroup("G", false, {}, kAdministratorAddress));
    std::string out;
    EXPECT_FALSE(po->serialize(out));
    po->setBusinessLogicEnabled(true);
    EXPECT_TRUE(po->createGroup("G", false, {}, kAdministratorAddress));
    EXPECT_FALSE(po->createGroup("G", false, {}, kAdministratorAddress)) << "a taken name";
}

TEST_F(LinkingTest, AGroupAndALinkBuildTheirNodesAndKeepTheMembersInStep)
{
    makeLinking();
    ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain", "/C/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createParameterLink("G", "L", 0, {"/A/Gain", "/C/Gain"}, kAdministratorAddress));
    ModelObject* node = po->findParameterNode("G", "/A/Gain");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getName(), ".A.Gain");
    EXPECT_EQ(linkText(*node), "L");
    set(gain("A"), 4);
    EXPECT_EQ(number(gain("C")), 4);

    EXPECT_FALSE(po->addLinkParameter("G", "L", "/A/Gain", true, kAdministratorAddress)) << "read-only needs one-way";
    ASSERT_TRUE(po->addLinkParameter("G", "none", "/A/Gain", false, kAdministratorAddress));
    EXPECT_EQ(linkText(*node), "none");
    set(gain("A"), 6);
    EXPECT_EQ(number(gain("C")), 4) << "out of the link";

    EXPECT_FALSE(po->createParameterLink("G", "M", 6, {}, kAdministratorAddress));
    EXPECT_TRUE(po->createParameterLink("G", "N", 5, {}, kAdministratorAddress));
    EXPECT_TRUE(po->createGroup("U", true, {"/A/Gain"}, kAdministratorAddress));
    EXPECT_FALSE(po->createParameterLink("U", "R", 2, {}, kAdministratorAddress));
    EXPECT_FALSE(po->createObjectLink("O", 1, {}, kAdministratorAddress));
    EXPECT_TRUE(po->createObjectLink("P", 0, {"/A", "//devB/X"}, kAdministratorAddress));
}

TEST_F(LinkingTest, EditsOfTheTreeBecomeCommands)
{
    makeLinking();
    ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain", "/C/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createParameterLink("G", "L1", 0, {"/A/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createParameterLink("G", "L2", 0, {"/C/Gain"}, kAdministratorAddress));
    ModelObject* node = po->findParameterNode("G", "/A/Gain");
    ASSERT_NE(node, nullptr);
    node->findParameter("Link", kAdministratorAddress).setFromString("L2", kAdministratorAddress, true, false, false);
    const LinkGroup& group = *po->linkingManager()->groups().at("G");
    ASSERT_NE(group.findParameter("/A/Gain")->link, nullptr);
    EXPECT_EQ(group.findParameter("/A/Gain")->link->name(), "L2");
    set(gain("A"), 5);
    EXPECT_EQ(number(gain("C")), 5) << "A now moves with C";
    node->findParameter("Link", kAdministratorAddress).setFromString("none", kAdministratorAddress, true, false, false);
    EXPECT_EQ(group.findParameter("/A/Gain")->link, nullptr);

    ASSERT_TRUE(po->createGroup("U", true, {"/A/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createParameterLink("U", "R", 1, {}, kAdministratorAddress));
    ModelObject* linkNode = po->findChild("Parameter", kAdministratorAddress)
                                .findChild("U", kAdministratorAddress)
                                .findChild("Links", kAdministratorAddress)
                                .findChild("R", true, kAdministratorAddress);
    ASSERT_NE(linkNode, nullptr);
    linkNode->findParameter("Type", kAdministratorAddress).setFromNumber(3, kAdministratorAddress, true, false, false);
    EXPECT_EQ(po->linkingManager()->groups().at("U")->findLink("R")->type(), 1) << "3 is no one-way mode";
}

TEST_F(LinkingTest, RenamingOrDeletingALinkKeepsTheParameterNodesShowingTheirLink)
{
    makeLinking();
    ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain", "/AB/Gain", "/C/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createParameterLink("G", "A", 0, {"/A/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createParameterLink("G", "K", 0, {"/C/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->renameParameterLink("G", "A", "B", kAdministratorAddress));
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/A/Gain")), "B");
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/AB/Gain")), "none");
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/C/Gain")), "K");
    ASSERT_TRUE(po->deleteParameterLink("G", "B", kAdministratorAddress));
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/A/Gain")), "none");
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/C/Gain")), "K");
    EXPECT_EQ(stored("Parameter", "G", "B"), "") << "the record goes at once";
}

TEST_F(LinkingTest, NamesThatCannotBeFileNamesAreRefused)
{
    makeLinking();
    for (const char* name : {"", ".", "..", ".metadata", "a/b", "a\\b"}) {
        EXPECT_FALSE(po->createGroup(name, false, {}, kAdministratorAddress)) << name;
        EXPECT_FALSE(po->createObjectLink(name, 0, {}, kAdministratorAddress)) << name;
    }
    ASSERT_TRUE(po->createGroup("G", false, {}, kAdministratorAddress));
    EXPECT_FALSE(po->renameGroup("G", "..", kAdministratorAddress));
    EXPECT_FALSE(po->createParameterLink("G", ".metadata", 0, {}, kAdministratorAddress));
}

TEST_F(LinkingTest, NodeNamesKeepPathsWithDotsApart)
{
    EXPECT_EQ(parameterNodeName("/Gain/Level"), ".Gain.Level");
    EXPECT_NE(parameterNodeName("/A.B/C"), parameterNodeName("/A/B.C"));
    EXPECT_NE(parameterNodeName("/A%2EB"), parameterNodeName("/A.B"));
    ModelObject& ab = object(top(), "A.B");
    gainOf(object(ab, "C"));
    ModelObject& a = top().findChild("A", kAdministratorAddress);
    gainOf(object(a, "B.C"));
    makeLinking();
    EXPECT_TRUE(po->createGroup("G", false, {"/A.B/C/Gain", "/A/B.C/Gain"}, kAdministratorAddress));
    EXPECT_NE(po->findParameterNode("G", "/A.B/C/Gain"), po->findParameterNode("G", "/A/B.C/Gain"));
}

TEST_F(LinkingTest, TicksOf3000msStoreAtTheSecondAndCarryTheRest)
{
    makeLinking();
    ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain"}, kAdministratorAddress));
    po->tick(0);
    EXPECT_EQ(stored("Parameter", "G", ".metadata"), "") << "0 ms never stores";
    po->tick(3000);
    EXPECT_EQ(stored("Parameter", "G", ".metadata"), "");
    po->tick(3000);
    EXPECT_NE(stored("Parameter", "G", ".metadata"), "");
    ASSERT_TRUE(po->addGroupParameter("G", "/C/Gain", kAdministratorAddress));
    po->tick(3000);
    EXPECT_EQ(stored("Parameter", "G", ".metadata").find("/C/Gain"), std::string::npos) << "4000 ms so far";
    po->tick(3000);
    EXPECT_NE(stored("Parameter", "G", ".metadata").find("/C/Gain"), std::string::npos);
}

TEST_F(LinkingTest, PruningStoresPendingEditsFirst)
{
    makeLinking();
    ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain"}, kAdministratorAddress));
    IPresetStorage* storage = po->storage();
    po->onModelPruningBegin();
    std::string text;
    EXPECT_TRUE(storage->read("Parameter", "G", ".metadata", text));
}

TEST_F(LinkingTest, FactoryResetClearsOnlyAtItsLevels)
{
    const struct {
        const char* level;
        bool clears;
    } cases[] = {{"system", true}, {"config", true}, {"", true}, {"user", false}, {"System", false}};
    for (const auto& c : cases) {
        makeLinking();
        ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain"}, kAdministratorAddress));
        std::string message;
        EXPECT_TRUE(po->factoryReset(c.level, message)) << c.level;
        EXPECT_EQ(po->linkingManager()->groups().empty(), c.clears) << c.level;
        EXPECT_EQ(po->findChild("Parameter", kAdministratorAddress).getChildren().empty(), c.clears) << c.level;
        dropLinking();
    }
}

TEST_F(LinkingTest, MovingAnObjectRewritesItsPathsButNotLongerNames)
{
    makeLinking();
    ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain", "/AB/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createParameterLink("G", "L", 0, {"/A/Gain", "/AB/Gain"}, kAdministratorAddress));
    top().renameChild("A", "B", true);
    const std::string group = stored("Parameter", "G", ".metadata");
    EXPECT_NE(group.find("\"/B/Gain\""), std::string::npos) << group;
    EXPECT_NE(group.find("\"/AB/Gain\""), std::string::npos) << group;
    EXPECT_EQ(group.find("\"/A/Gain\""), std::string::npos) << group;
    EXPECT_NE(stored("Parameter", "G", "L").find("\"/B/Gain\""), std::string::npos);
    ASSERT_NE(po->findParameterNode("G", "/B/Gain"), nullptr) << "reloaded";
    set(gain("B"), 3);
    EXPECT_EQ(number(gain("AB")), 3);
}

TEST_F(LinkingTest, RevalidationStoresTheShortenedRecordsOfTheirOwnGroup)
{
    makeLinking();
    ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain", "/AB/Gain", "/C/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createParameterLink("G", "L", 0, {"/A/Gain", "/C/Gain"}, kAdministratorAddress));
    top().removeChild(top().findChild("C", kAdministratorAddress).getObjectId(), true);
    EXPECT_EQ(stored("Parameter", "G", ".metadata").find("/C/Gain"), std::string::npos);
    const std::string link = stored("Parameter", "G", "L");
    EXPECT_EQ(link.find("/C/Gain"), std::string::npos) << link;
    EXPECT_NE(link.find("/A/Gain"), std::string::npos) << link << ": the member that stays";
    ASSERT_EQ(po->linkingManager()->groups().count("G"), 1u) << "the reload went through";
    ParameterLink* l = po->linkingManager()->groups().at("G")->findLink("L");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->members().size(), 1u);
}

TEST_F(LinkingTest, ADocumentWithABadRecordKeepsTheOldLinks)
{
    makeLinking();
    ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain"}, kAdministratorAddress));
    const std::string before = serialized();
    const std::string bad = "{\"object\":[],\"parameter\":[{\"group\":\"{\\\"name\\\":\\\"H\\\",\\\"unidirectional\\\":0}\","
                            "\"links\":[]},{\"group\":\"{\\\"name\\\":\\\"K\\\",\\\"parameters\\\":[{\\\"path\\\":"
                            "\\\"/Nowhere/Gain\\\"}],\\\"unidirectional\\\":0}\",\"links\":[]}]}";
    EXPECT_FALSE(po->deserialize(bad));
    EXPECT_EQ(serialized(), before);
    EXPECT_EQ(po->linkingManager()->groups().count("G"), 1u);
}

TEST_F(LinkingTest, ANewLinkingObjectOverTheSameFolderSerialisesTheSameDocument)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    makeLinking(folder.path);
    ASSERT_TRUE(po->createGroup("G", false, {"/A/Gain", "/C/Gain", "//devB/Obj/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createParameterLink("G", "L", 1, {"/A/Gain", "//devB/Obj/Gain"}, kAdministratorAddress));
    ASSERT_TRUE(po->createObjectLink("O", 0, {"/A", "/C"}, kAdministratorAddress));
    const std::string first = serialized();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder.path) / "Linking"));
    dropLinking();
    makeLinking(folder.path);
    EXPECT_EQ(serialized(), first);
    ASSERT_TRUE(po->deserialize(first));
    EXPECT_EQ(serialized(), first);
    set(gain("A"), 2);
    EXPECT_EQ(number(gain("C")), 2) << "the object link works again";
}

} // namespace linkingpo_test
} // namespace XModel
