/*
 * Runs a table of stream readers over arbitrary bytes: first each reader on a fresh stream, then a
 * sequence chosen by the input on one shared stream, and last the round trip of a value and the
 * parsing of texts. A reader refuses input by throwing a model exception and reports through a
 * flag whether its target kept its old value. The driver checks that flag and the read position
 * after each run. The table is built once and reused for later inputs.
 */
#include "Structure/testsupport/ReadEveryRecord.h"

#include "Address/LocalObjectAddress.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Wiring/DALayout.h"
#include "Structure/Wiring/Wire.h"
#include "Stream/MemoryStream.h"
#include "Values/AnyValue.h"
#include "Values/StringFormat.h"
#include "Values/ValueMap.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace XModel::testsupport {

namespace {


MemoryStream streamOf(const std::uint8_t* data, std::size_t size)
{
    MemoryStream s(0);
    // The cast loses nothing, because readEveryRecord turns away inputs above 1 MiB before any
    // stream is made.
    s.writeRaw(data, static_cast<std::uint32_t>(size));
    return s;
}

std::vector<unsigned char> bytesOf(const MemoryStream& s)
{
    return s.buffer();
}

// One reader: runs on the stream and, after a failure, checks that its
// target kept the value it held before.
struct Reader {
    const char* name;
    // The caller passes `unchanged` as true, and a reader writes it only when it fails. Entries
    // without an old value to compare leave it alone and so pass the check.
    std::function<void(MemoryStream&, bool& unchanged)> run;
};

// Runs `read` on a target holding `before`; a model exception must leave
// the target equal to `before`.
template <class Target, class Read>
void guarded(MemoryStream& s, bool& unchanged, const Target& before, Read read)
{
    // The reader works on a copy, so `before` stays intact for the comparison. Target therefore
    // needs both a copy constructor and operator==.
    Target target = before;
    try {
        read(s, target);
    } catch (const XModelException&) {
        unchanged = target == before;
        // Rethrown so that the driver sees the refusal: it tests the flag, and the sequence on the
        // shared stream stops there. Other exceptions are not caught here and pass straight
        // through.
        throw;
    }
}

template <class Int, class Read>
Reader scalarReader(const char* name, Read read)
{
    // `read` may point to a member of MemoryStream or of its base ModelStream, as `.*` accepts
    // both. The value is dropped; a scalar comes back as a result, so there is no target that
    // could be left half written.
    return {name, [read](MemoryStream& s, bool&) { (void)(s.*read)(); }};
}

// Not empty on purpose: a reader that clears its target and then fails would leave an empty list,
// which compares unequal to this one.
MDString sentinelList() { return MDString{"old", ""}; }

std::vector<Reader> readers()
{
    // The position in this table is what an input byte selects in the mixed run. Inserting or
    // reordering entries changes which readers a stored input reaches; appending changes the
    // modulus too.
    std::vector<Reader> r;
    r.push_back(scalarReader<std::int8_t>("readInt8", &MemoryStream::readInt8));
    r.push_back(scalarReader<std::uint8_t>("readUInt8", &MemoryStream::readUInt8));
    r.push_back(scalarReader<std::int16_t>("readInt16", &MemoryStream::readInt16));
    r.push_back(scalarReader<std::uint16_t>("readUInt16", &MemoryStream::readUInt16));
    r.push_back(scalarReader<std::int32_t>("readInt32", &MemoryStream::readInt32));
    r.push_back(scalarReader<std::uint32_t>("readUInt32", &MemoryStream::readUInt32));
    r.push_back(scalarReader<std::int64_t>("readInt64", &ModelStream::readInt64));
    r.push_back(scalarReader<std::uint64_t>("readUInt64", &ModelStream::readUInt64));
    r.push_back(scalarReader<float>("readFloat", &MemoryStream::readFloat));
    r.push_back(scalarReader<double>("readDouble", &ModelStream::readDouble));
    r.push_back({"readString", [](MemoryStream& s, bool& u) {
                     guarded(s, u, std::string("old"), [](MemoryStream& m, std::string& t) { m.readString(t); });
                 }});
    r.push_back({"readMString", [](MemoryStream& s, bool& u) {
                     guarded(s, u, MString("old"), [](MemoryStream& m, MString& t) { m.readMString(t); });
                 }});
    r.push_back({"readBlock", [](MemoryStream& s, bool& u) {
                     const unsigned char old[] = {1, 2, 3};
                     guarded(s, u, MBlock(old, 3), [](MemoryStream& m, MBlock& t) { m.readBlock(t); });
                 }});
    r.push_back({"readMDString", [](MemoryStream& s, bool& u) {
                     guarded(s, u, sentinelList(), [](MemoryStream& m, MDString& t) { m.readMDString(t); });
                 }});
    r.push_back({"readStringTable", [](MemoryStream& s, bool& u) {
                     // One filled row and one empty row, so a change in the number of rows or
                     // inside a row shows up.
                     const std::vector<std::vector<std::string>> old{{"a"}, {}};
                     guarded(s, u, old, [](MemoryStream& m, auto& t) { m.readStringTable(t); });
                 }});
    r.push_back({"readBoolVector", [](MemoryStream& s, bool& u) {
                     guarded(s, u, std::vector<bool>{true, false},
                             [](MemoryStream& m, std::vector<bool>& t) { m.readBoolVector(t); });
                 }});
    r.push_back({"readValueMap", [](MemoryStream& s, bool& u) {
                     const ValueMap old{{"old", AnyValue(7)}};
                     guarded(s, u, old, [](MemoryStream& m, ValueMap& t) { readValueMap(m, t); });
                 }});
    r.push_back({"readUntil", [](MemoryStream& s, bool&) {
                     std::string text;
                     s.readUntil(text, '\n');
                     // A normal return means that the newline was found and kept as the last
                     // character, as in "ab\n" from "ab\ncd". Input without a newline must be
                     // refused instead.
                     REPLAY_REQUIRE(!text.empty() && text.back() == '\n');
                 }});
    r.push_back({"skip", [](MemoryStream& s, bool& u) {
                     const std::uint32_t n = s.readUInt32();
                     // Taken after the count is read, so a refused skip has to leave the stream
                     // just behind the count. If reading the count itself throws, the flag stays
                     // true.
                     const std::uint32_t at = s.readPosition();
                     try {
                         s.skip(n);
                     } catch (const XModelException&) {
                         u = s.readPosition() == at;
                         throw;
                     }
                 }});
    r.push_back({"AnyValue::read", [](MemoryStream& s, bool& u) {
                     guarded(s, u, AnyValue(MString("old")), [](MemoryStream& m, AnyValue& t) { t.read(m); });
                 }});
    // The same reader again, but over a target that holds an integer instead of text.
    r.push_back({"AnyValue::read scalar", [](MemoryStream& s, bool& u) {
                     guarded(s, u, AnyValue(-5), [](MemoryStream& m, AnyValue& t) { t.read(m); });
                 }});
    r.push_back({"LocalObjectAddress::read", [](MemoryStream& s, bool& u) {
                     LocalObjectAddress a(LocalObjectAddress(77), std::uint16_t{9});
                     try {
                         a.read(s);
                     } catch (const XModelException&) {
                         // Both parts are compared, so a read that stores the object id and then
                         // fails on the parameter id is caught.
                         u = a.objectId == 77 && a.parameterId() == 9;
                         throw;
                     }
                 }});
    r.push_back({"LocalObjectAddress::readObjectId", [](MemoryStream& s, bool&) {
                     LocalObjectAddress a;
                     a.readObjectId(s);
                 }});
    r.push_back({"StringFormat::read", [](MemoryStream& s, bool& u) {
                     StringFormat f(3, 4, 5);
                     try {
                         f.read(s);
                     } catch (const XModelException&) {
                         u = f == StringFormat(3, 4, 5);
                         throw;
                     }
                 }});
    // A wire keeps what it read before a failure; a wire read whole writes
    // back to the bytes it came from.
    r.push_back({"Wire::read", [](MemoryStream& s, bool&) {
                     // In the mixed run the stream may already stand past its start, so the
                     // comparison below begins here and not at byte 0.
                     const std::uint32_t at = s.readPosition();
                     Wire w;
                     w.read(s);
                     MemoryStream out(0);
                     w.write(out);
                     const std::vector<unsigned char>& all = s.buffer();
                     // The size check has to come before the comparison. With a start of 10 and an
                     // end of 34 the wire must write 24 bytes, which keeps std::equal inside the
                     // input.
                     REPLAY_REQUIRE(out.buffer().size() == s.readPosition() - at);
                     REPLAY_REQUIRE(std::equal(out.buffer().begin(), out.buffer().end(), all.begin() + at));
                 }});
    r.push_back({"DALayout::read", [](MemoryStream& s, bool& u) {
                     DALayout layout(DALayout::Auto);
                     layout.addElement("old", nullptr, DAParameterIndex{1, 2});
                     try {
                         layout.read(s, nullptr);
                     } catch (const XModelException&) {
                         // The element count is tested before elements[0] is touched, so a layout
                         // that was emptied gives false and not an access out of range.
                         u = layout.type == DALayout::Auto && layout.elements.size() == 1 &&
                             layout.elements[0].name == "old";
                         throw;
                     }
                 }});
    return r;
}

const std::vector<Reader>& allReaders()
{
    // Built on the first call and kept for the life of the program, so the std::function entries
    // are not made again for each input.
    static const std::vector<Reader> r = readers();
    return r;
}

// A value read from bytes writes back to bytes that read and write again to
// the same bytes (the first pass may normalise a Boolean byte).
void checkValueRoundTrip(const std::uint8_t* data, std::size_t size)
{
    // Only the first value is read; bytes behind it are ignored.
    MemoryStream in = streamOf(data, size);
    AnyValue v;
    try {
        v.read(in);
    } catch (const XModelException&) {
        return;
    }
    MemoryStream once(0);
    v.write(once);
    AnyValue again;
    // Outside any try block: bytes that the value itself has written must be readable, so a
    // refusal here escapes as a failure.
    again.read(once);
    REPLAY_REQUIRE(once.readPosition() == once.size());
    MemoryStream twice(0);
    again.write(twice);
    REPLAY_REQUIRE(bytesOf(once) == bytesOf(twice));
    // The text forms never throw and keep the type.
    const std::string text = v.toString(StringFormat::valueText());
    // Starts from a default of the same type, because fromString is expected to fill the value
    // without switching its type.
    AnyValue parsed = AnyValue::ofType(static_cast<unsigned>(v.getType()));
    parsed.fromString(text);
    REPLAY_REQUIRE(parsed.getType() == v.getType());
}

void checkTexts(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The same text goes to every value type, so most types get text that does not fit them; they
    // must still accept the call and keep their type.
    for (unsigned type = 0; type < kValueTypeCount; ++type) {
        AnyValue v = AnyValue::ofType(type);
        v.fromString(text);
        REPLAY_REQUIRE(v.getType() == static_cast<int>(type));
        (void)v.toString(StringFormat::valueText());
    }
    StringFormat f = StringFormat::valueText();
    std::istringstream in(text);
    f.readText(in);
    (void)f.text();
    // Ordinary and extreme numbers under a format taken from the input: in fixed notation 1e300
    // has 301 digits before the point, 5e-324 is the smallest positive double, and -0.0 carries a
    // sign.
    for (const double x : {1.5, -0.0, 1e300, 5e-324})
        (void)AnyValue(x).toString(f);
}

} // namespace

