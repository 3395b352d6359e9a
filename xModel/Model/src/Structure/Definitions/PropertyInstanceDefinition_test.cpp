#include "Attributes/testsupport/Samples.h"
#include "Structure/testsupport/RecordingScriptManager.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/Definitions.h"
#include "Structure/Definitions/PropertyInstanceDefinition.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace property_instance_definition_test {

using namespace testsupport;
using Bytes = std::vector<unsigned char>;

class Target : public PropertyTarget {
public:
    void setInstanceProperty(const std::string& name, const AnyValue& value,
                             const PropertyInstanceDefinitionBase& definition) override
    {
        set.insert_or_assign(name, value);
        from = &definition;
    }
    std::map<std::string, AnyValue> set;
    const PropertyInstanceDefinitionBase* from = nullptr;
};

class NoVariables : public ScriptVariableContext {
public:
    bool getVariable(const std::string&, AnyValue&) const override { return false; }
};

class PropertyInstanceTest : public ::testing::Test {
protected:
    PropertyInstanceTest() { context.setScriptInterpreter(&scripts); }

    template <class T>
    AnyValue computed(const std::string& text, bool isScript, MemberScope scope = {})
    {
        PropertyInstanceDefinition<T> d(&context);
        d.initialize("P", AnyValue(T{}), isScript, text);
        Target target;
        d.instantiate(target, scope, true);
        return target.set.count("P") ? target.set.at("P") : AnyValue(MString("nothing set"));
    }

    RecordingScriptManager scripts;
    LibContext context;
};

TEST_F(PropertyInstanceTest, TextsParseAsTheirType)
{
    EXPECT_EQ(computed<int>("12.7", false).as<int>(), 12) << "atol stops at the point";
    EXPECT_EQ(computed<unsigned char>("300", false).as<unsigned char>(), 44);
    EXPECT_EQ(computed<MString>("abc", false).as<MString>(), "abc");
    EXPECT_FLOAT_EQ(computed<float>("2.5x", false).as<float>(), 2.5f);
    EXPECT_EQ(computed<MDString>("a|b", false).as<MDString>(), (MDString{"a", "b"}));
    EXPECT_EQ(computed<MNull>("x", false).getType(), static_cast<int>(TypeNull));
    EXPECT_TRUE(scripts.asked.empty()) << "no script ran for a plain text";
}

TEST_F(PropertyInstanceTest, ScriptsRunThroughTheContextsManager)
{
    scripts.numbers = {{"half", 12.5}, {"minus", -12.5}, {"p5", 0.5}, {"p51", 0.51}};
    scripts.texts = {{"name", "Out 1"}, {"list", "x|y"}};
    EXPECT_EQ(computed<int>("half", true).as<int>(), 13);
    EXPECT_EQ(computed<int>("minus", true).as<int>(), -13);
    EXPECT_FALSE(computed<bool>("p5", true).as<bool>());
    EXPECT_TRUE(computed<bool>("p51", true).as<bool>());
    EXPECT_EQ(computed<int>("fails", true).as<int>(), 0) << "the default result";
    EXPECT_EQ(computed<MString>("name", true).as<MString>(), "Out 1");
    EXPECT_EQ(computed<MDString>("list", true).as<MDString>(), (MDString{"x", "y"}));
    EXPECT_EQ(computed<MNull>("null script", true).getType(), static_cast<int>(TypeNull));
    EXPECT_EQ(scripts.asked.back(), "null script") << "a Null property still runs its script";
    NoVariables variables;
    computed<double>("half", true, MemberScope{&variables, 0});
    EXPECT_EQ(scripts.lastVariables, &variables);
}

TEST_F(PropertyInstanceTest, ConditionsAndTheMemberMask)
{
    PropertyInstanceDefinition<int> d(&context);
    d.initialize("P", AnyValue(0), false, "4");
    d.setCondition("cond");
    Target target;
    scripts.numbers["cond"] = 0;
    d.instantiate(target, {}, true);
    EXPECT_TRUE(target.set.empty()) << "a false condition sets nothing";
    scripts.numbers["cond"] = 1;
    d.instantiate(target, MemberScope{nullptr, MemberScope::kSkipPropertyInstances}, true);
    EXPECT_TRUE(target.set.empty());
    d.instantiate(target, {}, true);
    EXPECT_EQ(target.set.at("P").as<int>(), 4);
    EXPECT_EQ(target.from, &d);
}

