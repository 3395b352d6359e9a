/*
 * Decodes the argument records a host passes in and checks number arguments before a parameter
 * takes them. Every record is first tested for a usable pointer and length; then fixed addresses
 * are read in place, while lists and maps are read from a copy in a memory stream. List and map
 * readers build their result in a local container and move it out last, so an exception halfway
 * leaves the target empty.
 */
#include "Exports/ArgumentReaders.h"

#include "Console/ConsoleValueText.h"
#include "Exceptions/ModelExceptions.h"
#include "Exceptions/XModelException.h"
#include "Laws/ControlLawBase.h"
#include "Laws/OutValue.h"
#include "Stream/MemoryStream.h"
#include "ParameterCore/ParameterBase.h"
#include "Values/ValueText.h"
#include "Variant/TypedText.h"

#include <cmath>
#include <sstream>

namespace XModel::Interop {

namespace {

// Null data with length 0 passes as an empty record; it fails later, at the first field read from
// it. The readers cast the length to an unsigned type, so a negative one must be stopped here: -1
// would become 4294967295 bytes.
void checkRecord(const XData* record)
{
    if (record == nullptr)
        throw XModelException("Argument record missing");
    if (record->length < 0)
        throw XModelException("Argument record with negative length ") << record->length;
    if (record->data == nullptr && record->length != 0)
        throw XModelException("Argument record without data, length ") << record->length;
}

// The fixed big-endian fields of a record, read where the host keeps them:
// an address is a few bytes on every get and set, not worth a stream of its
// own. A field beyond the record's bytes is refused as the stream refuses
// it.
class FieldReader {
public:
    // The record must have passed checkRecord. The reader keeps a pointer into the host's bytes,
    // so it must not outlive them.
    explicit FieldReader(const XData* record)
        : bytes_(reinterpret_cast<const unsigned char*>(record->data)), left_(static_cast<std::uint32_t>(record->length))
    {
    }
    // Takes the next field, highest byte first, whatever the byte order of the machine: 0, 0, 1, 2
    // read as 32 bits gives 0x102. T is meant to be an unsigned integer type of at least 16 bits.
    template <class T>
    T next()
    {
        // The test comes before any byte is touched, and the exception carries the offset at which
        // the missing field starts.
        if (left_ < sizeof(T))
            throw ModelStreamReadException(read_);
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<T>((value << 8) | bytes_[read_ + i]);
        read_ += static_cast<std::uint32_t>(sizeof(T));
        left_ -= static_cast<std::uint32_t>(sizeof(T));
        return value;
    }

private:
    const unsigned char* bytes_;
    std::uint32_t left_;
    std::uint32_t read_ = 0;
};

} // namespace

std::unique_ptr<MemoryStream> argumentStream(const XData* record)
{
    checkRecord(record);
    auto stream = std::make_unique<MemoryStream>(100);
    // An empty record may have a null data pointer, so nothing is written for it.
    if (record->length > 0)
        stream->writeRaw(record->data, static_cast<std::uint32_t>(record->length));
    return stream;
}

ObjectAddress readObjectAddress(const XData* record)
{
    checkRecord(record);
    FieldReader fields(record);
    ObjectAddress address;
    // Needs four bytes; bytes after them are ignored.
    address.objectId = fields.next<std::uint32_t>();
    return address;
}

// The inline readMemberAddress comes here for a null record, null data or fewer than 6 bytes, and
// each of these throws. With 4 bytes the member id takes 2, and the object id then finds 2 of the
// 4 it needs. The field order must stay the same in both functions.
MemberAddress readCheckedMemberAddress(const XData* record)
{
    checkRecord(record);
    FieldReader fields(record);
    MemberAddress address;
    address.memberId = fields.next<std::uint16_t>();
    address.objectId = fields.next<std::uint32_t>();
    return address;
}

namespace {

// Reads count entries with one reader each; the count is not trusted for
// sizing, since every entry needs at least four bytes the stream checks.
template <class Read>
void readEntries(MemoryStream& stream, Read&& read)
{
    // A count of 0 reads nothing more. A count larger than the payload ends with the stream's
    // exception at the first entry that is not there.
    const std::uint32_t count = stream.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i)
        read();
}

} // namespace

void readStringMap(const XData* record, std::map<std::string, std::string>& map)
{
    // Clearing comes before the record is checked, so a refused record also leaves no old entries
    // behind.
    map.clear();
    auto stream = argumentStream(record);
    std::map<std::string, std::string> read;
    readEntries(*stream, [&] {
        std::string name;
        std::string value;
        stream->readString(name);
        stream->readString(value);
        read[std::move(name)] = std::move(value);
    });
    map = std::move(read);
}