int readEveryRecord(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    if (size > (1u << 20))
        return 0;
    const auto& all = allReaders();

    // Each reader alone on the whole input.
    for (const Reader& reader : all) {
        MemoryStream s = streamOf(data, size);
        bool unchanged = true;
        try {
            reader.run(s, unchanged);
        } catch (const XModelException&) {
            // A refusal is a valid outcome only if the target kept its old value.
            REPLAY_REQUIRE(unchanged);
        }
        REPLAY_REQUIRE(s.readPosition() <= s.size());
    }

    // Readers chosen by the input, one after another on one stream, as a
    // record reader would call them.
    MemoryStream s = streamOf(data, size);
    try {
        // Each step uses up at least its selector byte, and 64 steps limit the work on long
        // inputs.
        for (int step = 0; step < 64 && s.readPosition() < s.size(); ++step) {
            // The selector wraps around the table: with its 26 entries, byte 36 gives index 10,
            // which is readString.
            const Reader& reader = all[s.readUInt8() % all.size()];
            bool unchanged = true;
            try {
                reader.run(s, unchanged);
            } catch (const XModelException&) {
                REPLAY_REQUIRE(unchanged);
                // Leaves the loop, since after a refusal the stream need not stand at the start of
                // a new record.
                throw;
            }
        }
    } catch (const XModelException&) {
    }
    REPLAY_REQUIRE(s.readPosition() <= s.size());

    // Both checks start again from the raw bytes and do not depend on how far the sequence above
    // got.
    checkValueRoundTrip(data, size);
    checkTexts(data, size);
    inputTaken();
    return 0;
}

} // namespace XModel::testsupport
