/*
 * Drives the exported C-style model functions and the record writers beneath them against a small
 * test device, then checks the returned bytes, texts, values and log lines. The first group of
 * tests passes a device handle and a packed address record to an export, takes the returned buffer
 * and reads it back in field order through a MemoryStream. A refused call shows as an empty buffer
 * or false, so those tests also check that the model kept its previous value. The second group
 * skips the handles and compares three routes to one parameter record: filled then written,
 * written directly, and handed out as a result. These must agree byte for byte, and in one test
 * also in the hooks they run. Tables of cases often share one device, so a row may depend on the
 * state left by the row before it.
 */
#include "Host/ZorvaInterComAccess.h"

#include "Records/ModelAccessRecords.h"
#include "Structure/testsupport/RecordingOwner.h"
#include "Stream/MemoryStream.h"
#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "Values/ValueMap.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <initializer_list>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::AccessDevice;
using testsupport::ApiLogScope;
using testsupport::HostRecord;
using testsupport::memberRecord;
using testsupport::objectRecord;
using testsupport::takeBytes;
using testsupport::takeText;

using Bytes = std::vector<unsigned char>;

// Copies the bytes of an answer into a stream so that a test can read the fields in the order they
// were written. An empty answer skips the write, because data() of an empty vector may be null,
// and gives an empty stream.
MemoryStream streamOf(const Bytes& bytes)
{
    MemoryStream stream;
    if (!bytes.empty())
        stream.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return stream;
}

using testsupport::textPairsRecord;

// Reads the value under the administrator address with default options, so the setter tests
// compare what the model holds and not what the export reported.
float accessedValue(Parameter<float>* p) { return p->getValue(kAdministratorAddress, {}); }

// The words are compared whole: another case, a leading blank or a trailing blank is enough for a
// refusal, and a refusal leaves the mode as it was.
TEST(ModelAccessExports, SafeModeWordsAreExact)
{
    AccessDevice d;
    struct Case {
        const char* word;
        bool accepted;
        const char* after;
    };
    // All rows act on the same device, so their order matters. The empty word comes right after
    // "on" and must leave "on"; a refusal that fell back to "off" would show there. Likewise
    // "synchronizing " follows "off" and must not be taken for the word without the blank.
    const Case cases[] = {{"On", false, "off"},         {" on", false, "off"}, {"synchronizing", true, "synchronizing"},
                          {"on", true, "on"},           {"", false, "on"},     {"off", true, "off"},
                          {"synchronizing ", false, "off"}};
    for (const Case& c : cases) {
        // A scope for each row ties the log check to this one call.
        ApiLogScope log(0);
        EXPECT_EQ(libDeviceSetSafeMode(d.handle, c.word), c.accepted) << c.word;
        EXPECT_EQ(takeText(libDeviceGetSafeMode(d.handle)), c.after) << c.word;
        // Below the top object the same state holds.
        EXPECT_EQ(d.mixer->getSafeMode(), d.top->getSafeMode()) << c.word;
        // A refused word is an ordinary false answer, not a failure, and so writes no "Error"
        // line.
        EXPECT_EQ(log.lines().find("Error"), std::string::npos) << c.word << log.lines();
    }
}

// Runs each command once by object record and once by path and expects the same text. A command
// that ran always answers with some text, even for a null result or a failure, which keeps an
// empty answer free to mean that nothing was run.
TEST(ModelAccessExports, ExecCommandResultTexts)
{
    AccessDevice d;
    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    HostRecord none = textPairsRecord({});
    struct Case {
        const char* command;
        const char* text;
    };
    // The first two rows return numbers and the text is the number alone: 2 comes out as "2",
    // without decimals. The other two keep a null result apart from no result at all.
    const Case cases[] = {{"half", "0.5"},
                          {"two", "2"},
                          {"nothing", "success: null result"},
                          {"fail", "failed: no result"}};
    for (const Case& c : cases) {
        EXPECT_EQ(takeText(libExecCommand(d.handle, &mixer, c.command, &none)), c.text) << c.command;
        EXPECT_EQ(takeText(libExecCommandPath(d.handle, "/Mixer", c.command, &none)), c.text) << c.command;
    }
    // Opened after the loop, so the search below sees the lines of the unknown command and not
    // those of the rows above.
    ApiLogScope log(0);
    EXPECT_TRUE(takeBytes(libExecCommand(d.handle, &mixer, "bogus", &none)).empty());
    EXPECT_NE(log.lines().find("Error: libExecCommand: handle: " + std::to_string(d.handle) +
                               ", exception: Command not found : bogus"),
              std::string::npos)
        << log.lines();
    // A path that leads nowhere answers like an unknown command, with an empty buffer and no
    // failure text.
    EXPECT_TRUE(takeBytes(libExecCommandPath(d.handle, "/Nowhere", "half", &none)).empty());
}

