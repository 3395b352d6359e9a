#include "Ryn/ZorvaDA/SystemDeclarations.h"

#include <limits>

namespace zorva {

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
    addUInt32Parameter({.id = 0, .name = "p_clock_source_priority", .min = 0, .max = 4, .defaultValue = 1,
                        .widthProperty = "count"});
    addUInt32Parameter({.id = 1, .name = "p_clock_source_current", .flags = 0x01, .min = 0, .max = 4,
                        .defaultValue = 0});
}

DA_KelZorvaDanteInterface::DA_KelZorvaDanteInterface() : DeviceAbstractionInterface("KelZorvaDanteDA")
{
    texts(*this, {"path"});
    addStringParameter({.id = 0, .name = "p_name", .min = "", .max = "", .defaultValue = ""});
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
    addFloatParameter({.id = 0, .name = "p_voltage", .flags = 0x01, .min = 0.0f, .max = 12.0f, .defaultValue = 0.0f,
                       .widthProperty = "count"});
}

DA_KelZorvaGPOInterface::DA_KelZorvaGPOInterface() : DeviceAbstractionInterface("KelZorvaGPODA")
{
    counts(*this, {"count"});
    texts(*this, {"pins"});
    addFloatParameter({.id = 0, .name = "p_voltage", .min = 0.0f, .max = 12.0f, .defaultValue = 0.0f,
                       .widthProperty = "count"});
}

DA_KelZorvaLocateInterface::DA_KelZorvaLocateInterface() : DeviceAbstractionInterface("KelZorvaLocateDA")
{
    texts(*this, {"path"});
    addBoolParameter({.id = 0, .name = "p_button", .flags = 0x01, .min = false, .max = true, .defaultValue = false});
    addBoolParameter({.id = 1, .name = "p_locate", .flags = 0x01, .min = false, .max = true, .defaultValue = false});
}

DA_KelZorvaPerformanceInterface::DA_KelZorvaPerformanceInterface()
    : DeviceAbstractionInterface("KelZorvaPerformanceDA")
{
    addFloatParameter({.id = 0, .name = "p_min_mips", .flags = 0x01, .min = 0.0f, .max = kLargest, .defaultValue = 0.0f,
                       .widthProperty = "dspcount"});
    addFloatParameter({.id = 1, .name = "p_max_mips", .flags = 0x01, .min = 0.0f, .max = kLargest, .defaultValue = 0.0f,
                       .widthProperty = "dspcount"});
    addFloatParameter({.id = 2, .name = "p_avg_mips", .flags = 0x01, .min = 0.0f, .max = kLargest, .defaultValue = 0.0f,
                       .widthProperty = "dspcount"});
    addFloatParameter({.id = 3, .name = "p_ao_min_mips", .flags = 0x01, .min = 0.0f, .max = kLargest,
                       .defaultValue = 0.0f, .widthProperty = "dspcount", .heightProperty = "aocount"});
    addFloatParameter({.id = 4, .name = "p_ao_max_mips", .flags = 0x01, .min = 0.0f, .max = kLargest,
                       .defaultValue = 0.0f, .widthProperty = "dspcount", .heightProperty = "aocount"});
    addFloatParameter({.id = 5, .name = "p_ao_avg_mips", .flags = 0x01, .min = 0.0f, .max = kLargest,
                       .defaultValue = 0.0f, .widthProperty = "dspcount", .heightProperty = "aocount"});
    addStringParameter({.id = 6, .name = "p_ao_param_name", .flags = 0x01, .min = "", .max = "", .defaultValue = "",
                        .widthProperty = "dspcount", .heightProperty = "aocount"});
    addBoolParameter({.id = 7, .name = "p_get_min_mips", .min = false, .max = true, .defaultValue = false});
    addBoolParameter({.id = 8, .name = "p_get_max_mips", .min = false, .max = true, .defaultValue = false});
    addBoolParameter({.id = 9, .name = "p_get_avg_mips", .min = false, .max = true, .defaultValue = false});
    addBoolParameter({.id = 10, .name = "p_reset_calculation", .min = false, .max = true, .defaultValue = false});
    addBoolParameter({.id = 11, .name = "p_get_cpu_load_per_dsp", .min = false, .max = true, .defaultValue = false});
    addBoolParameter({.id = 12, .name = "p_get_cpu_load_per_object", .min = false, .max = true, .defaultValue = false});
    addFloatParameter({.id = 13, .name = "p_measurement_interval", .min = 1.0f, .max = 100.0f, .defaultValue = 1.0f});
}

DA_KelZorvaSystemInterface::DA_KelZorvaSystemInterface() : DeviceAbstractionInterface("KelZorvaSystemDA")
{
    addStringParameter({.id = 0, .name = "p_tree", .flags = 0x01, .min = "", .max = "", .defaultValue = ""});
    addStringParameter({.id = 1, .name = "p_compliance", .flags = 0x01, .min = "", .max = "", .defaultValue = ""});
    addStringParameter({.id = 2, .name = "p_notification", .flags = 0x01, .min = "", .max = "", .defaultValue = ""});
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

} // namespace zorva
