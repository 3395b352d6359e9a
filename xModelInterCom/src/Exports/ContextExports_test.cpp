/*
 * These tests drive the context exports as a host would, and reach into the device manager where a
 * class or a reader must be set up in code. Definition records are unpacked by one helper, which
 * also frees them, and the API log is captured in a scope object so that failure statements can be
 * compared as text. The device manager, its class readers and the global log are shared by the
 * whole process, so a test that replaces readers must put them back, and writer counts are
 * compared with a count taken beforehand.
 */
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceManager/DeviceManager.h"
#include "DeviceManager/StartupRegistration.h"
#include "Stream/MemoryStream.h"
#include "Values/StringFormat.h"
#include "Structure/Definitions/AttributeDefinition.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "Structure/testsupport/OwnStorageFolders.h"
#include "Storage/testsupport/TempFolder.h"
#include "Values/ValueMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;

// The test program's contexts keep their storage in folders of their own.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new testsupport::OwnStorageFolders);

DeviceManager& deviceManager() { return DeviceManager::instance(); }

TEST(ContextExports, AHostContextOfTheTestsStoresNothingWhereTheyRun)
{
    const std::int32_t context = libContextCreate(0);
    ASSERT_NE(context, 0);
    // Copied out of the context, because the folder's name is still needed after the context has
    // been destroyed.
    const std::string folder = deviceManager().getContext(context)->storageFolder();
    EXPECT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(folder) / "EventLog.db")) << folder;
    libContextDestroy(context);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A class with properties and one attribute definition, made in code as a
// class reader would make it.
void registerGainClass(LibContext& context, const std::string& name)
{
    ModelObjectStructure description(&context, name);
    description.members().setProperty("kind", AnyValue(MString("gain")));
    auto mode = std::make_unique<AttributeDefinition<int>>(&context);
    // The three values are minimum, maximum and default, in the order in which the definition
    // record gives them back: -10, 10 and 2.
    mode->initialize(4, "mode", AnyValue(-10), AnyValue(10), AnyValue(2), "");
    mode->setProperty("unit", AnyValue(MString("dB")));
    // The definition moves into the member list, so its unit has to be set before this line;
    // afterwards the pointer is empty.
    description.members().addMember(std::move(mode));
    classRegistryOf(context).registerClass(name, description);
}

// A definition record taken apart into values of its own, so that it can be checked after the
// record is freed. The member fields are filled only for a class with exactly one member and
// otherwise keep their defaults.
struct DefinitionRead {
    std::string className;
    ValueMap properties;
    std::uint32_t memberCount = 0;
    std::string key, name, memberClass;
    AnyValue min, max, defaultValue;
    ValueMap memberProperties;
};

// Takes over the record and frees it. The fields are read strictly in the order they were written:
// class name, properties, member count, then for the member its key, name, class, minimum,
// maximum, default and properties.
DefinitionRead readDefinition(XData* record)
{
    DefinitionRead read;
    EXPECT_NE(record, nullptr);
    // The expectation above records a failure but does not stop, so this return keeps a null
    // record from being read. The asserting form cannot be used in a function that returns a
    // value.
    if (record == nullptr)
        return read;
    EXPECT_EQ(record->owns, 0);
    MemoryStream stream;
    // The bytes are copied into a stream first, so the record can be freed before anything is
    // parsed.
    stream.writeRaw(record->data, static_cast<std::uint32_t>(record->length));
    libXDataFreePointer(record);
    stream.readString(read.className);
    readValueMap(stream, read.properties);
    read.memberCount = stream.readUInt32();
    if (read.memberCount == 1) {
        stream.readString(read.key);
        stream.readString(read.name);
        stream.readString(read.memberClass);
        read.min.read(stream);
        read.max.read(stream);
        read.defaultValue.read(stream);
        readValueMap(stream, read.memberProperties);
    }
    // The whole record must have been used up. This also catches a class with several members,
    // whose bytes the branch above leaves unread.
    EXPECT_EQ(stream.readPosition(), stream.size());
    return read;
}

TEST(ContextExportsTest, HandlesCountOnAndAFailedCreationUsesOneUp)
{
    ApiLogScope log;
    const std::int32_t first = libContextCreate(0);
    const std::int32_t second = libContextCreate(0);
    // Handle 1 is never expected here. The tests share one device manager, so only a lower bound
    // can be given for the first handle, and the later ones are compared with it.
    EXPECT_GE(first, 2);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(libContextCreate(999999), 0);
    const std::int32_t after = libContextCreate(0);
    // The refused creation has used up a handle: if the second context is 3, the failed one takes
    // 4 and the next is 5.
    EXPECT_EQ(after, second + 2);
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("[Interop:Api]  Info: libContextCreate: handle: 0\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("[Interop:Api]  Error: libContextCreate: handle: 999999, exception: Parent context not "
                         "found: 999999\n"),
              std::string::npos)
        << lines;
    // The API log now hears the library's own log, and refuses to be added
    // twice.
    EXPECT_NE(lines.find("[Interop:MultiLogWriter]  Debug: Attempt to add duplicate log writer."), std::string::npos)
        << lines;
    for (std::int32_t h : {first, second, after})
        libContextDestroy(h);
}

