#pragma once

// What class files attach to ports for signal naming: the parameters a
// port declares, found by the name of their control law, and the port
// properties whose names begin with "XModel.SignalNaming.", read as text or
// as flags.

#include <cstdint>
#include <string>
#include <string_view>

namespace XModel {
class ModelObject;
class ModelObjectPort;
class ParameterBase;
} // namespace XModel

namespace XModel::signalnaming {

// The property names are texts made once: every lookup would otherwise
// build one on the heap.
inline constexpr const char* kNameKey = "velmor.ctrlaw.signame";
inline constexpr const char* kLinkKey = "velmor.ctrlaw.signame.link";
inline constexpr const char* kPathKey = "velmor.ctrlaw.signame.path";
inline constexpr const char* kOverrideKey = "velmor.ctrlaw.signame.override";

inline const std::string kControlIn = "XModel.SignalNaming.Control.In";
inline const std::string kControlOut = "XModel.SignalNaming.Control.Out";
inline const std::string kMixerIn = "XModel.SignalNaming.Mixer.In";
inline const std::string kMixerOut = "XModel.SignalNaming.Mixer.Out";
inline const std::string kCrossoverIn = "XModel.SignalNaming.Crossover.In";
inline const std::string kCrossoverOut = "XModel.SignalNaming.Crossover.Out";
inline const std::string kSelectorIn = "XModel.SignalNaming.Selector.In";
inline const std::string kSelectorOut = "XModel.SignalNaming.Selector.Out";
inline const std::string kSlots = "XModel.SignalNaming.Slots";
inline const std::string kLinkIn = "XModel.SignalNaming.Link.In";
inline const std::string kNameInOverride = "XModel.SignalNaming.NameIn.Override";
inline const std::string kPortNameOverride = "XModel.SignalNaming.PortName.Override";
inline const std::string kSetEnum = "XModel.SignalNaming.SetEnum";
inline const std::string kMute = "XModel.SignalNaming.Mute";
inline const std::string kMasterMute = "XModel.SignalNaming.MasterMute";

// Only audio and signal-name ports carry names.
bool isNamingPort(const ModelObjectPort& port);

// The first parameter the port lists under the key, or whose control law
// bears the key's name; null without one.
ParameterBase* portParameter(ModelObject& object, const ModelObjectPort& port, std::string_view key);

// Input or output `index`, or null beyond the ports.
const ModelObjectPort* portAt(const ModelObject& object, bool input, std::int32_t index);
// The name-in or name-out parameter of input or output `index`, or null.
ParameterBase* nameAt(ModelObject& object, bool input, std::int32_t index);

// A parameter's value as text through its control law, read as the
// administrator.
std::string textOf(ParameterBase& parameter);
// A parameter's number cut toward zero to a position; NaN gives 0.
std::int32_t positionOf(ParameterBase& parameter);
// Whether a parameter's number is other than 0 (NaN included).
bool isNonZero(ParameterBase& parameter);
// The object of a parameter found on a port of it.
ModelObject* ownerOf(const ParameterBase& parameter);
ParameterBase* mutableParameter(const void* key);

// A text property of input or output `index`: false, `out` untouched, for
// an index beyond the ports; else the text (empty when absent) and whether
// it is not empty.
bool readText(const ModelObject& object, bool input, std::int32_t index, const std::string& property, std::string& out);
// Whether the port or its definition has the property at all.
bool readFlag(const ModelObject& object, bool input, std::int32_t index, const std::string& property);
// What "~" stands for: the port-name override, else the port's own name;
// the empty text beyond the ports.
std::string portNameOf(const ModelObject& object, bool input, std::int32_t index);
// The input pattern `property` of input `index` expanded with the
// incoming name; the incoming name itself without a pattern.
std::string composeInputPattern(const ModelObject& object, std::int32_t input, const std::string& property,
                                const std::string& incoming);

// A pattern of a port of the object expanded with the incoming name.
std::string expandPattern(const std::string& pattern, const ModelObject& object, bool input, std::int32_t index,
                          const std::string& incoming);

} // namespace XModel::signalnaming