// Only "second" is given to a command that also has a first argument. By object the list closes up
// and "b" moves to the front; by path the gap is kept as an empty text and "b" stays in second
// place. A command that goes by position therefore sees different lists for the same record.
TEST(ModelAccessExports, MissingCommandArgumentsAreLeftOutByObjectAndFilledByPath)
{
    AccessDevice d;
    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    HostRecord second = textPairsRecord({{"second", "b"}});
    // Turns the arguments into texts, so that count, order and content are compared in one step
    // and a mismatch prints readably.
    auto texts = [](const std::vector<AnyValue>& values) {
        std::vector<std::string> out;
        for (const AnyValue& v : values)
            out.push_back(v.toString());
        return out;
    };

    // The result is taken but not looked at; the test is about the arguments that the command
    // recorded when it ran.
    takeBytes(libExecCommand(d.handle, &mixer, "pair", &second));
    EXPECT_EQ(texts(d.command("pair").lastArguments), std::vector<std::string>({"b"}));

    takeBytes(libExecCommandPath(d.handle, "/Mixer", "pair", &second));
    EXPECT_EQ(texts(d.command("pair").lastArguments), std::vector<std::string>({"", "b"}));

    // A parameter path runs the device's command on the parameter's owner,
    // the parameter's name filling the first argument.
    takeBytes(libExecCommandPath(d.handle, "/Mixer/Gain", "pair", &second));
    // The true flag asks for the device's own "pair", a different record of calls from the mixer's
    // "pair" read above. Without the flag this would look at the arguments of the earlier run.
    EXPECT_EQ(texts(d.command("pair", true).lastArguments), std::vector<std::string>({"Gain", "b"}));
    // The path names Gain, yet the object the command ran on is the mixer that holds it.
    EXPECT_EQ(d.command("pair", true).ranOn, d.mixer);
}

// A lookup ignores case but needs the whole name, and it answers with the attribute's own
// spelling: "GAIN" gives "Gain", "Mode" gives "mode".
TEST(ModelAccessExports, AttributesAreFoundByNameWhateverTheCase)
{
    AccessDevice d;
    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    struct Case {
        const char* name;
        const char* found; // null: not found
    };
    // "Fixed" is refused in either spelling although the mixer has such an attribute, because its
    // id lies below 0x8000. "gai" shows that the start of a name is not enough.
    const Case cases[] = {{"gain", "Gain"}, {"Gain", "Gain"}, {"GAIN", "Gain"},
                          {"mode", "mode"}, {"Mode", "mode"}, {"Fixed", nullptr},
                          {"fixed", nullptr}, {"gai", nullptr}};
    for (const Case& c : cases) {
        ApiLogScope log(0);
        const Bytes bytes = takeBytes(libGetAttribute(d.handle, &mixer, c.name));
        // Not finding an attribute is a quiet answer: the buffer is empty and no "Error" line is
        // written.
        if (c.found == nullptr) {
            EXPECT_TRUE(bytes.empty()) << c.name;
            EXPECT_EQ(log.lines().find("Error"), std::string::npos) << c.name;
            continue;
        }
        // Only the first two fields are read, the name and then the owner class; the rest of the
        // record is not examined by this test.
        MemoryStream stream = streamOf(bytes);
        std::string name;
        std::string classId;
        stream.readString(name);
        stream.readString(classId);
        EXPECT_EQ(name, c.found) << c.name;
        EXPECT_EQ(classId, "") << "a single attribute carries no owner class";
    }

    // Only the ids from 0x8000 on are listed; an object without them
    // answers with a zero count.
    MemoryStream list = streamOf(takeBytes(libGetAttributes(d.handle, &mixer)));
    // The list opens with a 32-bit count. The two are Gain and mode, the same ones that the
    // lookups above could find.
    EXPECT_EQ(list.readUInt32(), 2u);
    HostRecord bus = objectRecord(d.bus->getObjectId());
    // Four zero bytes are a count of 0, which differs from the empty buffer of a failed call. A
    // caller can thus tell an object without listed attributes from a bad request.
    EXPECT_EQ(takeBytes(libGetAttributes(d.handle, &bus)), Bytes({0, 0, 0, 0}));
}

// A successful set returns the whole object again and not just a flag, so the answer opens like an
// expanded node: the handle first, then the object's name.
TEST(ModelAccessExports, SettingAnAttributeAnswersWithTheExpandedObject)
{
    AccessDevice d;
    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    MemoryStream node = streamOf(takeBytes(libSetAttribute(d.handle, &mixer, "Gain", "4.5")));
    // The model is read directly as well, since the returned node alone would not prove that the
    // attribute was changed.
    EXPECT_EQ(d.mixer->getAttribute(0x8000).getValueText(), "4.5");
    EXPECT_EQ(node.readInt32(), d.handle);
    std::string name;
    node.readString(name);
    EXPECT_EQ(name, "Mixer");
    // The same id limit as for reading applies to setting. The refusal shows as an empty answer,
    // and the read of attribute 4 confirms that its "0" was not replaced by "1".
    EXPECT_TRUE(takeBytes(libSetAttribute(d.handle, &mixer, "Fixed", "1")).empty());
    EXPECT_EQ(d.mixer->getAttribute(4).getValueText(), "0");
}

TEST(ModelAccessExports, ParameterIdsAndNames)
{
    AccessDevice d;
    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    // A 32-bit count followed by 16-bit ids, high byte first: 0,0,0,3 is the count of three, then
    // 0,0 and 0,1 and 0,2 are the ids 0, 1 and 2.
    EXPECT_EQ(takeBytes(libGetParameterIds(d.handle, &mixer)), Bytes({0, 0, 0, 3, 0, 0, 0, 1, 0, 2}));
    // A member record names the parameter by its id and by the id of the object that owns it;
    // parameter ids are counted per object and say nothing without the owner.
    HostRecord trim = memberRecord(1, d.mixer->getObjectId());
    EXPECT_EQ(takeText(libGetParameterName(d.handle, &trim)), "Trim");
    EXPECT_EQ(takeText(libGetPOName(d.handle, &mixer)), "Mixer");
    HostRecord top = objectRecord(1);
    const std::uint32_t mixerId = d.mixer->getObjectId();
    // Object ids take four bytes, against two for parameter ids. The expected bytes are cut from
    // the live id, high byte first, so 258 would be 0,0,1,2. The casts are needed because a braced
    // list of unsigned char accepts no narrowing from a wider variable.
    EXPECT_EQ(takeBytes(libGetPOObjectIds(d.handle, &top)),
              Bytes({0, 0, 0, 1, static_cast<unsigned char>(mixerId >> 24), static_cast<unsigned char>(mixerId >> 16),
                     static_cast<unsigned char>(mixerId >> 8), static_cast<unsigned char>(mixerId)}));
}

