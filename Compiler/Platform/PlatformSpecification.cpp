/*
 * Reads, writes, validates and compares a whole platform description. Reading parses the text into
 * a document and lets loadJson() fill the specification, handing the FPGA and each device to their
 * own overloads; saveJson() writes the same members back. validate() works in steps that collect
 * problems in one exception, and checkErrors() after a step logs and throws if there are any, so
 * later steps can rely on what earlier ones established.
 */
#include "Compiler/Platform/PlatformJson.h"
#include "Compiler/Platform/PlatformSpecification.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

namespace XModel {

namespace {
constexpr const char* kPlatformSource = "Compiler/Platform/PlatformSpecification";
// Shared by loadJson() and saveJson(), so an empty list is refused with the same words in both
// directions.
const char* const kNoBlockSizes = "Platform must declare \"Supported Block Sizes\"";

// An exception to which nothing has been appended stands for "no problem found".
bool isEmpty(const XModelException& e) { return *e.what() == '\0'; }

// The first problem the collected lines state, for the report's first
// line: a host that shows one line of a reason shows why. Headings (a line
// ending in ':', the sample-rate line that ends in "but "), cause marks and
// locations are not problems of their own; a heading ending in "but " is
// finished by the line after it.
std::string firstProblem(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    std::string held;
    while (std::getline(in, line)) {
        // The cause mark is removed before the tests below, so a heading that carries one is still
        // recognised as a heading.
        if (line.rfind("  * ", 0) == 0)
            line.erase(0, 4);
        if (line.empty() || line.back() == ':' || line.rfind("[ ", 0) == 0)
            continue;
        // Such a line is only half a sentence. It is kept and put before the next line that
        // counts: "A but " followed by "B" returns "A but B".
        if (line.size() >= 4 && line.compare(line.size() - 4, 4, "but ") == 0) {
            held = line;
            continue;
        }
        return held + line;
    }
    // Reached when no complete problem was found; the result is the unfinished line or an empty
    // text.
    return held;
}
} // namespace

// The FPGA part and the platform share one writer, so both report to the same log.
PlatformSpecification::PlatformSpecification(std::shared_ptr<Log::Writer> writer) : fpga(writer), log(writer) {}

// A description that cannot be read throws before validation starts. When validation fails, the
// object keeps the values it has read.
void PlatformSpecification::load(std::istream& in, bool check)
{
    deserialize(in);
    if (check)
        validate();
}

void PlatformSpecification::deserialize(std::istream& in)
{
    std::ostringstream all;
    all << in.rdbuf();
    deserialize(all.str());
}

void PlatformSpecification::deserialize(const std::string& text)
{
    // The values handed to loadJson() are references into this document, so it has to outlive the
    // whole read.
    rapidjson::Document document;
    platformjson::parse(text, document);
    platformjson::reading(document, [&] {
        platformjson::loadJson(platformjson::asObject(platformjson::member(document, "Platform"), "Platform"),
                               *this);
    });
}

// Throws when the platform has no block sizes, because saveJson() refuses an empty list.
std::string PlatformSpecification::serialize() const
{
    std::string text;
    {
        // The inner scope ends the archive that writes into the text before the text is returned.
        JsonStringArchive archive(text);
        platformjson::Cursor out(archive);
        out.beginObject("Platform");
        platformjson::saveJson(out, *this);
        out.end();
    }
    return text;
}

// Searches in list order. The reference points into the device list and is no longer valid once
// that list is changed or the platform is destroyed.
const DeviceSpecification& PlatformSpecification::getDevice(const std::string& instanceName) const
{
    for (const DeviceSpecification& device : devices)
        if (device.instanceName == instanceName)
            return device;
    XModelException e("Cannot find Device Specification for '" + instanceName + "'");
    e.appendLocation(kPlatformSource, __LINE__);
    throw e;
}

// An empty std::function throws when called, so it is tested first and taken as "accept".
std::vector<DeviceSpecification>
PlatformSpecification::getDevices(const std::function<bool(const DeviceSpecification&)>& filter) const
{
    std::vector<DeviceSpecification> out;
    for (const DeviceSpecification& device : devices)
        if (!filter || filter(device))
            out.push_back(device);
    return out;
}

// Closes a validation step: returns if the step found nothing, otherwise reports everything
// collected so far in one exception.
void PlatformSpecification::checkErrors(const XModelException& errors) const
{
    if (isEmpty(errors))
        return;
    // The first problem goes on the first line: moved there when it opens
    // the text, repeated there when a heading opens it.
    const std::string text = errors.what();
    const std::string first = firstProblem(text);
    PlatformValidationError e("Error validating platform: ");
    // With "\nA\nB" the first problem opens the text, giving "...platform: A\nB". With "\nH:\nA" a
    // heading comes first, so A is put in front and the full text follows: "...platform:
    // A\nH:\nA".
    if (text.rfind("\n" + first + "\n", 0) == 0 || text == "\n" + first)
        e << text.substr(1);
    else
        e << first << text;
    e.appendLocation(kPlatformSource, __LINE__);
    // The log gets the text without source locations; the exception thrown keeps them. A platform
    // without a writer only throws.
    if (log)
        Log::message(log, Log::Error, "").stream() << withoutSourceLocations(e.what());
    throw e;
}

// The owners map goes from port name to device name and is shared by all calls of one validation,
// for inputs and outputs together. A port can therefore serve one device in one role only.
void PlatformSpecification::checkDevicePort(const DeviceSpecification& device, bool input,
                                            std::map<std::string, std::string>& owners, XModelException& errors) const
{
    const std::string kind = input ? "input port" : "output port";
    const std::string& port = input ? device.inputPort : device.outputPort;
    const std::string head = "Device " + device.instanceName;
    if (port.empty()) {
        errors.appendLine(head + " must have a named " + kind);
        return;
    }
    if (fpga.ports.count(port) == 0) {
        errors.appendLine(head + " " + kind + " " + port + " was not found in the FPGA I/O ports");
        return;
    }
    // Looking up a new port inserts an empty owner, and empty means free. This relies on
    // validate() having refused devices without a name beforehand.
    std::string& owner = owners[port];
    if (!owner.empty()) {
        errors.appendLine(head + " " + kind + " " + port + " was already assigned to " + owner);
        return;
    }
    owner = device.instanceName;
}

// The order of the steps matters: names come first, because the port check uses them as keys and
// owners, then device ports, the FPGA and the round trip.
bool PlatformSpecification::validate() const
{
    XModelException errors;
    std::map<std::string, std::string> owners;
    // One line stands for any number of nameless ports, so the loop ends at the first.
    for (const auto& [portName, port] : fpga.ports)
        if (portName.empty()) {
            errors.appendLine("Each FPGA port must have a name");
            break;
        }
    for (const DeviceSpecification& device : devices)
        if (device.instanceName.empty()) {
            errors.appendLine("Each device must have a name");
            break;
        }
    checkErrors(errors);
    // Both ports of a device are checked before the next device, so in a conflict the device
    // earlier in the list is the owner and the later one is reported.
    for (const DeviceSpecification& device : devices) {
        checkDevicePort(device, true, owners, errors);
        checkDevicePort(device, false, owners, errors);
    }
    checkErrors(errors);
    // The FPGA throws an error of its own. It is added here as a cause, so the caller gets one
    // platform error with the FPGA's text inside.
    try {
        fpga.validate();
    } catch (const std::exception& cause) {
        errors.appendCause(cause);
    }
    checkErrors(errors);

    // The copy receives what is read back, so the check leaves this platform untouched.
    PlatformSpecification copy(log);
    platformjson::checkRoundTrip(*this, copy, kPlatformSource, __LINE__);

    if (blockSizes.empty()) {
        errors.appendLine("Must declare \"Supported Block Sizes\": [ K, ... ]");
    } else {
        // The values written more than once, each once, named.
        std::set<std::uint32_t> seen;
        // A set names each repeated value once and in ascending order: 64, 32, 32, 64, 32 is
        // reported as "32, 64".
        std::set<std::uint32_t> repeated;
        for (std::uint32_t size : blockSizes)
            if (!seen.insert(size).second)
                repeated.insert(size);
        if (!repeated.empty())
            errors.appendLine("Duplicates found in \"Supported Block Sizes\": " +
                              joinValues(std::vector<std::uint32_t>(repeated.begin(), repeated.end())));
    }
    checkErrors(errors);
    return true;
}

bool PlatformSpecification::operator==(const PlatformSpecification& other) const
{
    if (name != other.name || fpga != other.fpga || blockSizes != other.blockSizes)
        return false;
    // The left device asks: its properties are the ones looked up.
    for (const DeviceSpecification& device : devices)
        if (std::none_of(other.devices.begin(), other.devices.end(),
                         [&](const DeviceSpecification& candidate) { return device == candidate; }))
            return false;
    return platformjson::containedIn(properties, other.properties);
}

namespace platformjson {

// Members are assigned as they are read, so an exception part way leaves the earlier ones already
// replaced.
void loadJson(const Value& object, PlatformSpecification& platform)
{
    platform.name = asString(member(object, "Name"), "Name");
    const Value& version = asObject(member(object, "Version"), "Version");
    platform.version.major = asI32(member(version, "Major"), "Major");
    platform.version.minor = asI32(member(version, "Minor"), "Minor");
    platform.version.patch = asI32(member(version, "Patch"), "Patch");
    platform.blockSizes = asU32List(member(object, "Supported Block Sizes"), "Supported Block Sizes", 1);
    if (platform.blockSizes.empty())
        throw std::runtime_error(kNoBlockSizes);
    loadJson(asObject(member(object, "FPGA"), "FPGA"), platform.fpga);
    const Value& devices = asArray(member(object, "Devices"), "Devices");
    // Cleared first, so reading into a used specification replaces its devices instead of adding
    // to them.
    platform.devices.clear();
    for (const Value& item : devices.GetArray()) {
        DeviceSpecification device;
        loadJson(asObject(item, "Devices"), device);
        // One entry may append several devices, so an index in the file need not be the index in
        // the list.
        device.expand(platform.devices);
        // The limit applies to the total after each entry: 4096 devices pass, 4097 throw. The cast
        // makes both sides of the comparison signed.
        if (static_cast<std::int64_t>(platform.devices.size()) > kMaxSpanEntries)
            throw std::length_error("Platform description holds more than " + std::to_string(kMaxSpanEntries) +
                                    " devices");
    }
    try {
        if (const Value* p = findMember(object, "Properties"))
            platformjson::loadProperties(*p, platform.properties);
    } catch (const std::exception&) {
    }
}

// Writes under the names loadJson() looks up, so a member added to one function needs its
// counterpart in the other, or the value is lost on the way through a file. Each begin call must
// be matched by an end().
void saveJson(Cursor& out, const PlatformSpecification& platform)
{
    out.value("Name", platform.name);
    out.beginObject("Version");
    out.value("Major", platform.version.major);
    out.value("Minor", platform.version.minor);
    out.value("Patch", platform.version.patch);
    out.end();
    out.beginArray("Supported Block Sizes");
    for (std::uint32_t size : platform.blockSizes)
        out.element(size);
    out.end();
    if (platform.blockSizes.empty())
        throw std::runtime_error(kNoBlockSizes);
    out.beginObject("FPGA");
    saveJson(out, platform.fpga);
    out.end();
    out.beginArray("Devices");
    // Devices are written one by one as they stand in the list, so an entry that was expanded on
    // reading comes out as several.
    for (const DeviceSpecification& device : platform.devices) {
        out.beginElement();
        saveJson(out, device);
        out.end();
    }
    out.end();
    out.properties("Properties", platform.properties);
}

} // namespace platformjson

} // namespace XModel
