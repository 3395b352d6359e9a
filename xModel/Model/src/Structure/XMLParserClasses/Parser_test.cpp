/*
 * Pins down how CParser turns XML attributes and property elements into booleans, properties and
 * class members. Each test parses a short literal into a document and hands its root to the
 * parser. The boolean tests call static functions and need no context, while the property tests
 * share a fixture that initialises its context before a test makes definitions in it. The outcome
 * is then read back from the receiving definition, as a property or as a child member.
 */
#include "Structure/XMLParserClasses/Parser.h"

#include "Context/LibContext.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Definitions/PropertyInstanceDefinition.h"
#include "Xml/XmlElement.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

XmlDocument parsed(const std::string& text)
{
    return XmlDocument::parse(text);
}

TEST(ParserBooleans, OnlyTheTwoLowerCaseWordsAreAccepted)
{
    struct Case {
        const char* xml;
        bool fallback;
        bool expected;
        // Null where the value must be accepted. Otherwise the whole message, closing newline
        // included, because it is compared as a complete string.
        const char* error;
    };
    // The first two rows have a fallback opposite to the expected value, so returning the fallback
    // by mistake would fail them. An empty value counts like a missing attribute and yields the
    // fallback: the third row expects true because its fallback is true.
    const Case cases[] = {
        {"<E A=\"true\"/>", false, true, nullptr},
        {"<E A=\"false\"/>", true, false, nullptr},
        {"<E A=\"\"/>", true, true, nullptr},
        {"<E/>", false, false, nullptr},
        {"<E A=\"TRUE\"/>", false, false,
         "Invalid boolean statement for xml attribute: A, value: \"TRUE\" (should equal \"true\" or \"false\")\n"},
        {"<E A=\"1\"/>", false, false,
         "Invalid boolean statement for xml attribute: A, value: \"1\" (should equal \"true\" or \"false\")\n"},
    };
    for (const Case& c : cases) {
        const XmlDocument doc = parsed(c.xml);
        if (c.error == nullptr) {
            EXPECT_EQ(CParser::readBool(doc.root(), "A", c.fallback), c.expected) << c.xml;
            continue;
        }
        try {
            CParser::readBool(doc.root(), "A", c.fallback);
            // Reached when readBool returns normally; without it a wrongly accepted value would
            // pass unnoticed.
            ADD_FAILURE() << c.xml << " was accepted";
        } catch (const XModelException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(ParserBooleans, OptionalBooleansResetOnlyWhenAsked)
{
    const XmlDocument absent = parsed("<E/>");
    bool flag = true;
    // With both final arguments false, a missing attribute leaves the caller's flag alone. The two
    // calls after this one switch on one argument each: the last resets the flag to false, the one
    // before it makes absence an XmlException.
    CParser::readOptionalBool(absent.root(), "A", flag, false, false);
    EXPECT_TRUE(flag) << "left as it was";
    CParser::readOptionalBool(absent.root(), "A", flag, false, true);
    EXPECT_FALSE(flag) << "reset when absent";
    EXPECT_THROW(CParser::readOptionalBool(absent.root(), "A", flag, true, false), XmlException);

    const XmlDocument present = parsed("<E A=\"true\" B=\"yes\" C=\"\"/>");
    CParser::readOptionalBool(present.root(), "A", flag, false, false);
    EXPECT_TRUE(flag);
    EXPECT_THROW(CParser::readOptionalBool(present.root(), "B", flag, false, false), XModelException);
    EXPECT_THROW(CParser::readOptionalBool(present.root(), "C", flag, true, false), XModelException)
        << "a required attribute must say true or false";
}

struct PropertyElementsTest : ::testing::Test {
    PropertyElementsTest() { context.initialize(); }
    LibContext context;
    CParser parser;
};

TEST_F(PropertyElementsTest, PlainPropertiesAreSetConditionalOnesBecomeMembers)
{
    const XmlDocument doc = parsed("<Owner>"
                                   "<Property Name=\"Label\">Mix</Property>"
                                   "<Meta Name=\"Note\">n</Meta>"
                                   "<Float32Property Name=\"Gain\">1.5</Float32Property>"
                                   "<IntProperty Name=\"Ignored\">3</IntProperty>"
                                   "<Parameter Name=\"AlsoIgnored\"/>"
                                   "<Property Name=\"Cond\" Condition=\"Chan == 1\">on</Property>"
                                   "<ULongProperty Name=\"Scripted\" Script=\"Chan * 2\">7</ULongProperty>"
                                   "</Owner>");
    IfDefinition owner(&context);
    // The owner takes over the layout definition, so top is a plain reference into it.
    StructureMember& top = *owner.addMember(std::make_unique<LayoutDefinition>(&context, 0));
    parser.parseProperties(doc.root(), top);

    EXPECT_EQ(top.getProperty("Label", AnyValue(0)).as<MString>(), "Mix");
    EXPECT_EQ(top.getProperty("Note", AnyValue(0)).as<MString>(), "n");
    EXPECT_FLOAT_EQ(top.getProperty("Gain", AnyValue(0)).as<float>(), 1.5f);
    EXPECT_FALSE(top.hasProperty("Ignored"));
    EXPECT_FALSE(top.hasProperty("AlsoIgnored"));
    EXPECT_FALSE(top.hasProperty("Cond"));
    // Of the seven elements only the conditional and the scripted one may arrive here, so the
    // ignored ones leave no member either. Stopping on a wrong count also protects the member(0)
    // and member(1) calls below.
    ASSERT_EQ(top.memberCount(), 2u);

    auto* cond = dynamic_cast<PropertyInstanceDefinition<MString>*>(&top.member(0));
    ASSERT_NE(cond, nullptr) << "a Property element is of type string";
    EXPECT_EQ(cond->getCondition(), "Chan == 1");
    EXPECT_EQ(cond->getName(), "Cond");
    EXPECT_FALSE(cond->isScript());
    EXPECT_EQ(cond->getText(), "on");

    // ULongProperty gives an unsigned int instance, and it comes second because members keep the
    // order of the elements.
    auto* scripted = dynamic_cast<PropertyInstanceDefinition<unsigned int>*>(&top.member(1));
    ASSERT_NE(scripted, nullptr);
    EXPECT_TRUE(scripted->getCondition().empty());
    EXPECT_TRUE(scripted->isScript());
    EXPECT_EQ(scripted->getText(), "Chan * 2") << "the script wins over the text";
}

TEST_F(PropertyElementsTest, InsideAnIfEveryPropertyIsAMember)
{
    // The same plain Label element was set as a property on the layout definition above. Here it
    // has neither condition nor script and still becomes a member.
    const XmlDocument doc = parsed("<If><Property Name=\"Label\">Mix</Property></If>");
    IfDefinition owner(&context);
    parser.parseProperties(doc.root(), owner);
    EXPECT_FALSE(owner.hasProperty("Label"));
    ASSERT_EQ(owner.memberCount(), 1u);
    auto* member = dynamic_cast<PropertyInstanceDefinition<MString>*>(&owner.member(0));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->getText(), "Mix");
}

TEST_F(PropertyElementsTest, APropertyWithoutANameIsRefused)
{
    const XmlDocument doc = parsed("<Owner><Property>x</Property></Owner>");
    LayoutDefinition owner(&context, 0);
    EXPECT_THROW(parser.parseProperties(doc.root(), owner), XmlException);
    // The refusal must not leave a half-made member behind.
    EXPECT_EQ(owner.memberCount(), 0u);
}

} // namespace
} // namespace XModel
