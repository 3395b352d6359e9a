#include "ComplianceTest.h"
#include "VersionFormat.h"

#include "messages/NumberText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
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

void ComplianceTest::ValidateModel()
{
    const auto enter = [this](const std::string& name) { _requestPath.Append(name); };
    const auto leave = [this] { _requestPath.Parent(); };
    // An entry whose text must be a number within limits, checked through
    // its ".max" attribute.
    const auto checkMax = [&](int low, int high) {
        if (CheckChild(".max", true, true)) {
            enter(".max");
            CheckNumber(low, high);
            leave();
        }
    };
    // A string entry with an access check, under an optional or required name.
    const auto stringEntry = [&](const std::string& name, bool required, const std::optional<std::string>& access) {
        if (!CheckChild(name, required, required))
            return;
        enter(name);
        StringParamChecks();
        if (access)
            CheckChild(".access", true, true, *access);
        leave();
    };

    _requestPath.Set("/");
    CheckChild(".kind", true, true, "obj");

    if (CheckChild("version", true, true)) {
        _versionText = _lastValue;
        enter("version");
        CheckChild(".kind", true, true, "param");
        if (CheckChild(".class", true, true, "velmor.common.version"))
            _versionClass = _lastValue;
        CheckChild(".type", true, true, "string");
        CheckChild(".access", true, true, "c");
        CheckVersionFormat();
        leave();
    }

    if (CheckChild("configuration", true, false)) {
        enter("configuration");
        CheckChild(".kind", true, true, "obj");
        CheckChild(".class", true, true, "velmor.common.configuration");
        CheckChild(".scope", true, true, "config");

        if (CheckChild("device", true, false)) {
            enter("device");
            CheckChild(".kind", true, true, "obj");
            CheckChild(".class", true, true, "velmor.common.device");

            if (CheckChild("classname", true, true)) {
                enter("classname");
                CheckDeviceClass();
                StringParamChecks();
                CheckChild(".access", true, true, "c");
                leave();
            }
            if (CheckChild("container", false, false)) {
                enter("container");
                StringParamChecks();
                CheckChild(".access", true, false);
                leave();
            }
            if (CheckChild("descriptorlocation", true, true)) {
                enter("descriptorlocation");
                StringParamChecks();
                checkMax(0, 256);
                leave();
            }
            if (CheckChild("devicestate", true, true)) {
                enter("devicestate");
                CheckChild(".kind", true, true, "param");
                CheckChild(".class", true, true, "velmor.common.devicestate");
                CheckChild(".type", true, true, "string");
                CheckChild(".access", true, true, "ro");
                leave();
            }
            if (CheckChild("family", false, false)) {
                enter("family");
                StringParamChecks();
                CheckChild(".access", true, true, "c");
                leave();
            }
            if (CheckChild("fingerprint", false, false)) {
                enter("fingerprint");
                StringParamChecks();
                CheckChild(".access", true, true, "rw");
                leave();
            }
            if (CheckChild("guid", true, true)) {
                enter("guid");
                CheckChild(".kind", true, true, "param");
                CheckChild(".class", true, true, "velmor.common.guid");
                CheckChild(".type", true, true, "string");
                CheckChild(".access", true, true, "ro");
                leave();
            }
            stringEntry("label", false, "c");
            if (CheckChild("locating", true, true)) {
                enter("locating");
                StringParamChecks();
                leave();
            }
            if (CheckChild("location", true, true)) {
                enter("location");
                StringParamChecks();
                checkMax(0, 256);
                leave();
            }
            stringEntry("manufacturer", false, "c");
            stringEntry("model", false, "c");
            if (CheckChild("name", true, true)) {
                enter("name");
                StringParamChecks();
                int maximum = 0;
                if (CheckChild(".max", true, true)) {
                    enter(".max");
                    maximum = CheckNumber(1, 64);
                    leave();
                }
                int minimum = 0;
                if (CheckChild(".min", true, true)) {
                    enter(".min");
                    minimum = CheckNumber(1, 64);
                    leave();
                }
                std::cout << (maximum >= minimum ? "QNT103I Numeric range OK" : "QNT063E Minimum exceeds maximum")
                          << " path: " << _requestPath.Text() << " min: " << minimum << " max: " << maximum
                          << std::endl;
                RecordResult(maximum >= minimum, "validate", false, false, std::nullopt);
                leave();
            }
            CheckChild("protocolversion", true, true);
            CheckChild("version", true, true);
            leave();
        }

        if (CheckChild("network", false, false)) {
            enter("network");
            CheckChild("hostname", true, false);
            CheckChild("interface", true, false);
            leave();
        }
        if (CheckChild("proxysettings", false, false)) {
            enter("proxysettings");
            for (const char* name :
                 {"authentication", "autosetting", "host", "pac", "port", "proxyswitchenabled", "proxytype"})
                CheckChild(name, false, false);
            leave();
        }
        if (CheckChild("ntp", false, false)) {
            enter("ntp");
            enter("1");
            CheckChild("enable", false, false);
            CheckChild("server", false, false);
            leave();
            leave();
        }
        leave();
    }

    stringEntry("serialnumber", false, "c");

    if (!_classObject.empty())
        CheckChild(_classObject, false, false);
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
