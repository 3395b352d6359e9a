/*
 * Loads, saves and validates the description of an FPGA with its sample rates, audio ports and
 * properties. deserialize parses a stream and hands the first member of the root to loadJson,
 * while serialize writes the same layout through a Cursor. validate first checks the ports against
 * the FPGA and each other, then writes the object and reads it into a fresh copy to see that
 * nothing it compares is lost. Problems are gathered in an XModelException, and checkErrors logs
 * and throws them together.
 */
#include "Compiler/Platform/PlatformJson.h"
#include "Compiler/Platform/PlatformSpecification.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace XModel {

namespace {
constexpr const char* kFpgaSource = "Compiler/Platform/FpgaSpecification";
} // namespace

FpgaSpecification::FpgaSpecification(std::shared_ptr<Log::Writer> writer) : log(std::move(writer)) {}

const AudioIOPort& FpgaSpecification::getPort(const std::string& portName) const
{
    const auto it = ports.find(portName);
    if (it == ports.end())
        throw std::invalid_argument("Port " + portName + " missing in FpgaSpecification");
    return it->second;
}

std::string FpgaSpecification::serialize() const
{
    std::string text;
    {
        // The inner scope ends the archive's life before the text is returned, so whatever its
        // destructor still writes is included.
        JsonStringArchive archive(text);
        platformjson::Cursor out(archive);
        // The name of this wrapper is free as far as deserialize goes, since it takes the root's
        // first member whatever it is called.
        out.beginObject("value0");
        platformjson::saveJson(out, *this);
        out.end();
    }
    return text;
}

// Fills this object in place. Ports already held are kept and count as duplicates when read again,
// so load into a fresh object, as validate does.
void FpgaSpecification::deserialize(std::istream& in)
{
    std::ostringstream all;
    all << in.rdbuf();
    rapidjson::Document document;
    platformjson::parse(all.str(), document);
    const auto& root = platformjson::asObject(document, "root");
    if (root.MemberCount() == 0)
        throw std::runtime_error("FPGA description: the root object is empty");
    // A ValueError points into `document`, which dies with this call; `reading` turns it into
    // plain text while the document still exists.
    platformjson::reading(document, [&] { platformjson::loadJson(root.MemberBegin()->value, *this); });
}

// Does nothing when no text was collected, so callers can pass their collector unconditionally.
// Otherwise the log, if there is one, gets the text without source locations, while the exception
// keeps them.
void FpgaSpecification::checkErrors(const XModelException& errors) const
{
    if (std::string(errors.what()).empty())
        return;
    PlatformValidationError e("Error validating platform FPGA: ");
    e << errors.what();
    e.appendLocation(kFpgaSource, __LINE__);
    if (log)
        Log::message(log, Log::Error, "").stream() << withoutSourceLocations(e.what());
    throw e;
}

// Returns true or throws; there is no false result.
bool FpgaSpecification::validate() const
{
    XModelException errors;
    XModelException rateErrors;
    std::vector<std::uint32_t> rates = sampleRates;
    // A port's rates come from a sorted set, so the FPGA's are sorted too: {48000, 44100} matches
    // a port with 44100 and 48000. Repeats are not removed, so a rate listed twice matches no
    // port.
    std::sort(rates.begin(), rates.end());
    for (const auto& [portName, port] : ports) {
        const std::set<std::uint32_t> supported = port.getSampleRates();
        const std::vector<std::uint32_t> own(supported.begin(), supported.end());
        if (own != rates)
            rateErrors.appendLine("Port '" + portName + "' supports {" + joinValues(own) + "}");
    }
    if (!std::string(rateErrors.what()).empty())
        errors.appendLine("FPGA '" + instanceName + "' " + "supports sample rates {" + joinValues(rates) + "} " +
                          "but \n" + rateErrors.what());
    // Starting `b` after `a` visits each pair once and never compares a port with itself. Ports of
    // opposite direction may overlap.
    for (auto a = ports.begin(); a != ports.end(); ++a)
        for (auto b = std::next(a); b != ports.end(); ++b)
            if (a->second.direction == b->second.direction && a->second.overlaps(b->second))
                errors.appendLine("Port '" + a->first + "' " + "shares address space with port '" + b->first + "'");
    if (!std::string(errors.what()).empty()) {
        XModelException e("Errors in definition of FPGA '" + instanceName + "':\n");
        e << errors.what();
        e.appendLocation(kFpgaSource, __LINE__);
        throw e;
    }

    // The copy shares the log writer, so problems found while reading it back reach the same log.
    FpgaSpecification copy(log);
    platformjson::checkRoundTrip(*this, copy, nullptr, 0);
    return true;
}

