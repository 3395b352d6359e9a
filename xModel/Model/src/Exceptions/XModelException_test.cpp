/*
 * Tests the exception base class and its relatives from four sides: the exact texts, the append
 * calls, the removal of source locations, and the log line written on destruction. The log tests
 * install a capturing writer first and then let exceptions die inside an inner scope or a handler,
 * so that the line exists by the time it is checked. A last test covers the class tree and
 * copying.
 */
#include "Exceptions/ModelExceptions.h"
#include "Log/Log.h"
#include "Log/testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace XModel {
namespace xmodel_exception_test {

// Records what the library logs while it is alive.
class RecordingWriter : public testsupport::LogCapture {};

// Fails on every message, which drives the destructor of an exception into its catch-all branch.
class ThrowingWriter : public testsupport::LogCapture {
public:
    void onMessage(const Log::Message&) override { throw std::runtime_error("disk full"); }
};

// build returns a std::string because the exception it makes is a temporary: a bare what() pointer
// would dangle as soon as the lambda returned.
struct TextCase {
    const char* name;
    std::function<std::string()> build;
    const char* text;
};

TEST(ModelExceptionTexts, FixedTextsOfEveryClass)
{
    // The ids cover the edges of their types, such as 65535 for 16 bits, and the index -1 must
    // come out as 4294967295. The last entry shows that a default-constructed exception gives an
    // empty text, not a null pointer.
    const TextCase cases[] = {
        {"bad attribute id", [] { return std::string(BadAttributeException(std::uint16_t{65535}).what()); },
         "Attribute not found. Attrib id = 65535"},
        {"bad attribute name", [] { return std::string(BadAttributeException(std::string("Gain")).what()); },
         "Attribute not found. Attrib name = Gain"},
        {"attribute type", [] { return std::string(BadAttributeTypeException(12).what()); },
         "Attribute type missmatch. Attrib id = 12"},
        {"attribute base", [] { return std::string(AttributeException("Duplicate attribute found.", 3).what()); },
         "Duplicate attribute found. Attrib id = 3"},
        {"enum index", [] { return std::string(BadParameterEnumIndexException("Mode", 7).what()); },
         "Parameter enum index not found. Parameter = Mode, EnumIndex = 7"},
        {"parameter type", [] { return std::string(BadParameterTypeException("Gain").what()); },
         "Parameter type missmatch. Parameter name = Gain"},
        {"parameter type with class",
         [] { return std::string(BadParameterTypeException("Gain", "Mixer").what()); },
         "Parameter type missmatch. Parameter name = Gain className = Mixer"},
        {"da index written unsigned",
         [] { return std::string(BadDAParameterIndexException(3, DAParameterIndex{-1, 0}).what()); },
         "Control index out of bounds. Control ID = 3 Index = 4294967295, 0"},
        {"da type", [] { return std::string(BadDAParameterTypeException(4000000000u).what()); },
         "Incorrect control type. Control ID = 4000000000"},
        {"security: a blank on both sides of the colon",
         [] { return std::string(SecurityException("user cannot set parameter").what()); },
         "Security exception : user cannot set parameter"},
        {"unknown type", [] { return std::string(UnknownTypeException().what()); }, "Unknown type"},
        {"any value type", [] { return std::string(AnyValueTypeException().what()); }, "AnyValue type missmatch"},
        {"stream with offset", [] { return std::string(ModelStreamReadException(42).what()); },
         "Stream read error at offset 42"},
        {"stream without offset", [] { return std::string(ModelStreamReadException().what()); },
         "Stream read error"},
        {"empty base", [] { return std::string(XModelException().what()); }, ""},
    };
    // The case name is printed on a mismatch, since all cases share this one line.
    for (const TextCase& c : cases)
        EXPECT_EQ(c.build(), c.text) << c.name;
}

TEST(ModelExceptionTexts, AppendsChainNumbersLinesCausesAndLocation)
{
    XModelException e("Object has no class ID");
    // Spells out by hand the layout that appendLocation writes, so this also covers the chaining
    // of text and int.
    e << "\n[ " << "a/b" << ":" << 42 << " ] ";
    EXPECT_STREQ(e.what(), "Object has no class ID\n[ a/b:42 ] ");

    XModelException located("Load failed");
    located.appendLocation("x/y.cpp", 7u);
    EXPECT_STREQ(located.what(), "Load failed\n[ x/y.cpp:7 ] ");

    XModelException n("n=");
    // Each number selects a different overload: int keeps its sign, unsigned int reaches
    // 4294967295, and unsigned long long reaches the largest 64 bit value.
    n << -5 << "," << 4294967295u << "," << 18446744073709551615ull;
    EXPECT_STREQ(n.what(), "n=-5,4294967295,18446744073709551615");

    XModelException cause("Load failed");
    // The temporary cause is gone after this statement; the check below passes because its text
    // was copied.
    cause.appendCause(UnknownTypeException());
    EXPECT_STREQ(cause.what(), "Load failed\n  * Unknown type");
    XModelException viaShift("Load failed");
    // Must pick the std::exception overload, which does the same as appendCause.
    viaShift << UnknownTypeException();
    EXPECT_STREQ(viaShift.what(), cause.what());

    XModelException line("first");
    line.appendLine("second");
    EXPECT_STREQ(line.what(), "first\nsecond");
}

TEST(ModelExceptionText, SourceLocationsAreLeftOutOfWhatAUserReads)
{
    // The second case removes two locations and keeps the cause between them; the blank after the
    // first one goes too. The third holds three near misses that must survive whole: a blank
    // before any colon, a colon without digits, and digits followed by a letter.
    const struct {
        const char* text;
        const char* read;
    } cases[] = {
        {"Unable to parse empty string as XML.\n[ xmodel/model/src/structure/xmlparserclasses/Parser:102 ] ",
         "Unable to parse empty string as XML."},
        {"first\n[ a/b:1 ] \n  * cause\n[ c/d:22 ] ", "first\n  * cause"},
        {"kept: [ not a location ]\n[ no digits: ] \n[ a:1x ] ", "kept: [ not a location ]\n[ no digits: ] \n[ a:1x ] "},
        {"no location", "no location"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutSourceLocations(c.text), c.read) << c.text;
}

TEST(ModelExceptionLog, EveryObjectLogsItsTextAtTraceOnItsChannel)
{
    // Created before the exceptions, so it is listening when their destructors run.
    RecordingWriter log;
    {
        // The inner braces end both objects before the checks; two objects die but only one line
        // is expected.
        XModelException unthrown("never thrown");
        // A collector of errors that found none writes no empty line.
        XModelException collector;
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, Log::Trace);
    EXPECT_EQ(log.lines[0].channel, "XModelException");
    EXPECT_EQ(log.lines[0].text, "never thrown");

    // Each part starts from an empty record, so its count covers its own exceptions only.
    log.lines.clear();
    try {
        throw SecurityException("user cannot read parameter");
    } catch (const XModelException&) {
    }
    // The thrown object is destroyed when its handler ends, so its line is already there.
    ASSERT_EQ(log.lines.size(), 1u) << "a by-reference handler adds no line";
    EXPECT_EQ(log.lines[0].text, "Security exception : user cannot read parameter");

    log.lines.clear();
    // The by-value copy is what is tested here (g++ warns of it; clang has
    // no such warning).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcatch-value"
#endif
    try {
        throw UnknownTypeException();
    } catch (XModelException copy) {
        // The copy is cut down to the base class, but the text lives in the base and survives.
        EXPECT_STREQ(copy.what(), "Unknown type");
    }
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    EXPECT_EQ(log.lines.size(), 2u) << "the copy and the thrown object log one line each";
}

TEST(ModelExceptionLog, AFailingLogWriteNeverLeavesTheDestructor)
{
    // Has to be alive when the handler below ends, because that is when the thrown object is
    // destroyed and tries to log.
    ThrowingWriter log;
    bool caught = false;
    try {
        throw AnyValueTypeException();
    } catch (const XModelException& e) {
        // Keeps the outcome in a flag so that it can be checked after the exception object is
        // gone.
        caught = std::string(e.what()) == "AnyValue type missmatch";
    }
    // Reaching this line at all is the point: a throwing destructor would
    // have ended the process.
    EXPECT_TRUE(caught);
}

TEST(ModelExceptionClasses, TreeLetsCallersCatchByKind)
{
    // Each line names a base rather than the class thrown, so moving a class to another parent
    // breaks the test.
    EXPECT_THROW(throw BadAttributeTypeException(1), AttributeException);
    EXPECT_THROW(throw BadParameterTypeException("p"), ParameterException);
    // The empty braces stand for a default-made index; only the class matters here.
    EXPECT_THROW(throw BadDAParameterIndexException(1, {}), DAParameterException);
    EXPECT_THROW(throw ModelStreamReadException(), XModelException);
    EXPECT_THROW(throw AnyValueTypeException(), std::exception);
    const SecurityException original("user cannot set parameter");
    // SecurityException defaults its copy constructor, which hands the text on through the copy
    // constructor of the base.
    const SecurityException copy(original);
    EXPECT_STREQ(copy.what(), original.what());
}

} // namespace xmodel_exception_test
} // namespace XModel
