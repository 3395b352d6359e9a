/*
 * Checks the XML layer from both ends: reading a parsed document through element views, and
 * refusing texts before the parser sees them. The reading tests share one constant text, so its
 * lines, attributes and order are part of their expectations. The refusal tests build their texts
 * by repetition, with nested for depth and withAttributes for width, and probe both sides of the
 * caps in XmlDocument. They also call nestingDepth and mostAttributes directly, so a wrong count
 * shows up apart from the refusal that parse bases on it.
 */
#include "Xml/XmlElement.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace XModel {
namespace {

const char* const kClass = "<?xml version=\"1.0\"?>\n"
                           "<ProcessingObject Version=\"1\" ClassName=\"Mixer\">\n"
                           "  <Parameter Name=\"Gain\" ID=\"7\" Min=\"-80.5\"/>\n"
                           "  <Parameter Name=\"Mute\" ID=\"70000\"/>\n"
                           "  <Meta Name=\"Note\">hello</Meta>\n"
                           "</ProcessingObject>\n";

TEST(XmlElement, WalksChildrenBySiblingAndName)
{
    XmlDocument doc = XmlDocument::parse(kClass);
    XmlElement root = doc.root();
    EXPECT_EQ(root.name(), "ProcessingObject");
    EXPECT_EQ(root.row(), 2);

    std::vector<std::string> names;
    for (auto p = root.firstChild("Parameter"); p; p = p->nextSibling("Parameter"))
        names.push_back(p->attribute("Name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Gain", "Mute"}));

    auto first = root.firstChild();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->row(), 3);
    // Steps from Gain over Mute to Meta without a name, so the elements are taken in document
    // order whatever they are called.
    auto meta = first->nextSibling()->nextSibling();
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->name(), "Meta");
    EXPECT_EQ(meta->text(), "hello");
    // Gain has no child node at all; text() turns the parser's null into an empty string.
    EXPECT_EQ(root.firstChild("Parameter")->text(), "");
    EXPECT_FALSE(root.firstChild("Port"));
    EXPECT_FALSE(meta->nextSibling());
    EXPECT_THROW(root.requireChild("Port"), XmlException);
}

TEST(XmlElement, TypedAttributesConvertWholeTextOrThrow)
{
    XmlDocument doc = XmlDocument::parse(kClass);
    // The element is only a view, so doc has to stay alive as long as gain and mute are used.
    XmlElement gain = *doc.root().firstChild("Parameter");
    EXPECT_EQ(gain.uint16Attribute("ID"), 7);
    EXPECT_EQ(gain.intAttribute("ID"), 7);
    EXPECT_DOUBLE_EQ(gain.doubleAttribute("Min"), -80.5);
    EXPECT_EQ(gain.attributeOr("Max", "none"), "none");

    try {
        (void)gain.attribute("Max");
        FAIL() << "absent attribute read";
    } catch (const XmlException& e) {
        EXPECT_STREQ(e.what(), "Attribute 'Max' does not exist");
    }
    // "-80.5" fails at its first character, since an unsigned conversion accepts no minus sign.
    EXPECT_THROW((void)gain.unsignedAttribute("Min"), XmlException);
    EXPECT_THROW((void)gain.uint16Attribute("Name"), XmlException);
    XmlElement mute = *gain.nextSibling("Parameter");
    // 70000 is a number but not a 16-bit id.
    EXPECT_THROW((void)mute.uint16Attribute("ID"), XmlException);
    EXPECT_EQ(mute.unsignedAttribute("ID"), 70000u);

    // The 5 is a marker: it must survive the absent attribute, and the present one must then
    // overwrite it with 7.
    std::uint16_t id = 5;
    EXPECT_FALSE(mute.readUint16("Missing", id));
    EXPECT_EQ(id, 5);
    EXPECT_TRUE(gain.readUint16("ID", id));
    EXPECT_EQ(id, 7);
}

TEST(XmlElement, IteratesAttributesInOrderAndClonesDeep)
{
    XmlDocument doc = XmlDocument::parse(kClass);
    XmlElement root = doc.root();
    std::vector<std::pair<std::string, std::string>> seen;
    root.firstChild()->forEachAttribute(
        [&](const std::string& name, const std::string& value) { seen.emplace_back(name, value); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"Name", "Gain"}, {"ID", "7"}, {"Min", "-80.5"}}));

    XmlDocument copy = root.clone();
    {
        // Moving doc into this scope destroys the source tree at the closing brace. From there on
        // root points to a dead element and must not be used; only copy may be.
        XmlDocument gone = std::move(doc);
    }
    // The copy outlives its source and keeps the subtree and the lines.
    XmlElement again = copy.root();
    EXPECT_EQ(again.attribute("ClassName"), "Mixer");
    EXPECT_EQ(again.firstChild("Meta")->text(), "hello");
    // Stream printing drops the indentation and line breaks of the source, and writes an element
    // without children with a space before "/>". The declaration is missing because only the
    // element was cloned.
    EXPECT_EQ(again.print(), "<ProcessingObject Version=\"1\" ClassName=\"Mixer\"><Parameter Name=\"Gain\" ID=\"7\" "
                             "Min=\"-80.5\" /><Parameter Name=\"Mute\" ID=\"70000\" /><Meta "
                             "Name=\"Note\">hello</Meta></ProcessingObject>");
}

