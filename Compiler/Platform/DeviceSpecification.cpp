/*
 * Reads, writes, compares and multiplies the device entries of a platform description. loadJson
 * fills one device from its JSON object and keeps a span as unparsed text; expand later turns that
 * pattern into concrete devices, one per number. The type is text in the file and an enum value in
 * memory, and both conversions share the same three strings. A bad JSON value surfaces as a
 * ValueError, a bad span as an XModelException, and an unnumberable text as a standard exception.
 */
#include "Compiler/Platform/PlatformJson.h"
#include "Compiler/Platform/PlatformSpecification.h"

#include "Exceptions/XModelException.h"

#include <limits>
#include <stdexcept>

namespace XModel {

namespace {
constexpr const char* kDeviceSource = "Compiler/Platform/DeviceSpecification";

const std::string kDsp = "dsp";
const std::string kIo = "io";
const std::string kCpu = "cpu";

// The first "%" of the text replaced by the number; a text without one
// cannot be numbered.
void number(std::string& text, std::int32_t i)
{
    const auto mark = text.find('%');
    if (mark == std::string::npos)
        throw std::out_of_range("\"" + text + "\" holds no '%' to number");
    text.replace(mark, 1, std::to_string(i));
}
} // namespace

// The match is exact, case included: "DSP" throws std::invalid_argument, which loadJson turns into
// a ValueError pointing at the value.
DeviceType deviceTypeFromString(const std::string& text)
{
    if (text == kDsp)
        return Dsp;
    if (text == kIo)
        return Io;
    if (text == kCpu)
        return Cpu;
    throw std::invalid_argument("Unknown Device Type: " + text);
}

// Taking a plain integer lets a value outside the enum reach the default branch and throw. The
// reference returned is to a string of this file, so it stays valid after the call.
const std::string& deviceTypeToString(std::int32_t type)
{
    switch (type) {
    case Dsp:
        return kDsp;
    case Io:
        return kIo;
    case Cpu:
        return kCpu;
    default:
        throw std::invalid_argument("Unknown DeviceType enum value: " + std::to_string(type));
    }
}

const std::string& dspDeviceType() { return kDsp; }
const std::string& cpuDeviceType() { return kCpu; }

bool DeviceSpecification::operator==(const DeviceSpecification& other) const
{
    if (type != other.type || model != other.model || instanceName != other.instanceName ||
        deviceId != other.deviceId)
        return false;
    // One-way comparison: extra entries in `other` go unnoticed, so the device whose entries must
    // all be present belongs on the left.
    return platformjson::containedIn(properties, other.properties);
}

// Appends to `out` without clearing it. Span values {3, 2} on "dsp%" add "dsp3" with id 3 and
// "dsp4" with id 4; a device with neither span values nor '%' is added unchanged.
void DeviceSpecification::expand(std::vector<DeviceSpecification>& out) const
{
    const std::vector<std::int32_t> values = parseSpan(span);
    const bool marked = instanceName.find('%') != std::string::npos;
    if (values.empty() && !marked) {
        out.push_back(*this);
        return;
    }
    // A mark and a two-number span need each other, so either one alone is refused here.
    if (values.size() != 2 || !marked) {
        XModelException e("Device " + instanceName + " has bad span: ");
        e << "Device name must include '%' " << "and span must be 2 integer array [start, length]";
        e.appendLocation(kDeviceSource, __LINE__);
        throw e;
    }
    const std::int64_t start = values[0], length = values[1];
    if (length > kMaxSpanEntries) {
        XModelException e("Device " + instanceName + " has bad span: ");
        e << "length " << static_cast<int>(length) << " is more than " << static_cast<int>(kMaxSpanEntries);
        e.appendLocation(kDeviceSource, __LINE__);
        throw e;
    }
    // Counting in 64 bits keeps `i` from overflowing before the range check: start 2147483647 with
    // length 2 adds one device, then throws at 2147483648. A length of 0 or less adds nothing.
    for (std::int64_t i = start; i - start < length; ++i) {
        if (i > std::numeric_limits<std::int32_t>::max())
            throw std::out_of_range("Device " + instanceName + ": span numbers leave the 32-bit range");
        const auto n = static_cast<std::int32_t>(i);
        DeviceSpecification device = *this;
        // Only the first '%' of each text is replaced, and both port names need one too, or
        // `number` throws std::out_of_range.
        number(device.instanceName, n);
        number(device.inputPort, n);
        number(device.outputPort, n);
        device.deviceId = static_cast<std::uint32_t>(n);
        device.span.clear();
        out.push_back(std::move(device));
    }
}

namespace platformjson {

void loadJson(const Value& object, DeviceSpecification& device)
{
    device.instanceName = asString(member(object, "Instance Name"), "Instance Name");
    device.model = asString(member(object, "Model"), "Model");
    if (const Value* span = findMember(object, "Span"); span != nullptr && span->IsString())
        device.span = asString(*span, "Span");
    const Value& type = member(object, "Type");
    // Only the unknown-type error is translated. A Type that is no string already throws a
    // ValueError, which is a std::runtime_error and so passes this handler.
    try {
        device.type = deviceTypeFromString(asString(type, "Type"));
    } catch (const std::invalid_argument& e) {
        throw ValueError(type, "Type", "must be \"dsp\", \"io\" or \"cpu\"", false, e.what());
    }
    device.inputPort = asString(member(object, "Input Port"), "Input Port");
    device.outputPort = asString(member(object, "Output Port"), "Output Port");
    // A device without an id is numbered 0; one that is written must be
    // an id, or the package's device map would hold 0 for it.
    const Value* id = findMember(object, "Device Id");
    device.deviceId = id != nullptr ? asU32(*id, "Device Id") : 0;
    platformjson::loadProperties(member(object, "Properties"), device.properties);
}

// No span is written: a device that expand numbered has its final name and id, and its span is
// cleared.
void saveJson(Cursor& out, const DeviceSpecification& device)
{
    out.value("Type", deviceTypeToString(device.type));
    out.value("Model", device.model);
    out.value("Instance Name", device.instanceName);
    out.value("Input Port", device.inputPort);
    out.value("Output Port", device.outputPort);
    out.value("Device Id", device.deviceId);
    out.properties("Properties", device.properties);
}

} // namespace platformjson

} // namespace XModel
