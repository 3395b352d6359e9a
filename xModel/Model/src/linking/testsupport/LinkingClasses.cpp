/*
 * Holds small class descriptions as XML text and feeds the linking ones to a parser bound to a
 * context. Each array entry is one whole class, made of adjacent literals that the language joins,
 * and a null pointer ends each array.
 */
#include "linking/testsupport/LinkingClasses.h"

#include "ClassReader/POParser.h"

namespace XModel::testsupport {

// The argument must be a string literal, since it is joined with the text around it. The link node
// classes made with it differ in their name alone.
#define LINK_NODE(name)                                                                                                \
    "<ProcessingObject Version=\"1\" ClassName=\"" name "\">"                                                          \
    "<Parameter Name=\"Type\" ID=\"1\" ClassName=\"velmor.common.enum\" Min=\"0\" Max=\"4294967295\"/>"                \
    "<Parameter Name=\"Enable\" ID=\"2\" ClassName=\"velmor.common.boolean\"/>"                                        \
    "</ProcessingObject>"

// Classes come before those that use them: the container is first, as the linking object and the
// group node hold instances of it. A comma ends a class, so leaving one out would merge two texts
// into one entry.
const char* const kLinkingClassTexts[] = {
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.linking.Container\"/>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.common.LinkingPO\">"
    "<ObjectInstance Name=\"Parameter\" ClassName=\"velmor.linking.Container\"/>"
    "<ObjectInstance Name=\"Object\" ClassName=\"velmor.linking.Container\"/>"
    "</ProcessingObject>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.linking.ParameterGroupNode\">"
    "<ObjectInstance Name=\"Links\" ClassName=\"velmor.linking.Container\"/>"
    "<ObjectInstance Name=\"Parameters\" ClassName=\"velmor.linking.Container\"/>"
    "</ProcessingObject>",
    LINK_NODE("velmor.linking.ParameterLinkNode"),
    LINK_NODE("velmor.linking.ParameterUniLinkNode"),
    LINK_NODE("velmor.linking.ObjectLinkNode"),
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.linking.ParameterNode\">"
    "<Parameter Name=\"Name\" ID=\"1\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"Link\" ID=\"2\" ClassName=\"velmor.common.enum\" Min=\"0\" Max=\"0\"><Enum>none</Enum></Parameter>"
    "<Parameter Name=\"Enable\" ID=\"3\" ClassName=\"velmor.common.boolean\"/>"
    "<Parameter Name=\"ReadOnly\" ID=\"4\" ClassName=\"velmor.common.boolean\"/>"
    "<Parameter Name=\"StoredValue\" ID=\"5\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
    "</ProcessingObject>",
    nullptr,
};

#undef LINK_NODE

// Built from the inside out: the gains, then the audio object with three of them, then the device.
// The device also has an instance of "velmor.common.LinkingPO", which comes from the array above.
const char* const kLinkedDeviceClassTexts[] = {
    R"(<ProcessingObject Version="1" ClassName="velmor.linktest.Gains">)"
    R"(<Parameter Name="Gain" ID="1" ClassName="velmor.common.float" Min="0" Max="10"/>)"
    R"(<Parameter Name="Trim" ID="2" ClassName="velmor.common.float" Min="0" Max="10"/>)"
    R"(</ProcessingObject>)",
    R"(<ProcessingObject Version="1" ClassName="velmor.linktest.Audio">)"
    R"(<ProcessingObjectInstance Name="G1" ClassName="velmor.linktest.Gains"/>)"
    R"(<ProcessingObjectInstance Name="G2" ClassName="velmor.linktest.Gains"/>)"
    R"(<ProcessingObjectInstance Name="G3" ClassName="velmor.linktest.Gains"/>)"
    R"(</ProcessingObject>)",
    R"(<ProcessingObject Version="1" ClassName="velmor.linktest.Device">)"
    R"(<ProcessingObjectInstance Name="Linking" ClassName="velmor.common.LinkingPO"/>)"
    R"(<ProcessingObjectInstance Name="Audio" ClassName="velmor.linktest.Audio"/>)"
    R"(</ProcessingObject>)",
    nullptr,
};

void addLinkingClasses(LibContext& context)
{
    // Stops at the null entry, so a new class must go before it.
    for (const char* const* text = kLinkingClassTexts; *text != nullptr; ++text) {
        // A new parser and a new info for each text, so nothing held in them carries over to the
        // next class.
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, *text);
    }
}

} // namespace XModel::testsupport