TEST(ContextExportsTest, ChildSeesClassesAddedToItsParentLater)
{
    const std::int32_t parent = libContextCreate(0);
    const std::int32_t child = libContextCreate(parent);
    ASSERT_NE(child, 0);
    // Registered in the parent after the child exists, so the child can find the class only by
    // asking its parent at the time of the lookup, not from a copy made at creation.
    registerGainClass(*deviceManager().getContext(parent), "LaterGain");

    const DefinitionRead read = readDefinition(libGetObjectDefinition(child, "LaterGain"));
    EXPECT_EQ(read.className, "LaterGain");
    ASSERT_EQ(read.properties.count("kind"), 1u);
    EXPECT_EQ(read.properties.at("kind").as<MString>(), "gain");
    ASSERT_EQ(read.memberCount, 1u);
    EXPECT_EQ(read.key, "mode");
    EXPECT_EQ(read.name, "mode");
    // The member's class field carries the class that declares the attribute, not the type of its
    // value.
    EXPECT_EQ(read.memberClass, "LaterGain");
    EXPECT_EQ(read.min.as<int>(), -10);
    EXPECT_EQ(read.max.as<int>(), 10);
    EXPECT_EQ(read.defaultValue.as<int>(), 2);
    ASSERT_EQ(read.memberProperties.count("unit"), 1u);

    // The parent's handle gone, the child keeps its parent's context, now
    // emptied.
    libContextDestroy(parent);
    XData* gone = libGetObjectDefinition(child, "LaterGain");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->length, 0);
    libXDataFreePointer(gone);
    libContextDestroy(child);
}

TEST(ContextExportsTest, UnknownHandlesAnswerWithTheirFailureStatements)
{
    ApiLogScope log;
    EXPECT_EQ(libContextFind(123456), 0);
    // The whole text is compared, which proves that the entry comes before the error statement and
    // that nothing else was logged.
    EXPECT_EQ(log.lines(), "[Interop:Api]  Info: libContextFind: handle: 123456\n"
                           "[Interop:Api]  Error: libContextFind: handle: 123456, error: not found\n");
    // Reading the lines has already taken them out of the log, so a further extract finds nothing
    // and the calls below start from an empty one.
    EXPECT_EQ(testsupport::takeText(libApiLoggingExtract()), "");

    XData* empty = libContextAddClassXML(123456, "<Class/>", true);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0);
    libXDataFreePointer(empty);
    libContextAddClassFile(123456, "/nonexistent.xml", false);
    libContextAddDesignFile(123456, "/nonexistent.xml");
    libContextAddConsoleLogWriter(123456);
    libContextDestroy(123456);
    const std::string lines = log.lines();
    // The entry statement is written although the call then fails, and it shows the merge flag as
    // 1 or 0.
    EXPECT_NE(lines.find("Info: libContextAddClassXML: handle: 123456, merged: 1\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Error: libContextAddClassXML: handle: 123456, exception: Context handle does not exist "
                         "123456\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Info: libContextAddClassFile: handle: 123456, file: /nonexistent.xml, merged: 0\n"),
              std::string::npos);
    EXPECT_NE(lines.find("Error: libContextAddConsoleLogWriter: handle: 123456, exception: Context not found\n"),
              std::string::npos);
    // Class and design files of a context not in the table: no effect, no error.
    EXPECT_EQ(lines.find("Error: libContextAddClassFile"), std::string::npos);
    // Absence is checked here: these exports must stay silent for an unknown context, unlike the
    // console writer export, which looks the context up first and fails.
    EXPECT_EQ(lines.find("Error: libContextAddDesignFile"), std::string::npos);
    EXPECT_EQ(lines.find("Error: libContextDestroy"), std::string::npos);
}

TEST(ContextExportsTest, PriorityDropsInfoEntryButKeepsTheErrorStatement)
{
    // With 400 as the scope's priority the Info line on entry is dropped. Handle 0 belongs to no
    // device, so the call still fails and must leave its error statement.
    ApiLogScope log(400);
    EXPECT_EQ(libContextFind(0), 0);
    EXPECT_EQ(log.lines(), "[Interop:Api]  Error: libContextFind: handle: 0, error: not found\n");
}