// Each way of setting goes through its own export and must end in the same float parameter. Each
// row expects a value different from the one before it, so a setter that did nothing would be
// noticed.
TEST(ModelAccessExports, TheFiveSettersReachTheValue)
{
    AccessDevice d;
    HostRecord gain = memberRecord(0, d.mixer->getObjectId());
    MemoryStream anyValue;
    AnyValue(1.5f).write(anyValue);
    HostRecord value(anyValue);
    // A double offered to a float parameter: the any-value setter has to convert it to 3.0f and
    // not refuse it for its type.
    MemoryStream otherType;
    AnyValue(3.0).write(otherType);
    HostRecord converted(otherType);
    struct Case {
        const char* name;
        // A plain function pointer works because none of the lambdas captures anything. That is
        // why the two prepared values are handed over as arguments, even to the rows that ignore
        // them.
        bool (*set)(std::int32_t, XData*, HostRecord&, HostRecord&);
        float expected;
    };
    // Gain runs from 0 to 10, so the normalized 0.5 lands on 0 + 0.5 * 10 = 5. The last row leaves
    // 3, which the refused set after the loop relies on.
    const Case cases[] = {
        {"units 4", [](std::int32_t h, XData* m, HostRecord&, HostRecord&) {
             return libSetParameterFromUnits(h, m, 4.0, nullptr); }, 4.0f},
        {"normalized 0.5", [](std::int32_t h, XData* m, HostRecord&, HostRecord&) {
             return libSetParameterFromNormalized(h, m, 0.5, nullptr); }, 5.0f},
        {"string 3", [](std::int32_t h, XData* m, HostRecord&, HostRecord&) {
             return libSetParameterFromString(h, m, "3", nullptr); }, 3.0f},
        {"variant 2.5", [](std::int32_t h, XData* m, HostRecord&, HostRecord&) {
             return libSetParameterFromVariant(h, m, "2.5", nullptr); }, 2.5f},
        {"any value 1.5", [](std::int32_t h, XData* m, HostRecord& v, HostRecord&) {
             return libSetParameterFromAnyValue(h, m, &v, nullptr); }, 1.5f},
        {"any value of another type", [](std::int32_t h, XData* m, HostRecord&, HostRecord& c) {
             return libSetParameterFromAnyValue(h, m, &c, nullptr); }, 3.0f},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.set(d.handle, &gain, value, converted)) << c.name;
        EXPECT_FLOAT_EQ(accessedValue(d.gain), c.expected) << c.name;
    }
    ApiLogScope log(0);
    // The mixer has no parameter with id 9. The call must fail and log its own name, and Gain must
    // still hold the 3 from the last row.
    HostRecord missing = memberRecord(9, d.mixer->getObjectId());
    EXPECT_FALSE(libSetParameterFromUnits(d.handle, &missing, 1.0, nullptr));
    EXPECT_FLOAT_EQ(accessedValue(d.gain), 3.0f);
    EXPECT_NE(log.lines().find("Error: libSetParameterFromUnits: handle: "), std::string::npos) << log.lines();
}

// A text with no number in it is refused with the reason: the law would
// read it as 0, a value the host never sent.
TEST(ModelAccessExports, TextsWithoutANumberAreRefusedNotReadAsZero)
{
    // Gain is first put at 4, so a text wrongly read as zero would show as 0 and a refusal shows
    // as an unchanged 4.
    AccessDevice d;
    HostRecord gain = memberRecord(0, d.mixer->getObjectId());
    // An assertion that ends the test, since each row below compares with this 4.
    ASSERT_TRUE(libSetParameterFromUnits(d.handle, &gain, 4.0, nullptr));
    MemoryStream loud;
    AnyValue(MString("loud")).write(loud);
    HostRecord loudValue(loud);
    // The setters differ in strictness. The string setter takes a number with text after it, so
    // only texts without any number are refused; the variant setter refuses "2 dB" because the
    // whole text has to be the number. The any-value setter words its refusal like the string
    // setter.
    const struct {
        const char* name;
        bool (*set)(std::int32_t, XData*, HostRecord&);
        // The expected log line, with % standing for the handle, which is known only when the test
        // runs.
        const char* line;
    } cases[] = {
        {"string loud", [](std::int32_t h, XData* m, HostRecord&) { return libSetParameterFromString(h, m, "loud", nullptr); },
         "libSetParameterFromString: handle: %, exception: No number in the text \"loud\" for parameter Gain"},
        {"string empty", [](std::int32_t h, XData* m, HostRecord&) { return libSetParameterFromString(h, m, "", nullptr); },
         "libSetParameterFromString: handle: %, exception: No number in the text \"\" for parameter Gain"},
        {"variant loud", [](std::int32_t h, XData* m, HostRecord&) { return libSetParameterFromVariant(h, m, "loud", nullptr); },
         "libSetParameterFromVariant: handle: %, exception: The text \"loud\" is no number for parameter Gain"},
        {"variant with units", [](std::int32_t h, XData* m, HostRecord&) { return libSetParameterFromVariant(h, m, "2 dB", nullptr); },
         "libSetParameterFromVariant: handle: %, exception: The text \"2 dB\" is no number for parameter Gain"},
        {"any value text", [](std::int32_t h, XData* m, HostRecord& v) { return libSetParameterFromAnyValue(h, m, &v, nullptr); },
         "libSetParameterFromAnyValue: handle: %, exception: No number in the text \"loud\" for parameter Gain"},
    };
    for (const auto& c : cases) {
        ApiLogScope log(0);
        EXPECT_FALSE(c.set(d.handle, &gain, loudValue)) << c.name;
        EXPECT_FLOAT_EQ(accessedValue(d.gain), 4.0f) << c.name;
        std::string line = c.line;
        // Replaces the first %, and each line in the table holds exactly one.
        line.replace(line.find('%'), 1, std::to_string(d.handle));
        const std::string lines = log.lines();
        EXPECT_NE(lines.find(line), std::string::npos) << c.name << "\n" << lines;
    }
    // A number followed by its units still sets.
    EXPECT_TRUE(libSetParameterFromString(d.handle, &gain, " 2.5 dB", nullptr));
    // The leading blank and the trailing " dB" are both passed over, giving 2.5.
    EXPECT_FLOAT_EQ(accessedValue(d.gain), 2.5f);
}

