/*
 * Checks that the class parser and the design parser refuse a text one byte too long, whether it
 * comes as a string or from a file. Two texts are filled up to exactly that size, and each of the
 * four cases hands one of them over and compares the start of the XmlException message. The
 * registry and the device list are looked at after all the cases, so a text that was partly read
 * would show there.
 */
#include "ClassReader/POParser.h"
#include "Storage/testsupport/TempFolder.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/XMLParserClasses/DesignParser.h"
#include "Structure/XMLParserClasses/Parser.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Xml/XmlElement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace XModel {
namespace {

// A well-formed text one byte over the bound, its filler in one property.
std::string overTheBound(const std::string& head, const std::string& tail)
{
    std::string text = head + "<Property Name=\"filler\">";
    const std::string end = "</Property>" + tail;
    // Head, filler and end together make kMaxModelTextBytes + 1: with 60 bytes before the filler
    // and 30 after it, the filler has kMaxModelTextBytes - 89. The subtraction is unsigned, so
    // head and tail must be shorter than the bound.
    text.append(kMaxModelTextBytes + 1 - text.size() - end.size(), 'x');
    return text + end;
}

// Class and design texts over the bound, handed over or in a file, are
// refused with their size and the bound before any of them is parsed:
// nothing of them is registered or read.
TEST(ModelTextBoundTest, ClassAndDesignTextsOverTheBoundAreRefusedWithTheirSize)
{
    testsupport::ModelFixture fixture;
    testsupport::TempFolder folder;
    const std::string classText = overTheBound("<ProcessingObject Version=\"1\" ClassName=\"big.Class\">",
                                               "</ProcessingObject>");
    const std::string designText = overTheBound(
        "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"dev\" ClassName=\"velmor.test.Box\">",
        "</QuintrelDevice></Design>");
    ASSERT_EQ(classText.size(), kMaxModelTextBytes + 1);
    ASSERT_EQ(designText.size(), kMaxModelTextBytes + 1);
    const std::string file = folder.str("big.xml");
    // The stream is a temporary, closed at the end of its statement, so the file is complete
    // before its path is returned.
    const auto inFile = [&](const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        return file;
    };
    const std::string bound = " bytes refused: a class or design text holds at most " +
                              std::to_string(kMaxModelTextBytes) + " bytes";
    const std::string size = std::to_string(kMaxModelTextBytes + 1);
    std::vector<DesignDeviceInstance> devices;
    const struct {
        const char* what;
        std::function<void()> read;
        std::string refusal;
    } cases[] = {
        {"class text", [&] {
             CPOClassInfo info;
             CPOParser(&fixture.context).parseXml(info, classText);
         },
         "XML text of " + size + bound},
        {"class file",
         [&] {
             CPOClassInfo info;
             CPOParser(&fixture.context).parseFile(info, inFile(classText));
         },
         "File " + file + " of " + size + bound},
        {"design text", [&] { CDesignParser(fixture.context).parseXml(designText, devices); },
         "XML text of " + size + bound},
        {"design file", [&] { CDesignParser(fixture.context).parseFile(inFile(designText), devices); },
         "File " + file + " of " + size + bound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            // A failure noted here does not leave the loop: the remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const XmlException& e) {
            // Only the start is compared; the message may go on after the bound.
            EXPECT_EQ(std::string(e.what()).substr(0, c.refusal.size()), c.refusal);
        }
    }
    EXPECT_FALSE(classRegistryOf(fixture.context).hasClass("big.Class"));
    EXPECT_TRUE(devices.empty());
}

} // namespace
} // namespace XModel
