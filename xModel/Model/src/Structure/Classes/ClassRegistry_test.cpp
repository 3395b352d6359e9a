/*
 * Checks the registry through a real LibContext: built-in classes, generated names, replacement of
 * descriptions, the fallbacks of object creation and the lifetime of creators. Each case gets a
 * freshly initialised context from the fixture. Creator lifetimes are followed by a global count
 * that CountedCreator raises and lowers, so a missed delete shows as a wrong number.
 */
#include "Structure/Classes/ClassRegistry.h"

#include "Context/LibContext.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Object/ModelObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace XModel {
namespace {

// A library class that counts its creators' lives.
class Special : public ModelObject {
public:
    using ModelObject::ModelObject;
};

int g_liveCreators = 0;

class CountedCreator : public ModelObjectCreator<Special> {
public:
    // The base constructor registers the creator before the count rises. With owned left true, a
    // bare new hands the object to the registry, which is why the cases below never delete one.
    CountedCreator(LibContext* context, const std::string& name, bool owned = true)
        : ModelObjectCreator<Special>(context, name, owned)
    {
        ++g_liveCreators;
    }
    ~CountedCreator() override { --g_liveCreators; }
};

class ClassRegistryTest : public ::testing::Test {
protected:
    ClassRegistryTest()
    {
        // The count is shared by the whole program, so each case starts it from zero.
        g_liveCreators = 0;
        context.initialize();
    }
    ClassRegistry& registry() { return classRegistryOf(context); }

