#include "ComplianceTest.h"
#include "VersionFormat.h"

#include "messages/NumberText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

namespace {

// Device classes the walk recognises, with the model object each has at
// the root of its model.
const std::map<std::string, std::string> DeviceClasses = {
    {"pyx.merisa.mxb-4410", "merisa"},  {"pyx.merisa.mxb-4420", "merisa"},
    {"pyx.merisa.mxr-6300", "MerisaCore"}, {"pyx.merisa.mxt-7710", "kvseries"},
    {"pyx.merisa.mxt-7820", "kvseries"}, {"kel.zorva.unit740", "Audio"},
};

} // namespace

bool ComplianceTest::CheckChild(const std::string& name, bool errorIsFailure, bool checkValue,
                                const std::optional<std::string>& expected)
{
    _command = "get";
    _format = "variant";
    _requestPath.Append(name);
    _lastValue.clear();
    const bool passed = CheckCommand(errorIsFailure, checkValue, expected);
    RecordResult(passed, "get", errorIsFailure, checkValue, expected);
    _requestPath.Parent();
    return passed;
}

void ComplianceTest::StringParamChecks()
{
    CheckChild(".kind", true, true, "param");
    CheckChild(".type", true, true, "string");
}

bool ComplianceTest::WithChild(const std::string& name, bool errorIsFailure, bool checkValue,
                                const std::function<void()>& body)
{
    if (!CheckChild(name, errorIsFailure, checkValue))
        return false;
    _requestPath.Append(name);
    body();
    _requestPath.Parent();
    return true;
}

int ComplianceTest::CheckBound(const std::string& attribute, int low, int high)
{
    int bound = 0;
    WithChild(attribute, true, true, [&] { bound = CheckNumber(low, high); });
    return bound;
}

void ComplianceTest::StringEntry(const std::string& name, bool required, const std::optional<std::string>& access)
{
    WithChild(name, required, required, [&] {
        StringParamChecks();
        if (access)
            CheckChild(".access", true, true, *access);
    });
}

void ComplianceTest::BoundedStringEntry(const std::string& name)
{
    WithChild(name, true, true, [&] {
        StringParamChecks();
        CheckBound(".max", 0, 256);
    });
}

void ComplianceTest::ClassedParamEntry(const std::string& name, const std::string& className,
                                       const std::string& access)
{
    WithChild(name, true, true, [&] {
        CheckChild(".kind", true, true, "param");
        CheckChild(".class", true, true, className);
        CheckChild(".type", true, true, "string");
        CheckChild(".access", true, true, access);
    });
}

void ComplianceTest::ValidateModel()
{
    _requestPath.Set("/");
    CheckChild(".kind", true, true, "obj");
    ValidateVersion();
    ValidateConfiguration();
    StringEntry("serialnumber", false, "c");
    if (!_classObject.empty())
        CheckChild(_classObject, false, false);
}

void ComplianceTest::ValidateVersion()
{
    if (!CheckChild("version", true, true))
        return;
    _versionText = _lastValue;
    _requestPath.Append("version");
    CheckChild(".kind", true, true, "param");
    if (CheckChild(".class", true, true, "velmor.common.version"))
        _versionClass = _lastValue;
    CheckChild(".type", true, true, "string");
    CheckChild(".access", true, true, "c");
    CheckVersionFormat();
    _requestPath.Parent();
}

void ComplianceTest::ValidateConfiguration()
{
    WithChild("configuration", true, false, [this] {
        CheckChild(".kind", true, true, "obj");
        CheckChild(".class", true, true, "velmor.common.configuration");
        CheckChild(".scope", true, true, "config");
        WithChild("device", true, false, [this] { ValidateDevice(); });
        WithChild("network", false, false, [this] {
            CheckChild("hostname", true, false);
            CheckChild("interface", true, false);
        });
        WithChild("proxysettings", false, false, [this] {
            for (const char* name :
                 {"authentication", "autosetting", "host", "pac", "port", "proxyswitchenabled", "proxytype"})
                CheckChild(name, false, false);
        });
        WithChild("ntp", false, false, [this] {
            _requestPath.Append("1");
            CheckChild("enable", false, false);
            CheckChild("server", false, false);
            _requestPath.Parent();
        });
    });
}

void ComplianceTest::ValidateDevice()
{
    CheckChild(".kind", true, true, "obj");
    CheckChild(".class", true, true, "velmor.common.device");
    WithChild("classname", true, true, [this] {
        CheckDeviceClass();
        StringParamChecks();
        CheckChild(".access", true, true, "c");
    });
    WithChild("container", false, false, [this] {
        StringParamChecks();
        CheckChild(".access", true, false);
    });
    BoundedStringEntry("descriptorlocation");
    ClassedParamEntry("devicestate", "velmor.common.devicestate", "ro");
    StringEntry("family", false, "c");
    StringEntry("fingerprint", false, "rw");
    ClassedParamEntry("guid", "velmor.common.guid", "ro");
    StringEntry("label", false, "c");
    StringEntry("locating", true, std::nullopt);
    BoundedStringEntry("location");
    StringEntry("manufacturer", false, "c");
    StringEntry("model", false, "c");
    WithChild("name", true, true, [this] { ValidateNameRange(); });
    CheckChild("protocolversion", true, true);
    CheckChild("version", true, true);
}

void ComplianceTest::ValidateNameRange()
{
    StringParamChecks();
    const int maximum = CheckBound(".max", 1, 64);
    const int minimum = CheckBound(".min", 1, 64);
    std::cout << (maximum >= minimum ? "QNT103I Numeric range OK" : "QNT063E Minimum exceeds maximum")
              << " path: " << _requestPath.Text() << " min: " << minimum << " max: " << maximum << std::endl;
    RecordResult(maximum >= minimum, "validate", false, false, std::nullopt);
}

void ComplianceTest::CheckDeviceClass()
{
    _classObject.clear();
    const auto found = DeviceClasses.find(_lastValue);
    if (found != DeviceClasses.end()) {
        _deviceClass = found->first;
        _classObject = found->second;
        std::cout << "QNT101I Device class OK: " << _deviceClass << " object: " << _classObject << std::endl;
    }
    RecordResult(!_deviceClass.empty(), "validate", false, false, std::nullopt);
}

int ComplianceTest::CheckNumber(int low, int high)
{
    const Quintrel::LeadingDecimal value = Quintrel::ReadLeadingDecimal(_lastValue);
    const int64_t number = value.SaturatedInt64();
    if (!value.FitsInt64() || number < INT_MIN || number > INT_MAX) {
        std::cout << "QNT060E Numeric value appears invalid path: " << _requestPath.Text()
                  << " value: " << _lastValue << std::endl;
        RecordResult(false, "validate", false, false, std::nullopt);
        return 0;
    }
    const char* message = "QNT102I Numeric value OK";
    if (number > high)
        message = "QNT061E Numeric value exceeds allowed maximum";
    else if (number < low)
        message = "QNT062E Numeric value subceeds allowed minimum";
    std::cout << message << " path: " << _requestPath.Text() << " value: " << _lastValue << std::endl;
    RecordResult(number >= low && number <= high, "validate", false, false, std::nullopt);
    return int(number);
}

void ComplianceTest::CheckVersionFormat()
{
    _lastValue = _versionText;
    const std::optional<bool> passed = CheckVersionText(_versionClass, _versionText);
    if (!passed)
        return;
    RecordResult(*passed, "validate", true, false, std::nullopt);
}
