/*
 * Reads and writes the audio ports of a platform description and answers questions about their
 * sizes, rates and addresses. loadJson keeps the span as plain text; expand parses it through
 * parseSpan and turns a templated port into one port per number. saveJson writes no span, which
 * suits expanded ports, whose span is empty.
 */
#include "Compiler/Platform/PlatformJson.h"
#include "Compiler/Platform/PlatformSpecification.h"

#include "Exceptions/XModelException.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace XModel {

namespace {
constexpr const char* kAudioIOPortSource = "Compiler/Platform/AudioIOPort";

// A C-style integer of the text at `from`: blanks, a sign, digits. Unlike
// atoi, a value beyond 32 bits is an error rather than undefined.
std::int32_t spanValue(const std::string& text, std::size_t from)
{
    // Reading stops at the first character that does not fit, so "12]" gives 12 and text without
    // digits gives 0.
    std::size_t i = from;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        // The limit is one above the largest 32-bit value so that -2147483648 can still be read.
        // Breaking here keeps the 64-bit value from overflowing on long digit strings, and leaves
        // it large enough for the range check below to throw.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            break;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("Span value out of range in \"" + text + "\"");
    return static_cast<std::int32_t>(v);
}
} // namespace

// "[4, 3, 16]" gives 4, 3 and 16. Text without an opening bracket, or without a closing one after
// the last comma, gives an empty list, while "[]" gives a single 0.
std::vector<std::int32_t> parseSpan(const std::string& text)
{
    std::vector<std::int32_t> values;
    std::size_t separator = text.find('[');
    if (separator == std::string::npos)
        return values;
    for (std::size_t comma = text.find(',', separator + 1); comma != std::string::npos;
         comma = text.find(',', separator + 1)) {
        // Checked before each push, so exactly kMaxSpanEntries values are accepted and one more
        // throws.
        if (static_cast<std::int64_t>(values.size()) >= kMaxSpanEntries)
            throw std::length_error("Span holds more than " + std::to_string(kMaxSpanEntries) + " values");
        values.push_back(spanValue(text, separator + 1));
        separator = comma;
    }
    // The search starts after the last comma, so in "[1],2" the bracket does not count and the
    // value already read is dropped.
    if (text.find(']', separator + 1) == std::string::npos)
        return {};
    if (static_cast<std::int64_t>(values.size()) >= kMaxSpanEntries)
        throw std::length_error("Span holds more than " + std::to_string(kMaxSpanEntries) + " values");
    values.push_back(spanValue(text, separator + 1));
    return values;
}

std::string joinValues(const std::vector<std::uint32_t>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += std::to_string(values[i]);
    }
    return out;
}

// The first entry wins if a rate is listed twice. An unknown rate gives 0, the same as a listed
// size of 0.
std::uint32_t AudioIOPort::getSize(std::uint32_t sampleRate) const
{
    for (const auto& [rate, size] : resources)
        if (rate == sampleRate)
            return size;
    return 0;
}

// Duplicate rates collapse and the result is in ascending order, whatever the order of the
// resources.
std::set<std::uint32_t> AudioIOPort::getSampleRates() const
{
    std::set<std::uint32_t> rates;
    for (const auto& resource : resources)
        rates.insert(resource.first);
    return rates;
}

// Appends to out and leaves its earlier entries alone. The name "In%" at address 100 with the span
// "[4, 3, 16]" gives In4 at 100, In5 at 116 and In6 at 132. A length of zero or less adds nothing.
void AudioIOPort::expand(std::vector<AudioIOPort>& out) const
{
    const std::vector<std::int32_t> values = parseSpan(span);
    const auto mark = name.find('%');
    // A plain port is passed through as it is. A span that parses to no values counts as absent
    // here.
    if (values.empty() && mark == std::string::npos) {
        out.push_back(*this);
        return;
    }
    if (values.size() != 3 || mark == std::string::npos) {
        XModelException e("AudioIOPort " + name + " has bad span: ");
        e << "Port name must include '%' " << "and span must be 3 integer array [start, length, offset]";
        e.appendLocation(kAudioIOPortSource, __LINE__);
        throw e;
    }
    // Held in 64 bits so that start + k can pass the 32-bit limit and be caught by the check in
    // the loop instead of overflowing.
    const std::int64_t start = values[0], length = values[1];
    if (length > kMaxSpanEntries) {
        XModelException e("AudioIOPort " + name + " has bad span: ");
        e << "length " << static_cast<int>(length) << " is more than " << static_cast<int>(kMaxSpanEntries);
        e.appendLocation(kAudioIOPortSource, __LINE__);
        throw e;
    }
    for (std::int64_t k = 0; k < length; ++k) {
        if (start + k > std::numeric_limits<std::int32_t>::max())
            throw std::out_of_range("AudioIOPort " + name + ": span numbers leave the 32-bit range");
        AudioIOPort port = *this;
        // Each copy starts from the template, so the position of the first '%' is still valid; any
        // later '%' stays in the name.
        port.name.replace(mark, 1, std::to_string(static_cast<std::int32_t>(start + k)));
        // Unsigned arithmetic lets a negative offset step downwards: with -16, the second port
        // after address 100 lies at 84.
        port.address = address + static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(values[2]);
        // A numbered port that kept its span but had no '%' left would be rejected if it were
        // expanded again.
        port.span.clear();
        out.push_back(std::move(port));
    }
}

