/*
 * Checks where a DeviceAbstractionFactory finds a type: among the declarations it holds or through
 * the creators added to it. Creators are expected to get the first say, in the order they were
 * added, and a registered declaration serves as the fallback for a type that none of them makes.
 * Each test builds its own factory, so a declaration replaced or a creator added in one test
 * cannot affect another. Creator results carry the type name "Created", which tells them apart
 * from objects built on a registered declaration.
 */
#include "DeviceAbstraction/DeviceAbstraction.h"

#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "DeviceAbstraction/SystemInterfaces.h"
#include "Exceptions/ModelExceptions.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

// Claims one type name; counts what it is asked.
class OneTypeCreator : public DeviceAbstractionCreator {
public:
    // With creates set to false the creator still reports the interface but refuses to make the
    // object, which lets a test tell being asked apart from being chosen.
    explicit OneTypeCreator(std::string type, bool creates = true) : type_(std::move(type)), creates_(creates)
    {
        declaration_.addFloatParameter({.id = 5, .name = "p_level", .min = 0.0f, .max = 1.0f, .defaultValue = 0.5f});
    }
    // The name is ignored, so this answers for any type; hasInterface is the method that limits
    // the creator to its one name.
    const DeviceAbstractionInterface& getInterface(const std::string&) const override { return declaration_; }
    bool hasInterface(const std::string& typeName) const override { return typeName == type_; }
    bool canCreate(const std::string& typeName, std::int32_t, const std::string&, const DeviceAbstractionContext*,
                   DeviceAbstractionOwner*, const ValueMap&) const override
    {
        // Counted before the answer is worked out, so a refusal counts as well. The counters are
        // mutable because the overridden methods are const.
        ++asked;
        return creates_ && typeName == type_;
    }
    std::unique_ptr<DeviceAbstraction> create(const std::string&, std::int32_t id, const std::string& name,
                                              const DeviceAbstractionContext* context, DeviceAbstractionOwner*,
                                              const ValueMap&) const override
    {
        ++made;
        return std::make_unique<DeviceAbstraction>(id, name, declaration_, context);
    }
    mutable int asked = 0;
    mutable int made = 0;

private:
    std::string type_;
    bool creates_;
    DeviceAbstractionInterface declaration_{"Created"};
};

TEST(DeviceAbstractionFactory, KnowsTheFourSystemDeclarations)
{
    DeviceAbstractionFactory factory;
    for (const char* type : {"SystemSources", "SystemSinks", "Source", "Sink"})
        EXPECT_TRUE(factory.hasInterface(type)) << type;

    auto sinks = factory.create("SystemSinks", 4, "sinks", nullptr, nullptr, {});
    EXPECT_EQ(sinks->getTypeName(), "SystemSinks");
    EXPECT_EQ(sinks->getId(), 4);
    EXPECT_EQ(sinks->getName(), "sinks");
    EXPECT_EQ(sinks->getParameter(1).getName(), "i_sinks");
    EXPECT_EQ(sinks->getParameter(1).getFlags(), DAParameterBase::kInputPort);
    // Setting the property is followed by resizeParameters because that call applies it to the
    // sizes: "channels" of 6 gives port 1 a width of 6.
    sinks->setProperty("channels", AnyValue(6u));
    sinks->resizeParameters();
    EXPECT_EQ(sinks->getParameter(1).getWidth(), 6u) << "the port follows \"channels\"";

    DA_SourceInterface source;
    EXPECT_EQ(source.properties.at("path").getTypeId(), 9);
    EXPECT_EQ(source.definitions().at(1)->widthProperty, "") << "one port, no dimension";
    DA_SystemSourcesInterface sources;
    EXPECT_EQ(sources.properties.at("channels").getTypeId(), 5);
}

TEST(DeviceAbstractionFactory, AnUnknownTypeNamesItself)
{
    DeviceAbstractionFactory factory;
    // Caught by hand rather than with EXPECT_THROW because the message is checked too; FAIL covers
    // the path where nothing is thrown.
    try {
        (void)factory.create("KelZorvaGateDA", 0, "", nullptr, nullptr, {});
        FAIL();
    } catch (const BadDeviceAbstractionTypeException& e) {
        EXPECT_STREQ(e.what(), "Unknown device abstraction type = KelZorvaGateDA");
    }
    EXPECT_THROW(factory.getInterface("KelZorvaGateDA"), DeviceAbstractionException);
}