TEST_F(PropertyInstanceTest, EveryContextRunsScriptsInItsOwnSandboxedManager)
{
    LibContext bare;
    PropertyInstanceDefinition<int> d(&bare);
    d.initialize("P", AnyValue(0), true, "io.open('x')");
    Target target;
    EXPECT_THROW(d.instantiate(target, {}, true), XModelException) << "no io library in the sandbox";
    EXPECT_TRUE(target.set.empty());
    auto root = std::make_shared<LibContext>();
    root->setScriptInterpreter(&scripts);
    LibContext child(nullptr, root);
    PropertyInstanceDefinition<int> inChild(&child);
    inChild.initialize("P", AnyValue(0), true, "2*3");
    scripts.numbers["2*3"] = 2;
    inChild.instantiate(target, {}, true);
    EXPECT_EQ(target.set.at("P").as<int>(), 6) << "a child context evaluates in its own manager, not its parent's";
}

TEST_F(PropertyInstanceTest, InitializeRefusesAnotherTypeWithTheNameStored)
{
    PropertyInstanceDefinition<int> d(&context);
    EXPECT_THROW(d.initialize("Gain", AnyValue(MString("1")), false, "1"), AnyValueTypeException);
    EXPECT_EQ(d.getName(), "Gain");
    EXPECT_EQ(d.getKind(), 20u);
}

TEST_F(PropertyInstanceTest, GoldenBytesOfADoubleProperty)
{
    PropertyInstanceDefinition<double> d(&context);
    d.initialize("Gain", AnyValue(0.5), false, "1.5");
    MemoryStream s;
    d.write(s);
    EXPECT_EQ(s.buffer(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // member part
                                 0, 0, 0, 4, 'G', 'a', 'i', 'n', 0, 0, 0, 0, 3, '1', '.', '5',
                                 0x3F, 0xE0, 0, 0, 0, 0, 0, 0}));
    Bytes flagged = s.buffer();
    flagged[24] = 0x7F;
    MemoryStream in;
    in.writeRaw(flagged.data(), static_cast<std::uint32_t>(flagged.size()));
    PropertyInstanceDefinition<double> back(&context);
    back.read(in);
    EXPECT_TRUE(back.isScript()) << "any non-zero byte";
}

template <class T>
class PropertyInstanceRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(PropertyInstanceRoundTrip, AllValueTypes);

TYPED_TEST(PropertyInstanceRoundTrip, WriteReadWriteGivesTheSameBytesInAMemberTree)
{
    using T = TypeParam;
    LibContext context;
    auto parent = std::make_unique<PropertyInstanceDefinition<T>>(&context);
    parent->initialize("Outer", AnyValue(Samples<T>::mid()), true, "script");
    parent->setCondition("c");
    auto child = std::make_unique<PropertyInstanceDefinition<int>>(&context);
    child->initialize("Inner", AnyValue(3), false, "3");
    parent->addMember(std::move(child));
    for (std::uint32_t version : {19u, 2u}) {
        VersionedStream first(version);
        parent->write(first);
        std::unique_ptr<PropertyInstanceDefinitionBase> b(
            createPropertyInstanceDefinition(valueTypeId<T>, &context));
        b->read(first);
        EXPECT_EQ(first.readPosition(), first.size()) << version;
        VersionedStream second(version);
        b->write(second);
        EXPECT_EQ(first.buffer(), second.buffer()) << version;
        EXPECT_EQ(b->getName(), "Outer");
        ASSERT_EQ(b->memberCount(), 1u);
        EXPECT_EQ(dynamic_cast<PropertyInstanceDefinition<int>&>(b->member(0)).value(), 3);
    }
}

} // namespace property_instance_definition_test
} // namespace XModel