TEST(ContextExportsTest, ClassXmlGoesThroughTheRegisteredReaderAndAnswersWithTheDefinition)
{
    const std::int32_t context = libContextCreate(0);
    // Without a reader the export fails cleanly.
    deviceManager().setClassReaders({});
    {
        // This scope ends before the next one opens, so the failure without a reader does not mix
        // with the statements checked further down.
        ApiLogScope log;
        XData* none = libContextAddClassXML(context, "<Class/>", false);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->length, 0);
        libXDataFreePointer(none);
        EXPECT_NE(log.lines().find("exception: No class XML reader registered"), std::string::npos);
    }
    std::vector<std::pair<std::string, bool>> asked;
    DeviceManager::ClassReaders readers;
    readers.classXml = [&](LibContext& into, const std::string& text, bool merge) {
        asked.emplace_back(text, merge);
        registerGainClass(into, "XmlGain");
        return std::string("XmlGain");
    };
    deviceManager().setClassReaders(readers);
    ApiLogScope log;
    const DefinitionRead read = readDefinition(libContextAddClassXML(context, "<Class ClassName=\"XmlGain\"/>", true));
    // Puts the platform's own readers back as soon as the call is done, before any check. The
    // tests that follow read real class texts and depend on it.
    registerPlatformStartup();
    // One call only, with the text unchanged and the merge flag passed on.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"<Class ClassName=\"XmlGain\"/>", true}}));
    EXPECT_EQ(read.className, "XmlGain");
    EXPECT_EQ(read.memberCount, 1u);
    const std::string lines = log.lines();
    const std::string handle = std::to_string(context);
    EXPECT_NE(lines.find("Info: libContextAddClassXML: handle: " + handle + ", merged: 1\n"), std::string::npos);
    // The answer is produced by the definition lookup, which logs under its own name and with the
    // class name the reader returned.
    EXPECT_NE(lines.find("Info: libGetObjectDefinition: handle: " + handle + ", class: XmlGain\n"),
              std::string::npos);
    libContextDestroy(context);
}

// The library's own reader: a class text read through the export is
// registered and comes back as its definition record (its attributes).
TEST(ContextExportsTest, ARealClassTextComesBackAsItsDefinition)
{
    const std::int32_t context = libContextCreate(0);
    const std::string text = R"(<ProcessingObject Version="1" ClassName="velmor.test.Trim">)"
                             R"(<Property Name="category">dynamics</Property>)"
                             R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/>)"
                             R"(<Attribute Name="Trim" ID="2" Min="-12" Max="12" Default="3"/></ProcessingObject>)";
    const DefinitionRead read = readDefinition(libContextAddClassXML(context, text.c_str(), false));
    EXPECT_EQ(read.className, "velmor.test.Trim");
    // The text declares a parameter and an attribute, but only the attribute Trim appears in the
    // record, so the count is 1 and not 2.
    EXPECT_EQ(read.memberCount, 1u);
    EXPECT_EQ(read.name, "Trim");
    // Compared as text, so the check does not depend on the number type the reader chose for an
    // attribute without a class.
    EXPECT_EQ(read.min.toString(StringFormat::valueText()), "-12");
    EXPECT_EQ(read.max.toString(StringFormat::valueText()), "12");
    EXPECT_EQ(read.defaultValue.toString(StringFormat::valueText()), "3");
    // A text that is no class is refused through the frame, not thrown.
    ApiLogScope log;
    // The tag is never closed, so the text cannot be parsed. The host must get an empty record and
    // find the reason in the log.
    XData* none = libContextAddClassXML(context, "<ProcessingObject", false);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->length, 0);
    libXDataFreePointer(none);
    EXPECT_NE(log.lines().find("Error: libContextAddClassXML"), std::string::npos) << log.lines();
    libContextDestroy(context);
}

TEST(ContextExportsTest, UnknownClassIsRefused)
{
    const std::int32_t context = libContextCreate(0);
    ApiLogScope log;
    XData* none = libGetObjectDefinition(context, "NoSuchClass");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->length, 0);
    libXDataFreePointer(none);
    // The context exists and only the class is missing, so the statement reads "error:" with a
    // fixed reason rather than "exception:".
    EXPECT_NE(log.lines().find("Error: libGetObjectDefinition: handle: " + std::to_string(context) +
                               ", error: class id not found\n"),
              std::string::npos);
    libContextDestroy(context);
}

TEST(ContextExportsTest, WritersAttachToTheWholeLibrary)
{
    const std::int32_t context = libContextCreate(0);
    // Earlier tests may have left writers in the global log, so everything below is measured from
    // this count.
    const std::size_t before = Log::globalWriter().writerCount();
    libContextAddConsoleLogWriter(context);
    libContextAddConsoleLogWriter(context);
    // At most one more: the first call adds nothing if a console writer is already attached, and
    // the second must never add another.
    EXPECT_LE(Log::globalWriter().writerCount(), before + 1) << "a second console writer is refused";

    const XModel::testsupport::TempFolder folder("xintercom-ctx");
    const auto path = folder.path() / "log.txt";
    libContextAddFileLogWriter(context, path.string().c_str());
    // Unlike console writers, two file writers are both accepted, even for the same path, so each
    // message reaches the file twice.
    libContextAddFileLogWriter(context, path.string().c_str());
    const std::size_t withFiles = Log::globalWriter().writerCount();
    Log::globalMessage(Log::Warning, "Probe", "to the files");
    // The file is read while both writers still hold it open, so each line must have reached it by
    // the time the message call returns.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Both writers write into the one file.
    EXPECT_EQ(text.str(), "[Probe]  Warning: to the files\n[Probe]  Warning: to the files\n");
    // The two file writers are certain, while the console writer may have been there before, so 2
    // is the lower bound and 3 is possible.
    EXPECT_GE(withFiles, before + 2);
    libContextDestroy(context);
}

} // namespace
} // namespace XModel
