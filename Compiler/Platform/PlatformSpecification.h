#pragma once

#include "Exceptions/XModelException.h"
#include "Variant/Variant.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace XModel {

namespace Log {
class Writer;
}

// A validation failure that the platform has written to its log before it
// threw: a caller that logs what it catches leaves this one out, so that
// the job's log holds each line once.
class PlatformValidationError : public XModelException {
public:
    using XModelException::XModelException;
};

// The kinds of device a platform holds.
enum DeviceType : std::int32_t { Dsp = 0, Io = 1, Cpu = 2 };

// "dsp", "io" or "cpu", compared exactly; another text throws
// std::invalid_argument.
DeviceType deviceTypeFromString(const std::string& text);
// The text of a kind; a value outside 0 to 2 throws std::invalid_argument.
const std::string& deviceTypeToString(std::int32_t type);
const std::string& dspDeviceType();
const std::string& cpuDeviceType();

enum class Direction : std::int32_t { Input = 0, Output = 1 };

// The most values a span text may hold and the most devices or ports one
// spanned entry may expand into: a platform has far fewer, and a file that
// asks for more is damaged, not large.
constexpr std::int64_t kMaxSpanEntries = 4096;

// The integers of a span text such as "[1, 8]" or "[0, 4, 16]": the text
// after "[" and after each "," up to the next separator, read as a decimal
// integer (blanks first, a sign, digits; no digits reads as 0). No "[", or
// no "]" after the last separator, gives no values. A value outside the
// signed 32-bit range throws std::out_of_range; more than kMaxSpanEntries
// values throw std::length_error.
std::vector<std::int32_t> parseSpan(const std::string& text);

// The values in decimal, separated by ", ".
std::string joinValues(const std::vector<std::uint32_t>& values);

struct Version {
    virtual ~Version() = default;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
};

using PropertyMap = std::map<std::string, Variant>;

// One I/O port of the FPGA: its address space starts at `address` and spans
// the size listed for a sample rate.
class AudioIOPort {
public:
    virtual ~AudioIOPort() = default;

    std::string name;
    std::string span;
    Direction direction = Direction::Input;
    std::uint32_t address = 0xFFFFFFFFu;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resources; // (sample rate, size)

    // The size listed first for the rate; 0 when the rate is not listed.
    std::uint32_t getSize(std::uint32_t sampleRate) const;
    std::set<std::uint32_t> getSampleRates() const;
    // The ports this entry stands for: itself, or one port per step of its
    // span with "%" numbered and the address stepped by the offset.
    void expand(std::vector<AudioIOPort>& out) const;
    // Whether the two address spaces, each as large as the port's largest
    // size at any rate, share an address.
    bool overlaps(const AudioIOPort& other) const;

    bool operator==(const AudioIOPort& other) const;
    bool operator!=(const AudioIOPort& other) const { return !(*this == other); }
};

class DeviceSpecification {
public:
    virtual ~DeviceSpecification() = default;
    // Kind, model, instance name, id and the left device's properties;
    // ports and spans are not compared.
    virtual bool operator==(const DeviceSpecification& other) const;
    virtual bool operator!=(const DeviceSpecification& other) const { return !(*this == other); }

    DeviceType type = Dsp;
    std::uint32_t deviceId = 0;
    std::string model;
    std::string instanceName;
    std::string inputPort;
    std::string outputPort;
    std::string span;
    PropertyMap properties;

    // Appends the device, or one device per step of its span with the first
    // "%" of its name and ports numbered and the number as its id.
    void expand(std::vector<DeviceSpecification>& out) const;
};

class FpgaSpecification {
public:
    explicit FpgaSpecification(std::shared_ptr<Log::Writer> log);
    virtual ~FpgaSpecification() = default;

    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    std::int32_t latency = 0;
    std::string instanceName;
    std::vector<std::uint32_t> sampleRates;
    std::map<std::string, AudioIOPort> ports;
    PropertyMap properties;
    std::shared_ptr<Log::Writer> log;

    // Throws std::invalid_argument "Port <name> missing in FpgaSpecification".
    const AudioIOPort& getPort(const std::string& name) const;

    // The FPGA alone, as the member "value0" of the root object.
    std::string serialize() const;
    // Reads the first member of the root object, whatever its name.
    void deserialize(std::istream& in);

    // Ports that support other rates than the FPGA and ports of one
    // direction sharing addresses throw, then the write-and-read-back check.
    bool validate() const;
    // Logs and throws "Error validating platform FPGA: " with the text when
    // the text is not empty.
    void checkErrors(const XModelException& errors) const;

    bool operator==(const FpgaSpecification& other) const;
    bool operator!=(const FpgaSpecification& other) const { return !(*this == other); }
};

class PlatformSpecification {
public:
    explicit PlatformSpecification(std::shared_ptr<Log::Writer> log);
    virtual ~PlatformSpecification() = default;

    std::string name;
    FpgaSpecification fpga;
    std::vector<DeviceSpecification> devices;
    PropertyMap properties;
    Version version;
    std::vector<std::uint32_t> blockSizes;
    std::shared_ptr<Log::Writer> log;

    // Reads the description, then validates it when asked to.
    void load(std::istream& in, bool validate);
    // Parses the whole stream and reads its root member "Platform".
    void deserialize(std::istream& in);
    void deserialize(const std::string& text);
    std::string serialize() const;

    // The first device of that instance name; none throws.
    const DeviceSpecification& getDevice(const std::string& instanceName) const;
    // Copies of the devices the filter accepts, all of them without one.
    std::vector<DeviceSpecification> getDevices(const std::function<bool(const DeviceSpecification&)>& filter = {}) const;

    // Returns true or throws one XModelException holding every problem
    // found by the step that found the first.
    bool validate() const;
    void checkErrors(const XModelException& errors) const;
    // Names the device's port its owner, or appends why it cannot be.
    void checkDevicePort(const DeviceSpecification& device, bool input, std::map<std::string, std::string>& owners,
                         XModelException& errors) const;

    bool operator==(const PlatformSpecification& other) const;
    bool operator!=(const PlatformSpecification& other) const { return !(*this == other); }
};

} // namespace XModel