// NaN, the infinities and texts whose number is not read whole are refused
// with the reason; the typed texts of a variant are read; a set outside the
// range that the law clamps is said on the API log (a law that keeps the
// value outside the range, as this one does for units, says nothing).
TEST(ModelAccessExports, NumbersAreReadWholeAndAClampIsSaid)
{
    // Three parts share one parameter: refusals that must leave 4 in place, typed texts that are
    // taken, and values at or beyond the limits.
    AccessDevice d;
    HostRecord gain = memberRecord(0, d.mixer->getObjectId());
    ASSERT_TRUE(libSetParameterFromUnits(d.handle, &gain, 4.0, nullptr));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The string rows are texts of which a lenient reader could take a part or a wrong value.
    // "-3,5" read up to the comma would be -3, "0x3" read up to the x would be 0, and 1e400 lies
    // above the largest double, about 1.8e308.
    const struct {
        const char* name;
        // A std::function and not a plain pointer, because some rows capture nan and inf by
        // reference. Both locals live until the end of the test, so the references stay valid in
        // the loop.
        std::function<bool(std::int32_t, XData*)> set;
        // Looked for anywhere in the log, so it holds the reason alone, without the function name
        // and handle.
        const char* reason;
    } refused[] = {
        {"units NaN", [&](std::int32_t h, XData* m) { return libSetParameterFromUnits(h, m, nan, nullptr); },
         "The value nan is no number for parameter Gain"},
        {"units infinity", [&](std::int32_t h, XData* m) { return libSetParameterFromUnits(h, m, -inf, nullptr); },
         "The value -inf is no number for parameter Gain"},
        {"normalized NaN", [&](std::int32_t h, XData* m) { return libSetParameterFromNormalized(h, m, nan, nullptr); },
         "The value nan is no number for parameter Gain"},
        {"string with a decimal comma", [](std::int32_t h, XData* m) { return libSetParameterFromString(h, m, "-3,5", nullptr); },
         "The text \"-3,5\" for parameter Gain holds \",5\" right after its number"},
        {"string beyond a double", [](std::int32_t h, XData* m) { return libSetParameterFromString(h, m, "1e400", nullptr); },
         "The text \"1e400\" for parameter Gain holds a number beyond the range of a double"},
        {"string nan", [](std::int32_t h, XData* m) { return libSetParameterFromString(h, m, "nan", nullptr); },
         "The text \"nan\" for parameter Gain holds NaN, which is no number"},
        {"string hexadecimal", [](std::int32_t h, XData* m) { return libSetParameterFromString(h, m, "0x3", nullptr); },
         "The text \"0x3\" for parameter Gain holds a hexadecimal number"},
        {"variant nan", [](std::int32_t h, XData* m) { return libSetParameterFromVariant(h, m, "nan", nullptr); },
         "The text \"nan\" is no number for parameter Gain"},
        {"variant of no type", [](std::int32_t h, XData* m) { return libSetParameterFromVariant(h, m, "loud:5", nullptr); },
         "unrecognized variant type: loud"},
    };
    for (const auto& c : refused) {
        ApiLogScope log(0);
        EXPECT_FALSE(c.set(d.handle, &gain)) << c.name;
        EXPECT_FLOAT_EQ(accessedValue(d.gain), 4.0f) << c.name;
        EXPECT_NE(log.lines().find(c.reason), std::string::npos) << c.name << "\n" << log.lines();
    }
    // The part before the colon names the type and the part after it the number; a text without a
    // colon is read as a bare number.
    for (const char* typed : {"float:7", "int32:5", "6"}) {
        EXPECT_TRUE(libSetParameterFromVariant(d.handle, &gain, typed, nullptr)) << typed;
        // For "float:7" the colon is at 5 and substr(6) gives "7". For "6" find returns npos, and
        // npos + 1 wraps round to 0, so the whole text is kept.
        EXPECT_FLOAT_EQ(accessedValue(d.gain), std::stof(std::string(typed).substr(std::string(typed).find(':') + 1)))
            << typed;
    }
    // Normalized 1.5 would be 15 on the range 0 to 10 and is brought back to 10, which is logged.
    // Units 10 sit on the limit and change nothing. Units 12 are kept as 12, so there is no clamp
    // to report although the value is outside.
    const struct {
        const char* name;
        std::function<bool(std::int32_t, XData*)> set;
        float expected;
        const char* line; // empty: no clamp said
    } clamps[] = {

        {"normalized 1.5", [](std::int32_t h, XData* m) { return libSetParameterFromNormalized(h, m, 1.5, nullptr); },
         10.0f, "libSetParameterFromNormalized: handle: %, clamped to the range of Gain: 10"},

        {"units 10", [](std::int32_t h, XData* m) { return libSetParameterFromUnits(h, m, 10.0, nullptr); }, 10.0f, ""},
        {"units 12, kept", [](std::int32_t h, XData* m) { return libSetParameterFromUnits(h, m, 12.0, nullptr); }, 12.0f,
         ""},
    };
    for (const auto& c : clamps) {
        ApiLogScope log(0);
        EXPECT_TRUE(c.set(d.handle, &gain)) << c.name;
        EXPECT_FLOAT_EQ(accessedValue(d.gain), c.expected) << c.name;
        std::string line = c.line;
        // For the rows without a clamp the word itself must be absent; looking for an empty text
        // would succeed in any log.
        if (line.empty()) {
            EXPECT_EQ(log.lines().find("clamped"), std::string::npos) << c.name << "\n" << log.lines();
            continue;
        }
        line.replace(line.find('%'), 1, std::to_string(d.handle));
        EXPECT_NE(log.lines().find(line), std::string::npos) << c.name << "\n" << log.lines();
    }
}