TEST(DeviceAbstractionFactory, ASecondDeclarationReplacesTheFirst)
{
    DeviceAbstractionFactory factory;
    // Declares id 2 only, so the lookups below can tell a replaced declaration from a merged one.
    auto second = std::make_unique<DeviceAbstractionInterface>("Sink");
    second->addBoolParameter({.id = 2, .name = "p_mute", .min = false, .max = true, .defaultValue = true});
    // The address is taken before the move, which leaves second null.
    const DeviceAbstractionInterface* kept = second.get();
    factory.registerInterface(std::move(second));
    // Comparing addresses shows that the factory holds the very object it was given, not a copy.
    EXPECT_EQ(&factory.getInterface("Sink"), kept);
    auto da = factory.create("Sink", 0, "s", nullptr, nullptr, {});
    // Id 1 is absent from the second declaration, so looking it up throws, while id 2 stands at
    // its default of true, read as 1.0.
    EXPECT_THROW(da->getParameter(1), BadDAParameterException);
    EXPECT_EQ(da->getParameter(2).getAsDouble({0, 0}), 1.0);
}

TEST(DeviceAbstractionFactory, CreatorsAreAskedFirstAndInOrder)
{
    DeviceAbstractionFactory factory;
    OneTypeCreator declines("Sink", false);
    OneTypeCreator gate("KelZorvaGateDA");
    OneTypeCreator sink("Sink");
    // "Sink" has a registered declaration, yet the answer is false: canCreate speaks for creators
    // only.
    EXPECT_FALSE(factory.canCreate("Sink", 0, "", nullptr, nullptr, {})) << "no creator";
    // addCreator returns the number of creators held after the call, here 1, then 2, then 3.
    EXPECT_EQ(factory.addCreator(&declines), 1u);
    EXPECT_EQ(factory.addCreator(&gate), 2u);
    EXPECT_EQ(factory.addCreator(&sink), 3u);

    EXPECT_TRUE(factory.canCreate("KelZorvaGateDA", 0, "", nullptr, nullptr, {}));
    EXPECT_FALSE(factory.hasInterface("KelZorvaGateDA")) << "creators are not asked";
    // Unlike hasInterface, getInterface does go on to the creators, so it can succeed for a name
    // that hasInterface has just denied.
    EXPECT_EQ(factory.getInterface("KelZorvaGateDA").getName(), "Created");

    // Two creators know "Sink". The first declines in canCreate, gate does not match the name, and
    // the third makes the object.
    auto made = factory.create("Sink", 2, "s", nullptr, nullptr, {});
    EXPECT_EQ(made->getTypeName(), "Created") << "the creator's, not the registered declaration's";
    EXPECT_EQ(sink.made, 1);
    EXPECT_EQ(gate.made, 0);
    // A lower bound, since the earlier canCreate call may have asked this creator as well.
    EXPECT_GE(declines.asked, 1);

    auto plain = factory.create("Source", 3, "src", nullptr, nullptr, {});
    EXPECT_EQ(plain->getTypeName(), "Source") << "nobody claims it: a base abstraction";
}

TEST(DeviceAbstractionFactory, AContextsPropertiesGoOverTheSettings)
{
    struct Context : DeviceAbstractionContext {
        void copyProperties(ValueMap& properties) const override
        {
            // Assigning the whole map drops whatever it held before, as the copyProperties
            // contract demands.
            properties = {{"channels", AnyValue(3u)}, {"extra", AnyValue(MString("x"))}};
        }
    } context;
    DeviceAbstractionFactory factory;
    // The abstraction keeps the context's address, so the context is declared first and outlives
    // it.
    auto da = factory.create("SystemSources", 1, "in", &context, nullptr, {});
    EXPECT_EQ(da->getContext(), &context);
    EXPECT_EQ(da->getProperty("channels", AnyValue()).toDouble(), 3.0);
    // Exactly the context's two entries: its "channels" takes the place of the declared one
    // instead of adding a third.
    EXPECT_EQ(da->getProperties().size(), 2u);
}

} // namespace
} // namespace XModel