// Unlike the map reader, this keeps the host's order and every duplicate name.
void readStringPairs(const XData* record, std::vector<std::pair<std::string, std::string>>& pairs)
{
    pairs.clear();
    auto stream = argumentStream(record);
    std::vector<std::pair<std::string, std::string>> read;
    readEntries(*stream, [&] {
        std::pair<std::string, std::string> pair;
        stream->readString(pair.first);
        stream->readString(pair.second);
        read.push_back(std::move(pair));
    });
    pairs = std::move(read);
}

void readStringList(const XData* record, std::vector<std::string>& list)
{
    list.clear();
    auto stream = argumentStream(record);
    std::vector<std::string> read;
    readEntries(*stream, [&] {
        std::string text;
        stream->readString(text);
        read.push_back(std::move(text));
    });
    list = std::move(read);
}

namespace {

// Boolean counts as a scalar type but is left out, so the checks below let its texts and values
// pass.
bool takesNumbers(const ParameterBase& parameter)
{
    const unsigned type = parameter.getType();
    return isScalarTypeId(type) && type != TypeBoolean;
}

// Why the text's leading number is not one to take, or empty: `used` is
// the count of characters its number took.
std::string numberProblem(const std::string& text, double number, std::int32_t used)
{
    // Blanks and one sign are skipped so that "-0x10" is recognized too. The prefix is looked for
    // in the text itself and so does not depend on what the parser made of it.
    std::size_t first = text.find_first_not_of(" \t");
    if (first != std::string::npos && (text[first] == '+' || text[first] == '-'))
        ++first;
    if (first != std::string::npos && (text.compare(first, 2, "0x") == 0 || text.compare(first, 2, "0X") == 0))
        return "a hexadecimal number";
    if (std::isnan(number))
        return "NaN, which is no number";
    if (std::isinf(number))
        return "a number beyond the range of a double";
    (void)used;
    return {};
}

} // namespace

// Parameters that take no numbers pass unchecked, even with NaN.
void requireFiniteNumber(const ParameterBase& parameter, double value)
{
    if (takesNumbers(parameter) && !std::isfinite(value)) {
        std::ostringstream text;
        text << value;
        throw XModelException("The value " + text.str() + " is no number for parameter " + parameter.getName());
    }
}

// Splits at the first colon only: "float:-7" has its type tested as "float:0" and gives "-7". The
// value itself is not checked here, and a text without a colon comes back unchanged.
std::string variantValueText(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return text;
    // The type name must be one of a variant's: an unknown one throws.
    (void)variantFromTypedText(text.substr(0, colon) + ":0");
    return text.substr(colon + 1);
}

void requireDisplayNumber(const ParameterBase& parameter, const std::string& text)
{
    // A parameter with an enum list may be set by a name from it, so its texts are not tested for
    // a number.
    if (!takesNumbers(parameter) || !parameter.getEnumList().empty())
        return;
    double number = 0;
    const std::int32_t used = parseDouble(number, text);
    if (used > 0) {
        std::string problem = numberProblem(text, number, used);
        // The end of the number is also the index of the character after it. For "-7 dB" that is
        // the blank at index 2, which is accepted; for "-7dB" it is the "d", and the message
        // quotes "dB".
        const std::size_t end = static_cast<std::size_t>(used);
        if (problem.empty() && end < text.size() && text[end] != ' ')
            problem = "\"" + text.substr(end) + "\" right after its number";
        if (problem.empty())
            return;
        throw XModelException("The text \"" + text + "\" for parameter " + parameter.getName() + " holds " + problem);
    }
    // Without a leading number, a label of the control law that is in use is accepted anywhere in
    // the text.
    const ControlLawBase& law = parameter.getControlLawBase();
    for (const OutValueBase* out : {&law.getMinOut(), &law.getMaxOut()})
        if (out->inUse && text.find(out->text) != std::string::npos)
            return;
    throw XModelException("No number in the text \"" + text + "\" for parameter " + parameter.getName());
}

void requireRawNumber(const ParameterBase& parameter, const std::string& text)
{
    if (!takesNumbers(parameter))
        return;
    double number = 0;
    // The console parser decides first whether the text counts as a number at all; only then does
    // the second parser supply the value and length for numberProblem. Enum parameters get no
    // exception here, unlike in requireDisplayNumber.
    const std::int32_t used = consoletext::parseDouble(text) ? parseDouble(number, text) : 0;
    const std::string problem = used > 0 ? numberProblem(text, number, used) : std::string();
    if (used == 0 || !problem.empty())
        throw XModelException("The text \"" + text + "\" is no number for parameter " + parameter.getName() +
                              (problem.empty() ? std::string() : ": it holds " + problem));
}

} // namespace XModel::Interop
