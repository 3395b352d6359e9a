#include "Composition/BuiltInClasses.h"

#include "Address/LocalObjectAddress.h"
#include "Presets/PresetsPO.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Exceptions/XModelException.h"
#include "Structure/Configurations/Configuration.h"
#include "Context/LibContext.h"
#include "Structure/Configurations/ObjectManager.h"
#include "linking/LinkNodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace {

// The test programs set the library up at start-up (setUpModelLibrary), so
// no test registers the built-in classes by hand.
TEST(PresetsPOCreatorTest, EveryNewContextKnowsThePresetsObject)
{
    LibContext context;
    auto object = classRegistryOf(context).createObjectByName("velmor.common.PresetPO");
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<PresetsPO*>(object.get()), nullptr);
    EXPECT_NO_THROW(object->getCommand("receive", kAdministratorAddress));
}

// A child context reaches its root's classes and registers none of its own.
TEST(BuiltInClassesTest, AChildContextUsesItsRootsClasses)
{
    auto root = std::make_shared<LibContext>();
    LibContext child({}, root);
    EXPECT_FALSE(child.ownsRegistries());
    auto object = classRegistryOf(child).createObjectByName(PresetsPO::kTypeId);
    EXPECT_NE(dynamic_cast<PresetsPO*>(object.get()), nullptr);
}

TEST(LinkTypesCreatorTest, EveryNewContextMakesTheThreeLinkNodes)
{
    LibContext context;
    auto& registry = classRegistryOf(context);
    EXPECT_NE(dynamic_cast<POLinkObject*>(registry.createObjectByName("velmor.linking.objectlink").get()), nullptr);
    EXPECT_NE(dynamic_cast<POLinkParameter*>(registry.createObjectByName("velmor.linking.paramlink").get()), nullptr);
    EXPECT_NE(dynamic_cast<POLinkUnidirectional*>(
                  registry.createObjectByName("velmor.linking.unidirectionallink").get()),
              nullptr);
}

// The object manager reads designs with the design XML reader, which the
// composition root installs: every device of the text, in order, and no
// class element, which only the class XML reader takes.
TEST(DesignReaderTest, TheObjectManagerReadsDesignsWithTheDesignXmlReader)
{
    LibContext context;
    const std::vector<DesignDeviceInstance> devices = ObjectManager::readDesign(
        context, "<Design Version=\"1\"><QuintrelDevice Name=\"one\"/><Device Name=\"two\"/></Design>");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].deviceName, "one");
    EXPECT_EQ(devices[0].rootInstance.className, "QuintrelRoot");
    EXPECT_EQ(devices[1].deviceName, "two");
    EXPECT_THROW(ObjectManager::readDesign(context, "<Design Version=\"1\"><ObjectClass ClassName=\"C\"/></Design>"),
                 XModelException);
}

} // namespace
} // namespace XModel