TEST(XmlDocument, ReportsParseErrorsWithTheLine)
{
    try {
        (void)XmlDocument::parse("<a>\n<b></a>");
        FAIL() << "mismatched tags parsed";
    } catch (const XmlException& e) {
        // Looks only for the word "line", which parse adds itself, so the test does not depend on
        // the parser's own wording.
        EXPECT_NE(std::string(e.what()).find("line"), std::string::npos) << e.what();
    }
    // The check holds whether parse or root() refuses the empty text, as both throw XmlException.
    EXPECT_THROW((void)XmlDocument::parse("").root(), XmlException);
}

TEST(XmlDocument, RefusesTextThatIsNotUtf8)
{
    // A four-byte lead with its sequence cut short by the end of the text.
    EXPECT_THROW(XmlDocument::parse(std::string("<a b\xc3=\"\xf4\xcb" "5")), XmlException);
    // 0xC0 is below 0xC2, the lowest lead byte accepted, so it is refused at once. In the next
    // text 0xED is a valid lead but limits the byte after it to 0x9F, and 0xA0 is above that.
    EXPECT_THROW(XmlDocument::parse(std::string("<a>\xc0\xaf</a>")), XmlException); // overlong
    EXPECT_THROW(XmlDocument::parse(std::string("<a>\xed\xa0\x80</a>")), XmlException); // surrogate
    // The value mixes sequences of two, three and four bytes, and they must come back byte for
    // byte.
    XmlDocument doc = XmlDocument::parse("<a x=\"gr\xc3\xbc\xc3\x9f\xe2\x82\xac\xf0\x9f\x8e\x9a\"/>");
    EXPECT_EQ(doc.root().attribute("x"), "gr\xc3\xbc\xc3\x9f\xe2\x82\xac\xf0\x9f\x8e\x9a");
}

// Puts all openings first and then all closings, so nested(2, "<a>", "</a>") gives
// "<a><a></a></a>".
std::string nested(int depth, const std::string& open, const std::string& close)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(XmlDocument, RefusesNestingTooDeepForTheParser)
{
    // The limit itself is allowed: 256 levels parse, and 257 are the first to be refused.
    EXPECT_NO_THROW(XmlDocument::parse(nested(XmlDocument::kMaxDepth, "<a>", "</a>")));
    EXPECT_THROW(XmlDocument::parse(nested(XmlDocument::kMaxDepth + 1, "<a>", "</a>")), XmlException);
    const auto withLeaf = [](int depth) {
        const std::string around = nested(depth, "<a>", "</a>");
        // "<a>" has three characters, so depth * 3 is the offset just behind the innermost
        // opening, where the leaf goes in.
        const std::size_t middle = static_cast<std::size_t>(depth) * 3;
        return around.substr(0, middle) + "<b/>" + around.substr(middle);
    };
    // The leaf is a level of its own although it closes at once: 255 levels around it make 256,
    // and 256 around it make 257.
    EXPECT_NO_THROW(XmlDocument::parse(withLeaf(XmlDocument::kMaxDepth - 1)));
    EXPECT_THROW(XmlDocument::parse(withLeaf(XmlDocument::kMaxDepth)), XmlException);
    // A deep text must not hide its nesting behind markup that looks like a close.
    struct Case {
        const char* open;
        int depth;
    };
    const Case cases[] = {
        {"<a x=\"</a>\">", 2},            // a quoted value holds a close
        {"<a x='/>'>", 2},                // a quoted value holds an empty-tag end
        {"<a><!-- </a> -->", 2},          // a comment holds a close
        {"<a><![CDATA[</a>]]>", 2},       // CDATA holds a close
        {"<a><?xml version=\"</a>\"?>", 2}, // a declaration's quoted value
        {"<a\tb = \"1\"\n>", 2},          // blanks around '='
    };
    // Nothing in the repeated text really closes, so 50 copies must count as at least 50 levels.
    // The check is "at least" because the scan promises an upper bound, and the limit of 1000
    // keeps it from ending early.
    for (const Case& c : cases) {
        std::string text;
        for (int i = 0; i < 50; ++i)
            text += c.open;
        EXPECT_GE(XmlDocument::nestingDepth(text, 1000), 50) << c.open;
    }
    // An empty element counts as a level of the tree it is a leaf of.
    EXPECT_EQ(XmlDocument::nestingDepth("<a/><b><c/></b><d x=\"1\"/>", 1000), 2);
    // The first element drops back to level 0 before the second opens, so siblings do not add up.
    EXPECT_EQ(XmlDocument::nestingDepth("<a/><b/>", 1000), 1);
    // The parser keeps an element whose tag the text cuts short.
    EXPECT_EQ(XmlDocument::nestingDepth("<a\v><a x=<\x02", 1000), 2);
    // The root is one level and its children the second; the declaration and the text add none.
    EXPECT_EQ(XmlDocument::nestingDepth(kClass, 1000), 2);
    // The references are stepped over as text, and the one inside the quoted value opens no
    // element, which leaves a and b.
    EXPECT_EQ(XmlDocument::nestingDepth("<a>&#65;&#x41;&amp;<b c=\"&#x3c;\"/></a>", 1000), 2);
}