// Reads the record field by field, which pins the order and width of each field for hosts that
// parse it. Adding, dropping or moving a field makes the reads that follow go wrong.
TEST(ModelAccessExports, AParameterRecordInFieldOrder)
{
    AccessDevice d;
    d.gain->setValue(2.5f, kAdministratorAddress, {});
    HostRecord gain = memberRecord(0, d.mixer->getObjectId());
    MemoryStream record = streamOf(takeBytes(libGetParameter(d.handle, &gain)));
    std::string name, definitionText, path, text;
    record.readString(name);
    // Read only to move on to the next field; its content is not compared, and neither is that of
    // the value text two reads below.
    record.readString(definitionText);
    record.readString(path);
    record.readString(text);
    EXPECT_EQ(name, "Gain");
    EXPECT_EQ(path, "/Mixer/Gain");
    EXPECT_DOUBLE_EQ(record.readDouble(), 2.5);
    // The position within the range: 2.5 of 0 to 10 is 0.25. It follows the plain number, and both
    // are doubles although the parameter is a float.
    EXPECT_DOUBLE_EQ(record.readDouble(), 0.25);
    // Limits and value come as typed values, minimum first. Each read consumes its own type and
    // content, so the three must be read one after the other in this order.
    AnyValue min, max, value;
    min.read(record);
    max.read(record);
    value.read(record);
    EXPECT_EQ(min.toString(), "0");
    EXPECT_EQ(max.toString(), "10");
    EXPECT_EQ(value.toString(), "2.5");
    ValueMap properties;
    readValueMap(record, properties);
    EXPECT_EQ(record.readUInt32(), 0u) << "no enumeration texts";
    EXPECT_EQ(record.readUInt16(), 0u);
    EXPECT_EQ(record.readUInt32(), d.mixer->getObjectId());
    // Nothing may follow the owner's id; a field added at the end would show here.
    EXPECT_EQ(record.readPosition(), record.size());

    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    MemoryStream list = streamOf(takeBytes(libGetParameters(d.handle, &mixer)));
    EXPECT_EQ(list.readUInt32(), 3u);
}

// An object without content still writes its collections, each as a count of zero, so a reader can
// go through the same fields for every object. Both ways of asking, by record and by path, must
// give this layout.
TEST(ModelAccessExports, AnExpandedLeafHasSixEmptyCollectionsBeforeItsId)
{
    AccessDevice d;
    for (int byPath = 0; byPath < 2; ++byPath) {
        HostRecord bus = objectRecord(d.bus->getObjectId());
        // The path form needs no record, yet its answer is read by the same code as the other's.
        MemoryStream node = streamOf(takeBytes(byPath ? libGetExpandObjectByPath(d.handle, "/Mixer/Bus")
                                                      : libGetExpandObject(d.handle, &bus)));
        EXPECT_EQ(node.readInt32(), d.handle);
        std::string name, path, classId;
        node.readString(name);
        node.readString(path);
        node.readString(classId);
        EXPECT_EQ(name, "Bus");
        EXPECT_EQ(path, "/Mixer/Bus");
        EXPECT_EQ(classId, "velmor.test.Box");
        ValueMap properties;
        readValueMap(node, properties);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(node.readUInt32(), 0u) << "collection " << i;
        // The id comes after the six counts, so a collection too many or too few would shift this
        // read.
        EXPECT_EQ(node.readUInt32(), d.bus->getObjectId());
        EXPECT_EQ(node.readPosition(), node.size());
    }
    ApiLogScope log(0);
    // The path exists but ends at a parameter, and only objects can be expanded. It fails in the
    // same way as a path that leads nowhere.
    EXPECT_TRUE(takeBytes(libGetExpandObjectByPath(d.handle, "/Mixer/Gain")).empty());
    EXPECT_TRUE(takeBytes(libGetExpandObjectByPath(d.handle, "/Nowhere")).empty());
    EXPECT_NE(log.lines().find("error: not found"), std::string::npos) << log.lines();
}

TEST(ModelAccessExports, TheMixerExpandsWithItsAttributesParametersAndChild)
{
    AccessDevice d;
    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    MemoryStream node = streamOf(takeBytes(libGetExpandObject(d.handle, &mixer)));
    // Skips the handle here, then the name, path and class id in the loop, as their content is not
    // the subject of this test.
    node.readInt32();
    std::string text;
    for (int i = 0; i < 3; ++i)
        node.readString(text);
    ValueMap properties;
    readValueMap(node, properties);
    // The collection of attributes comes first after the properties. The assertion stops the test
    // on another count, because the reads below would then take other fields for names.
    ASSERT_EQ(node.readUInt32(), 2u) << "the two dynamic attributes";
    // Each entry starts with a key, followed by the attribute's record with its own name and owner
    // class. Two strings must therefore be read after the key to reach the class.
    node.readString(text);
    EXPECT_EQ(text, "Gain");
    std::string name, classId;
    node.readString(name);
    node.readString(classId);
    // This differs from asking for the single attribute, where the same field is empty.
    EXPECT_EQ(classId, "velmor.test.Box") << "inside an object the owner class is filled";
}

