#include "Ryn/ZorvaDA/SystemDeclarations.h"

#include <limits>

namespace {

using XModel::AnyValue;
using XModel::MString;

void texts(XModel::DeviceAbstractionInterface& d, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        d.properties[name] = AnyValue(MString());
}

void counts(XModel::DeviceAbstractionInterface& d, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        d.properties[name] = AnyValue(0u);
}

constexpr float kLargest = std::numeric_limits<float>::max();

} // namespace

DA_KelZorvaClockingInterface::DA_KelZorvaClockingInterface() : DeviceAbstractionInterface("KelZorvaClockingDA")
{
    texts(*this, {"path"});
    counts(*this, {"count"});
    addUInt32Parameter(0, "p_clock_source_priority", 0, 0, 4, 1, 1, 1, "count", "");
    addUInt32Parameter(1, "p_clock_source_current", 0x01, 0, 4, 0, 1, 1, "", "");
}

DA_KelZorvaDanteInterface::DA_KelZorvaDanteInterface() : DeviceAbstractionInterface("KelZorvaDanteDA")
{
    texts(*this, {"path"});
    addStringParameter(0, "p_name", 0, "", "", "", 1, 1, "", "");
}

DA_KelZorvaDanteRxInterface::DA_KelZorvaDanteRxInterface() : DeviceAbstractionInterface("KelZorvaDanteRxDA")
{
    counts(*this, {"rx_type", "rx_card"});
    texts(*this, {"rx_names", "rx_numbers", "rx_subscriptions", "rx_remote_name", "rx_sources"});
}

DA_KelZorvaDanteTxInterface::DA_KelZorvaDanteTxInterface() : DeviceAbstractionInterface("KelZorvaDanteTxDA")
{
    counts(*this, {"tx_type", "tx_card"});
    texts(*this, {"tx_names", "tx_numbers"});
    counts(*this, {"tx_flow_id"});
    texts(*this, {"tx_sinks"});
}

DA_KelZorvaGPIInterface::DA_KelZorvaGPIInterface() : DeviceAbstractionInterface("KelZorvaGPIDA")
{
    counts(*this, {"count"});
    texts(*this, {"pins"});
    addFloatParameter(0, "p_voltage", 0x01, 0.0f, 12.0f, 0.0f, 1, 1, "count", "");
}

DA_KelZorvaGPOInterface::DA_KelZorvaGPOInterface() : DeviceAbstractionInterface("KelZorvaGPODA")
{
    counts(*this, {"count"});
    texts(*this, {"pins"});
    addFloatParameter(0, "p_voltage", 0, 0.0f, 12.0f, 0.0f, 1, 1, "count", "");
}

DA_KelZorvaLocateInterface::DA_KelZorvaLocateInterface() : DeviceAbstractionInterface("KelZorvaLocateDA")
{
    texts(*this, {"path"});
    addBoolParameter(0, "p_button", 0x01, false, true, false, 1, 1, "", "");
    addBoolParameter(1, "p_locate", 0x01, false, true, false, 1, 1, "", "");
}

DA_KelZorvaPerformanceInterface::DA_KelZorvaPerformanceInterface()
    : DeviceAbstractionInterface("KelZorvaPerformanceDA")
{
    addFloatParameter(0, "p_min_mips", 0x01, 0.0f, kLargest, 0.0f, 1, 1, "dspcount", "");
    addFloatParameter(1, "p_max_mips", 0x01, 0.0f, kLargest, 0.0f, 1, 1, "dspcount", "");
    addFloatParameter(2, "p_avg_mips", 0x01, 0.0f, kLargest, 0.0f, 1, 1, "dspcount", "");
    addFloatParameter(3, "p_ao_min_mips", 0x01, 0.0f, kLargest, 0.0f, 1, 1, "dspcount", "aocount");
    addFloatParameter(4, "p_ao_max_mips", 0x01, 0.0f, kLargest, 0.0f, 1, 1, "dspcount", "aocount");
    addFloatParameter(5, "p_ao_avg_mips", 0x01, 0.0f, kLargest, 0.0f, 1, 1, "dspcount", "aocount");
    addStringParameter(6, "p_ao_param_name", 0x01, "", "", "", 1, 1, "dspcount", "aocount");
    addBoolParameter(7, "p_get_min_mips", 0, false, true, false, 1, 1, "", "");
    addBoolParameter(8, "p_get_max_mips", 0, false, true, false, 1, 1, "", "");
    addBoolParameter(9, "p_get_avg_mips", 0, false, true, false, 1, 1, "", "");
    addBoolParameter(10, "p_reset_calculation", 0, false, true, false, 1, 1, "", "");
    addBoolParameter(11, "p_get_cpu_load_per_dsp", 0, false, true, false, 1, 1, "", "");
    addBoolParameter(12, "p_get_cpu_load_per_object", 0, false, true, false, 1, 1, "", "");
    addFloatParameter(13, "p_measurement_interval", 0, 1.0f, 100.0f, 1.0f, 1, 1, "", "");
}

DA_KelZorvaSystemInterface::DA_KelZorvaSystemInterface() : DeviceAbstractionInterface("KelZorvaSystemDA")
{
    addStringParameter(0, "p_tree", 0x01, "", "", "", 1, 1, "", "");
    addStringParameter(1, "p_compliance", 0x01, "", "", "", 1, 1, "", "");
    addStringParameter(2, "p_notification", 0x01, "", "", "", 1, 1, "", "");
}

DA_VoipDeviceConfigurationInterface::DA_VoipDeviceConfigurationInterface()
    : DeviceAbstractionInterface("VoipDeviceConfigurationDA")
{
    counts(*this, {"StunEnabled", "SRTPPreference", "SRTPSecureSignal", "Transport", "RPortEnabled",
                   "SessionTimerEnabled", "Keepalive", "KeepaliveMode", "TCPKeepalive", "MinimumSessionTimer",
                   "MaximumSessionTimer", "RegisterationLife", "RegisterationRetry", "KeepaliveInterval", "T1Timer",
                   "T2Timer", "T4Timer", "RetransmitTimeout", "StunPort", "RPortStart", "RPortEnd"});
    texts(*this, {"StunServer", "DefaultSessionTimer", "TcpKeepaliveInterval"});
}