    LibContext context;
};

TEST_F(ClassRegistryTest, BuiltInClassesAndFreshNames)
{
    EXPECT_EQ(registry().getClass("QuintrelRoot")->getClassName(), "QuintrelRoot");
    EXPECT_TRUE(registry().hasClass("velmor.common.array"));
    EXPECT_EQ(registry().makeClassName(), "__CLASS_0");
    EXPECT_EQ(registry().makeClassName(), "__CLASS_1");
    // Numbers 0 and 1 are used up, so the next candidate would be exactly this name.
    registry().registerClass("__CLASS_2", ModelObjectStructure(&context));
    EXPECT_EQ(registry().makeClassName(), "__CLASS_3") << "a taken name is passed over";
    context.shutdown();
    // Initialising again restarts the numbers at 0, and the shutdown dropped the "__CLASS_2"
    // registered above. With 0 taken, the next two names are therefore 1 and 2.
    context.initialize();
    registry().registerClass("__CLASS_0", ModelObjectStructure(&context));
    EXPECT_EQ(registry().makeClassName(), "__CLASS_1");
    EXPECT_EQ(registry().makeClassName(), "__CLASS_2") << "the running number then stands at 2";
    try {
        registry().getClass("Nope");
        FAIL();
    } catch (const BadProcessingObjectTypeException& e) {
        EXPECT_STREQ(e.what(), "Unknown processing object type = Nope");
    }
}

TEST_F(ClassRegistryTest, ReplacingAClassKeepsTheOldDescriptionOfLiveObjects)
{
    // The registered name and the description's own name differ on purpose here: "first" and
    // "second" tell which description an object or entry holds.
    registry().registerClass("Mixer", ModelObjectStructure(&context, "first"));
    std::unique_ptr<ModelObject> object = registry().createObject("Mixer", "m1", "", true);
    ASSERT_TRUE(object->getClassDescription());
    registry().registerClass("Mixer", ModelObjectStructure(&context, "second"));
    EXPECT_EQ(registry().getClass("Mixer")->getClassName(), "second") << "one description, the later one";
    // Two built-in classes and "Mixer"; the replacement added no entry.
    EXPECT_EQ(registry().classes().size(), 3u);
    EXPECT_EQ(object->getClassDescription()->getClassName(), "first") << "still whole for its object";
    registry().removeClass("Mixer");
    registry().removeClass("Mixer"); // nothing registered: nothing happens
    // The registry has let go of both descriptions by now, so the object's own shared pointer is
    // what keeps "first" alive.
    EXPECT_EQ(object->getClassDescription()->getClassName(), "first");
    ModelObjectStructure mine(&context, "mine");
    registry().registerClass("Mine", mine);
    EXPECT_NE(registry().getClass("Mine").get(), &mine) << "the registry keeps a copy";
}

TEST_F(ClassRegistryTest, CreateObjectChoosesDescriptionAndCreator)
{
    registry().registerClass("Plain", ModelObjectStructure(&context, "plain"));
    registry().registerClass("Made", ModelObjectStructure(&context, "made"));
    // The constructor registers the creator, and the registry owns it from then on.
    new CountedCreator(&context, "Made");
    new CountedCreator(&context, "OnlyCreator");

    auto plain = registry().createObject("Plain", "p", "", true);
    const ModelObject& plainObject = *plain;
    // On a reference to a polymorphic object typeid gives the dynamic type, so this tells a plain
    // ModelObject from a Special.
    EXPECT_EQ(typeid(plainObject), typeid(ModelObject));
    EXPECT_EQ(plain->getClassId(), "Plain");
    EXPECT_EQ(plain->getName(), "p");
    // The id is -1 cast to 32 bits unsigned.
    EXPECT_EQ(plain->getObjectId(), 0xFFFFFFFFu);

    auto made = registry().createObject("Made", "m", "", true);
    const ModelObject& madeObject = *made;
    EXPECT_EQ(typeid(madeObject), typeid(Special));
    EXPECT_EQ(made->getClassDescription()->getClassName(), "made");

    try {
        // A strict create needs a description under the class's own name, and this name has only a
        // creator.
        registry().createObject("OnlyCreator", "o", "", true);
        FAIL();
    } catch (const BadProcessingObjectTypeException& e) {
        EXPECT_STREQ(e.what(), "Unknown processing object type = OnlyCreator") << "strict, even with a creator";
    }
    // "Plain" lends its description, while the class id stays the name that was asked for.
    auto alternative = registry().createObject("Unregistered", "u", "Plain", false);
    EXPECT_EQ(alternative->getClassDescription()->getClassName(), "plain");
    EXPECT_EQ(alternative->getClassId(), "Unregistered");
    auto viaAltCreator = registry().createObject("Unregistered", "u", "Made", false);
    const ModelObject& viaAltObject = *viaAltCreator;
    EXPECT_EQ(typeid(viaAltObject), typeid(Special)) << "the alternative's creator";
    auto empty = registry().createObject("Unregistered", "u", "", false);
    ASSERT_TRUE(empty->getClassDescription());
    EXPECT_EQ(empty->getClassDescription()->getLibContext(), &context);

    auto byName = registry().createObjectByName("Made");
    const ModelObject& byNameObject = *byName;
    EXPECT_EQ(typeid(byNameObject), typeid(Special));
    auto unknown = registry().createObjectByName("Nothing");
    const ModelObject& unknownObject = *unknown;
    EXPECT_EQ(typeid(unknownObject), typeid(ModelObject));
    // "Nothing" has no creator entry and gets the registry's own empty description; "Made" gets
    // one from its creator's default method. Both are bound to the registry's owner.
    EXPECT_EQ(registry().createClassDescription("Nothing")->getLibContext(), &context);
    EXPECT_EQ(registry().createClassDescription("Made")->getLibContext(), &context);
}

TEST_F(ClassRegistryTest, AReplacedCreatorIsClearedFromEveryName)
{
    auto* first = new CountedCreator(&context, "A");
    first->registerAs(&context, "B");
    EXPECT_EQ(registry().findCreator("B"), first);
    // The slot already holds this creator, so registerCreator must see old and new as equal and
    // delete nothing.
    first->registerAs(&context, "A"); // again under its own name: kept
    EXPECT_EQ(g_liveCreators, 1);
    // The base constructor registers the new creator and thereby deletes the first, so the count
    // goes from 1 to 0 and back to 1.
    auto* second = new CountedCreator(&context, "A");
    EXPECT_EQ(g_liveCreators, 1) << "the old owned creator is deleted";
    EXPECT_EQ(registry().findCreator("A"), second);
    EXPECT_EQ(registry().findCreator("B"), nullptr) << "no name points to the deleted creator";
    try {
        // "B" still has an entry, but a null one, and that throws. A name without any entry would
        // yield a plain object instead.
        registry().createObjectByName("B");
        FAIL();
    } catch (const BadProcessingObjectTypeException& e) {
        EXPECT_STREQ(e.what(), "Unknown processing object type = B");
    }
    EXPECT_THROW(registry().createClassDescription("B"), BadProcessingObjectTypeException);
}

TEST_F(ClassRegistryTest, ClearDeletesACreatorOfSeveralNamesOnce)
{
    auto* c = new CountedCreator(&context, "A");
    c->registerAs(&context, "B");
    c->registerAs(&context, "C");
    // Lives on the stack, so the registry must not delete it. The shutdown below drops the
    // registry's pointer to it before it goes out of scope.
    CountedCreator notOwned(&context, "D", false);
    // One creator under three names and one under "D" make two objects.
    EXPECT_EQ(g_liveCreators, 2);
    context.shutdown();
    EXPECT_EQ(g_liveCreators, 1) << "the owned one once (ASan catches a second delete); the other is ours";
    EXPECT_EQ(registry().findCreator("A"), nullptr);
}

} // namespace
} // namespace XModel