// Openings the parser nests although an earlier scan took them for the end
// of the text or for a close: each is repeated to a depth that overflows
// the parser's stack and must be refused before the parser runs.
TEST(XmlDocument, RefusesDeepNestingBehindBytesTheParserSkips)
{
    struct Case {
        const char* what;
        std::string open;
    };
    // In "<a>&#x</a>x;" the reference runs to the ';', and the character just before that is
    // already an 'x', so the whole piece, "</a>" included, is taken as one reference and the
    // element stays open. All openings are valid UTF-8, which is tested before the nesting and
    // would otherwise give a different message.
    const Case cases[] = {
        {"vertical tab before '>'", "<a\v>"},
        {"form feed between attributes", "<a x='1'\fy='2'>"},
        {"byte-order mark before '>'", "<a x='1'\xEF\xBB\xBF>"},
        {"byte-order mark before the name", "<\xEF\xBB\xBF a>"},
        {"other marks the parser skips", "<a\xEF\xBF\xBE\xEF\xBF\xBF>"},
        {"0x7F ending a name", "<a\x7F>"},
        {"0x7F starting a name", "<\x7F>"},
        {"character reference swallowing a close", "<a>&#x</a>x;"},
        {"decimal reference swallowing a close", "<a>&#</a>#1;"},
        {"reference running past a closing quote", "<a b=\"&#x\" c='x;\">"},
        {"unknown markup swallowing a close", "<a>< </a>"},
    };
    for (const Case& c : cases) {
        std::string shallow;
        for (int i = 0; i < 50; ++i)
            shallow += c.open;
        EXPECT_GE(XmlDocument::nestingDepth(shallow, 1000), 50) << c.what;

        std::string deep;
        deep.reserve(c.open.size() * 100000);
        for (int i = 0; i < 100000; ++i)
            deep += c.open;
        // The exact message shows that the nesting check refused the text, and not the parser with
        // an error of its own.
        try {
            (void)XmlDocument::parse(deep);
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL
            // would leave the test here.
            ADD_FAILURE() << c.what << ": 100000 levels parsed";
        } catch (const XmlException& e) {
            EXPECT_STREQ(e.what(), "XML nesting deeper than 256 elements") << c.what;
        }
    }
}

// The separator also stands before the first attribute, where it ends the tag name, and the
// running number keeps the names distinct: two attributes with a blank give <a n0="0" n1="1"/>.
std::string withAttributes(int count, const std::string& separator)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += separator + "n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text + "/>";
}

TEST(XmlDocument, RefusesMoreAttributesOnAnElementThanTheCap)
{
    // Exactly 256 attributes must still parse, and counting them shows that none was dropped on
    // the way.
    XmlDocument full = XmlDocument::parse(withAttributes(XmlDocument::kMaxAttributes, " "));
    int seen = 0;
    full.root().forEachAttribute([&](const std::string&, const std::string&) { ++seen; });
    EXPECT_EQ(seen, XmlDocument::kMaxAttributes);
    // The byte-order mark needs the blank before it: bytes from 0x7F up count as name characters,
    // so directly after "<a" it would become part of the name.
    for (const std::string separator : {" ", "\v", "\f", " \xEF\xBB\xBF"}) {
        const std::string text = withAttributes(XmlDocument::kMaxAttributes + 1, separator);
        // mostAttributes scans without a limit, while parse stops at the first attribute over the
        // cap; both must arrive at 257.
        EXPECT_EQ(XmlDocument::mostAttributes(text), XmlDocument::kMaxAttributes + 1);
        try {
            (void)XmlDocument::parse(text);
            ADD_FAILURE() << "too many attributes parsed";
        } catch (const XmlException& e) {
            EXPECT_STREQ(e.what(), "XML element with more than 256 attributes");
        }
    }
    // Many elements with few attributes each are no reason to refuse.
    std::string many = "<r>";
    // 512 elements with two attributes each hold 1024 in total, far above the cap, but the count
    // starts again at every tag.
    for (int i = 0; i < 2 * XmlDocument::kMaxAttributes; ++i)
        many += "<e x=\"1\" y='2'/>";
    EXPECT_NO_THROW(XmlDocument::parse(many + "</r>"));
}

} // namespace
} // namespace XModel