TEST(ModelAccessExports, DescriptorsCompactAndRenamed)
{
    AccessDevice d;
    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    // Both flags are on for this text and both off for the one below, so the two show the opposite
    // forms of layout and of naming.
    const std::string compact = takeText(libDeviceGetObjectDescriptor(d.handle, &mixer, true, true));
    // One line (the writer ends it with a line break).
    EXPECT_GE(compact.find('\n'), compact.size() - 1) << compact;
    // The quote is part of the search, so it matches only quoted texts that begin with the sign.
    // With renaming they begin with an underscore and none begins with a dot.
    EXPECT_NE(compact.find("\"_"), std::string::npos) << compact;
    EXPECT_EQ(compact.find("\"."), std::string::npos) << compact;
    const std::string indented = takeText(libDeviceGetObjectDescriptor(d.handle, &mixer, false, false));
    EXPECT_NE(indented.find('\n'), std::string::npos);
    EXPECT_NE(indented.find("\"."), std::string::npos) << indented;
    HostRecord gain = memberRecord(0, d.mixer->getObjectId());
    EXPECT_FALSE(takeText(libDeviceGetParameterDescriptor(d.handle, &gain, true, false)).empty());
}

TEST(ModelAccessExports, UnknownHandlesAndBadRecordsFailThroughTheFrame)
{
    // One log scope covers all the calls, and each search names its function so that a line from
    // another call cannot satisfy it.
    AccessDevice d;
    ApiLogScope log(0);
    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    // No device has this handle. An export that returns a buffer gives an empty one, and one that
    // returns a truth value gives false; neither lets the failure out as an exception.
    EXPECT_TRUE(takeBytes(libGetParameters(987654, &mixer)).empty());
    EXPECT_FALSE(libDeviceSetSafeMode(987654, "on"));
    EXPECT_NE(log.lines().find("Error: libGetParameters: handle: 987654, error: invalid handle"), std::string::npos)
        << log.lines();
    // Two bytes are too few for an object record, so the read of the record itself fails before
    // any object is looked up.
    MemoryStream shortRecord;
    shortRecord.writeUInt16(1);
    HostRecord cut(shortRecord);
    EXPECT_TRUE(takeBytes(libGetPOName(d.handle, &cut)).empty());
    // Well formed, but no object has the id 999. The log then says "exception:", where an unknown
    // handle gave "error:".
    HostRecord unknown = objectRecord(999);
    EXPECT_TRUE(takeBytes(libGetExpandObject(d.handle, &unknown)).empty());
    EXPECT_NE(log.lines().find("Error: libGetExpandObject: handle: " + std::to_string(d.handle) + ", exception: "),
              std::string::npos)
        << log.lines();
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

// The record of the parameter as a result for the host: what it hands out
// after a spare stream that held an earlier record's bytes.
Bytes resultBytesOf(ParameterBase& parameter)
{
    // Filled beforehand so that leftovers would be noticed: if the earlier text stayed in the
    // spare stream, it would turn up in the result and the comparison with the filled record would
    // fail.
    MemoryStream spare(4);
    spare.writeString("an earlier record");
    return takeBytes(Interop::parameterResultOf(parameter, spare));
}

// The record reads the value once and derives its text, number and
// position from it: the same as the parameter's own reads, for plain,
// enumerated, limit-text and string parameters. The record written in one
// step, straight from the parameter, has the bytes of the filled record, as
// has the one handed out as a result.
TEST(ModelAccessRecords, OneReadGivesWhatTheSeparateReadsGive)
{
    // Adds a parameter with limit texts and one of text to the mixer, then checks each kind at
    // several values. The record's text, number and position are compared with separate reads, and
    // then the three ways of producing its bytes with each other.
    testsupport::AccessDevice d;
    LibContext& context = *d.device->getLibContext();
    testsupport::DefinitionFields<float> outs{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                              .law = "velmor.common.float"};
    outs.minOutText = "Off";
    outs.maxOutText = "Full";
    // The definitions are held in these locals because the parameters below are built on the bare
    // pointers from get(). They have to stay alive for as long as the parameters are used.
    auto limits = testsupport::registered(*testsupport::makeDefinition(outs), context);
    auto strings = testsupport::registered(
        *testsupport::makeDefinition(testsupport::DefinitionFields<MString>{.law = "velmor.common.string"}),
        context);
    auto* withOuts = new Parameter<float>(limits.get(), 5, d.mixer);
    withOuts->setName("Outs");
    d.mixer->addParameter(withOuts, "Outs");
    auto* text = new Parameter<MString>(strings.get(), 6, d.mixer);
    text->setName("Label");
    d.mixer->addParameter(text, "Label");
    text->setValue(MString("Stage left"), kAdministratorAddress, {});

    struct Case {
        ParameterBase* parameter;
        std::vector<float> values;
    };
    // For withOuts the values 0 and 10 are the limits with the texts "Off" and "Full", and 5 lies
    // between them, where the number is written. The empty list marks the text parameter, which is
    // not set by number.
    const Case cases[] = {{d.gain, {0.0f, 2.5f, 10.0f}}, {d.mode, {0.0f, 1.0f, 2.0f, 7.0f}},
                          {withOuts, {0.0f, 5.0f, 10.0f}}, {text, {}}};
    for (const Case& c : cases) {
        std::vector<float> values = c.values;
        // Gives the text parameter one pass through the loop. The 0 is only a placeholder: the
        // check below looks at c.values, so "Stage left" is not overwritten.
        if (values.empty())
            values.push_back(0.0f);
        for (float v : values) {
            if (!c.values.empty())
                c.parameter->setFromNumber(v, kAdministratorAddress, {.force = true, .withOwnerInactive = true});
            Interop::ParameterRecord record;
            Interop::fillParameterRecord(record, *c.parameter);
            EXPECT_EQ(record.valueText,
                      c.parameter->toString(kAdministratorAddress, Interop::defaultTextFormat(), {}))
                << c.parameter->getName() << " " << v;
            EXPECT_DOUBLE_EQ(record.number, c.parameter->getNumber(kAdministratorAddress, {}))
                << c.parameter->getName() << " " << v;
            EXPECT_DOUBLE_EQ(record.normalized, c.parameter->getNormalized(kAdministratorAddress, {}))
                << c.parameter->getName() << " " << v;
            MemoryStream filled;
            Interop::writeParameterRecord(filled, record);
            MemoryStream direct;
            Interop::writeParameterOf(direct, *c.parameter);
            // Whole buffers are compared, which covers the fields not checked one by one above,
            // such as path, limits and properties.
            EXPECT_EQ(direct.buffer(), filled.buffer()) << c.parameter->getName() << " " << v;
            EXPECT_EQ(resultBytesOf(*c.parameter), filled.buffer()) << c.parameter->getName() << " " << v;
        }
    }
    // Comes after the last use of the parameters and definitions, which were registered in this
    // context.
    libContextDestroy(d.context);
}

// The name and path of the record written straight from the parameter are
// those of the filled record and of the parameter's own reads: for a
// parameter named by its definition alone, one with a name of its own,
// after the parameter and the objects above it are renamed, and with texts
// of any length.
TEST(ModelAccessRecords, TheRecordsNameAndPathFollowTheModel)
{
    testsupport::AccessDevice d;
    auto definition = testsupport::makeDefinition(testsupport::DefinitionFields<float>{.min = 0.0f, .max = 10.0f,
                                                                                       .defaultValue = 1.0f,
                                                                                       .step = 0.0f});
    // Built on the stack with the bus as owner and not added to it. Having the owner is enough for
    // the path to be formed from the names above.
    Parameter<float> unnamed(definition.get(), 40, d.bus);
    Parameter<float> named(definition.get(), 41, d.bus);
    named.setName("Own");
    // Compares name, path and bytes for the parameter as it stands now, and returns the path so
    // that the caller can compare the states before and after a renaming.
    const auto expectRecord = [](ParameterBase& parameter, const char* step) {
        Interop::ParameterRecord record;
        Interop::fillParameterRecord(record, parameter);
        EXPECT_EQ(record.name, parameter.getName()) << step;
        EXPECT_EQ(record.path, parameter.getPath()) << step;
        MemoryStream filled;
        Interop::writeParameterRecord(filled, record);
        MemoryStream direct;
        Interop::writeParameterOf(direct, parameter);
        EXPECT_EQ(direct.buffer(), filled.buffer()) << step << " " << record.path;
        EXPECT_EQ(resultBytesOf(parameter), filled.buffer()) << step << " " << record.path;
        return record.path;
    };
    // Makes sure that the first case really tests a name taken from the definition.
    EXPECT_FALSE(unnamed.hasOwnName());
    const std::string before = expectRecord(unnamed, "unnamed");
    EXPECT_NE(before.find(unnamed.getName()), std::string::npos);
    expectRecord(named, "named");
    named.setName("Other");
    expectRecord(named, "renamed parameter");
    d.bus->setName("Renamed");
    const std::string moved = expectRecord(unnamed, "renamed object");
    // The parameter itself was not touched, only the object above it. A path kept from the earlier
    // call would still be equal to the old one.
    EXPECT_NE(moved, before);
    EXPECT_NE(moved.find("/Renamed/"), std::string::npos) << moved;
    d.mixer->setName("Top");
    // Two levels were renamed and the parameter as well, and the new names must appear together in
    // one path.
    EXPECT_NE(expectRecord(named, "renamed parent").find("/Top/Renamed/Other"), std::string::npos);
    // Properties without enum texts, and both.
    auto described = testsupport::makeDefinition(testsupport::DefinitionFields<float>{.min = 0.0f, .max = 10.0f,
                                                                                      .defaultValue = 1.0f,
                                                                                      .step = 0.0f});
    described->setProperty("unit", AnyValue(MString("dB")));
    Parameter<float> withProperties(described.get(), 42, d.bus);
    expectRecord(withProperties, "properties");
    // Added to the parameter that already has the property, so the next record carries both.
    withProperties.setEnumList({"A", "B"});
    expectRecord(withProperties, "properties and enum texts");
    // Texts too long to be written as one run, around where they stop
    // being short.
    for (const std::size_t length : {150u, 200u, 220u, 230u, 240u, 300u, 1000u}) {
        // Lengthens the parameter's name first and then, at half the length, the name of the bus.
        // The unnamed parameter keeps its short name, so its long part is the path alone. The bus
        // keeps its name into the next pass: at length 200 the named path holds 75 plus 200
        // characters from these two names.
        named.setName(std::string(length, 'n'));
        expectRecord(named, "long name");
        d.bus->setName(std::string(length / 2, 'b'));
        expectRecord(unnamed, "long path");
    }
    libContextDestroy(d.context);
}

// A parameter of each number and truth type, at a limit, inside and at the
// other limit: the record written straight from it has the bytes of the
// filled record (each limit and the value carry their type id).
template <class T>
void expectRecordsOfEachValue(ModelObject* owner, std::uint16_t id, T min, T max, T inside)
{
    auto definition = testsupport::makeDefinition(testsupport::DefinitionFields<T>{.min = min, .max = max,
                                                                                   .defaultValue = min, .step = T{}});
    Parameter<T> parameter(definition.get(), id, owner);
    parameter.setName("Typed");
    // For bool the inside value and the maximum are both true, so the last pass repeats the
    // second.
    for (T v : {min, inside, max}) {
        parameter.setValue(v, kAdministratorAddress, {.force = true});
        Interop::ParameterRecord record;
        Interop::fillParameterRecord(record, parameter);
        // The value must keep its own type in the record. A value widened on the way could still
        // print the same text but would carry another type id in the bytes.
        ASSERT_EQ(record.value.getType(), static_cast<int>(valueTypeId<T>));
        MemoryStream filled;
        Interop::writeParameterRecord(filled, record);
        MemoryStream direct;
        Interop::writeParameterOf(direct, parameter);
        // The plus promotes the character types to int, so that a signed char of -3 is printed as
        // -3 and not as a character.
        EXPECT_EQ(direct.buffer(), filled.buffer()) << "type " << valueTypeId<T> << ", value " << +v;
        EXPECT_EQ(resultBytesOf(parameter), filled.buffer()) << "type " << valueTypeId<T> << ", value " << +v;
    }
}

// The record written straight from the parameter and the one handed out as
// a result run the hooks of the fill, as many times and in its order, for a
// number parameter, one with enum texts and one of text, and give its
// bytes with a read hook that replaces the value.
TEST(ModelAccessRecords, TheRecordsRunTheFillsHooksInItsOrder)
{
    using Hook = testsupport::HookLog::Hook;
    // Declared before the parameters, which hold its address, and so destroyed after them.
    testsupport::RecordingOwner owner;
    owner.path = "/Bank";
    auto numbers = testsupport::makeDefinition(testsupport::DefinitionFields<float>{.min = 0.0f, .max = 10.0f,
                                                                                    .defaultValue = 1.0f,
                                                                                    .step = 0.0f});
    auto texts = testsupport::makeDefinition(testsupport::DefinitionFields<MString>{.step = {}});
    Parameter<float> plain(numbers.get(), 1, &owner);
    plain.setName("Plain");
    Parameter<float> listed(numbers.get(), 2, &owner);
    listed.setName("Listed");
    listed.setEnumList({"Off", "Low", "High"});
    Parameter<MString> text(texts.get(), 3, &owner);
    text.setName("Text");
    // Replaces float values only and leaves the text parameter as it is. A route that skipped the
    // hook would write the default 1 and not 2, and its bytes would differ.
    owner.replaceOnGet = [](AnyValue& value) {
        if (value.getType() == TypeFloat32)
            value = AnyValue(2.0f);
    };
    for (ParameterBase* parameter : std::initializer_list<ParameterBase*>{&plain, &listed, &text}) {
        // Empties the record of hooks before each route, so that each list starts from nothing and
        // the counts can be compared.
        owner.forget();
        Interop::ParameterRecord record;
        Interop::fillParameterRecord(record, *parameter);
        // A copy, because the owner's own list is emptied and filled again by the routes that
        // follow.
        const std::vector<Hook> fill = owner.hooks();
        // Without this check, three routes that ran no hooks at all would count as equal.
        EXPECT_FALSE(fill.empty());
        MemoryStream filled;
        Interop::writeParameterRecord(filled, record);

        owner.forget();
        MemoryStream direct;
        Interop::writeParameterOf(direct, *parameter);
        EXPECT_EQ(owner.hooks(), fill) << parameter->getName();
        EXPECT_EQ(direct.buffer(), filled.buffer()) << parameter->getName();

        owner.forget();
        EXPECT_EQ(resultBytesOf(*parameter), filled.buffer()) << parameter->getName();
        EXPECT_EQ(owner.hooks(), fill) << parameter->getName();
    }
    // The parameter was never set and its default is 1, so a 2 can only come from the hook, which
    // this read asks for with notifyRead.
    EXPECT_EQ(plain.getValue(kAdministratorAddress, {.notifyRead = true}), 2.0f) << "the hook replaced the value";
}

// Runs the template once for each type. The ranges reach values that a narrower or wrongly signed
// type could not hold: 4000000000 is above the largest signed 32-bit number, 1 << 40 needs more
// than 32 bits, and 1 << 63 is just above the largest signed 64-bit number.
TEST(ModelAccessRecords, TheRecordOfEachNumberTypeIsTheFilledOne)
{
    testsupport::AccessDevice d;
    expectRecordsOfEachValue<signed char>(d.mixer, 20, -100, 100, -3);
    expectRecordsOfEachValue<unsigned char>(d.mixer, 21, 0, 200, 9);
    expectRecordsOfEachValue<short>(d.mixer, 22, -30000, 30000, -2);
    expectRecordsOfEachValue<unsigned short>(d.mixer, 23, 0, 60000, 513);
    expectRecordsOfEachValue<int>(d.mixer, 24, -100000, 100000, -77);
    expectRecordsOfEachValue<unsigned int>(d.mixer, 25, 0, 4000000000u, 70000);
    expectRecordsOfEachValue<float>(d.mixer, 26, -1.5f, 2.25f, 0.125f);
    expectRecordsOfEachValue<double>(d.mixer, 27, -1e9, 1e9, 3.75);
    expectRecordsOfEachValue<long long>(d.mixer, 28, -(1LL << 40), 1LL << 40, -5);
    expectRecordsOfEachValue<unsigned long long>(d.mixer, 29, 0, 1ULL << 63, 12345);
    expectRecordsOfEachValue<bool>(d.mixer, 30, false, true, true);
    libContextDestroy(d.context);
}

} // namespace
} // namespace XModel