bool FpgaSpecification::operator==(const FpgaSpecification& other) const
{
    if (numInputs != other.numInputs || numOutputs != other.numOutputs || instanceName != other.instanceName ||
        sampleRates != other.sampleRates)
        return false;
    return platformjson::containedIn(ports, other.ports);
}

namespace platformjson {

// Throws at once for a member of the wrong kind, but collects an empty name and duplicate port
// names, so that checkErrors can report them together.
void loadJson(const Value& object, FpgaSpecification& fpga)
{
    XModelException errors;
    const Value& name = member(object, "Instance Name");
    fpga.instanceName = asString(name, "Instance Name");
    if (fpga.instanceName.empty())
        errors << "FPGA port name cannot be empty";
    fpga.numInputs = asI32(member(object, "Num Inputs"), "Num Inputs");
    fpga.numOutputs = asI32(member(object, "Num Outputs"), "Num Outputs");
    // Only a missing latency is assumed; a written one must be a latency.
    const Value* latency = findMember(object, "Latency");
    if (latency != nullptr) {
        fpga.latency = asI32(*latency, "Latency");
    } else {
        if (fpga.log)
            Log::message(fpga.log, Log::Warning, "Platform").stream()
                << "No Latency was specified in the Platform file, assuming 2 samples";
        fpga.latency = 2;
    }
    // The least value of 1 refuses a rate of 0; the order of the file is kept.
    fpga.sampleRates = asU32List(member(object, "Supported Sample Rates"), "Supported Sample Rates", 1);
    std::vector<AudioIOPort> read;
    for (const Value& item : asArray(member(object, "IO ports"), "IO ports").GetArray()) {
        AudioIOPort port;
        loadJson(item, port);
        read.push_back(std::move(port));
    }
    // One entry may expand into several ports, so duplicates are looked for among the expanded
    // names, not the written ones.
    std::vector<AudioIOPort> expanded;
    for (const AudioIOPort& port : read)
        port.expand(expanded);
    for (AudioIOPort& port : expanded) {
        if (fpga.ports.count(port.name) != 0)
            errors << "FPGA port name '" << port.name << "' is duplicated";
        // The key is a copy because the port that owns the name is moved from in the next
        // statement. Of two equal names the later port replaces the earlier, but the recorded
        // error still makes the load fail.
        const std::string key = port.name;
        fpga.ports.insert_or_assign(key, std::move(port));
    }
    // Properties read before a failing member stay, as the reader leaves
    // them.
    try {
        if (const Value* p = findMember(object, "properties"))
            platformjson::loadProperties(*p, fpga.properties);
    } catch (const std::exception&) {
    }
    // The capitalised member, which saveJson writes, is read only if the lower-case one gave no
    // entries.
    if (fpga.properties.empty()) {
        try {
            if (const Value* p = findMember(object, "Properties"))
                platformjson::loadProperties(*p, fpga.properties);
        } catch (const std::exception&) {
        }
    }
    try {
        fpga.checkErrors(errors);
    } catch (const XModelException& e) {
        // The collected text stays whole; an empty name is also placed in
        // the file.
        if (fpga.instanceName.empty())
            throw ValueError(name, "Instance Name", "must not be empty", false, e.what());
        // Rethrowing with a bare throw keeps the exception's dynamic type.
        throw;
    }
}

void saveJson(Cursor& out, const FpgaSpecification& fpga)
{
    out.value("Instance Name", fpga.instanceName);
    out.value("Num Inputs", fpga.numInputs);
    out.value("Num Outputs", fpga.numOutputs);
    // Written even when it was assumed, so reading the text back does not warn again.
    out.value("Latency", fpga.latency);
    out.beginArray("Supported Sample Rates");
    for (std::uint32_t rate : fpga.sampleRates)
        out.element(rate);
    out.end();
    out.beginArray("IO ports");
    for (const auto& [portName, port] : fpga.ports) {
        out.beginElement();
        saveJson(out, port);
        out.end();
    }
    out.end();
    // Left out when empty, which the reader accepts because it looks this member up as optional.
    if (!fpga.properties.empty())
        out.properties("Properties", fpga.properties);
}

} // namespace platformjson

} // namespace XModel