// Compares address ranges using each port's largest size over all sample rates. The end is
// exclusive: a port at 0 with size 16 does not overlap one at 16. A port of size 0 overlaps
// nothing, and direction plays no part.
bool AudioIOPort::overlaps(const AudioIOPort& other) const
{
    auto largest = [](const AudioIOPort& p) {
        std::uint32_t size = 0;
        for (const auto& resource : p.resources)
            size = std::max(size, resource.second);
        return size;
    };
    const std::uint32_t mine = largest(*this), theirs = largest(other);
    if (mine == 0 || theirs == 0)
        return false;
    const bool otherLower = other.address < address;
    const AudioIOPort& lower = otherLower ? other : *this;
    const AudioIOPort& higher = otherLower ? *this : other;
    const std::uint32_t lowerSize = otherLower ? theirs : mine;
    return higher.address < static_cast<std::uint32_t>(lower.address + lowerSize);
}

// Resources are compared by rate, so their order does not matter, and a rate with size 0 equals a
// missing one. The second loop is needed for rates that only the other port lists. The span is not
// compared.
bool AudioIOPort::operator==(const AudioIOPort& other) const
{
    if (name != other.name || direction != other.direction || address != other.address)
        return false;
    for (const auto& [rate, size] : resources)
        if (other.getSize(rate) != getSize(rate))
            return false;
    for (const auto& [rate, size] : other.resources)
        if (other.getSize(rate) != getSize(rate))
            return false;
    return true;
}

namespace platformjson {

void loadJson(const Value& object, AudioIOPort& port)
{
    // The span is optional, and a value that is not a string is ignored.
    if (const Value* span = findMember(object, "Span"); span != nullptr && span->IsString())
        port.span = asString(*span, "Span");
    port.name = asString(member(object, "Port Name"), "Port Name");
    const Value& directionValue = member(object, "Direction");
    const std::string direction = asString(directionValue, "Direction");
    port.address = asU32(member(object, "Address"), "Address");
    // Entries are appended, so the port should come in with no resources.
    for (const Value& resource : asArray(member(object, "Port Resources"), "Port Resources").GetArray())
        port.resources.emplace_back(asU32(member(resource, "Sample Rate"), "Sample Rate", 1),
                                    asU32(member(resource, "Size"), "Size"));
    // Decided after the name has been read, because the error text names the port. On a throw the
    // other fields are already filled in.
    if (direction == "Input") {
        port.direction = Direction::Input;
    } else if (direction == "Output") {
        port.direction = Direction::Output;
    } else {
        throw ValueError(directionValue, "Direction", "must be \"Input\" or \"Output\"", false,
                         "Port " + port.name + ": " + "Direction must be Input or Output. " + "Found \"" + direction +
                             "\"");
    }
}

void saveJson(Cursor& out, const AudioIOPort& port)
{
    out.value("Port Name", port.name);
    out.value("Direction", std::string(port.direction == Direction::Input ? "Input" : "Output"));
    out.value("Address", port.address);
    out.beginArray("Port Resources");
    for (const auto& [rate, size] : port.resources) {
        out.beginElement();
        out.value("Sample Rate", rate);
        out.value("Size", size);
        // Closes the element of this resource; the end after the loop closes the array, so each
        // begin call has its own end.
        out.end();
    }
    out.end();
}

} // namespace platformjson

} // namespace XModel
